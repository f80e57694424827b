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
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QRandomGenerator>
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

// Builds output from a folder export wrote (its list of places and its sheets), as a user's rebuild does;
// false when the build reports errors.
bool rebuildFromExport(const QString& folder, const QString& output) {
    BuildOptions options;
    options.output = output;
    options.places = folder + QStringLiteral("/places.csv");
    options.sheetsFolder = folder;
    AtlasBuild build(options);
    if (build.prepare().hasErrors())
        return false;
    build.write();
    return true;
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

// Noise compresses badly: a JPEG of it is mostly entropy-coded data, so that cutting the file short
// cuts the picture, not its tables.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A baseline JPEG whose frame header declares size: the bytes of a tiny picture under a giant's header.
QByteArray jpegDeclaring(QSize size) {
    QByteArray bytes = jpegBytes({16, 16});
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    bytes[sof + 5] = char(size.height() >> 8);
    bytes[sof + 6] = char(size.height() & 0xFF);
    bytes[sof + 7] = char(size.width() >> 8);
    bytes[sof + 8] = char(size.width() & 0xFF);
    return bytes;
}

// A baseline JPEG of a flat grey size.width() x size.height() (multiples of 8) whose three colour
// channels come one after another, each in a scan of its own, as some encoders write them: one-code
// Huffman tables, so that every block is two zero bits (a DC difference of 0, then end of block).
QByteArray separateScansJpeg(QSize size) {
    const auto word = [](int v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    QByteArray out("\xFF\xD8", 2);
    out += QByteArray("\xFF\xDB", 2) + word(67) + QByteArray(1, '\0') + QByteArray(64, '\x01');
    out +=
        QByteArray("\xFF\xC0", 2) + word(17) + char(8) + word(size.height()) + word(size.width()) + char(3);
    for (int c = 1; c <= 3; ++c)
        out += QByteArray(1, char(c)) + char(0x11) + char(0);
    for (const char table : {char(0x00), char(0x10)}) // DC 0, AC 0: one code of one bit, for symbol 0
        out += QByteArray("\xFF\xC4", 2) + word(20) + table + char(1) + QByteArray(15, '\0') + char(0);
    const int blocks = size.width() / 8 * (size.height() / 8);
    for (int c = 1; c <= 3; ++c) {
        out +=
            QByteArray("\xFF\xDA", 2) + word(8) + char(1) + char(c) + char(0) + char(0) + char(63) + char(0);
        QByteArray data((blocks * 2 + 7) / 8, '\0');
        if (const int spare = data.size() * 8 - blocks * 2)
            data.back() = char((1 << spare) - 1); // the last byte padded with ones
        out += data;
    }
    out += QByteArray("\xFF\xD9", 2);
    return out;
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
    void damagedScanRefused_data();
    void damagedScanRefused();
    void decoderWarningFailsTheDecode();
    void jpegKeptWholeIsCountedWhole();
    void viewerLimitsHoldForBuildAndCheck();
    void namesComposed();
    void leftoversOfAKilledRunRemoved();
    void noLinkFollowedAtANewFileName();
    void checkAndExportTellWhatARebuildChanges();
    void photographedMapTurnedUpright();
    void jpegColoursInSeparateScans();
    void sixteenBitPngCountedAtItsDepth();
    void scanPointsRoundTrip();
    void scanPointsAtAScaleNotWhole();
    void pointsRefused_data();
    void pointsRefused();
    void checkReportsPointFaults();
    void cityStored_data();
    void cityStored();
    void neighbourhoodsRoundTrip_data();
    void neighbourhoodsRoundTrip();
    void neighbourhoodRefused();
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

    const QString rebuilt = work.filePath(QStringLiteral("Yeni.mdb"));
    QVERIFY(rebuildFromExport(first, rebuilt));

    QCOMPARE(storedPlaces(rebuilt), storedPlaces(original.databasePath()));
    const QMap<qint64, StoredSheet> before = storedSheets(original.databasePath());
    const QMap<qint64, StoredSheet> after = storedSheets(rebuilt);
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QCOMPARE(after[it.key()].resim, it->resim);
        QCOMPARE(after[it.key()].resim1, it->resim1);
    }

    // And out again: the same files, byte for byte.
    const QString second = work.filePath(QStringLiteral("disa2"));
    auto db = openAtlas(rebuilt);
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
    QTest::newRow("quoted name of blanks only") << "name,sheet\nA,905\n\"   \",1005\n"
                                                << ""
                                                << "yerler.csv, satır 3";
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

// A scan cut short, one whose header declares far more than the file holds, a missing one and one that
// is no picture: each a report or a failure in Turkish, never grey sheets, and nothing written.
void TestAtlasBuild::damagedScanRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("cut to 40 %") << "cut"
                                 << "bozuk ya da eksik";
    QTest::newRow("declares 20000 × 15000 in a few bytes") << "forged"
                                                           << "çok küçük";
    QTest::newRow("missing") << "missing"
                             << "böyle bir dosya yok";
    QTest::newRow("not a picture") << "text"
                                   << "Okunabilen bir resim değil.";
}

void TestAtlasBuild::damagedScanRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("tarama.jpg"));
    const QByteArray whole = encoded(noise({1200, 900}), "JPEG");
    if (kind == QLatin1String("cut"))
        writeFile(scan, whole.left(whole.size() * 4 / 10));
    else if (kind == QLatin1String("forged"))
        writeFile(scan, jpegDeclaring({20000, 15000}));
    else if (kind == QLatin1String("text"))
        writeFile(scan, "name,sheet\n");
    writeFile(dir.filePath(QStringLiteral("yerler.csv")), "name,sheet\nA,101\n");
    const QStringList before = entries(dir.path());
    BuildOptions options;
    options.output = dir.filePath(QStringLiteral("Krv.mdb"));
    options.places = dir.filePath(QStringLiteral("yerler.csv"));
    options.scan = scan;
    options.rows = 3;
    options.columns = 4;
    AtlasBuild build(options);
    QString said;
    if (build.prepare().hasErrors()) {
        said = build.report().errors().front().text;
    } else {
        try {
            build.write();
        } catch (const Failure& e) {
            said = e.message();
        }
    }
    QVERIFY2(said.contains(message), qPrintable(said));
    QCOMPARE(entries(dir.path()), before);
}

