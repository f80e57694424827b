#include "shell/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace karvelo::shell {

void setUpApplication(QApplication& app) {
    QApplication::setOrganizationName(QStringLiteral("Mirsolvan"));
    QApplication::setApplicationName(QStringLiteral("Karvelo"));
    // No display name: on a real desktop Qt would add it to every window's and every box's title
    // ("MIRSOLVAN — Karvelo"). A box without a caption of its own is given the program's title by
    // the message boxes themselves.
    // The menu entry the windows belong to (example.mirsolvan.karvelo.desktop): a Wayland shell takes it
    // as the windows' application id; on X11 the entry's StartupWMClass names the windows' WM_CLASS
    // instance, karvelo, the program's own name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.mirsolvan.karvelo"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The last window to close is the start window, and it ends the program itself.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));

    auto* qtTurkish = new QTranslator(&app);
    if (qtTurkish->load(QLocale(QLocale::Turkish), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTurkish);
}

} // namespace karvelo::shell
