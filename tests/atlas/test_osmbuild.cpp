// Atlases made from OpenStreetMap extracts: a small made-up town whose every place is known, and the
// real extract end to end (drawn sheets, points, extents on the earth, export and rebuild); and the
// extracts and boxes refused with nothing written.
#include "support/fixture.h"

#include "atlas/atlasrows.h"
#include "atlas/build.h"
#include "atlas/exportatlas.h"
#include "atlas/osmsource.h"
#include "atlas/pictures.h"
#include "core/viewer/geopoint.h"
#include "mapdb/database.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace karvelo;
using namespace karvelo::atlas;

namespace {

// Builds atlases by calling AtlasBuild's prepare() and then write(), and checks them by reading
// the finished file back through the database layer. initTestCase builds the town once at a fixed
// scale and leaves its path and report in members, which townPlaces and townWhole only read. The
// other tests make their own output or plan, and those that expect a refusal also compare the
// folder before and after. A method ending in _data fills the table for the test of the same name,
// which Qt Test then runs once for each row.
const QString data = QStringLiteral(KARVELO_OSM_DATA);
const QString town = data + QStringLiteral("/kasaba.osm");
const QString real = data + QStringLiteral("/liechtenstein-2013-08-03.osm.pbf");

// Opens with the default password, because fromExtract sets none and its atlases are expected to
// open with that one.
std::unique_ptr<mapdb::Database> openAtlas(const QString& path) {
    return mapdb::Database::OpenDatabase(
        path, false, true, mapdb::PasswordSetting::connectString(mapdb::PasswordSetting::defaultPassword()));
}

// Leaves scale and bbox alone. A test that depends on a certain sheet grid must set the scale
// itself, otherwise the build chooses one.
BuildOptions fromExtract(const QString& extract, const QString& output) {
    BuildOptions o;
    o.output = output;
    o.osm = extract;
    o.osmReader = QStringLiteral(KARVELO_OSMREAD);
    o.jobs = 2;
    return o;
}

// The pictures' sizes, and whether each shows something besides the paper.
struct StoredSheet {
    QSize size;
    // Starts as blank, so a sheet looked up in the map but not stored there also counts as blank.
    bool blank = true;
};

// Keyed by sheet number. QMap keeps its keys ascending, which is what lets townWhole compare them
// with a plain sorted list.
QMap<qint64, StoredSheet> storedSheets(mapdb::Database& db) {
    QMap<qint64, StoredSheet> out;
    Report notes;
    for (const SheetEntry& s : readAtlasSheets(db, notes)) {
        const QImage image = QImage::fromData(readSheetPictures(db, s.number).picture);
        StoredSheet stored{image.size(), true};
        // The paper's colour, and the credit in a corner: a sheet with only those is blank.
        const QRgb paper = image.pixel(image.width() / 2, 2);
        int other = 0;
        // Every second pixel in both directions is enough: a sheet of 1000 by 680 gives 500 times
        // 340, or 170000 samples. A picture with no size runs neither loop and stays blank.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                // The credit's corner is measured from the right and bottom edges. On a sheet of
                // 1000 by 680 it is x above 800 together with y above 662.
                const bool credit = x > image.width() - 200 && y > image.height() - 18;
                // Only brightness is compared, and a difference of up to 12 grey levels still
                // counts as paper. A drawing colour as bright as the paper would not be noticed.
                other += !credit && qAbs(qGray(image.pixel(x, y)) - qGray(paper)) > 12 ? 1 : 0;
            }
        // Up to four stray samples are tolerated; the fifth makes the sheet count as drawn.
        stored.blank = other < 5;
        out.insert(s.number, stored);
    }
    return out;
}

// Maps each path, relative to the folder, to the file's bytes, so that two exports in different
// folders compare equal. A file that cannot be opened is left out and shows up as a difference in
// the keys. Hidden files and empty folders are not seen.
QMap<QString, QByteArray> filesUnder(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return files;
}

} // namespace

// Qt Test runs the private slots in the order declared here, after initTestCase. If initTestCase
// fails, none of the others run.
class TestOsmBuild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void townPlaces_data();
    void townPlaces();
    void townWhole();
    void realExtract();
    void fileIndex();
    void compressed_data();
    void compressed();
    void refused_data();
    void refused();
    void tool_data();
    void tool();

