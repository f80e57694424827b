#pragma once

#include <QObject>
#include <QPointer>

namespace karvelo::widgets {
struct AppContext;
} // namespace karvelo::widgets

namespace karvelo::shell {

class FrmAbout;
class Form1;
class Form2;
class Form4;

// The program-wide window references. Touching a window that is not loaded creates it and runs its
// Form_Load; a closed window is forgotten, so the next touch loads it afresh. There is never a second copy.
class Windows : public QObject {
    Q_OBJECT
public:
    explicit Windows(widgets::AppContext& context);
    ~Windows() override;

    widgets::AppContext& context() { return m_context; }

    FrmAbout* frmAbout();
    Form1* form1();
    // nullptr when the main window's start-up could not open the map database.
    Form4* form4();
    Form2* form2();

    bool aboutLoaded() const { return !m_about.isNull(); }
    bool form1Loaded() const { return !m_form1.isNull(); }
    bool form4Loaded() const { return !m_form4.isNull(); }
    bool form2Loaded() const { return !m_form2.isNull(); }

    // Shows a window modeless: an open one is only brought forward.
    void showAbout();
    void showForm4();

    // Ends the program: every other window goes without running a closing handler of its own.
    void endProgram();

private:
    widgets::AppContext& m_context;
    QPointer<FrmAbout> m_about;
    QPointer<Form1> m_form1;
    QPointer<Form4> m_form4;
    QPointer<Form2> m_form2;
};

// Brings an open window to the front in its normal state.
void bringForward(QWidget* window);

} // namespace karvelo::shell
