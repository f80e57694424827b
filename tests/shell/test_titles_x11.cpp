// Window titles as the window system holds them: on a real X server (the test's own Xvfb), with the
// program's own application set-up, its real windows and its real message boxes. A title read back from
// the widget cannot show what the platform adds to it; the X server's window properties do.
#include "support/uifixture.h"

#include "shell/application.h"
#include "shell/form1.h"
#include "shell/form2.h"
#include "shell/form4.h"
#include "shell/frmabout.h"
#include "shell/qtmessageboxes.h"
#include "sysinfo/registry_export.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace karvelo;
using namespace karvelo::testing;

namespace {

// A client of its own, as any other program on the desktop (a window manager, a screen reader) is.
class XServer {
public:
    XServer() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XServer() { xcb_disconnect(m_connection); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool isValid() const { return xcb_connection_has_error(m_connection) == 0; }

    // A text property of a window; empty when it is not set or not of the type asked for.
    QString property(xcb_window_t window, const char* name, const char* type) {
        const xcb_atom_t nameAtom = atom(name);
        const xcb_atom_t typeAtom = atom(type);
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(m_connection, 0, window, nameAtom, XCB_ATOM_ANY, 0, 1024);
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply || reply->type != typeAtom || reply->format != 8)
            return {};
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        return QString::fromUtf8(bytes, length);
    }

    // Both parts of WM_CLASS (instance, class), joined as "instance|class".
    QString windowClass(const QWidget* window) {
        return property(static_cast<xcb_window_t>(window->winId()), "WM_CLASS", "STRING")
            .split(QChar(u'\0'), Qt::SkipEmptyParts)
            .join(u'|');
    }

    // The title a window manager shows (_NET_WM_NAME, UTF-8) and the older one (WM_NAME, Latin-1),
    // joined as "net|old".
    QString titles(const QWidget* window) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        return property(id, "_NET_WM_NAME", "UTF8_STRING") + u'|' + property(id, "WM_NAME", "STRING");
    }

private:
    xcb_atom_t atom(const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* m_connection;
};

const QString mirsolvan = QStringLiteral("MIRSOLVAN|MIRSOLVAN");
const QString programTitle = QStringLiteral("Karvelo|Karvelo");

// Runs action, which opens a modal message box; once the box is on the screen, notes the titles the X
// server holds for it and its text, and answers No (or OK).
struct BoxSeen {
    QString titles;
    QString text;
};
BoxSeen whileBoxIsUp(XServer& x, const std::function<void()>& action) {
    BoxSeen seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        poll.stop();
        seen.text = box->text();
        // Mapped means the server has its properties; the wait only covers a slow server.
        if (QTest::qWaitFor([&] { return x.titles(box) != QStringLiteral("|"); }, 2000))
            seen.titles = x.titles(box);
        QAbstractButton* answer = box->button(QMessageBox::No);
        (answer ? answer : box->button(QMessageBox::Ok))->click();
    });
    poll.start();
    action();
    return seen;
}

} // namespace

class TestTitlesX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void windows();
    void boxes();
    void menuEntry();

private:
    std::unique_ptr<XServer> m_x;
};

void TestTitlesX11::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_x = std::make_unique<XServer>();
    QVERIFY(m_x->isValid());
}

void TestTitlesX11::windows() {
    UiFixture f;
    shell::FrmAbout* about = f.windows->frmAbout();
    shell::Form1* start = f.windows->form1();
    shell::Form4* main = f.main();
    QVERIFY(main);
    shell::Form2* mosaic = f.windows->form2();
    for (QWidget* window : std::initializer_list<QWidget*>{about, start, main, mosaic}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(m_x->titles(window), mirsolvan);
    }
}

void TestTitlesX11::boxes() {
    UiFixture f;
    shell::QtMessageBoxes real;
    f.context.messages = &real;
    f.context.registry = [] { return std::make_unique<sysinfo::ExportRegistry>(); };

    // The question on closing the start window, answered No.
    shell::Form1* start = f.windows->form1();
    QVERIFY(QTest::qWaitForWindowExposed(start));
    const BoxSeen question = whileBoxIsUp(*m_x, [&] { start->close(); });
    QCOMPARE(question.text, QStringLiteral("PROGRAMDAN ÇIKMAK MI İSTİYORSUNUZ?"));
    QCOMPARE(question.titles, mirsolvan);
    QVERIFY(start->isVisible());
    QCOMPARE(f.programEnds, 0);

    // A box without a caption of its own: the program's title.
    shell::FrmAbout* about = f.windows->frmAbout();
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    const BoxSeen notice = whileBoxIsUp(*m_x, [&] { about->cmdSysInfo->click(); });
    QCOMPARE(notice.text, QStringLiteral("Sistem Bilgisine Şu Anda Ulaşılamıyor"));
    QCOMPARE(notice.titles, programTitle);
}

// A desktop shell ties a window to its menu entry by the entry's StartupWMClass, which names the window's
// WM_CLASS (the program runs here under its own name, karvelo: see CMakeLists.txt), and by the desktop file
// name, which names the entry itself.
void TestTitlesX11::menuEntry() {
    QSettings entry(QStringLiteral(KARVELO_DESKTOP_ENTRY), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString startupClass = entry.value(QStringLiteral("StartupWMClass")).toString();
    QCOMPARE(startupClass, QStringLiteral("karvelo"));
    QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
             QFileInfo(QStringLiteral(KARVELO_DESKTOP_ENTRY)).fileName());

    UiFixture f;
    shell::Form4* main = f.main();
    QVERIFY(main);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    QTRY_COMPARE(m_x->windowClass(main), startupClass + QStringLiteral("|Karvelo"));
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    karvelo::shell::setUpApplication(app);
    TestTitlesX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_titles_x11.moc"
