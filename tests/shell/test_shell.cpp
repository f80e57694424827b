// The program's windows and their lifetime, the main window's layout and its start-up, on real
// widgets offscreen over a real encrypted atlas.
#include "support/uifixture.h"

#include "platform/errorreport.h"
#include "shell/form1.h"
#include "shell/form4.h"
#include "shell/frmabout.h"
#include "sysinfo/registry_export.h"
#include "widgets/imagecontrol.h"
#include "widgets/listbox.h"
#include "widgets/placement.h"
#include "widgets/textbox.h"
#include "widgets/twips.h"
#include "widgets/wraplabel.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::shell::Form4;

// The tests that open windows build a UiFixture of their own, so no window, atlas or recorded box
// passes from one to the next. Message boxes do not stop a test: they are collected in
// messages.shown, and messages.answers supplies the replies.
class TestShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aboutBoxClosesIntoStartWindow_data();
    void aboutBoxClosesIntoStartWindow();
    void laterAboutBoxRestoresStartWindow();
    void windowsExistOnce();
    void mainWindowReloadsAfterClose();
    void quitQuestion();
    void placement_data();
    void placement();
    void errorReport();
    void startUpFull();
    void startUpEmptyPlaceTable();
    void startUpWithoutOverview();
    void startUpUnreadableOverview();
    void databaseCannotOpen_data();
    void databaseCannotOpen();
    void layout();
    void aboutTexts();
    void systemInformationButton();
    void oldFormatOffer_data();
    void oldFormatOffer();
    void conversionCanBeCancelled();
    void ownCity_data();
    void ownCity();
};

void TestShell::aboutBoxClosesIntoStartWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("TAMAM") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void TestShell::aboutBoxClosesIntoStartWindow() {
    QFETCH(QString, how);
    UiFixture f;
    shell::FrmAbout* about = f.windows->frmAbout();
    about->show();
    // Checked first so that the start window found loaded below is known to come from closing the
    // About box.
    QVERIFY(!f.windows->form1Loaded());
    QVERIFY(about->windowFlags().testFlag(Qt::Tool)); // no taskbar entry
    QCOMPARE(about->y(), 0);
    if (how == "click")
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    else if (how == "enter")
        QTest::keyClick(about, Qt::Key_Return);
    else if (how == "escape")
        QTest::keyClick(about, Qt::Key_Escape);
    else
        about->close();
    // A widget given to deleteLater() goes when its deferred deletion is processed, so the pending
    // ones are run before asking what is still loaded.
    flushDeletes();
    QVERIFY(!f.windows->aboutLoaded());
    // Has to come before the calls of form1(), which make the window when there is none and would
    // hide a missing one.
    QVERIFY(f.windows->form1Loaded());
    QVERIFY(f.windows->form1()->isVisible());
    QCOMPARE(f.windows->form1()->y(), 0);
    QVERIFY(f.messages.shown.isEmpty());
}

