#pragma once

#include <QString>

namespace karvelo::platform {

// The message boxes the program shows. The real one is a QMessageBox (karvelo_ui); a test answers
// and records them.
class MessageBoxes {
public:
    enum class Buttons { Ok, YesNo };
    enum class Icon { None, Question, Critical, Information, Warning };
    enum class Answer { Ok, Yes, No };

    // The caption every question carries, and the program's title for boxes given no caption.
    static QString questionCaption() { return QStringLiteral("MIRSOLVAN"); }
    static QString programTitle() { return QStringLiteral("Karvelo"); }

    virtual ~MessageBoxes() = default;
    // caption empty: the program's title. Lines are joined with "\r\n".
    virtual Answer show(const QString& text, const QString& caption, Buttons buttons, Icon icon) = 0;

    Answer ask(const QString& text) { return show(text, questionCaption(), Buttons::YesNo, Icon::Question); }
    void tell(const QString& text, Icon icon = Icon::None) { show(text, QString(), Buttons::Ok, icon); }
};

} // namespace karvelo::platform
