#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "platform/processstarter.h"
#include "shell/application.h"
#include "shell/frmabout.h"
#include "shell/qtmessageboxes.h"
#include "shell/windows.h"
#include "sysinfo/registry.h"
#include "sysinfo/sysinfolauncher.h"
#include "viewer/printing.h"
#include "widgets/appcontext.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    karvelo::shell::setUpApplication(app);

    karvelo::shell::QtMessageBoxes messages;
    karvelo::platform::SystemProcessStarter processes;
    karvelo::viewer::SystemPrinterProvider printer;
    karvelo::widgets::AppContext context;
    context.programFolder = QCoreApplication::applicationDirPath();
    try {
        context.password = karvelo::mapdb::PasswordSetting::read();
        context.server = karvelo::mapdb::ServerSetting::read();
        if (!context.server.isEmpty())
            context.serverPassword = karvelo::mapdb::ServerPasswordSetting::read();
    } catch (const karvelo::mapdb::DbError& e) {
        context.settingsProblem = e.message();
    }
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