void TestShell::laterAboutBoxRestoresStartWindow() {
    UiFixture f;
    // Here the start window exists before the About box, unlike in the test above, so closing the
    // box must bring this one back and not make another.
    shell::Form1* start = f.windows->form1();
    QTest::mouseClick(start->Command2, Qt::LeftButton);
    QVERIFY(f.windows->aboutLoaded());
    start->setWindowState(Qt::WindowMinimized);
    f.windows->frmAbout()->close();
    flushDeletes();
    // Masked to the two states of interest, because windowState() may also carry the active flag,
    // which depends on the window system.
    QCOMPARE(start->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
    QCOMPARE(f.windows->form1(), start);
}

void TestShell::windowsExistOnce() {
    UiFixture f;
    shell::Form1* start = f.windows->form1();
    QTest::mouseClick(start->Command2, Qt::LeftButton);
    shell::FrmAbout* about = f.windows->frmAbout();
    // The box is still open at this second click, which must lead to the same object.
    QTest::mouseClick(start->Command2, Qt::LeftButton);
    QCOMPARE(f.windows->frmAbout(), about);

    QTest::mouseClick(start->Image1, Qt::LeftButton);
    Form4* main = f.windows->form4();
    QVERIFY(main && main->isVisible());
    main->Text2->setText(QStringLiteral("işaret")); // a second start-up would set it back
    QTest::mouseClick(start->Image1, Qt::LeftButton);
    QCOMPARE(f.windows->form4(), main);
    QCOMPARE(main->Text2->text(), QStringLiteral("işaret"));
}

void TestShell::mainWindowReloadsAfterClose() {
    UiFixture f;
    Form4* main = f.main();
    // Choosing a row fills Text4, so that its being empty after the reload shows a fresh start and
    // not a field that was never set.
    main->placeList().List1->setListIndex(0);
    QVERIFY(!main->Text4->text().isEmpty());
    main->close();
    flushDeletes();
    QVERIFY(!f.windows->form4Loaded());
    QTest::mouseClick(f.windows->form1()->Image1, Qt::LeftButton);
    main = f.windows->form4();
    // Sheet 1500 is the one shown at start-up, as startUpFull() checks, so the reopened window has
    // gone through its whole start-up again.
    QCOMPARE(main->Text2->text(), QStringLiteral("1500"));
    QCOMPARE(main->Text4->text(), QString());
    QCOMPARE(main->placeList().List1->ListCount(), 8);
    QCOMPARE(main->placeList().List1->ListIndex(), -1);
}

void TestShell::quitQuestion() {
    UiFixture f;
    shell::Form1* start = f.windows->form1();
    f.windows->showForm4();
    f.windows->showAbout();
    // Scripts the first close alone; the second one below finds no answer left in the list and
    // goes ahead as a Yes.
    f.messages.answers = {platform::MessageBoxes::Answer::No};
    start->close();
    QCOMPARE(f.messages.shown.size(), 1);
    const auto& asked = f.messages.shown.first();
    QCOMPARE(asked.text, QStringLiteral("PROGRAMDAN ÇIKMAK MI İSTİYORSUNUZ?"));
    QCOMPARE(asked.caption, QStringLiteral("MIRSOLVAN"));
    QCOMPARE(asked.buttons, platform::MessageBoxes::Buttons::YesNo);
    QCOMPARE(asked.icon, platform::MessageBoxes::Icon::Question);
    QVERIFY(start->isVisible());
    // A No must leave the other windows loaded too, so the question has to be settled before any
    // of them is closed.
    QVERIFY(f.windows->form4Loaded() && f.windows->aboutLoaded());
    QCOMPARE(f.programEnds, 0);

    start->close(); // Yes
    flushDeletes();
    QCOMPARE(f.programEnds, 1);
    QVERIFY(!f.windows->form4Loaded());
    QVERIFY(!f.windows->aboutLoaded());
    QCOMPARE(f.messages.shown.size(), 2); // no further question from the other windows
}

// The left edge is half of what the window leaves free, in twips: (12000 - 11880) / 2 = 60, and
// for the About box (12000 - 5940) / 2 = 3030.
void TestShell::placement_data() {
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("left");
    QTest::newRow("800 pixels") << 12000.0 << 11880.0 << 60.0;
    // 121 / 2 must stay 60.5; whole-number division would give 60.
    QTest::newRow("exact division") << 12001.0 << 11880.0 << 60.5;
    // A window wider than the screen is still centred, so the result goes negative, (9000 - 11880)
    // / 2 = -1440, and is not held at 0.
    QTest::newRow("narrower than the window") << 9000.0 << 11880.0 << -1440.0;
    QTest::newRow("About box") << 12000.0 << 5940.0 << 3030.0;
}

void TestShell::placement() {
    QFETCH(double, screen);
    QFETCH(double, window);
    QFETCH(double, left);
    QCOMPARE(widgets::centredLeftTwips(screen, window), left);
}

void TestShell::errorReport() {
    // The blank between the closing bracket and the line break is part of the expected text.
    QCOMPARE(platform::errorReportText(5, QStringLiteral("Geçersiz yordam çağrısı"),
                                       QStringLiteral("(Form_Unload) / (frmAbout).")),
             QStringLiteral("Hata Kod: 5 (Geçersiz yordam çağrısı) \r\nKonum: (Form_Unload) / (frmAbout)."));
    // A large negative code has to appear as a signed decimal, not as its unsigned or hexadecimal
    // form.
    QCOMPARE(platform::errorReportText(-2147024809, QStringLiteral("x"),
                                       QStringLiteral("(GetKeyValue) / (frmAbout).")),
             QStringLiteral("Hata Kod: -2147024809 (x) \r\nKonum: (GetKeyValue) / (frmAbout)."));
}

void TestShell::startUpFull() {
    UiFixture f;
    Form4* main = f.main();
    QVERIFY(main);
    QCOMPARE(listTexts(main),
             (QStringList{"ATATÜRK CADDESİ", "ÇINAR SOKAK", "IŞIK SOKAK", "İNÖNÜ PARKI", "KARAKOL SOKAK",
                          "KÖPRÜ MEYDANI", "O'NUN SOKAĞI", "ŞEHİT ALİ CADDESİ"}));
    // The row carries its place's sheet number, not the place's own number;
    // startUpWithoutOverview() shows the same with 905 and 906.
    QCOMPARE(main->placeList().List1->ItemData(0), 1005);
    QCOMPARE(main->placeList().List1->ListIndex(), -1);
    QCOMPARE(main->placeList().Label2->text(), QStringLiteral("8 ADET KAYIT"));
    QCOMPARE(main->sheetViewer().Image1->size(), QSize(419, 433));
    QVERIFY(main->sheetViewer().Image1->stretch());
    QVERIFY(main->sheetViewer().Image1->handle() != 0);
    // The picture keeps the size it was stored with. Stretching affects how it is drawn in the 419
    // by 433 control, not the pixmap held.
    QCOMPARE(main->sheetViewer().Image1->picture().size(), smallAtlasSheetSize(1500));
    QCOMPARE(main->Text2->text(), QStringLiteral("1500"));
    QCOMPARE(main->placeList().Text3->text(), QString());
    QCOMPARE(main->Text4->text(), QString());
    QVERIFY(main->sheetViewer().HScroll1->isHidden() && main->sheetViewer().VScroll1->isHidden());
    // Compared to the character, including the blank at the end of the statement.
    QCOMPARE(main->sql, QStringLiteral("SELECT * FROM hrt WHERE sno=1500 "));
    QVERIFY(!QFile::exists(f.atlas.folder() + QStringLiteral("/3")));
}

void TestShell::startUpEmptyPlaceTable() {
    UiFixture f(false);
    // Sheet 1500 is there but no place is, and the checks below expect no picture and an empty
    // Text2: with an empty place table the start-up does not get as far as the overview.
    f.atlas.create({}, {{1500, jpegBytes({50, 40}), jpegBytes({5, 4})}});
    Form4* main = f.main();
    QVERIFY(main);
    QCOMPARE(main->placeList().List1->ListCount(), 0);
    // With nothing to count the label stays at the bare word, not at a count of 0.
    QCOMPARE(main->placeList().Label2->text(), QStringLiteral("KAYIT"));
    QCOMPARE(main->sheetViewer().Image1->size(), QSize(161, 127));
    QCOMPARE(main->sheetViewer().Image1->handle(), 0);
    QVERIFY(!main->sheetViewer().Image1->stretch());
    QCOMPARE(main->Text2->text(), QString());
}

void TestShell::startUpWithoutOverview() {
    UiFixture f(false);
    // Two places share a name and neither lies on sheet 1500, which this atlas does not have.
    f.atlas.create({{1, QStringLiteral("DERE SOKAK"), 905}, {2, QStringLiteral("DERE SOKAK"), 906}},
                   {{905, jpegBytes({50, 40}), jpegBytes({5, 4})}});
    Form4* main = f.main();
    QCOMPARE(listTexts(main), (QStringList{"DERE SOKAK", "DERE SOKAK"}));
    // Nothing settles the order of two equal names, so the sum, 1811, is compared instead of each
    // row.
    QCOMPARE(main->placeList().List1->ItemData(0) + main->placeList().List1->ItemData(1), 905 + 906);
    QCOMPARE(main->placeList().Label2->text(), QStringLiteral("2 ADET KAYIT"));
    // Unlike with an empty place table, the control has its full size here although it holds no
    // picture.
    QCOMPARE(main->sheetViewer().Image1->size(), QSize(419, 433));
    QCOMPARE(main->sheetViewer().Image1->handle(), 0);
    QCOMPARE(main->Text2->text(), QString());
}

void TestShell::startUpUnreadableOverview() {
    UiFixture f(false);
    // The row for sheet 1500 exists, but its bytes are not an image, so finding the sheet succeeds
    // and decoding it fails.
    f.atlas.create({{1, QStringLiteral("DERE SOKAK"), 1500}},
                   {{1500, QByteArray("no picture"), QByteArray()}});
    Form4* main = f.main();
    QVERIFY(main);
    QCOMPARE(main->sheetViewer().Image1->handle(), 0);
    // The sheet number is set even though its picture cannot be shown, and the window opens all
    // the same.
    QCOMPARE(main->Text2->text(), QStringLiteral("1500"));
    QCOMPARE(f.messages.texts(),
             QStringList{"1500 numaralı paftanın resmi gösterilemedi: kayıtlı resim bozuk ya "
                         "da tanınmayan bir biçimde."});
    QVERIFY(!QFile::exists(f.atlas.folder() + QStringLiteral("/3")));
}

void TestShell::databaseCannotOpen_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("create");
    // The password is the right one here, so the absent file is the sole cause of the failure; the
    // next row turns that round.
    QTest::newRow("missing") << mapdb::PasswordSetting::defaultPassword() << false;
    QTest::newRow("wrong password") << QStringLiteral("Gizli-Sözcük-42") << true;
}

