// Building atlases from a folder of sheets and from a scanned map, taking them apart again and checking
// them: every picture byte kept, the scan read in parts, and nothing written on any fault.
#include "scans.h"
#include "support/fixture.h"

#include "atlas/build.h"
#include "atlas/checkatlas.h"
#include "atlas/exportatlas.h"
#include "atlas/scancutter.h"
#include "imaging/gifwriter.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace karvelo;
using namespace karvelo::atlas;
using namespace karvelo::testing;

namespace {

struct StoredSheet {
    QByteArray resim;
    QByteArray resim1;
};

std::unique_ptr<mapdb::Database> openAtlas(const QString& path) {
    return mapdb::Database::OpenDatabase(
        path, false, true, mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
}

QStringList storedPlaces(const QString& path) {
    auto db = openAtlas(path);
    const QString q = QStringLiteral("SELECT konno, konad, konres FROM konum ORDER BY konno");
    auto rs = db->OpenRecordset(mapdb::Statement{q, q, {}});
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << QStringLiteral("%1|%2|%3").arg(rs->integer(r, 0)).arg(rs->text(r, 1)).arg(rs->integer(r, 2));
    return out;
}

QMap<qint64, StoredSheet> storedSheets(const QString& path) {
    auto db = openAtlas(path);
    const QString q = QStringLiteral("SELECT sno, resim, resim1 FROM hrt ORDER BY sno");
    auto rs = db->OpenRecordset(mapdb::Statement{q, q, {}});
    QMap<qint64, StoredSheet> out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out.insert(rs->integer(r, 0), {rs->value(r, 1).toByteArray(), rs->value(r, 2).toByteArray()});
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A folder of sheets in every format the tool meets, a tile for one of them and a list of places.
struct SheetFolderFixture {
    QTemporaryDir dir;
    QString sheets() const { return dir.filePath(QStringLiteral("paftalar")); }
    QString places() const { return dir.filePath(QStringLiteral("yerler.csv")); }
    QString output() const { return dir.filePath(QStringLiteral("Krv.mdb")); }

    SheetFolderFixture() {
        writeFile(sheets() + QStringLiteral("/905.jpg"), jpegBytes({120, 90}, Qt::red));
        writeFile(sheets() + QStringLiteral("/1005.gif"), gifBytes({130, 90}, Qt::green));
        writeFile(sheets() + QStringLiteral("/1006.png"), pngBytes({140, 90}, QColor(0, 0, 255, 128)));
        writeFile(sheets() + QStringLiteral("/1500.bmp"), bmpBytes({300, 200}, Qt::yellow));
        writeFile(sheets() + QStringLiteral("/tiles/905.jpg"), jpegBytes({30, 20}, Qt::darkRed));
        writeFile(sheets() + QStringLiteral("/okubeni.txt"), "not a sheet");
        writeFile(sheets() + QStringLiteral("/.DS_Store"), "hidden");
        writeFile(places(),
                  "name;sheet\nçınar sokak;905\nılık çarşı;1005\n\"kavak; yolu\";1006\ngenel;1500\n");
    }
};

} // namespace

class TestAtlasBuild : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folderBuild();
    void exportRoundTrip();
    void exportNeedsNewOrEmptyFolder();
    void badInputWritesNothing_data();
    void badInputWritesNothing();
    void faultOrCancelWhileWritingLeavesNothing_data();
    void faultOrCancelWhileWritingLeavesNothing();
    void scanReadInBands();
    void wholeScanReadReduced();
    void largeJpegScan();
    void scansDecodedWhole_data();
    void scansDecodedWhole();
    void checkReportsFaults();
    void checkReportsDamage();
};

void TestAtlasBuild::folderBuild() {
    SheetFolderFixture f;
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    const Report& report = build.prepare();
    QVERIFY(!report.hasErrors());
    QCOMPARE(report.warnings().size(), 1);
    QCOMPARE(report.warnings().front().where, QStringLiteral("paftalar/okubeni.txt"));
    const BuildSummary summary = build.write();
    QCOMPARE(summary.sheets, 4);
    QCOMPARE(summary.converted, 1);
    QCOMPARE(summary.tilesGiven, 1);
    QCOMPARE(summary.places, 4);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"Krv.mdb", "yerler.csv"}));

    // Upper-cased as typing would, numbered in file order.
    QCOMPARE(storedPlaces(f.output()),
             (QStringList{"1|ÇINAR SOKAK|905", "2|ILIK ÇARŞI|1005", "3|KAVAK; YOLU|1006", "4|GENEL|1500"}));
    const QMap<qint64, StoredSheet> sheets = storedSheets(f.output());
    QCOMPARE(sheets.keys(), (QList<qint64>{905, 1005, 1006, 1500}));
    QCOMPARE(sheets[905].resim, readFile(f.sheets() + QStringLiteral("/905.jpg")));
    QCOMPARE(sheets[1005].resim, readFile(f.sheets() + QStringLiteral("/1005.gif")));
    QCOMPARE(sheets[1500].resim, readFile(f.sheets() + QStringLiteral("/1500.bmp")));
    QCOMPARE(sheets[905].resim1, readFile(f.sheets() + QStringLiteral("/tiles/905.jpg")));
    // The PNG became a JPEG of its own size, its transparency on white.
    const QImage converted = QImage::fromData(sheets[1006].resim);
    QVERIFY(sheets[1006].resim.startsWith("\xFF\xD8\xFF"));
    QCOMPARE(converted.size(), QSize(140, 90));
    QVERIFY(near(centre(converted), QColor(127, 127, 255)));
    for (qint64 sno : {1005, 1006, 1500}) {
        const QImage tile = QImage::fromData(sheets[sno].resim1);
        QCOMPARE(tile.size(), tileSize);
        QVERIFY(near(centre(tile), centre(QImage::fromData(sheets[sno].resim))));
    }

    auto db = openAtlas(f.output());
    QVERIFY(!checkAtlas(*db).hasErrors());
}