// The JPEG decoder fills what it cannot read with grey and only warns (in English, on the terminal):
// the warning is the failure, in check as in build.
void TestAtlasBuild::decoderWarningFailsTheDecode() {
    const QByteArray whole = encoded(noise({600, 400}), "JPEG");
    const QByteArray cut = whole.left(whole.size() * 6 / 10);
    QString reason;
    QVERIFY(!decodeWithin(whole, {}, &reason).isNull());
    QVERIFY(decodeWithin(cut, tileSize, &reason).isNull());
    QCOMPARE(reason, QStringLiteral("Resmin verisi bozuk ya da eksik; okunamayan yerleri gri kalırdı."));

    AtlasFixture atlas;
    atlas.create({{1, QStringLiteral("A"), 905}}, {{905, cut, jpegBytes({19, 18})}});
    auto db = openAtlas(atlas.databasePath());
    const Report report = checkAtlas(*db);
    QCOMPARE(report.errorCount(), 1);
    QCOMPARE(report.errors().front().where, QStringLiteral("pafta 905"));
}

// A JPEG that the decoder keeps whole while it reads (progressive, or its colours in separate scans)
// is planned as one whole read and counted so, however deep in the file its frame header lies.
void TestAtlasBuild::jpegKeptWholeIsCountedWhole() {
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("tarama.jpg"));
    const QByteArray progressive = encoded(scanImage({1000, 800}, 2, 2), "JPEG", true);
    // 1.3 MB of application segments between the start and the frame header.
    QByteArray padded = progressive.left(2);
    const QByteArray segment = QByteArray("\xFF\xEF\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'x');
    for (int k = 0; k < 20; ++k)
        padded += segment;
    padded += progressive.mid(2);
    writeFile(scan, padded);
    PictureInfo info;
    QVERIFY(!inspectPicture(padded, info));
    QVERIFY(info.progressive);
    // 800,000 pixels: 3.2 MB as a picture, 8 MB with the coefficients of three channels.
    ScanCutter tight(scan, planGrid({1000, 800}, 2, 2, 101, printableSheet), 6 << 20);
    QVERIFY(tight.problem().has_value());
    ScanCutter room(scan, planGrid({1000, 800}, 2, 2, 101, printableSheet), 9 << 20);
    QVERIFY(!room.problem());
    int count = 0;
    room.cut([&](const GridSheet& g, QImage&& sheet) {
        ++count;
        QVERIFY(near(centre(sheet), cellColour(g.row, g.column)));
    });
    QCOMPARE(count, 4);
    QCOMPARE(room.reads(), 1);
}