void TestShell::databaseCannotOpen() {
    QFETCH(QString, password);
    QFETCH(bool, create);
    UiFixture f(create);
    f.context.password = password;
    shell::Form1* start = f.windows->form1();
    QTest::mouseClick(start->Image1, Qt::LeftButton);
    QVERIFY(!f.windows->form4Loaded());
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY(f.messages.shown.first().text.contains(QStringLiteral("Krv.mdb")));
    // The message may name the file but must not give away the password that was tried.
    QVERIFY(!f.messages.shown.first().text.contains(password));
    QCOMPARE(f.messages.shown.first().icon, platform::MessageBoxes::Icon::Critical);
    QVERIFY(start->isVisible());
    // For the missing file this shows that the attempt to open it did not create an empty one.
    QCOMPARE(QFile::exists(f.atlas.databasePath()), create);
}

void TestShell::layout() {
    UiFixture f;
    Form4* main = f.main();
    QCOMPARE(main->size(), QSize(792, 538));
    QCOMPARE(main->placeList().List1->geometry(), QRect(28, 44, 279, 433));
    QCOMPARE(main->sheetViewer().Picture1->geometry(), QRect(310, 44, 421, 435));
    QCOMPARE(main->placeList().Command1[0]->geometry(), QRect(2, 8, 21, 15));
    QCOMPARE(main->placeList().Command1[28]->geometry().top(), 446);
    QCOMPARE(main->placeList().Command1[28]->toolTip(), QStringLiteral("Tüm Kayıtlar"));
    QCOMPARE(main->placeList().Command1[29]->text(), QStringLiteral("Yerler"));
    QCOMPARE(main->placeList().Command1[10]->text(), QStringLiteral("İ"));
    QCOMPARE(main->placeList().Command1[9]->text(), QStringLiteral("I"));
    QCOMPARE(main->sheetViewer().Command2[3]->geometry(), QRect(746, 159, 43, 35));
    QCOMPARE(main->sheetViewer().Command2[1]->text(), QStringLiteral("Sola"));
    QCOMPARE(main->placeList().Command5->accessibleName(), QStringLiteral("Ara (İki Kelime Girebilirsiniz)"));
    QCOMPARE(main->sheetViewer().Command14->toolTip(),
             QStringLiteral("Çevresiyle Birlikkte Harita Görünümü"));
    QCOMPARE(main->placeList().List1->accessibleName(), QStringLiteral("Yer listesi"));
    QCOMPARE(main->placeList().Text3->accessibleName(), QStringLiteral("Yer adı"));
    QCOMPARE(main->placeList().Text6->accessibleName(), QStringLiteral("Arama"));
    // isHidden() tells whether a widget was itself hidden, so it works before the window is shown,
    // when isVisible() would be false for everything. Both fields still hold values that other
    // tests read.
    QVERIFY(main->Text2->isHidden() && main->Text4->isHidden());
    main->show();
    // Keyboard focus needs an active window; without one focusWidget() can be null and the Tab
    // presses below would have no target.
    QVERIFY(QTest::qWaitForWindowActive(main));
    main->placeList().List1->setFocus();
    // The order in this list is the expected tab order from the list box on, one Tab press to a
    // step.
    for (QWidget* next :
         {static_cast<QWidget*>(main->placeList().Text3), static_cast<QWidget*>(main->placeList().Command4),
          static_cast<QWidget*>(main->placeList().Command6),
          static_cast<QWidget*>(main->placeList().Command7), static_cast<QWidget*>(main->placeList().Text6),
          static_cast<QWidget*>(main->placeList().Command5)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QCOMPARE(main->Label3->text(), QStringLiteral("www.mirsolvan.example"));
    for (QToolButton* b :
         {main->placeList().Command4, main->placeList().Command6, main->placeList().Command7,
          main->placeList().Command5, main->sheetViewer().Command2[0], main->sheetViewer().Command14,
          main->placeList().Command1[29], main->sheetViewer().Command8, main->sheetViewer().Command9,
          main->sheetViewer().Command10})
        QVERIFY2(!b->icon().pixmap(16, 16).isNull(), qPrintable(b->toolTip() + b->text()));
    // The count label keeps its right edge under the list's.
    QCOMPARE(main->placeList().Label2->geometry().right(), widgets::twipsRect(4110, 7200, 510, 195).right());
}

void TestShell::aboutTexts() {
    UiFixture f;
    shell::FrmAbout* about = f.windows->frmAbout();
    QCOMPARE(about->size(), QSize(396, 300));
    QCOMPARE(about->windowTitle(), QStringLiteral("MIRSOLVAN"));
    QCOMPARE(about->cmdSysInfo->text(), QStringLiteral("&Sistem Bilgisi"));
    QVERIFY(about->cmdOK->isDefault());
    const QString notice = about->Label1->text();
    QVERIFY(notice.contains(QStringLiteral(",   ")));
    // The first comma and the first comma followed by three blanks must be at the same position,
    // which ties the wide gap to the first comma of the notice.
    QCOMPARE(notice.indexOf(u','), notice.indexOf(QStringLiteral(",   ")));
    const QString feedback = about->lblDisclaimer->text();
    QCOMPARE(feedback, QStringLiteral("   Lütfen, eleştiri, öneri veya isteklerinizi iletmek için") +
                           QString(23, u' ') + QStringLiteral("bilgi@mirsolvan.example") + QString(37, u' ') +
                           QStringLiteral("e-posta adresinden iletişim kurunuz"));

    // Wrapped at blanks only, every line within the label and the whole text in sight.
    const QStringList lines = about->lblDisclaimer->lines();
    // Built from the label's own font and device, so the widths measured here match those the
    // label wraps with.
    const QFontMetricsF metrics(about->lblDisclaimer->font(), about->lblDisclaimer);
    // A text that fitted on one line would leave the wrapping untested.
    QVERIFY(lines.size() > 1);
    QVERIFY(lines.size() * metrics.lineSpacing() <= about->lblDisclaimer->height());
    QStringList words;
    for (const QString& line : lines) {
        QVERIFY2(metrics.horizontalAdvance(line) <= about->lblDisclaimer->width(), qPrintable(line));
        // Runs of blanks are dropped on both sides of the later comparison, so it checks that no
        // word is lost, split or moved, wherever the lines break.
        words += line.split(u' ', Qt::SkipEmptyParts);
    }
    QCOMPARE(words, feedback.split(u' ', Qt::SkipEmptyParts));
    QVERIFY(lines.first().startsWith(QStringLiteral("   Lütfen,")));
    // The same at a width that ends a line inside "e-posta": the word moves down whole.
    const QString tail = QStringLiteral("iletişim e-posta adresinden");
    // The width has room for "iletişim e-", so a wrapper that also broke after a hyphen would
    // leave "e-" on the first line. Breaking at blanks gives three lines, since "e-posta
    // adresinden" is too wide as well.
    const QStringList narrow =
        widgets::wrapAtBlanks(tail, metrics, metrics.horizontalAdvance(QStringLiteral("iletişim e-")));
    QCOMPARE(narrow, (QStringList{"iletişim", "e-posta", "adresinden"}));
}

void TestShell::systemInformationButton() {
    UiFixture f;
    // The context holds a function that makes a registry, not a registry. That lets the test put
    // in another one below while the same About box stays open.
    f.context.registry = [] {
        auto registry = std::make_unique<sysinfo::ExportRegistry>();
        registry->loadBytes(
            QByteArrayLiteral("REGEDIT4\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n"
                              "\"PATH\"=\"/opt/araclar/msinfo32\"\r\n"),
            QStringLiteral("deneme.reg"));
        return registry;
    };
    shell::FrmAbout* about = f.windows->frmAbout();
    about->show();
    QTest::mouseClick(about->cmdSysInfo, Qt::LeftButton);
    // The fixture records what would be started, so the path does not need to exist.
    QCOMPARE(f.processes.started, QStringList{QStringLiteral("/opt/araclar/msinfo32")});
    QVERIFY(f.messages.shown.isEmpty());
    QVERIFY(about->isVisible());

    // An export with nothing loaded has no path to offer. The box must ask the function again at
    // this click, since a registry kept from the first one would still find the program.
    f.context.registry = [] { return std::make_unique<sysinfo::ExportRegistry>(); };
    QTest::mouseClick(about->cmdSysInfo, Qt::LeftButton);
    QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("Sistem Bilgisine Şu Anda Ulaşılamıyor")});
    QCOMPARE(f.messages.shown.first().caption, QString());
    QCOMPARE(f.messages.shown.first().icon, platform::MessageBoxes::Icon::None);
}