void TestAtlasBuild::exportRoundTrip() {
    // The small atlas holds JPEG, GIF and BMP pictures, a place on the overview and a quoted name.
    AtlasFixture original;
    original.createSmallAtlas();
    QTemporaryDir work;
    const QString first = work.filePath(QStringLiteral("disa"));
    {
        auto db = openAtlas(original.databasePath());
        Report notes;
        const ExportSummary s = exportAtlas(*db, first, notes);
        QVERIFY(notes.findings().isEmpty());
        QCOMPARE(s.places, 8);
        QCOMPARE(s.sheets, 7);
        QCOMPARE(s.tiles, 7);
    }
    QCOMPARE(entries(first), (QStringList{"places.csv", "sheets", "tiles"}));
    QCOMPARE(entries(first + QStringLiteral("/sheets")),
             (QStringList{"1004.bmp", "1005.jpg", "1006.gif", "1105.bmp", "1500.jpg", "905.jpg", "906.gif"}));
    QVERIFY(readFile(first + QStringLiteral("/places.csv"))
                .startsWith("number,name,sheet\r\n1,ÇINAR SOKAK,1005\r\n"));

    BuildOptions options;
    options.output = work.filePath(QStringLiteral("Yeni.mdb"));
    options.places = first + QStringLiteral("/places.csv");
    options.sheetsFolder = first;
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    build.write();

    QCOMPARE(storedPlaces(options.output), storedPlaces(original.databasePath()));
    const QMap<qint64, StoredSheet> before = storedSheets(original.databasePath());
    const QMap<qint64, StoredSheet> after = storedSheets(options.output);
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QCOMPARE(after[it.key()].resim, it->resim);
        QCOMPARE(after[it.key()].resim1, it->resim1);
    }

    // And out again: the same files, byte for byte.
    const QString second = work.filePath(QStringLiteral("disa2"));
    auto db = openAtlas(options.output);
    Report notes;
    exportAtlas(*db, second, notes);
    for (const QString& sub : {QStringLiteral("sheets"), QStringLiteral("tiles")}) {
        QCOMPARE(entries(second + u'/' + sub), entries(first + u'/' + sub));
        for (const QString& name : entries(first + u'/' + sub))
            QCOMPARE(readFile(second + u'/' + sub + u'/' + name), readFile(first + u'/' + sub + u'/' + name));
    }
    QCOMPARE(readFile(second + QStringLiteral("/places.csv")),
             readFile(first + QStringLiteral("/places.csv")));
}

