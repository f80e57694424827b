#pragma once

#include <QLineEdit>
#include <QString>

namespace karvelo::widgets {

// A single-line text box that can pass each typed character through a filter (the place boxes upper-case
// the Turkish way) and reports released keys.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    // What one typed, printable character becomes.
    using TypingFilter = QString (*)(const QString& typed);

    explicit TextBox(QWidget* parent = nullptr);
    void setTypingFilter(TypingFilter filter) { m_filter = filter; }

Q_SIGNALS:
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    TypingFilter m_filter = nullptr;
};

} // namespace karvelo::widgets