private:
    // Shared by the town's atlas and the outputs of townWhole and realExtract, so each of them
    // needs a file name of its own. The folder is removed with the test object.
    QTemporaryDir m_dir;
    QString m_town; // the town's atlas, built once
    // Kept as a copy because the AtlasBuild that made it is local to initTestCase, while townWhole
    // still needs its warnings.
    Report m_townReport;
};

void TestOsmBuild::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_town = m_dir.filePath(QStringLiteral("kasaba.mdb"));
    BuildOptions o = fromExtract(town, m_town);
    // The sheet numbers expected in townPlaces_data and townWhole hold only for the grid of this
    // scale, three rows by four columns. Another value here would invalidate both.
    o.scale = 5000;
    AtlasBuild build(o);
    m_townReport = build.prepare();
    // value(0) gives a default finding when the list is empty, so the message can be formed even
    // when there are no errors.
    QVERIFY2(!m_townReport.hasErrors(), qPrintable(m_townReport.errors().value(0).text));
    const BuildSummary s = build.write();
    QCOMPARE(s.scale, 5000);
    QCOMPARE(s.rows, 3);
    QCOMPARE(s.columns, 4);
}

// An empty sheet list means that the name must not become a place at all, and its neighbourhood is
// then not compared. The lists are ascending because townPlaces sorts what it finds.
void TestOsmBuild::townPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<qint64>>("sheets");
    // The neighbourhood the map puts each in, stored beside it.
    QTest::addColumn<QString>("neighbourhood");
    // name:tr before name, and a street once on each of the three sheets it crosses.
    QTest::newRow("street over three sheets")
        << QStringLiteral("ATATÜRK CADDESİ") << QList<qint64>{201, 202, 203}
        << QStringLiteral("ÇARŞI MAHALLESİ");
    // Turkish upper-cases i to İ and ı to I, where the usual rules would turn both into I.
    QTest::newRow("Turkish upper-casing")
        << QStringLiteral("İNÖNÜ SOKAĞI") << QList<qint64>{102} << QStringLiteral("ÇARŞI MAHALLESİ");
    // The one place found in this table that lies in no neighbourhood.
    QTest::newRow("composed form") << QStringLiteral("GÜL SOKAK") << QList<qint64>{301} << QString();
    QTest::newRow("mosque") << QStringLiteral("ŞÜKRÜ PAŞA CAMİİ") << QList<qint64>{102}
                            << QStringLiteral("ÇARŞI MAHALLESİ");
    QTest::newRow("square") << QStringLiteral("CUMHURİYET MEYDANI") << QList<qint64>{202}
                            << QStringLiteral("ÇARŞI MAHALLESİ");
    QTest::newRow("neighbourhood") << QStringLiteral("ÇARŞI MAHALLESİ") << QList<qint64>{203}
                                   << QStringLiteral("ÇARŞI MAHALLESİ");
    QTest::newRow("park with a hole")
        << QStringLiteral("GENÇLİK PARKI") << QList<qint64>{303} << QStringLiteral("ÇARŞI MAHALLESİ");
    QTest::newRow("name beside name:tr") << QStringLiteral("ATATURK CD.") << QList<qint64>{} << QString();
    QTest::newRow("way with a node missing") << QStringLiteral("KAYIP SOKAK") << QList<qint64>{} << QString();
}

// Collects the sheet of each entry with the row's name and compares the whole list. A street
// entered twice on one sheet would give 201, 201, 202, 203 and fail.
void TestOsmBuild::townPlaces() {
    QFETCH(QString, name);
    QFETCH(QList<qint64>, sheets);
    QFETCH(QString, neighbourhood);
    auto db = openAtlas(m_town);
    Report notes;
    const QList<PlaceEntry> places = readAtlasPlaces(*db, notes);
    const QMap<qint64, StoredSheet> pictures = storedSheets(*db);
    QList<qint64> found;
    for (const PlaceEntry& p : places) {
        if (p.name != name)
            continue;
        found << p.sheet;
        // A null and an empty QString compare equal, so QString() in the table matches a place
        // without a neighbourhood.
        QCOMPARE(p.neighbourhood, neighbourhood);
        // Must come before the next check, which dereferences the point.
        QVERIFY(p.point);
        // The right and bottom edges are exclusive: on a sheet 1000 wide, x may run from 0 to 999.
        QVERIFY(QRect(QPoint(0, 0), pictures.value(p.sheet).size).contains(*p.point));
    }
    std::sort(found.begin(), found.end());
    QCOMPARE(found, sheets);
}