void TestAtlasBuild::exportNeedsNewOrEmptyFolder() {
    AtlasFixture original;
    original.createSmallAtlas();
    QTemporaryDir work;
    auto db = openAtlas(original.databasePath());
    Report notes;
    const QString full = work.filePath(QStringLiteral("dolu"));
    writeFile(full + QStringLiteral("/benim.txt"), "mine");
    QVERIFY_THROWS_EXCEPTION(Failure, exportAtlas(*db, full, notes));
    QCOMPARE(entries(full), QStringList{"benim.txt"});
    QCOMPARE(entries(work.path()), QStringList{"dolu"});

    const QString empty = work.filePath(QStringLiteral("bos"));
    QVERIFY(QDir().mkdir(empty));
    exportAtlas(*db, empty, notes);
    QCOMPARE(entries(empty), (QStringList{"places.csv", "sheets", "tiles"}));
    QCOMPARE(entries(work.path()), (QStringList{"bos", "dolu"}));
}

void TestAtlasBuild::badInputWritesNothing_data() {
    QTest::addColumn<QString>("placesCsv");
    QTest::addColumn<QString>("broken"); // a file of the sheet folder to spoil
    QTest::addColumn<QString>("where");  // of the first error
    const QString good = QStringLiteral("name,sheet\nA,905\nB,1005\n");
    QTest::newRow("place on a missing sheet") << "name,sheet\nA,905\nB,1105\n"
                                              << ""
                                              << "yerler.csv, satır 3";
    QTest::newRow("repeated number") << "number,name,sheet\n4,A,905\n4,B,1005\n"
                                     << ""
                                     << "yerler.csv, satır 3";
    QTest::newRow("empty name") << "name,sheet\n ,905\n"
                                << ""
                                << "yerler.csv, satır 2";
    QTest::newRow("unreadable line") << "name,sheet\n\"A,905\n"
                                     << ""
                                     << "yerler.csv, satır 2";
    QTest::newRow("no places") << "name,sheet\n"
                               << ""
                               << "yerler.csv";
    QTest::newRow("unreadable picture") << good << "905.jpg"
                                        << "paftalar/905.jpg";
    QTest::newRow("unreadable tile") << good << "tiles/905.jpg"
                                     << "paftalar/905.jpg (mozaik resmi)";
    QTest::newRow("two pictures for one sheet") << good << "1005.jpg"
                                                << "paftalar/1005.jpg";
    QTest::newRow("output already there") << good << "../Krv.mdb"
                                          << "";
}

void TestAtlasBuild::badInputWritesNothing() {
    QFETCH(QString, placesCsv);
    QFETCH(QString, broken);
    QFETCH(QString, where);
    SheetFolderFixture f;
    writeFile(f.places(), placesCsv.toUtf8());
    if (!broken.isEmpty())
        writeFile(f.sheets() + u'/' + broken,
                  broken.endsWith(QLatin1String("1005.jpg")) ? jpegBytes({9, 9}) : "spoilt");
    const QStringList before = entries(f.dir.path());
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    const Report& report = build.prepare();
    QVERIFY(report.hasErrors());
    if (!where.isEmpty())
        QCOMPARE(report.errors().front().where, where);
    QVERIFY_THROWS_EXCEPTION(Failure, build.write());
    QCOMPARE(entries(f.dir.path()), before);
    if (broken.endsWith(QLatin1String("Krv.mdb")))
        QCOMPARE(readFile(f.output()), QByteArray("spoilt"));
}

void TestAtlasBuild::faultOrCancelWhileWritingLeavesNothing_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("a picture spoilt after the report") << false;
    QTest::newRow("cancelled while writing") << true;
}

void TestAtlasBuild::faultOrCancelWhileWritingLeavesNothing() {
    QFETCH(bool, cancel);
    SheetFolderFixture f;
    const QStringList before = entries(f.dir.path());
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    if (cancel) {
        const auto stop = [](const QString& stage, qint64 done, qint64) {
            if (stage.startsWith(QStringLiteral("Paftalar")) && done == 2)
                throw Cancelled();
        };
        QVERIFY_THROWS_EXCEPTION(Cancelled, build.write(stop));
    } else {
        // The PNG is converted only while writing: a file spoilt in between ends the build there.
        writeFile(f.sheets() + QStringLiteral("/1006.png"), "spoilt");
        QVERIFY_THROWS_EXCEPTION(Failure, build.write());
    }
    QCOMPARE(entries(f.dir.path()), before);
}

