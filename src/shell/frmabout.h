#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace karvelo::shell {

class BlankWrapLabel;
class ImageControl;
class Windows;

// The About box: the program's first window, modeless, without a taskbar entry. 396 x 300 pixels inside.
class FrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit FrmAbout(Windows& windows);

    void Form_Load();
    void cmdOK_Click();
    void Form_Unload(bool& cancel);
    void cmdSysInfo_Click();

    ImageControl* Image1;
    QLabel* lblTitle;
    QLabel* lblDescription;
    QLabel* Label2;
    QLabel* Label1;
    BlankWrapLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;

    static QString notice();
    static QString feedbackText();
    static QString makerAddress() { return QStringLiteral("bilgi@mirsolvan.example"); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Runs a handler; an unexpected failure is shown as the error report with the handler's location.
    void guarded(const char* handler, const std::function<void()>& body);

    Windows& m_windows;
};

} // namespace karvelo::shell
