#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QToolButton;

namespace karvelo::widgets {
class ImageControl;
} // namespace karvelo::widgets

namespace karvelo::shell {

class Windows;

// The start window: the city map that opens the atlas. It owns the program's lifetime. 792 x 538 pixels.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Windows& windows);

    void Form_Load();
    void Image1_Click();
    void Command2_Click();
    void Form_Unload(bool& cancel);

    static QString quitQuestion() { return QStringLiteral("PROGRAMDAN ÇIKMAK MI İSTİYORSUNUZ?"); }

    widgets::ImageControl* Image1;
    std::array<QLabel*, 2> Label2;
    QLabel* Label1;
    widgets::ImageControl* Image2;
    widgets::ImageControl* Image3;
    QToolButton* Command2;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Windows& m_windows;
};

} // namespace karvelo::shell