void TestAtlasBuild::scanReadInBands() {
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("tarama.jpg"));
    QVERIFY(writeScan(scan, {1200, 900}, 3, 4));
    const SheetGrid grid = planGrid({1200, 900}, 3, 4, 905, printableSheet);
    QCOMPARE(grid.sheetSize, QSize(300, 300));
    // Room for two sheets a read: each row is read in two halves.
    ScanCutter cutter(scan, grid, 2 * 304 * 304 * 4);
    QVERIFY(!cutter.problem());
    QList<qint64> numbers;
    const QImage overview = cutter.cut([&](const GridSheet& g, QImage&& sheet) {
        numbers << g.number;
        QCOMPARE(sheet.size(), QSize(300, 300));
        QCOMPARE(sheet.dotsPerMeterX(), printDotsPerMeter);
        for (const QPoint p : {QPoint(3, 3), QPoint(150, 150), QPoint(296, 296)})
            QVERIFY2(near(sheet.pixelColor(p), cellColour(g.row, g.column)),
                     qPrintable(QString::number(g.number)));
    });
    QCOMPARE(numbers, (QList<qint64>{905, 906, 907, 908, 1005, 1006, 1007, 1008, 1105, 1106, 1107, 1108}));
    QCOMPARE(cutter.reads(), 6);
    QVERIFY(cutter.largestRead() <= 2 * 304 * 304);
    QCOMPARE(overview.size(), QSize(907, 680));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            QVERIFY(near(overview.pixelColor(c * 907 / 4 + 113, r * 680 / 3 + 113), cellColour(r, c)));
}

// One read for the whole scan, still at the reduction the decoder can make.
void TestAtlasBuild::wholeScanReadReduced() {
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("tarama.jpg"));
    QVERIFY(writeScan(scan, {4000, 3000}, 1, 1));
    const SheetGrid grid = planGrid({4000, 3000}, 1, 1, 101, printableSheet);
    QCOMPARE(grid.sheetSize, QSize(907, 680));
    ScanCutter cutter(scan, grid);
    QVERIFY(!cutter.problem());
    int count = 0;
    const QImage overview = cutter.cut([&](const GridSheet&, QImage&& sheet) {
        ++count;
        QCOMPARE(sheet.size(), QSize(907, 680));
        QVERIFY(near(centre(sheet), cellColour(0, 0)));
    });
    QCOMPARE(count, 1);
    QCOMPARE(cutter.reads(), 1);
    QCOMPARE(cutter.largestRead(), qint64(1000) * 750); // a quarter each way
    QCOMPARE(overview.size(), QSize(907, 680));
}

// A large scan and a hand-written list: the sheets as the program steps between them, read in parts.
void TestAtlasBuild::largeJpegScan() {
    QTemporaryDir dir;
    const QSize size(6000, 4000);
    const QString scan = dir.filePath(QStringLiteral("tarama.jpg"));
    QVERIFY(writeScan(scan, size, 4, 5));
    writeFile(dir.filePath(QStringLiteral("yerler.csv")),
              "number,name,sheet\n10,çınar sokak,203\n11,liman,405\n");
    BuildOptions options;
    options.output = dir.filePath(QStringLiteral("Krv.mdb"));
    options.places = dir.filePath(QStringLiteral("yerler.csv"));
    options.scan = scan;
    options.rows = 4;
    options.columns = 5;
    // Each row of sheets alone fits this budget: the scan stands for one many times its size.
    options.budget = 32 << 20;
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    const BuildSummary summary = build.write();
    QCOMPARE(summary.sheets, 21);
    QCOMPARE(summary.sheetSize, QSize(816, 680));
    QCOMPARE(summary.overviewSize, QSize(1000, 667));
    QCOMPARE(build.largestScanRead(), qint64(size.width()) * size.height() / 4);

    const QMap<qint64, StoredSheet> sheets = storedSheets(options.output);
    QCOMPARE(sheets.size(), 21);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            const qint64 sno = 101 + r * 100 + c;
            const QImage sheet = QImage::fromData(sheets[sno].resim),
                         tile = QImage::fromData(sheets[sno].resim1);
            QCOMPARE(sheet.size(), QSize(816, 680));
            QCOMPARE(qRound(sheet.dotsPerMeterX() * 0.0254), 96);
            QCOMPARE(tile.size(), tileSize);
            QVERIFY(near(centre(sheet), cellColour(r, c)));
            QVERIFY(near(centre(tile), cellColour(r, c)));
        }
    QCOMPARE(QImage::fromData(sheets[1500].resim).size(), QSize(1000, 667));
    QCOMPARE(storedPlaces(options.output), (QStringList{"10|ÇINAR SOKAK|203", "11|LİMAN|405"}));
}