void TestShell::oldFormatOffer_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes converts") << true;
    QTest::newRow("No changes nothing") << false;
}

void TestShell::oldFormatOffer() {
    QFETCH(bool, yes);
    UiFixture f(false);
    const QString jet = QStringLiteral(JET_FIXTURES "/generated-jet4/jet4_konum_hrt.mdb");
    QVERIFY(QFile::copy(jet, f.atlas.databasePath()));
    QFile original(jet);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Read from the test data and not from the copy, so a change made to the copy cannot slip into
    // the value it is compared with.
    const QByteArray bytes = original.readAll();
    f.messages.answers = {yes ? platform::MessageBoxes::Answer::Yes : platform::MessageBoxes::Answer::No};
    Form4* main = f.main();
    // The question is the one box in both rows: a conversion that succeeds adds no notice of its
    // own.
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().caption, QStringLiteral("MIRSOLVAN"));
    QVERIFY(f.messages.shown.first().text.contains(QStringLiteral("Krv.jet-yedek.mdb")));
    const QString backup = f.atlas.folder() + QStringLiteral("/Krv.jet-yedek.mdb");
    // After a No there is no main window and no backup, and the old file is the same byte for
    // byte.
    if (!yes) {
        QVERIFY(!main);
        QVERIFY(!QFile::exists(backup));
        QFile still(f.atlas.databasePath());
        QVERIFY(still.open(QIODevice::ReadOnly));
        QCOMPARE(still.readAll(), bytes);
        return;
    }
    QVERIFY(main);
    QCOMPARE(main->placeList().List1->ListCount(), 10);
    QFile kept(backup);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The backup is the untouched old file, while the atlas's own path now holds the converted one
    // that the window reads.
    QCOMPARE(kept.readAll(), bytes);
}