void TestOsmBuild::townWhole() {
    auto db = openAtlas(m_town);
    Report notes;
    const QList<PlaceEntry> places = readAtlasPlaces(*db, notes);
    // The street counts once on each of its three sheets, and six other names count once each: 3 +
    // 6 = 9.
    QCOMPARE(places.size(), 9); // the nameless way is no place
    // The way whose node is missing is counted in the report.
    const QList<Finding> warnings = m_townReport.warnings();
    // The finding has to begin with the count, so 11 ways would not pass for 1.
    QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(),
                         [](const Finding& f) { return f.text.startsWith(QStringLiteral("1 yol")); }),
             qPrintable(warnings.value(0).text));

    // Every drawn sheet has its extent; the sheets with nothing on them are left out.
    const QList<mapdb::SheetExtent> extents = db->sheetExtents();
    const QMap<qint64, StoredSheet> pictures = storedSheets(*db);
    // Six of the grid's twelve cells hold something. Sheet 1500 is stored beside them and lies
    // outside the three by four numbering.
    QCOMPARE(pictures.keys(), (QList<qint64>{102, 201, 202, 203, 301, 303, 1500}));
    QCOMPARE(extents.size(), pictures.size());
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
        QVERIFY2(!it->blank, qPrintable(QString::number(it.key())));
    QCOMPARE(pictures.value(202).size, QSize(1000, 680));

    // The park's point lies in the park, not in its hole; the street's on its line.
    const auto point = [&](const QString& name, qint64 sheet) {
        // The name and sheet must be a pair that exists and has a point, since the result is
        // dereferenced directly. The three calls below use pairs listed in townPlaces_data.
        const auto p = std::find_if(places.cbegin(), places.cend(),
                                    [&](const PlaceEntry& e) { return e.name == name && e.sheet == sheet; });
        // Turns the stored pixel back into longitude and latitude through the sheet's extent and
        // the picture's size, so an error in any of the three shows as a wrong position.
        return viewer::pointOnEarth(*db->sheetExtent(sheet), pictures.value(sheet).size, *p->point);
    };
    const viewer::GeoPoint park = point(QStringLiteral("GENÇLİK PARKI"), 303);
    QVERIFY(park.longitude > 40.2300 && park.longitude < 40.2360 && park.latitude > 40.2400 &&
            park.latitude < 40.2440);
    // The middle of the park's box, 40.2330 by 40.2420, falls inside this hole, so a point simply
    // put at the centre would fail here.
    QVERIFY(!(park.longitude > 40.2310 && park.longitude < 40.2350 && park.latitude > 40.2410 &&
              park.latitude < 40.2430));
    const viewer::GeoPoint street = point(QStringLiteral("ATATÜRK CADDESİ"), 202);
    // A ten-thousandth of a degree of latitude is about 11 metres on the ground.
    QVERIFY(qAbs(street.latitude - 40.25) < 0.0001);
    const viewer::GeoPoint mosque = point(QStringLiteral("ŞÜKRÜ PAŞA CAMİİ"), 102);
    QVERIFY(qAbs(mosque.latitude - 40.2550) < 0.0001 && qAbs(mosque.longitude - 40.2150) < 0.0001);
    // The text starts with the latitude to five decimals, which is a tighter check than the
    // tolerance above.
    QCOMPARE(viewer::coordinatesText(mosque).left(8), QStringLiteral("40.25500"));

    // Without --scale the most detailed round scale that fits.
    BuildOptions o = fromExtract(town, m_dir.filePath(QStringLiteral("kasaba-olceksiz.mdb")));
    AtlasBuild build(o);
    QVERIFY(!build.prepare().hasErrors());
    const BuildSummary s = build.write();
    // The same town that initTestCase draws at 5000 fits at 1000 when the build may choose.
    QCOMPARE(s.scale, 1000);
    QVERIFY(s.scaleChosen);
}

