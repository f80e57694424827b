// Writes pictures of the program's windows, as a user sees them, for the README and for review:
// karvelo-screens OUTPUT_FOLDER [PROGRAM_FOLDER]. Runs offscreen when there is no display.
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "places/placelist.h"
#include "platform/messageboxes.h"
#include "platform/processstarter.h"
#include "shell/form1.h"
#include "shell/form2.h"
#include "shell/form4.h"
#include "shell/frmabout.h"
#include "shell/windows.h"
#include "viewer/printing.h"
#include "viewer/sheetviewer.h"
#include "widgets/appcontext.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/textbox.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <QToolButton>

namespace {

// No one is there to answer: every question gets No and every notice is printed.
class SilentMessages : public karvelo::platform::MessageBoxes {
public:
    Answer show(const QString& text, const QString&, Buttons buttons, Icon) override {
        QTextStream(stderr) << text << '\n';
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    }
};

bool save(QWidget* window, const QString& folder, const QString& name) {
    window->show();
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    if (!window->grab().save(path)) {
        QTextStream(stderr) << "Yazılamadı: " << path << '\n';
        return false;
    }
    QTextStream(stdout) << path << '\n';
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "Kullanım: karvelo-screens ÇIKTI_KLASÖRÜ [PROGRAM_KLASÖRÜ]\n";
        return 2;
    }
    const QString output = args[1];
    QDir().mkpath(output);

    SilentMessages messages;
    karvelo::platform::SystemProcessStarter processes;
    karvelo::viewer::SystemPrinterProvider printer;
    karvelo::widgets::AppContext context;
    context.programFolder = args.size() > 2 ? args[2] : QCoreApplication::applicationDirPath();
    try {
        context.password = karvelo::mapdb::PasswordSetting::read();
    } catch (const karvelo::mapdb::DbError& e) {
        context.settingsProblem = e.message();
    }
    context.messages = &messages;
    context.processes = &processes;
    context.printer = &printer;
    karvelo::shell::Windows windows(context);

    bool ok = save(windows.frmAbout(), output, QStringLiteral("about.png"));
    ok = save(windows.form1(), output, QStringLiteral("start.png")) && ok;
    karvelo::shell::Form4* main = windows.form4();
    if (!main)
        return 1;
    ok = save(main, output, QStringLiteral("main.png")) && ok;
    main->sheetViewer().Command2[0]->grab().scaled(172, 140).save(
        QDir(output).filePath(QStringLiteral("button.png")));
    // A place on a sheet below the overview, marked where it is, zoomed in on; its mosaic, and a search.
    for (int i = 0; i < main->placeList().List1->ListCount(); ++i) {
        if (main->placeList().List1->ItemData(i) != 1500 && main->placeList().List1->ItemData(i) >= 1000) {
            main->placeList().List1->setListIndex(i);
            if (main->sheetViewer().Image1->marker())
                break;
        }
    }
    ok = save(main, output, QStringLiteral("main-sheet.png")) && ok;
    main->sheetViewer().Command8->click();
    main->sheetViewer().Command8->click();
    ok = save(main, output, QStringLiteral("main-zoomed.png")) && ok;
    main->sheetViewer().Command14->click();
    if (windows.form2Loaded())
        ok = save(windows.form2(), output, QStringLiteral("mosaic.png")) && ok;
    main->placeList().Command1[12]->click();
    ok = save(main, output, QStringLiteral("main-letter.png")) && ok;
    // A broad search: on a large atlas its first page comes at once and its count follows.
    main->placeList().Text6->setText(QStringLiteral("KA"));
    main->placeList().Command5->click();
    ok = save(main, output, QStringLiteral("main-search.png")) && ok;
    while (main->placeList().List1->counting())
        QCoreApplication::processEvents();
    ok = save(main, output, QStringLiteral("main-search-counted.png")) && ok;
    // A name typed without its Turkish letters: the list offers similar names.
    main->placeList().Text6->setText(QStringLiteral("ATATURK"));
    main->placeList().Command5->click();
    ok = save(main, output, QStringLiteral("main-similar.png")) && ok;
    return ok ? 0 : 1;
}
