// karvelo-atlas as a user runs it: an atlas built from a large scan and a hand-written list opens in the
// program with the right sheets in the right places; bad input gets a report and no file; Ctrl+C leaves
// nothing behind; check and export answer with their exit status.
#include "scans.h"
#include "support/uifixture.h"

#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "shell/form2.h"
#include "shell/form4.h"
#include "widgets/imagecontrol.h"
#include "widgets/textbox.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>

using namespace karvelo;
using namespace karvelo::testing;
using karvelo::shell::Form4;

namespace {

// What one run of the tool left behind: its exit status and both streams decoded from UTF-8. An
// exitCode of -1 stands for a run that did not end normally, so it equals none of the statuses the
// tests expect.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QProcessEnvironment toolEnvironment(const QString& config) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config); // no user setting: the default password
    // LC_ALL outranks LANG and the other LC_ variables. The tests look for Turkish messages as
    // UTF-8, so the machine's own locale must not decide the encoding.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

// Hidden entries are listed too, so a leftover temporary file with a leading dot fails the
// comparison. Sorting by name lets callers compare with a fixed list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// One pixel stands for the whole picture: the middle lies far from the edges, where scaling could
// mix in a neighbouring cell's colour.
QColor centreOf(const QPixmap& picture) {
    const QImage image = picture.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The colour of the sheet with this number in the test scan (first sheet 101).
QColor sheetColour(int sheet) {
    // The hundreds count rows and the rest counts columns, both from 1, while the cells count from
    // 0: sheet 304 is row 2, column 3.
    return cellColour(sheet / 100 - 1, sheet % 100 - 1);
}

} // namespace

class TestAtlasTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void builtAtlasNavigates();
    void badInputGetsReportAndNoFile();
    void checkAndExportExitStatus();
    void interruptLeavesNothing();
    void sharedCommandsKeepTheirUsage();
    void hangUpOrInterruptLeavesNothing_data();
    void hangUpOrInterruptLeavesNothing();
    void exportStatusTellsOfDroppedSheets();
    void checkOfATruncatedFile();
    void checkRefusesWhatBuildRefuses();
    void cityReportedAsStored();
    void sampleWrittenWithThePasswordSetting();

private:
    Run tool(const QStringList& args) const;
    Run toolWith(const QString& config, const QStringList& args) const;
    QString path(const QString& name) const { return m_work.filePath(name); }

    QTemporaryDir m_work;
};

Run TestAtlasTool::tool(const QStringList& args) const {
    return toolWith(path(QStringLiteral("ayarlar")), args);
}