// The program shows a sheet of at most 32 Mi pixels and a mosaic picture of at most 4 million: build
// and check refuse beyond the same numbers.
void TestAtlasBuild::viewerLimitsHoldForBuildAndCheck() {
    const QByteArray bigSheet = largePngBytes({6000, 6000});
    const QByteArray bigTile = jpegBytes({2500, 2000}, Qt::gray);
    SheetFolderFixture f;
    QVERIFY(QFile::remove(f.sheets() + QStringLiteral("/1005.gif")));
    writeFile(f.sheets() + QStringLiteral("/1005.png"), bigSheet);
    writeFile(f.sheets() + QStringLiteral("/tiles/905.jpg"), bigTile);
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    QStringList refused;
    for (const Finding& e : build.prepare().errors())
        if (e.text.contains(QStringLiteral("program için çok büyük")))
            refused << e.where;
    refused.sort();
    QCOMPARE(refused, (QStringList{"paftalar/1005.png", "paftalar/905.jpg (mozaik resmi)"}));

    AtlasFixture atlas;
    atlas.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 906}},
                 {{905, bigSheet, jpegBytes({19, 18})}, {906, jpegBytes({40, 30}), bigTile}});
    auto db = openAtlas(atlas.databasePath());
    QStringList found;
    for (const Finding& e : checkAtlas(*db).errors())
        found << e.where;
    QCOMPARE(found, (QStringList{"pafta 905", "pafta 906 (mozaik resmi)"}));
}

// A decomposed letter (C and a combining cedilla) is the letter itself, and an i with a combining dot
// (a foreign lower-casing of İ) is i: the stored names are the ones the buttons and the search find.
void TestAtlasBuild::namesComposed() {
    SheetFolderFixture f;
    writeFile(f.places(), QStringLiteral("name,sheet\nc\u0327ınar sokak,905\ni\u0307ğde,905\nC\u0327,905\n"
                                         "genel,1500\nılık,1005\nkavak,1006\n")
                              .toUtf8());
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    build.write();
    const QStringList stored = storedPlaces(options.output);
    QCOMPARE(stored.mid(0, 3), (QStringList{QStringLiteral("1|ÇINAR SOKAK|905"), QStringLiteral("2|İĞDE|905"),
                                            QStringLiteral("3|Ç|905")}));
}

// A run killed outright leaves its temporary file (and a folder, for export); the next run in that
// folder removes what carries this program's temporary names, and only that: not a link named so, nor
// what it points to, nor anything else.
void TestAtlasBuild::leftoversOfAKilledRunRemoved() {
    SheetFolderFixture f;
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("degerli.mdb"));
    writeFile(precious, "precious");
    const QDir dir(f.dir.path());
    writeFile(dir.filePath(QStringLiteral(".Krv.mdb.yapiliyor-0123abcd")), "left");
    writeFile(dir.filePath(QStringLiteral(".Krv.mdb.yapiliyor-0123abcd-journal")), "left");
    writeFile(dir.filePath(QStringLiteral(".disa.yapiliyor-89abcdef/sheets/905.jpg")), "left");
    QVERIFY(QFile::link(precious, dir.filePath(QStringLiteral(".Eski.mdb.yapiliyor-deadbeef"))));
    writeFile(dir.filePath(QStringLiteral("Krv.mdb.yapiliyor-0123abcd")), "not hidden: not ours");
    const QStringList before = entries(f.dir.path());
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    build.write();
    QCOMPARE(entries(f.dir.path()), (QStringList{".Eski.mdb.yapiliyor-deadbeef", "Krv.mdb",
                                                 "Krv.mdb.yapiliyor-0123abcd", "paftalar", "yerler.csv"}));
    QCOMPARE(readFile(precious), QByteArray("precious"));
    QVERIFY(before.contains(QStringLiteral(".Krv.mdb.yapiliyor-0123abcd")));
}

