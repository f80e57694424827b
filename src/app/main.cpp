/*
 * Starts the atlas program, or with --check opens the atlas unseen and prints what it found. main
 * answers help and version first, builds the QApplication, refuses unknown options, and then fills
 * one AppContext with the folders, settings and services the windows work from. Both ways use that
 * same context, so a check runs with the settings and folders of a normal start. The context holds
 * plain pointers to locals of main, which therefore have to outlive the windows.
 */
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "places/placelist.h"
#include "platform/commandline.h"
#include "platform/messageboxes.h"
#include "platform/processstarter.h"
#include "shell/application.h"
#include "shell/form4.h"
#include "shell/frmabout.h"
#include "shell/qtmessageboxes.h"
#include "shell/windows.h"
#include "sysinfo/registry.h"
#include "sysinfo/sysinfolauncher.h"
#include "viewer/printing.h"
#include "widgets/appcontext.h"
#include "widgets/listbox.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The same text as the synopsis of the manual page karvelo(1).
const char* usageText = "Kullanım: karvelo [--check]\n"
                        "          karvelo --help | --version\n"
                        "\n"
                        "Telmora şehrinin sokak atlası: yerleri bulur, paftalarını gösterir ve yazdırır.\n"
                        "\n"
                        "  --check    Atlası ana pencerenin açtığı gibi, pencere göstermeden açar; nerede\n"
                        "             bulunduğunu ve kaç yer tuttuğunu yazar. Çıkış durumu 0: açıldı,\n"
                        "             1: açılamadı.\n"
                        "  --help     Bu yardımı yazar.\n"
                        "  --version  Sürümü yazar.\n"
                        "\n"
                        "Bilinmeyen bir seçenek kullanım hatasıdır: çıkış durumu 2.\n"
                        "\n"
                        "Atlas (Krv.mdb) sırayla şuralarda aranır: programın klasörü, database/file ayarı,\n"
                        "~/.local/share/karvelo/, /usr/share/karvelo/ (orada yalnızca okunur).\n";

// No one is there to answer a check: every notice goes to the error stream and every question gets No.
class PrintedMessages : public karvelo::platform::MessageBoxes {
public:
    // Windows line ends in the text are made plain for the stream, and the title is dropped. A
    // question gets No, so that a check agrees to nothing on the user's behalf.
    Answer show(const QString& text, const QString&, Buttons buttons, Icon) override {
        std::fputs(
            qUtf8Printable(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u'\n'),
            stderr);
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
};

// Opens the atlas as the main window's start-up does, shows nothing, and tells what it found.
int check(karvelo::widgets::AppContext& context) {
    // Declared before the windows, so that it is destroyed after them. The context keeps pointing
    // at it, which holds only because main returns as soon as check does.
    PrintedMessages messages;
    context.messages = &messages;
    karvelo::shell::Windows windows(context);
    karvelo::shell::Form4* main = windows.form4();
    // Text2 names the sheet shown, so an empty one means that no atlas came up, even though the
    // form exists.
    if (!main || main->Text2->text().isEmpty())
        return 1;
    // With a server set there is no atlas file to look for, so the path comes from the open
    // database and not from atlasFile().
    if (!context.server.isEmpty()) {
        std::printf("Atlas: sunucu %s\n", qUtf8Printable(main->db->path()));
    } else {
        const karvelo::widgets::AtlasFile file = context.atlasFile();
        std::printf("Atlas: %s%s\n", qUtf8Printable(QDir::toNativeSeparators(file.path)),
                    file.readOnly ? " (salt okunur)" : "");
    }
    std::printf("Yerler: %d; gösterilen pafta: %s\n", main->placeList().List1->ListCount(),
                qUtf8Printable(main->Text2->text()));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before any window system is asked for: these work without a display.
    if (const std::optional<int> answered =
            karvelo::platform::answerHelpOrVersion(argc, argv, "karvelo", usageText, KARVELO_VERSION))
        return *answered;
    // Looked for by hand, because the platform has to be chosen before QApplication exists. A
    // QT_QPA_PLATFORM already set is left alone; without one, offscreen lets the check run where
    // there is no display.
    bool checking = false;
    for (int i = 1; i < argc; ++i)
        checking |= std::strcmp(argv[i], "--check") == 0;
    if (checking && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -style, ...); anything else is a mistake.
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        // Qt does not know --check and leaves it in the list, so it has to be let through here.
        if (arg != QLatin1String("--check")) {
            std::fprintf(stderr, "Bilinmeyen seçenek: %s\n%s", qUtf8Printable(arg), usageText);
            return 2;
        }
    }
    karvelo::shell::setUpApplication(app);

    // These three are lent to the context by address. They stand before it and before the windows
    // because locals are destroyed in reverse order.
    karvelo::shell::QtMessageBoxes messages;
    karvelo::platform::SystemProcessStarter processes;
    karvelo::viewer::SystemPrinterProvider printer;
    karvelo::widgets::AppContext context;
    context.programFolder = QCoreApplication::applicationDirPath();
    // The user's data folder, then the system's (the package's sample lies in /usr/share/karvelo).
    const QStringList dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    context.userDataFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                 .filePath(QStringLiteral("karvelo"));
    // Qt lists the user's own writable folder first, and that one is already in userDataFolder, so
    // the system's folders start at the second.
    for (const QString& folder : dataFolders.mid(1))
        context.systemDataFolders << QDir(folder).filePath(QStringLiteral("karvelo"));
    // The first setting that cannot be read ends the reading: the later ones keep their defaults,
    // and the program goes on with the reason in settingsProblem. The server's password is read
    // only when a server is set.
    try {
        context.password = karvelo::mapdb::PasswordSetting::read();
        context.fileSetting = karvelo::mapdb::FileSetting::read();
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
    // quit() makes exec() below return, so that main's locals are destroyed in the ordinary way.
    context.endProgram = [] { QCoreApplication::quit(); };
    // Only after the context is filled: check needs the folders and settings, and it replaces the
    // message boxes with its own printed ones.
    if (checking)
        return check(context);

    karvelo::shell::Windows windows(context);
    windows.frmAbout()->show();
    return QApplication::exec();
}