// Counts are checked as ranges here, while the rules every place and sheet must meet are checked
// one by one.
void TestOsmBuild::realExtract() {
    const QString output = m_dir.filePath(QStringLiteral("gercek.mdb"));
    AtlasBuild build(fromExtract(real, output));
    const Report& report = build.prepare();
    QVERIFY(!report.hasErrors());
    BuildSummary s;
    // Catching the failure puts its own message in the test log. The summary is declared outside
    // the block because the checks below use it.
    try {
        s = build.write();
    } catch (const Failure& e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(s.scale, 10000);
    QVERIFY(s.sheets >= 50 && s.sheets <= 80);
    QVERIFY(s.places >= 800 && s.places <= 1000);
    QCOMPARE(s.points, s.places);

    auto db = openAtlas(output);
    Report notes;
    const QList<PlaceEntry> places = readAtlasPlaces(*db, notes);
    const QMap<qint64, StoredSheet> pictures = storedSheets(*db);
    for (const QString& name : {QStringLiteral("VADUZ"), QStringLiteral("SCHLOSS VADUZ"),
                                QStringLiteral("LANDSTRASSE"), QStringLiteral("RATHAUS VADUZ")})
        QVERIFY2(
            std::any_of(places.cbegin(), places.cend(), [&](const PlaceEntry& p) { return p.name == name; }),
            qPrintable(name));
    // The test for a point comes first, so that a place without one fails instead of being
    // dereferenced.
    for (const PlaceEntry& p : places)
        QVERIFY(p.point && QRect(QPoint(0, 0), pictures.value(p.sheet).size).contains(*p.point));
    for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
        QVERIFY2(!it->blank, qPrintable(QString::number(it.key())));
        // These are upper limits; a sheet may be smaller than the full 1000 by 680.
        QVERIFY(it->size.width() <= 1000 && it->size.height() <= 680);
    }
    // No city was named in the options, yet one must be stored together with a picture.
    const auto city = db->atlasCity();
    QVERIFY(city && !city->picture.isEmpty()); // the sheet at the centre

    // Export, rebuild, export again: the same files, extents and GeoJSON too.
    const QString first = m_dir.filePath(QStringLiteral("disa1")),
                  second = m_dir.filePath(QStringLiteral("disa2"));
    exportAtlas(*db, first, notes, {}, true);
    // This build starts from the exported list and sheets folder and sets no extract, so whatever
    // the export loses cannot come back from the source.
    BuildOptions again;
    again.output = m_dir.filePath(QStringLiteral("yeniden.mdb"));
    again.places = first + QStringLiteral("/places.csv");
    again.sheetsFolder = first;
    AtlasBuild rebuild(again);
    QVERIFY(!rebuild.prepare().hasErrors());
    rebuild.write();
    auto rebuilt = openAtlas(again.output);
    exportAtlas(*rebuilt, second, notes, {}, true);
    const auto a = filesUnder(first), b = filesUnder(second);
    // Comparing the names first tells a file present on one side only from one whose bytes differ.
    QCOMPARE(a.keys(), b.keys());
    QVERIFY(a == b);
    QVERIFY(a.contains(QStringLiteral("extents.csv")));

    // The GeoJSON's points lie within the extract's bounds.
    const QJsonObject geo = QJsonDocument::fromJson(a.value(QStringLiteral("places.geojson"))).object();
    QCOMPARE(geo.value(QStringLiteral("type")).toString(), QStringLiteral("FeatureCollection"));
    const QJsonArray features = geo.value(QStringLiteral("features")).toArray();
    QCOMPARE(features.size(), places.size());
    // Features are matched to places by number, so their order in the GeoJSON does not matter.
    QHash<qint64, QString> around;
    for (const PlaceEntry& p : places)
        around.insert(p.number, p.neighbourhood);
    qsizetype withNeighbourhood = 0;
    for (const QJsonValue& f : features) {
        const QJsonArray c = f[QStringLiteral("geometry")][QStringLiteral("coordinates")].toArray();
        // GeoJSON puts longitude first and latitude second.
        QVERIFY(c[0].toDouble() > 9.4710 && c[0].toDouble() < 9.6363);
        QVERIFY(c[1].toDouble() > 47.0477 && c[1].toDouble() < 47.2713);
        // A place's neighbourhood goes with it, and only where it has one.
        const QJsonObject properties = f[QStringLiteral("properties")].toObject();
        const QString expected = around.value(properties.value(QStringLiteral("number")).toInteger());
        QCOMPARE(properties.value(QStringLiteral("neighbourhood")).toString(), expected);
        // A property that is absent and one that is empty both read as an empty string above, so
        // its absence has to be checked separately.
        QCOMPARE(properties.contains(QStringLiteral("neighbourhood")), !expected.isEmpty());
        withNeighbourhood += expected.isEmpty() ? 0 : 1;
    }
    // Without this the loop would also pass if no place had a neighbourhood at all.
    QVERIFY(withNeighbourhood > 0);
}