// A new file is made at a name only when nothing, not even a dangling link, is there: the file never
// lands where a link planted at the name points.
void TestAtlasBuild::noLinkFollowedAtANewFileName() {
    QTemporaryDir dir;
    const QString away = dir.filePath(QStringLiteral("baska-yer.mdb"));
    const QString dangling = dir.filePath(QStringLiteral(".Krv.mdb.yapiliyor-00000001"));
    QVERIFY(QFile::link(away, dangling));
    QVERIFY_THROWS_EXCEPTION(mapdb::DbError,
                             mapdb::Database::Create(dangling, mapdb::PasswordSetting::defaultPassword()));
    QVERIFY(!QFileInfo::exists(away));
    writeFile(away, "theirs");
    QVERIFY_THROWS_EXCEPTION(mapdb::DbError,
                             mapdb::Database::Create(dangling, mapdb::PasswordSetting::defaultPassword()));
    QCOMPARE(readFile(away), QByteArray("theirs"));
    QVERIFY(QFileInfo(dangling).isSymLink());
    // A new file keeps its rollback journal in memory: nothing appears beside it while it is written.
    const QString fresh = dir.filePath(QStringLiteral("yeni.mdb"));
    {
        auto db = mapdb::Database::Create(fresh, mapdb::PasswordSetting::defaultPassword());
        db->BeginTrans();
        const QString q = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (1, 'A', 905)");
        db->Execute(mapdb::Statement{q, q, {}});
        QVERIFY(!QFileInfo::exists(fresh + QStringLiteral("-journal")));
        db->CommitTrans();
    }
    QCOMPARE(storedPlaces(fresh), QStringList{"1|A|905"});
}