// The tool with the settings of the folder config.
Run TestAtlasTool::toolWith(const QString& config, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(toolEnvironment(config));
    p.start(QStringLiteral(KARVELO_ATLAS_TOOL), args);
    const bool exited = exitedWithin(p, 120000);
    return {exited ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Qt Test runs this once before the tests, and a failure here keeps them from running.
void TestAtlasTool::initTestCase() {
    QVERIFY(m_work.isValid());
    // Five columns across 6000 pixels and four rows down 4000 make each sheet a cell of 1200 by
    // 1000, a shape of 6 to 5.
    QVERIFY(writeScan(path(QStringLiteral("tarama.jpg")), {6000, 4000}, 4, 5));
    // As a person types it: lower case, semicolons, a quoted name holding the separator, a sheet with
    // two places and one with none.
    QFile csv(path(QStringLiteral("yerler.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // Sheet 1500 is no cell of the grid but the overview, and a place may lie on it. The file is
    // flushed when csv goes out of scope, before the tool reads it.
    csv.write("name;sheet\n"
              "çınar sokak;203\n"
              "kavak sokağı;204\n"
              "\"iğde; meydanı\";304\n"
              "liman caddesi;101\n"
              "ışık sokak;405\n"
              "eski köprü;203\n"
              "saat kulesi;1500\n");
}

void TestAtlasTool::builtAtlasNavigates() {
    UiFixture f(false);
    // Rows and columns must match the grid writeScan drew; otherwise the centre of a sheet would
    // not show the colour sheetColour gives for it.
    const Run run = tool({"build", f.atlas.databasePath(), "--places", path("yerler.csv"), "--map",
                          path("tarama.jpg"), "--rows", "4", "--columns", "5"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("Atlas yazıldı")));
    // A warning does not stop the build. Places lie on 101, 203, 204, 304, 405 and the overview,
    // so 102 and 103 are the first sheets without one.
    QVERIFY(run.out.contains(QStringLiteral("UYARI paftalar: Bu paftalarda hiç yer yok: 102, 103")));
    QCOMPARE(entries(f.atlas.folder()), QStringList{"Krv.mdb"});

    Form4* w = f.main();
    QVERIFY(w);
    // The overview at start-up: the whole map, small enough for the page.
    QCOMPARE(w->Text2->text(), QStringLiteral("1500"));
    // The scan's 3 to 2 shape is kept: 1000 wide gives 4000 * 1000 / 6000 = 666.7, rounded to 667.
    QCOMPARE(w->sheetViewer().Image1->picture().size(), QSize(1000, 667));
    QCOMPARE(listTexts(w), (QStringList{"ÇINAR SOKAK", "ESKİ KÖPRÜ", "IŞIK SOKAK", "İĞDE; MEYDANI",
                                        "KAVAK SOKAĞI", "LİMAN CADDESİ", "SAAT KULESİ"}));

    QVERIFY(pick(w, QStringLiteral("ÇINAR SOKAK")));
    QCOMPARE(w->Text2->text(), QStringLiteral("203"));
    // The list has no number column; çınar sokak is its first row and shows 1.
    QCOMPARE(w->Text4->text(), QStringLiteral("1"));
    // 816 by 680 keeps the 6 to 5 shape of a cell.
    QCOMPARE(w->sheetViewer().Image1->picture().size(), QSize(816, 680));
    // Near, not equal: the scan is a JPEG and its sheets are scaled, both of which shift colours a
    // little.
    QVERIFY(near(centreOf(w->sheetViewer().Image1->picture()), sheetColour(203)));

    // Each arrow steps to the sheet that lies there on the map.
    const struct {
        // Index into Command2, as the steps below show: 0 goes up a row (-100), 1 left (-1), 2
        // right (+1), 3 down (+100).
        int arrow;
        int sheet;
        QStringList places;
    } steps[] = {{2, 204, {"KAVAK SOKAĞI"}},
                 {3, 304, {"İĞDE; MEYDANI"}},
                 {0, 204, {"KAVAK SOKAĞI"}},
                 {1, 203, {"ÇINAR SOKAK", "ESKİ KÖPRÜ"}},
                 {0, 103, {}},
                 {1, 102, {}},
                 {1, 101, {"LİMAN CADDESİ"}}};
    // Every step starts from the sheet the one before it reached, beginning at 203, so the steps
    // cannot be reordered or dropped singly.
    for (const auto& s : steps) {
        QTest::mouseClick(w->sheetViewer().Command2[s.arrow], Qt::LeftButton);
        QCOMPARE(w->Text2->text(), QString::number(s.sheet));
        QVERIFY(near(centreOf(w->sheetViewer().Image1->picture()), sheetColour(s.sheet)));
        QCOMPARE(listTexts(w), s.places);
    }
    QTest::mouseClick(w->sheetViewer().Command2[0],
                      Qt::LeftButton); // above the top row: no sheet, nothing moves
    QCOMPARE(w->Text2->text(), QStringLiteral("101"));

    // The mosaic of a sheet in the middle and of the top-left corner.
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton); // "*": every place
    QVERIFY(pick(w, QStringLiteral("ÇINAR SOKAK")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    shell::Form2* m = f.windows->form2();
    // Row by row, with the chosen sheet 203 in the middle at index 4; neighbours differ by 1
    // sideways and by 100 up or down.
    const QList<int> around{102, 103, 104, 202, 203, 204, 302, 303, 304};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(m->Image1[i]->tag(), QString::number(around[i]));
        QCOMPARE(m->Image1[i]->picture().size(), QSize(193, 181));
        QVERIFY(near(centreOf(m->Image1[i]->picture()), sheetColour(around[i])));
    }
    // A click on a mosaic tile takes the main window to that sheet, and its list to the places
    // there.
    QTest::mouseClick(m->Image1[8], Qt::LeftButton);
    QCOMPARE(w->Text2->text(), QStringLiteral("304"));
    QVERIFY(near(centreOf(w->sheetViewer().Image1->picture()), sheetColour(304)));
    QCOMPARE(listTexts(w), QStringList{"İĞDE; MEYDANI"});

    // The list now holds only the place on sheet 304, so every place must be listed again before
    // another can be picked.
    QTest::mouseClick(w->placeList().Command1[28], Qt::LeftButton);
    QVERIFY(pick(w, QStringLiteral("LİMAN CADDESİ")));
    QTest::mouseClick(w->sheetViewer().Command14, Qt::LeftButton);
    // Positions outside the map carry the tag 0. Sheet 101 stays in the middle, so the top row and
    // the left column are empty.
    const QStringList corner{"0", "0", "0", "0", "101", "102", "0", "201", "202"};
    for (int i = 0; i < 9; ++i)
        QCOMPARE(m->Image1[i]->tag(), corner[i]);

    // Search, typed as the program's own boxes take it.
    w->placeList().Text6->clear();
    typeText(w->placeList().Text6, QStringLiteral("sok"));
    QCOMPARE(w->placeList().Text6->text(), QStringLiteral("SOK"));
    QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
    // The text is found inside a name, not just at its start, and on whatever sheet: these three
    // lie on 203, 405 and 204.
    QCOMPARE(listTexts(w), (QStringList{"ÇINAR SOKAK", "IŞIK SOKAK", "KAVAK SOKAĞI"}));
    QVERIFY(pick(w, QStringLiteral("IŞIK SOKAK")));
    QCOMPARE(w->Text2->text(), QStringLiteral("405"));
    QVERIFY(near(centreOf(w->sheetViewer().Image1->picture()), sheetColour(405)));

    // Typed without the Turkish letters, or with a slip: offered as similar names.
    const auto similar = [&](const QString& typed) {
        w->placeList().Text6->clear();
        typeText(w->placeList().Text6, typed);
        QTest::mouseClick(w->placeList().Command5, Qt::LeftButton);
        // The label's text is added as the last item, so one comparison covers both the names
        // offered and the count.
        return listTexts(w) << w->placeList().Label2->text();
    };
    QCOMPARE(similar(QStringLiteral("cinar")), (QStringList{"ÇINAR SOKAK", "1 BENZER KAYIT"}));
    // The typed word lacks the A of SOKAĞI and has a plain g for its Ğ.
    QCOMPARE(similar(QStringLiteral("kavak sokgi")), (QStringList{"KAVAK SOKAĞI", "1 BENZER KAYIT"}));
}

void TestAtlasTool::badInputGetsReportAndNoFile() {
    QTemporaryDir dir;
    QFile csv(dir.filePath(QStringLiteral("yerler.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("number,name,sheet\n1,A,101\n1,B,102\n2,,103\n3,C,1207\n");
    // csv lives on to the end of the test, so it must be closed here for its bytes to reach the
    // file before the tool reads it.
    csv.close();
    const QString output = dir.filePath(QStringLiteral("Krv.mdb"));
    const Run run = tool({"build", output, "--places", csv.fileName(), "--map", path("tarama.jpg"), "--rows",
                          "4", "--columns", "5"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.out.contains(QStringLiteral("Rapor: 3 hata")));
    QVERIFY(run.out.contains(
        QStringLiteral("HATA  yerler.csv, satır 3: 1 yer numarası daha önce de kullanılmış")));
    QVERIFY(run.out.contains(QStringLiteral("HATA  yerler.csv, satır 4: Yer adı boş.")));
    QVERIFY(run.out.contains(QStringLiteral("HATA  yerler.csv, satır 5: 1207 numaralı pafta yok.")));
    QVERIFY(run.err.contains(QStringLiteral("Atlas yazılmadı: raporda 3 hata var.")));
    QCOMPARE(entries(dir.path()), QStringList{"yerler.csv"});

    // Without the grid's size the command itself is incomplete: status 2 for usage, as against 1
    // for bad data.
    const Run usage = tool({"build", output, "--places", csv.fileName(), "--map", path("tarama.jpg")});
    QCOMPARE(usage.exitCode, 2);
    QVERIFY(usage.err.contains(QStringLiteral("--rows ve --columns")));
    QCOMPARE(entries(dir.path()), QStringList{"yerler.csv"});
}

void TestAtlasTool::checkAndExportExitStatus() {
    AtlasFixture good;
    good.createSmallAtlas();
    const Run sound = tool({"check", good.databasePath()});
    QCOMPARE(sound.exitCode, 0);
    QVERIFY(sound.out.contains(QStringLiteral("Atlas sağlam.")));

    AtlasFixture bad;
    // Two faults of different kinds: place 2 points to sheet 906, which does not exist, and the
    // mosaic picture of 905 is plain text.
    bad.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 906}},
               {{905, jpegBytes({40, 30}), QByteArray("not a picture")}});
    const Run faulty = tool({"check", bad.databasePath()});
    QCOMPARE(faulty.exitCode, 1);
    QVERIFY(faulty.out.contains(QStringLiteral("HATA  yer 2: 906 numaralı pafta yok.")));
    QVERIFY(
        faulty.out.contains(QStringLiteral("HATA  pafta 905 (mozaik resmi): Okunabilen bir resim değil.")));

    const Run missing = tool({"check", path("yok.mdb")});
    QCOMPARE(missing.exitCode, 1);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("disa"));
    const Run exported = tool({"export", good.databasePath(), out});
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(entries(out), (QStringList{"places.csv", "sheets", "tiles"}));
    // The first export filled the folder, so the same command is now refused.
    const Run again = tool({"export", good.databasePath(), out});
    QCOMPARE(again.exitCode, 1);
    QVERIFY(again.err.contains(QStringLiteral("boş değil")));
}

void TestAtlasTool::interruptLeavesNothing() {
    QTemporaryDir dir;
    QProcess p;
    p.setProcessEnvironment(toolEnvironment(path(QStringLiteral("ayarlar"))));
    // 40 by 50 makes 2000 sheets, enough work for the signal to arrive while the tool is still
    // cutting.
    p.start(QStringLiteral(KARVELO_ATLAS_TOOL),
            {"build", dir.filePath(QStringLiteral("Krv.mdb")), "--places", path("yerler.csv"), "--map",
             path("tarama.jpg"), "--rows", "40", "--columns", "50", "--sheet-size", "150x100"});
    QVERIFY(p.waitForStarted());
    // waitForReadyRead watches only the current read channel, which is standard output unless
    // changed; the progress lines come on standard error.
    p.setReadChannel(QProcess::StandardError);
    // Not a terminal: a plain line for each stage. Interrupt once the cutting has begun.
    QByteArray err;
    // The output is gathered because a line may arrive in pieces. The limit applies to each wait,
    // not to the whole loop, which also ends when the tool exits.
    while (!err.contains("Tarama paftalara bölünüyor") && p.waitForReadyRead(60000))
        err += p.readAllStandardError();
    // Stops before the kill when the cutting never began: processId() is 0 for a process that has
    // ended, and kill with 0 signals the test's own process group.
    QVERIFY2(err.contains("Tarama paftalara bölünüyor"), err.constData());
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    err += p.readAllStandardError();
    // 130 is the shell's convention for an end by Ctrl+C: 128 plus 2, the number of SIGINT.
    QCOMPARE(p.exitCode(), 130);
    QVERIFY2(err.contains("İptal edildi; hiçbir şey yazılmadı."), err.constData());
    QCOMPARE(entries(dir.path()), QStringList{});
}

void TestAtlasTool::sharedCommandsKeepTheirUsage() {
    const Run import = tool({"import"});
    QCOMPARE(import.exitCode, 2); // a usage error, as for every other command
    QVERIFY(import.err.startsWith(QStringLiteral("Kullanım: karvelo-atlas import KAYNAK.mdb HEDEF")));
    // An option value out of range counts as a usage error too, not as a failed run.
    const Run sample = tool({"sample", "--places", "0"});
    QCOMPARE(sample.exitCode, 2);
    const Run unknown = tool({"yap"});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY(unknown.err.contains(QStringLiteral("Bilinmeyen komut: yap")));
}

// A closed terminal (SIGHUP) stops a build as Ctrl+C does, and Ctrl+C stops the sample: exit status
// 130 and nothing left behind.
void TestAtlasTool::hangUpOrInterruptLeavesNothing_data() {
    // Column names and types must match the QFETCH lines of the test, which look them up at run
    // time.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("begun"); // on standard error once the work is under way
    QTest::addColumn<int>("signal");
    // The output name is relative because the test's folder does not exist yet when the table is
    // filled; the test makes that folder the tool's working directory. The input paths come from
    // m_work.
    const QStringList build{
        "build", "Krv.mdb",   "--places", path("yerler.csv"), "--map",  path("tarama.jpg"), "--rows",
        "40",    "--columns", "50",       "--sheet-size",     "150x100"};
    QTest::newRow("build, terminal closed") << build << QByteArray("Tarama paftalara bölünüyor") << SIGHUP;
    // Waits for the fifteenth sheet, so the stop comes amid the drawing; the slash keeps 150 from
    // matching.
    QTest::newRow("sample, Ctrl+C") << QStringList{"sample", "Krv.mdb", "--places", "50000"}
                                    << QByteArray("Paftalar çiziliyor: 15/") << SIGINT;
}

void TestAtlasTool::hangUpOrInterruptLeavesNothing() {
    QFETCH(QStringList, command);
    QFETCH(QByteArray, begun);
    QFETCH(int, signal);
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = toolEnvironment(path(QStringLiteral("ayarlar")));
    // The sample draws its sheets, and this lets it do so on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KARVELO_ATLAS_TOOL), command);
    QVERIFY(p.waitForStarted());
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains(begun) && p.waitForReadyRead(120000))
        err += p.readAllStandardError();
    QVERIFY2(err.contains(begun), err.constData());
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(120000));
    err += p.readAllStandardError();
    // The tool has to catch the signal and exit by itself; a process killed by it would be
    // reported as CrashExit. The status is 130 for SIGHUP as well.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    QVERIFY2(err.contains("İptal edildi; hiçbir şey yazılmadı."), err.constData());
    QCOMPARE(entries(dir.path()), QStringList{});
}

// A sheet that export could not write makes its exit status 1, after it has written the rest; a
// folder named with a trailing slash is the same folder.
void TestAtlasTool::exportStatusTellsOfDroppedSheets() {
    AtlasFixture atlas;
    // Sheet 906 has a mosaic picture but an empty sheet picture, which makes it the one record
    // that cannot be exported.
    atlas.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 906}},
                 {{905, jpegBytes({40, 30}), jpegBytes({19, 18})}, {906, QByteArray(), jpegBytes({19, 18})}});
    QTemporaryDir dir;
    const Run dropped = tool({"export", atlas.databasePath(), dir.filePath(QStringLiteral("disa"))});
    QCOMPARE(dropped.exitCode, 1);
    QVERIFY2(dropped.out.contains(QStringLiteral("HATA  pafta 906")), qPrintable(dropped.out));
    QVERIFY2(dropped.err.contains(QStringLiteral("Dışa aktarım eksik: 1 kayıt aktarılamadı")),
             qPrintable(dropped.err));

    AtlasFixture good;
    good.createSmallAtlas();
    const QString empty = dir.filePath(QStringLiteral("bos"));
    QVERIFY(QDir().mkdir(empty));
    // The folder exists but is empty, which export accepts, unlike the filled one in
    // checkAndExportExitStatus.
    const Run slash = tool({"export", good.databasePath(), empty + u'/'});
    QCOMPARE(slash.exitCode, 0);
    QCOMPARE(entries(empty), (QStringList{"places.csv", "sheets", "tiles"}));
    // The incomplete export keeps its folder, and the trailing slash has made no further entry
    // beside the two.
    QCOMPARE(entries(dir.path()), (QStringList{"bos", "disa"}));
}

