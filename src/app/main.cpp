#include "mapdb/passwordsetting.h"
#include "platform/processstarter.h"
#include "shell/appcontext.h"
#include "shell/frmabout.h"
#include "shell/qtmessageboxes.h"
#include "shell/windows.h"
#include "sysinfo/registry.h"
#include "sysinfo/sysinfolauncher.h"
#include "viewer/printing.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mirsolvan"));
    QApplication::setApplicationName(QStringLiteral("Karvelo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The last window to close is the start window, and it ends the program itself.
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));

    QTranslator qtTurkish;
    if (qtTurkish.load(QLocale(QLocale::Turkish), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTurkish);

    karvelo::shell::QtMessageBoxes messages;
    karvelo::platform::SystemProcessStarter processes;
    karvelo::viewer::SystemPrinterProvider printer;
    karvelo::shell::AppContext context;
    context.programFolder = QCoreApplication::applicationDirPath();
    context.password = karvelo::mapdb::PasswordSetting::read();
    context.messages = &messages;
    context.processes = &processes;
    context.printer = &printer;
    context.isOrdinaryFile = karvelo::sysinfo::isOrdinaryFile;
    context.registry = karvelo::sysinfo::systemRegistry;
    context.endProgram = [] { QCoreApplication::quit(); };

    karvelo::shell::Windows windows(context);
    windows.frmAbout()->show();
    return QApplication::exec();
}