// What a rebuild from the exported folder would change is told by check and export: a place number
// that is a text (the rebuild refuses it) or a fraction (rounded), a name not upper-cased, a picture
// in a format that build converts to JPEG.
void TestAtlasBuild::checkAndExportTellWhatARebuildChanges() {
    AtlasFixture atlas;
    atlas.create({{1, QStringLiteral("ÇINAR"), 905}, {2, QStringLiteral("çınar"), 905}},
                 {{905, pngBytes({40, 30}, Qt::red), jpegBytes({19, 18})}});
    QVERIFY(atlas.execute(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES ('x', 'A', 905)")));
    QVERIFY(atlas.execute(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (3.5, 'B', 905)")));
    auto db = openAtlas(atlas.databasePath());
    const Report report = checkAtlas(*db);
    QStringList errors, warnings;
    for (const Finding& f : report.errors())
        errors << f.where + u' ' + f.text;
    for (const Finding& f : report.warnings())
        warnings << f.where + u' ' + f.text;
    QVERIFY2(errors.contains(QStringLiteral("yer x Yer numarası bir sayı değil (“x”): dışa aktarılıp yeniden "
                                            "yapılamaz.")),
             qPrintable(errors.join(u'\n')));
    QVERIFY2(warnings.contains(QStringLiteral("yer 2 Yeniden yapılırken adı “ÇINAR” olur.")),
             qPrintable(warnings.join(u'\n')));
    QVERIFY2(
        warnings.contains(QStringLiteral("yer 3.5 Yer numarası tam sayı değil; yeniden yapılırken 4 olur.")),
        qPrintable(warnings.join(u'\n')));
    QVERIFY2(
        warnings.contains(QStringLiteral("pafta 905 PNG resmi; yeniden yapılırken JPEG'e dönüştürülür.")),
        qPrintable(warnings.join(u'\n')));

    QTemporaryDir dir;
    Report notes;
    exportAtlas(*db, dir.filePath(QStringLiteral("disa")), notes);
    QVERIFY(notes.hasErrors());
    QCOMPARE(notes.warningCount(), 3);
}

// A photographed map whose EXIF orientation says "turn a quarter to the right": its sheets are cut and
// numbered from the upright picture, and a sheet picture so marked is stored upright.
void TestAtlasBuild::photographedMapTurnedUpright() {
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("foto.jpg"));
    // A camera's EXIF segment with the one tag that matters: orientation 6.
    const QByteArray exif("\xFF\xE1\x00\x22"
                          "Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0",
                          36);
    const QByteArray plain = encoded(scanImage({800, 600}, 2, 2), "JPEG");
    writeFile(scan, plain.left(2) + exif + plain.mid(2));
    QCOMPARE(QImageReader(scan).transformation(), QImageIOHandler::TransformationRotate90);
    writeFile(dir.filePath(QStringLiteral("yerler.csv")), "name,sheet\nA,101\n");
    BuildOptions options;
    options.output = dir.filePath(QStringLiteral("Krv.mdb"));
    options.places = dir.filePath(QStringLiteral("yerler.csv"));
    options.scan = scan;
    options.rows = 2;
    options.columns = 2;
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    const BuildSummary summary = build.write();
    QCOMPARE(summary.sheetSize, QSize(300, 400)); // upright: 600 wide, 800 high
    const QMap<qint64, StoredSheet> sheets = storedSheets(options.output);
    // Turned a quarter to the right, the picture's lower left cell is the map's upper left.
    QVERIFY(near(centre(QImage::fromData(sheets[101].resim)), cellColour(1, 0)));
    QVERIFY(near(centre(QImage::fromData(sheets[102].resim)), cellColour(0, 0)));
    QVERIFY(near(centre(QImage::fromData(sheets[201].resim)), cellColour(1, 1)));

    // A sheet of a folder so marked: stored upright, as JPEG without the mark.
    SheetFolderFixture f;
    QVERIFY(QFile::remove(f.sheets() + QStringLiteral("/905.jpg")));
    QVERIFY(QFile::copy(scan, f.sheets() + QStringLiteral("/905.jpg")));
    BuildOptions folder;
    folder.output = f.output();
    folder.places = f.places();
    folder.sheetsFolder = f.sheets();
    AtlasBuild fromFolder(folder);
    QVERIFY(!fromFolder.prepare().hasErrors());
    fromFolder.write();
    QImageReader stored;
    QByteArray bytes = storedSheets(folder.output)[905].resim;
    QBuffer buffer(&bytes);
    stored.setDevice(&buffer);
    stored.setAutoTransform(false);
    const QImage upright = stored.read();
    QCOMPARE(upright.size(), QSize(600, 800));
    QVERIFY(near(upright.pixelColor(150, 200), cellColour(1, 0)));
}

// A JPEG whose colour channels come in separate scans is decoded whole (the decoder keeps every
// coefficient until the last scan), so it is counted so, not read band by band.
void TestAtlasBuild::jpegColoursInSeparateScans() {
    const QByteArray separate = separateScansJpeg({64, 48});
    PictureInfo info;
    QVERIFY(!inspectPicture(separate, info));
    QCOMPARE(info.size, QSize(64, 48));
    QVERIFY(info.progressive);
    QCOMPARE(info.components, 3);
    QString reason;
    const QImage image = decodeWithin(separate, {}, &reason);
    QVERIFY2(!image.isNull(), qPrintable(reason));
    QVERIFY(near(image.pixelColor(30, 20), QColor(128, 128, 128), 2));

    QVERIFY(!inspectPicture(jpegBytes({64, 48}), info));
    QVERIFY(!info.progressive); // one interleaved scan: read in bands
}

// A 16-bit PNG decodes to eight bytes a pixel, not four: the budget counts them.
void TestAtlasBuild::sixteenBitPngCountedAtItsDepth() {
    QImage deep(1000, 1000, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    PictureInfo info;
    QVERIFY(!inspectPicture(encoded(deep, "PNG"), info));
    QCOMPARE(info.bytesPerPixel, 8);
    QVERIFY(wholeDecodeProblem(info, 6 << 20).has_value()); // 8 MB decoded
    QVERIFY(!wholeDecodeProblem(info, 9 << 20));
}

// Points given in the scan's pixels land on the sheet that holds them, in that sheet's pixels, and come
// back out in the export unchanged through a rebuild from it.
void TestAtlasBuild::scanPointsRoundTrip() {
    QTemporaryDir work;
    const QString scan = work.filePath(QStringLiteral("tarama.png"));
    QVERIFY(writeScan(scan, {300, 200}, 2, 3, "PNG"));
    const QString list = work.filePath(QStringLiteral("yerler.csv"));
    // The sheet left out where the point tells it, given where it agrees; D has no point.
    writeFile(list, "numara;ad;pafta;x;y\n1;a;;10;10\n2;b;102;150;30\n3;c;;299;199\n4;d;101;;\n");

    BuildOptions options;
    options.output = work.filePath(QStringLiteral("Tarama.mdb"));
    options.places = list;
    options.scan = scan;
    options.rows = 2;
    options.columns = 3;
    options.largestSheet = QSize(50, 50); // each 100 x 100 cell stored at half its size
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    QCOMPARE(build.write().points, 3);

    const QString first = work.filePath(QStringLiteral("disa"));
    {
        auto db = openAtlas(options.output);
        QVERIFY(!checkAtlas(*db).hasErrors());
        Report notes;
        exportAtlas(*db, first, notes);
        QVERIFY(!notes.hasErrors());
    }
    const QByteArray csv = readFile(first + QStringLiteral("/places.csv"));
    QCOMPARE(csv, QByteArray("number,name,sheet,x,y\r\n1,A,101,5,5\r\n2,B,102,25,15\r\n3,C,203,49,49\r\n"
                             "4,D,101,,\r\n"));

    const QString rebuilt = work.filePath(QStringLiteral("Yeni.mdb"));
    QVERIFY(rebuildFromExport(first, rebuilt));
    const QString second = work.filePath(QStringLiteral("disa2"));
    auto db = openAtlas(rebuilt);
    Report notes;
    exportAtlas(*db, second, notes);
    QCOMPARE(readFile(second + QStringLiteral("/places.csv")), csv);
}

// A scan part of 300 pixels stored at 200: a scan pixel becomes the stored pixel that holds its centre,
// which taking its left edge instead would miss (scan pixel 1 covers 0.67 to 1.33, its centre 1.0).
void TestAtlasBuild::scanPointsAtAScaleNotWhole() {
    QTemporaryDir work;
    const QString scan = work.filePath(QStringLiteral("tarama.png"));
    QVERIFY(writeScan(scan, {300, 300}, 1, 1, "PNG"));
    const QString list = work.filePath(QStringLiteral("yerler.csv"));
    writeFile(list, "ad,x,y\na,1,1\nb,4,7\nc,0,299\nd,299,2\n");
    BuildOptions options;
    options.output = work.filePath(QStringLiteral("Tarama.mdb"));
    options.places = list;
    options.scan = scan;
    options.rows = 1;
    options.columns = 1;
    options.largestSheet = QSize(200, 200);
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    QCOMPARE(build.write().sheetSize, QSize(200, 200));
    auto db = openAtlas(options.output);
    const QString q = QStringLiteral("SELECT konad, konres, konx, kony FROM konum ORDER BY konno");
    auto rs = db->OpenRecordset(mapdb::Statement{q, q, {}});
    QStringList stored;
    for (int r = 0; r < rs->rowCount(); ++r)
        stored << QStringLiteral("%1 %2 (%3, %4)")
                      .arg(rs->text(r, 0))
                      .arg(rs->integer(r, 1))
                      .arg(rs->integer(r, 2))
                      .arg(rs->integer(r, 3));
    // Without the centre: (0, 0), (2, 4), (0, 199), (199, 1).
    QCOMPARE(stored, (QStringList{"A 101 (1, 1)", "B 101 (3, 5)", "C 101 (0, 199)", "D 101 (199, 1)"}));
}

void TestAtlasBuild::pointsRefused_data() {
    QTest::addColumn<bool>("fromScan"); // the sheets of SheetFolderFixture, or a 2 x 2 scan of 200 x 100
    QTest::addColumn<QString>("placesCsv");
    QTest::addColumn<QStringList>("errors");
    // 905.jpg is 120 x 90 pixels.
    QTest::newRow("sheet: last pixel inside, one beyond")
        << false << "name,sheet,x,y\nA,905,119,89\nB,905,120,5\nC,905,5,90\nD,1005,0,0\n"
        << QStringList{"yerler.csv, satır 3", "yerler.csv, satır 4"};
    QTest::newRow("sheet: none given beside a point") << false << "name,sheet,x,y\nA,,5,5\nB,905,1,1\n"
                                                      << QStringList{"yerler.csv, satır 2"};
    QTest::newRow("scan: beyond its edges") << true << "name,x,y\nA,199,99\nB,200,0\nC,0,100\n"
                                            << QStringList{"yerler.csv, satır 3", "yerler.csv, satır 4"};
    QTest::newRow("scan: the given sheet is another")
        << true << "name,sheet,x,y\nA,101,10,10\nB,101,150,10\nC,202,150,60\n"
        << QStringList{"yerler.csv, satır 3"};
}

void TestAtlasBuild::pointsRefused() {
    QFETCH(bool, fromScan);
    QFETCH(QString, placesCsv);
    QFETCH(QStringList, errors);
    SheetFolderFixture f;
    writeFile(f.places(), placesCsv.toUtf8());
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    if (fromScan) {
        options.scan = f.dir.filePath(QStringLiteral("tarama.png"));
        QVERIFY(writeScan(options.scan, {200, 100}, 2, 2, "PNG"));
        options.rows = 2;
        options.columns = 2;
    } else {
        options.sheetsFolder = f.sheets();
    }
    AtlasBuild build(options);
    QStringList got;
    for (const Finding& e : build.prepare().errors())
        got << e.where;
    QCOMPARE(got, errors);
    QVERIFY_THROWS_EXCEPTION(Failure, build.write());
    QVERIFY(!QFile::exists(f.output()));
}

void TestAtlasBuild::checkReportsPointFaults() {
    AtlasFixture atlas;
    atlas.create(
        {{1, QStringLiteral("A"), 905},
         {2, QStringLiteral("B"), 905},
         {3, QStringLiteral("C"), 905},
         {4, QStringLiteral("D"), 905},
         {5, QStringLiteral("E"), 907},
         {6, QStringLiteral("F"), 905}},
        {{905, jpegBytes({40, 30}), jpegBytes({19, 18})}, {1500, jpegBytes({40, 30}), jpegBytes({19, 18})}});
    // 1 on its last pixel; 2 beyond it; 3 half-given; 4 negative; 5 on a sheet that does not exist; 6 none.
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET konx = 39, kony = 29 WHERE konno = 1")));
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET konx = 40, kony = 0 WHERE konno = 2")));
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET konx = 5 WHERE konno = 3")));
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET konx = -1, kony = 3 WHERE konno = 4")));
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET konx = 1, kony = 1 WHERE konno = 5")));
    auto db = openAtlas(atlas.databasePath());
    QStringList errors;
    for (const Finding& f : checkAtlas(*db).errors())
        errors << f.where;
    errors.sort();
    QCOMPARE(errors, (QStringList{"yer 2", "yer 3", "yer 4", "yer 5"}));
}

void TestAtlasBuild::cityStored_data() {
    QTest::addColumn<QString>("city");
    QTest::addColumn<QByteArray>("cover"); // empty: none given
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QByteArray>("storedStart"); // "jpeg": a JPEG made from the cover
    QTest::addColumn<QString>("error");          // where the report's error is, if any
    const QByteArray png = pngBytes({64, 48}, Qt::red);
    QTest::newRow("name only, trimmed and upper-cased")
        << " ılıca  " << QByteArray() << "ILICA" << QByteArray() << "";
    QTest::newRow("PNG cover kept byte for byte") << "Telmora" << png << "TELMORA" << png << "";
    QTest::newRow("BMP cover converted")
        << "Telmora" << bmpBytes({64, 48}) << "TELMORA" << QByteArray("jpeg") << "";
    QTest::newRow("cover without a name") << "" << png << "" << png << "";
    QTest::newRow("unreadable cover")
        << "Telmora" << QByteArray("no picture") << "" << QByteArray() << "kapak";
    QTest::newRow("line break in the name") << "A\nB" << QByteArray() << "" << QByteArray() << "--city";
    QTest::newRow("name too long") << QString(256, u'a') << QByteArray() << "" << QByteArray() << "--city";
}

void TestAtlasBuild::cityStored() {
    QFETCH(QString, city);
    QFETCH(QByteArray, cover);
    QFETCH(QString, storedName);
    QFETCH(QByteArray, storedStart);
    QFETCH(QString, error);
    SheetFolderFixture f;
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    options.city = city;
    if (!cover.isEmpty()) {
        options.cover = f.dir.filePath(QStringLiteral("kapak"));
        writeFile(options.cover, cover);
    }
    AtlasBuild build(options);
    const Report& report = build.prepare();
    if (!error.isEmpty()) {
        QCOMPARE(report.errorCount(), 1);
        QVERIFY2(report.errors().front().where.endsWith(error), qPrintable(report.errors().front().where));
        return;
    }
    QVERIFY(!report.hasErrors());
    build.write();
    auto db = openAtlas(f.output());
    const std::optional<mapdb::AtlasCity> stored = db->atlasCity();
    QVERIFY(stored);
    QCOMPARE(stored->name, storedName);
    if (storedStart == "jpeg") {
        QVERIFY(stored->picture.startsWith("\xFF\xD8\xFF"));
        QCOMPARE(QImage::fromData(stored->picture).size(), QSize(64, 48));
    } else {
        QCOMPARE(stored->picture, storedStart);
    }
}

namespace {

// Each place's neighbourhood as the atlas stores it ("-" for none); nothing without the column.
QStringList storedNeighbourhoods(const QString& path) {
    auto db = openAtlas(path);
    if (!db->holdsNeighbourhoods())
        return {};
    const QString q = QStringLiteral("SELECT mahalle FROM konum ORDER BY konno");
    auto rs = db->OpenRecordset(mapdb::Statement{q, q, {}});
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << (rs->value(r, 0).isNull() ? QStringLiteral("-") : rs->text(r, 0));
    return out;
}

} // namespace

void TestAtlasBuild::neighbourhoodsRoundTrip_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QByteArray>("exportedHeader");
    // Stored as names are: composed (the second İ comes decomposed), upper-cased the Turkish way; a blank
    // neighbourhood is none.
    QTest::newRow("mahalle") << QByteArray("ad;pafta;Mahalle\natatürk cd;905;cumhuri\xcc\x87yet\n"
                                           "atatürk cd;905;  \ngenel;1500;\"merkez, eski\"\n")
                             << QStringList{"CUMHURİYET", "-", "MERKEZ, ESKİ"}
                             << QByteArray("number,name,sheet,mahalle\r\n");
    QTest::newRow("neighbourhood") << QByteArray("NEIGHBOURHOOD,name,sheet\nyeni,a,905\n,b,1500\n")
                                   << QStringList{"YENİ", "-"} << QByteArray("number,name,sheet,mahalle\r\n");
    // A list without neighbourhoods, or with none given, makes an atlas without the column.
    QTest::newRow("no column") << QByteArray("name,sheet\na,905\n") << QStringList{}
                               << QByteArray("number,name,sheet\r\n");
    QTest::newRow("all blank") << QByteArray("name,sheet,neighborhood\na,905,\n") << QStringList{}
                               << QByteArray("number,name,sheet\r\n");
}

void TestAtlasBuild::neighbourhoodsRoundTrip() {
    QFETCH(QByteArray, list);
    QFETCH(QStringList, stored);
    QFETCH(QByteArray, exportedHeader);
    SheetFolderFixture f;
    writeFile(f.places(), list);
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    QVERIFY(!build.prepare().hasErrors());
    build.write();
    QCOMPARE(storedNeighbourhoods(f.output()), stored);
    {
        auto db = openAtlas(f.output());
        QVERIFY(!checkAtlas(*db).hasErrors());
    }

    // Exported, built again and exported once more: the same neighbourhoods, the same list.
    QTemporaryDir work;
    const QString first = work.filePath(QStringLiteral("disa"));
    {
        auto db = openAtlas(f.output());
        Report notes;
        exportAtlas(*db, first, notes);
    }
    QVERIFY(readFile(first + QStringLiteral("/places.csv")).startsWith(exportedHeader));
    const QString rebuilt = work.filePath(QStringLiteral("Yeni.mdb"));
    QVERIFY(rebuildFromExport(first, rebuilt));
    QCOMPARE(storedNeighbourhoods(rebuilt), stored);
    QCOMPARE(storedPlaces(rebuilt), storedPlaces(f.output()));
    const QString second = work.filePath(QStringLiteral("disa2"));
    {
        auto db = openAtlas(rebuilt);
        Report notes;
        exportAtlas(*db, second, notes);
    }
    QCOMPARE(readFile(second + QStringLiteral("/places.csv")),
             readFile(first + QStringLiteral("/places.csv")));
}

void TestAtlasBuild::neighbourhoodRefused() {
    // A neighbourhood keeps the name rule: a list's is refused at its line, an atlas's is check's error.
    SheetFolderFixture f;
    writeFile(f.places(), "name,sheet,mahalle\na,905,\"x\ty\"\nb,905,ok\n");
    BuildOptions options;
    options.output = f.output();
    options.places = f.places();
    options.sheetsFolder = f.sheets();
    AtlasBuild build(options);
    const Report& report = build.prepare();
    QCOMPARE(report.errors().size(), 1);
    QCOMPARE(report.errors().front().where, QStringLiteral("yerler.csv, satır 2"));
    QVERIFY2(report.errors().front().text.startsWith(QStringLiteral("Mahalle adında bir denetim karakteri")),
             qPrintable(report.errors().front().text));

    AtlasFixture atlas;
    atlas.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 905}},
                 {{905, jpegBytes({40, 30}), jpegBytes({19, 18})}});
    QVERIFY(atlas.execute(QStringLiteral("ALTER TABLE konum ADD COLUMN mahalle TEXT")));
    QVERIFY(atlas.execute(QStringLiteral("UPDATE konum SET mahalle = char(8203) WHERE konno = 2")));
    auto db = openAtlas(atlas.databasePath());
    const Report checked = checkAtlas(*db);
    QCOMPARE(checked.errors().size(), 1);
    QCOMPARE(checked.errors().front().where, QStringLiteral("yer 2"));
    QCOMPARE(checked.errors().front().text,
             QStringLiteral("Mahalle adı boş: yalnızca boşluk ya da görünmeyen karakterler var."));
}

QTEST_MAIN(TestAtlasBuild)
#include "test_atlasbuild.moc"
