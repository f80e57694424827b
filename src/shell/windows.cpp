#include "shell/windows.h"

#include "shell/form1.h"
#include "shell/form2.h"
#include "shell/form4.h"
#include "shell/frmabout.h"
#include "mapdb/dberror.h"
#include "mapdb/storedpicture.h"
#include "widgets/appcontext.h"

// The pictures and icons are compiled into the static library; they must be registered by hand.
static void initAssets() {
    Q_INIT_RESOURCE(assets);
}

namespace karvelo::shell {

Windows::Windows(widgets::AppContext& context) : m_context(context) {
    initAssets();
}

Windows::~Windows() {
    delete m_form2.data();
    delete m_form4.data();
    delete m_about.data();
    delete m_form1.data();
}

FrmAbout* Windows::frmAbout() {
    if (!m_about) {
        m_about = new FrmAbout(*this);
        m_about->Form_Load();
    }
    return m_about;
}

Form1* Windows::form1() {
    if (!m_form1) {
        m_form1 = new Form1(*this);
        m_form1->Form_Load();
    }
    return m_form1;
}

Form4* Windows::form4() {
    if (!m_form4) {
        auto* window = new Form4(*this);
        if (!window->Form_Load()) {
            delete window;
            return nullptr;
        }
        m_form4 = window;
    }
    return m_form4;
}

Form2* Windows::form2() {
    if (!m_form2) {
        m_form2 = new Form2(*this);
        m_form2->Form_Load();
    }
    return m_form2;
}

const CityShown& Windows::city() {
    if (!m_city) {
        std::optional<mapdb::AtlasCity> named;
        try {
            named = m_context.openDatabase()->atlasCity();
        } catch (const mapdb::DbError&) {
            // The main window tells why the atlas cannot be opened; until then the sample city stands.
        }
        setCity(named);
    }
    return *m_city;
}

void Windows::setCity(const std::optional<mapdb::AtlasCity>& city) {
    CityShown shown{QStringLiteral("TELMORA"), QPixmap(QStringLiteral(":/assets/startmap.jpg"))};
    if (city && !city->name.isEmpty())
        shown.name = city->name;
    if (city && !city->picture.isEmpty()) {
        // A picture that cannot be shown leaves the sample city's: the start window has no place for a
        // message.
        mapdb::DecodedPicture cover = mapdb::decodeStoredPicture(city->picture, QSize());
        if (!cover.image.isNull())
            shown.picture = QPixmap::fromImage(std::move(cover.image));
    }
    m_city = std::move(shown);
}

void bringForward(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void Windows::showAbout() {
    bringForward(frmAbout());
}

void Windows::showForm4() {
    if (Form4* main = form4())
        bringForward(main);
}

void Windows::endProgram() {
    delete m_form2.data();
    delete m_form4.data();
    delete m_about.data();
    if (m_context.endProgram)
        m_context.endProgram();
}

} // namespace karvelo::shell