// A damaged old file on which the reading library loops for ever: the window goes on answering, and the
// progress dialog's İptal stops the conversion with nothing changed.
void TestShell::conversionCanBeCancelled() {
    UiFixture f(false);
    const QString jet = QStringLiteral(JET_FIXTURES "/jackcess/testV1997-cut.mdb");
    QVERIFY(QFile::copy(jet, f.atlas.databasePath()));
    QFile original(jet);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    // Hidden files are listed too, so that a temporary file left by the stopped conversion would
    // show up in the comparison at the end.
    const QStringList folder = QDir(f.atlas.folder()).entryList(QDir::Files | QDir::Hidden);
    f.messages.answers = {platform::MessageBoxes::Answer::Yes};

    QString dialogTitle;
    // f.main() does not return while the conversion runs, so the click has to come from a timer
    // set going beforehand. That it fires at all shows that events are still being handled
    // meanwhile.
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QProgressDialog*>(w);
            if (d && d->isVisible()) {
                dialogTitle = d->windowTitle();
                // Stopped before the click, so that events handled during it cannot bring the
                // timer back for a second one.
                watch.stop();
                QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("conversionCancel")),
                                  Qt::LeftButton);
            }
        }
    });
    watch.start();
    QVERIFY(!f.main());
    // The title is stored only when the timer found the dialog, so this also proves that the
    // cancel button was the way out.
    QCOMPARE(dialogTitle, QStringLiteral("MIRSOLVAN"));
    // The offer to convert comes first, then the notice that the conversion was stopped.
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(f.messages.shown[1].text.startsWith(
        QStringLiteral("Dönüştürme durduruldu. Özgün dosyaya dokunulmadı.")));
    QCOMPARE(f.messages.shown[1].icon, platform::MessageBoxes::Icon::Information);
    QCOMPARE(QDir(f.atlas.folder()).entryList(QDir::Files | QDir::Hidden), folder);
    QFile still(f.atlas.databasePath());
    QVERIFY(still.open(QIODevice::ReadOnly));
    QCOMPARE(still.readAll(), bytes);
}