// The node locations in a scratch file (as a country's extract takes them) give the same plan and
// places as in memory; the reader may write that file only.
void TestOsmBuild::fileIndex() {
    OsmRequest request;
    request.extract = real;
    request.program = QStringLiteral(KARVELO_OSMREAD);
    const OsmPlan inMemory = readOsm(request, {});
    // With the limit at 0 the extract lies above it, so this second read takes the scratch file.
    request.fileIndexAbove = 0;
    const OsmPlan inFile = readOsm(request, {});
    QCOMPARE(inFile.sheets.size(), inMemory.sheets.size());
    QCOMPARE(inFile.places.size(), inMemory.places.size());
    // The sizes were compared first, so both lists can be indexed. Places are matched by position,
    // so their order must agree too, and x and y must be equal without tolerance.
    for (qsizetype k = 0; k < inFile.places.size(); ++k) {
        const OsmPlace &a = inFile.places[k], &b = inMemory.places[k];
        QVERIFY(a.name == b.name && a.sheet == b.sheet && a.x == b.x && a.y == b.y);
    }
    QCOMPARE(inFile.waysMissingNodes, inMemory.waysMissingNodes);
}

// Each program must be installed where it can be found by name, or its row fails.
void TestOsmBuild::compressed_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("bzip2") << "bzip2"
                           << ".osm.bz2";
    QTest::newRow("gzip") << "gzip"
                          << ".osm.gz";
}

// The town compressed as extracts are handed out: the same places.
void TestOsmBuild::compressed() {
    QFETCH(QString, program);
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    const QString packed = dir.filePath(QStringLiteral("kasaba") + suffix);
    QProcess pack;
    pack.setStandardInputFile(town);
    pack.setStandardOutputFile(packed);
    // With -c the program writes to its standard output, which goes to the packed file, and the
    // town's own file is left as it is.
    pack.start(program, {QStringLiteral("-c")});
    QVERIFY(pack.waitForFinished() && pack.exitCode() == 0);
    BuildOptions o = fromExtract(packed, dir.filePath(QStringLiteral("atlas.mdb")));
    // The same scale as in initTestCase, since a street counts once per sheet and the 9 below
    // depends on the grid.
    o.scale = 5000;
    AtlasBuild build(o);
    QVERIFY(!build.prepare().hasErrors());
    QCOMPARE(build.write().places, 9);
}

// Each message is a fragment that the first error must contain. An extract value other than "cut"
// or "streetless" means the town itself.
void TestOsmBuild::refused_data() {
    QTest::addColumn<QString>("extract"); // "cut": the real one cut short; "streetless": no named street
    QTest::addColumn<QString>("bbox");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("message");
    QTest::newRow("cut extract") << "cut" << QString() << 0 << "bozuk ya da yarıda kesilmiş";
    QTest::newRow("no named street") << "streetless" << QString() << 0 << "adı olan hiç sokak yok";
    QTest::newRow("box outside the data") << "town"
                                          << "41.0,41.0,41.1,41.1" << 0 << "dışında";
    // Both pairs are reversed: 40.25 is greater than 40.20, and 40.26 is greater than 40.24.
    QTest::newRow("box upside down") << "town"
                                     << "40.25,40.26,40.20,40.24" << 0 << "ters";
    // The town fits at 1000 at best, as townWhole shows, so 100 is refused and the message offers
    // a scale that does fit.
    QTest::newRow("scale too detailed") << "town" << QString() << 100 << "sığan en ayrıntılı ölçek 1:";
}