// An atlas file cut short (a copy that stopped halfway) is never called sound.
void TestAtlasTool::checkOfATruncatedFile() {
    AtlasFixture atlas;
    atlas.createSmallAtlas();
    QFile file(atlas.databasePath());
    // Multiplying first matters in whole numbers, as 6 / 10 alone is 0: 40960 bytes become 24576.
    // The start of the file stays intact, so only its later part is missing.
    QVERIFY(file.resize(file.size() * 6 / 10));
    const Run run = tool({"check", atlas.databasePath()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(!run.out.contains(QStringLiteral("Atlas sağlam.")), qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("bozuk")), qPrintable(run.err));
}

// Names that build refuses, put into an atlas file past the rule (as another program could): check
// reports each of them as build would, the city's name too, and never calls the atlas sound.
void TestAtlasTool::checkRefusesWhatBuildRefuses() {
    AtlasFixture atlas;
    atlas.create(
        {{1, QStringLiteral("DÜZGÜN SOKAK"), 905},
         {2, QStringLiteral("SEKMELİ\tSOKAK"), 905},
         {3, QStringLiteral("kırık\u0085satır"), 905},
         {4, QStringLiteral("   "), 905},
         {5, QString(), 905}},
        {{905, jpegBytes({40, 30}), jpegBytes({19, 18})}, {1500, jpegBytes({40, 30}), jpegBytes({19, 18})}});
    QVERIFY(atlas.execute(QStringLiteral("INSERT INTO sehir (ad) VALUES ('TEL' || char(10) || 'MORA')")));
    const Run run = tool({"check", atlas.databasePath()});
    QCOMPARE(run.exitCode, 1);
    for (const QString& line :
         {QStringLiteral("HATA  yer 2: Yer adında bir denetim karakteri (U+0009) var"),
          QStringLiteral("HATA  yer 3: Yer adında bir denetim karakteri (U+0085) var"),
          QStringLiteral("HATA  yer 4: Yer adı boş: yalnızca boşluk"),
          QStringLiteral("HATA  yer 5: Yer adı boş."),
          QStringLiteral("HATA  şehir: Şehir adında bir denetim karakteri (U+000A) var"),
          QStringLiteral("Atlasta hata var.")})
        QVERIFY2(run.out.contains(line), qPrintable(line + u'\n' + run.out));
    QVERIFY(!run.out.contains(QStringLiteral("HATA  yer 1")));
    QVERIFY(!run.out.contains(u'\t') && !run.out.contains(QChar(0x85))); // nothing printed with them
}

// build --city reports the name as it stores it: trimmed and upper-cased the Turkish way.
void TestAtlasTool::cityReportedAsStored() {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("Krv.mdb"));
    const Run run = tool({"build", output, "--places", path("yerler.csv"), "--map", path("tarama.jpg"),
                          "--rows", "4", "--columns", "5", "--city", QStringLiteral("  yeni şehir ")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("\n  Şehir: YENİ ŞEHİR\n")), qPrintable(run.out));
    auto db = mapdb::Database::OpenDatabase(
        output, false, true,
        mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
    QCOMPARE(db->atlasCity()->name, QStringLiteral("YENİ ŞEHİR"));
}

// The sample gets the password of the user's setting, as every file the tools write: the user's own
// check opens it, and the default password does not.
void TestAtlasTool::sampleWrittenWithThePasswordSetting() {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("ayarlar"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/Mirsolvan")));
    QFile settings(config + QStringLiteral("/Mirsolvan/Karvelo.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[database]\npassword=kendi-parolam-7\n");
    settings.close();
    const QString output = dir.filePath(QStringLiteral("Ornek.mdb"));
    const Run sample = toolWith(config, {"sample", output, "--places", "40"});
    QVERIFY2(sample.exitCode == 0, qPrintable(sample.err));
    const Run check = toolWith(config, {"check", output});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    QVERIFY(check.out.contains(QStringLiteral("Atlas sağlam.")));
    const Run withDefault = tool({"check", output}); // no setting: the default password
    QCOMPARE(withDefault.exitCode, 1);
    QVERIFY2(withDefault.err.contains(QStringLiteral("parolası yanlış")), qPrintable(withDefault.err));
    QVERIFY(!(check.out + check.err + sample.err + sample.out).contains(QStringLiteral("kendi-parolam-7")));
    // The help says where the password comes from.
    const Run help = tool({"--help"});
    QVERIFY(help.out.contains(QStringLiteral("database/password")));
}

QTEST_MAIN(TestAtlasTool)
#include "test_atlastool.moc"