void TestShell::ownCity_data() {
    QTest::addColumn<QString>("rows"); // the city table's rows, as statements
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ownPicture");
    // A null string runs no statement, which leaves the city table as the fixture made it and
    // gives the built-in name and picture.
    QTest::newRow("none") << QString() << QStringLiteral("TELMORA") << false;
    QTest::newRow("name and picture")
        << QStringLiteral("INSERT INTO sehir (ad, resim) VALUES ('KIRŞEHİR', ?)")
        << QStringLiteral("KIRŞEHİR") << true;
    QTest::newRow("name only") << QStringLiteral("INSERT INTO sehir (ad) VALUES ('ÇORUM')")
                               << QStringLiteral("ÇORUM") << false;
    // Two bytes that are no image: the name is still taken from the row, and the picture alone
    // falls back to the built-in one.
    QTest::newRow("an unreadable picture")
        << QStringLiteral("INSERT INTO sehir (ad, resim) VALUES ('UŞAK', x'00ff')") << QStringLiteral("UŞAK")
        << false;
    // With the table gone the reading query has nothing to run on, and the windows must still open
    // with the built-in name.
    QTest::newRow("atlas made before it")
        << QStringLiteral("DROP TABLE sehir") << QStringLiteral("TELMORA") << false;
}

// The atlas's own city on the start window, in the About box and over the main window.
void TestShell::ownCity() {
    QFETCH(QString, rows);
    QFETCH(QString, name);
    QFETCH(bool, ownPicture);
    UiFixture f;
    const QSize coverSize(64, 48);
    if (!rows.isEmpty()) {
        // The picture as a literal: the fixture's statements take no bound values.
        const QByteArray cover = gifBytes(coverSize, Qt::magenta).toHex();
        // Turns the question mark into a blob literal of the form x'...'. Rows without one are
        // left as they are, and QFETCH gave this test its own copy to change.
        rows.replace(u'?', QStringLiteral("x'") + QString::fromLatin1(cover) + u'\'');
        QVERIFY(f.atlas.execute(rows));
    }
    // The windows are made after the statement has run, so they read the changed table.
    shell::Form1* start = f.windows->form1();
    QCOMPARE(start->Label2[0]->text(), name);
    QCOMPARE(start->Label2[1]->text(), name);
    const QPixmap shown = start->Image1->picture();
    QVERIFY(!shown.isNull());
    // The centre pixel is looked at because cutting takes from the edges. The comparison yields a
    // bool, so the rows expecting the built-in picture check that the centre is not magenta.
    QCOMPARE(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::magenta),
             ownPicture);
    // Cut to the frame's proportions, not squeezed into them.
    const double frame = double(start->Image1->width()) / start->Image1->height();
    // The cover is 64 by 48, about 1.33 to 1, whatever the frame's proportions. The margin of 0.05
    // allows for rounding to whole pixels.
    QVERIFY(std::abs(double(shown.width()) / shown.height() - frame) < 0.05);
    QCOMPARE(f.windows->frmAbout()->lblTitle->text(), name);
    Form4* w = f.main();
    QVERIFY(w);
    QCOMPARE(w->Label1[0]->text(), name);
    QCOMPARE(w->Label1[1]->text(), name);
    QCOMPARE(w->cityName, name);
}

QTEST_MAIN(TestShell)
#include "test_shell.moc"
