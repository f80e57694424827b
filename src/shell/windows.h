#pragma once

#include "mapdb/database.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <optional>

namespace karvelo::widgets {
struct AppContext;
} // namespace karvelo::widgets

namespace karvelo::shell {

// The city the windows show: its name in the headings and its picture on the start window.
struct CityShown {
    QString name;
    QPixmap picture;
};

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

    // The atlas's own city, read from the atlas on first touch; the sample city's while the atlas names
    // none or cannot be read.
    const CityShown& city();
    // The city as an atlas opened later names it (nothing: the sample city's).
    void setCity(const std::optional<mapdb::AtlasCity>& city);

private:
    widgets::AppContext& m_context;
    QPointer<FrmAbout> m_about;
    QPointer<Form1> m_form1;
    QPointer<Form4> m_form4;
    QPointer<Form2> m_form2;
    std::optional<CityShown> m_city;
};

// Brings an open window to the front in its normal state.
void bringForward(QWidget* window);

} // namespace karvelo::shell