void TestAtlasBuild::scansDecodedWhole_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("refused");
    QTest::newRow("PNG within the budget") << QByteArray("PNG") << false << qint64(8 << 20) << false;
    QTest::newRow("PNG beyond it") << QByteArray("PNG") << false << qint64(1 << 20) << true;
    QTest::newRow("progressive JPEG within the budget")
        << QByteArray("JPEG") << true << qint64(16 << 20) << false;
    QTest::newRow("progressive JPEG beyond it") << QByteArray("JPEG") << true << qint64(4 << 20) << true;
    QTest::newRow("baseline JPEG is read in parts")
        << QByteArray("JPEG") << false << qint64(1 << 20) << false;
}

void TestAtlasBuild::scansDecodedWhole() {
    QFETCH(QByteArray, format);
    QFETCH(bool, progressive);
    QFETCH(qint64, budget);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("tarama"));
    QVERIFY(writeScan(scan, {1000, 800}, 2, 2, format.constData(), progressive));
    ScanCutter cutter(scan, planGrid({1000, 800}, 2, 2, 101, printableSheet), budget);
    QCOMPARE(cutter.problem().has_value(), refused);
    if (refused) {
        QVERIFY(cutter.problem()->contains(QStringLiteral("JPEG")));
        return;
    }
    int count = 0;
    cutter.cut([&](const GridSheet& g, QImage&& sheet) {
        ++count;
        QVERIFY(near(centre(sheet), cellColour(g.row, g.column)));
    });
    QCOMPARE(count, 4);
}

void TestAtlasBuild::checkReportsFaults() {
    AtlasFixture atlas;
    atlas.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 907}, {2, QString(), 905}},
                 {{905, jpegBytes({40, 30}), jpegBytes({19, 18})},
                  {906, QByteArray("no picture"), gifBytes({19, 18})},
                  {906, jpegBytes({40, 30}), jpegBytes({19, 18})},
                  {1500, bmpBytes({60, 40}), QByteArray()}});
    auto db = openAtlas(atlas.databasePath());
    const Report report = checkAtlas(*db);
    QStringList errors;
    for (const Finding& f : report.errors())
        errors << f.where;
    errors.sort();
    QCOMPARE(errors,
             (QStringList{"pafta 1500 (mozaik resmi)", "pafta 906", "pafta 906", "yer 2", "yer 2", "yer 2"}));
    QCOMPARE(report.warnings().size(), 1); // sheet 906 has no place
    QCOMPARE(report.warnings().front().where, QStringLiteral("paftalar"));
}

void TestAtlasBuild::checkReportsDamage() {
    AtlasFixture atlas;
    atlas.createSmallAtlas();
    {
        auto db = openAtlas(atlas.databasePath());
        QVERIFY(db->IntegrityCheck().isEmpty());
        QVERIFY(!checkAtlas(*db).hasErrors());
    }
    QFile file(atlas.databasePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(file.size() - 1000);
    file.write("damage done");
    file.close();
    auto db = openAtlas(atlas.databasePath());
    QVERIFY(!db->IntegrityCheck().isEmpty());
    const Report report = checkAtlas(*db);
    QVERIFY(report.hasErrors());
    for (const Finding& f : report.errors())
        QCOMPARE(f.where, QStringLiteral("veritabanı"));
}

QTEST_MAIN(TestAtlasBuild)
#include "test_atlasbuild.moc"