void TestOsmBuild::refused() {
    QFETCH(QString, extract);
    QFETCH(QString, bbox);
    QFETCH(int, scale);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path = town;
    if (extract == QLatin1String("cut")) {
        QFile whole(real);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        path = dir.filePath(QStringLiteral("kesik.osm.pbf"));
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Half of the file is kept. Both files close at the end of this block, so the bytes are on
        // disk before the build reads them.
        cut.write(whole.read(whole.size() / 2));
    } else if (extract == QLatin1String("streetless")) {
        path = dir.filePath(QStringLiteral("sokaksiz.osm"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Both nodes exist and the way is a residential street, so the name is all it lacks.
        f.write("<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
                " <node id='1' lat='40.1' lon='40.1'/><node id='2' lat='40.2' lon='40.2'/>\n"
                " <way id='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/></way>\n</osm>\n");
    }
    const QString output = dir.filePath(QStringLiteral("atlas.mdb"));
    BuildOptions o = fromExtract(path, output);
    o.scale = scale;
    if (!bbox.isEmpty()) {
        const QStringList parts = bbox.split(u',');
        // Needs all four parts, which both boxes in the table have.
        o.bbox = std::array<double, 4>{parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(),
                                       parts[3].toDouble()};
    }
    // Taken after the input files are made and before the build starts, so that any difference
    // later comes from the build. Hidden entries are included so that a leftover temporary file is
    // noticed too.
    const QStringList before =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    AtlasBuild build(o);
    const Report& report = build.prepare();
    QVERIFY(report.hasErrors());
    // front() needs an error to be there, which the check before it establishes.
    QVERIFY2(report.errors().front().text.contains(message), qPrintable(report.errors().front().text));
    // Calling write() in spite of the errors must throw, not produce a partial atlas.
    QVERIFY_THROWS_EXCEPTION(Failure, build.write());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// The command as a user types it: its exit status, what it says, and the file only on success.
void TestOsmBuild::tool_data() {
    // Appended to a build command that already names the output and the town's extract. Status 2
    // goes with options that are wrong in themselves, 1 with a build that cannot be done.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("built") << QStringList{"--scale", "5000", "--city", "kasaba"} << 0 << "1:5.000 ölçeğinde";
    // The report names the city as it is stored, upper-cased the Turkish way.
    QTest::newRow("city as stored") << QStringList{"--city", "  iğdır "} << 0 << "Şehir: İĞDIR, ";
    // Only the first and third numbers are reversed here; the second and fourth are in order.
    QTest::newRow("box upside down") << QStringList{"--bbox", "40.25,40.24,40.20,40.26"} << 2 << "ters";
    QTest::newRow("box not numbers") << QStringList{"--bbox", "40,40"} << 2 << "dört sayı";
    QTest::newRow("with a list") << QStringList{"--places", "yerler.csv"} << 2 << "özetten yapılır";
    QTest::newRow("scale that does not fit") << QStringList{"--scale", "100"} << 1 << "--bbox verin";
}

void TestOsmBuild::tool() {
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the tool at a settings folder of its own, so the settings of whoever runs the test
    // have no effect.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("ayarlar")));
    // Gives the tool a UTF-8 locale, as its output is decoded as UTF-8 below and compared with
    // Turkish text.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    const QString output = dir.filePath(QStringLiteral("Krv.mdb"));
    // The arguments go to the program without a shell, so the spaces around the city's name arrive
    // intact.
    p.start(QStringLiteral(KARVELO_ATLAS_TOOL),
            QStringList{QStringLiteral("build"), output, QStringLiteral("--osm"), town} + options);
    QVERIFY(p.waitForFinished(60000));
    // Both streams are joined because the expected words may be on either one.
    const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QCOMPARE(p.exitCode(), status);
    QVERIFY2(text.contains(said), qPrintable(text));
    QCOMPARE(QFileInfo::exists(output), status == 0);
    // Success leaves the atlas as the only file and failure leaves none. Only files are listed, so
    // a settings folder would not count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), status == 0 ? 1 : 0);
}

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestOsmBuild)
#include "test_osmbuild.moc"
