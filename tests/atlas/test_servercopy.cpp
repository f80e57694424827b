// Moving an atlas between a file and a PostgreSQL server, against a real server (KARVELO_TEST_PG): a file
// goes to the server and back byte for byte, with its row order; an old Jet file goes to the server; what
// the server cannot take, a database that already holds an atlas, a password in the connection string
// and a target that exists are refused with nothing written; a stop half-way leaves nothing; the tools
// do it end to end.
#include "support/fixture.h"
#include "support/pgserver.h"

#include "atlas/servercopy.h"
#include "jetimport/jetimport.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/statements.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

using namespace karvelo;
using namespace karvelo::testing;
using mapdb::Database;
using mapdb::PasswordSetting;
using mapdb::Statement;

namespace {

QStringList madeDatabases;

// A new, empty database on the test server made with clause; its connection string, or empty when it
// could not be made.
QString databaseWith(const QString& name, const QByteArray& clause) {
    static int serial = 0;
    const QString database =
        QStringLiteral("karvelo_%1_%2_%3").arg(name).arg(QCoreApplication::applicationPid()).arg(++serial);
    PGconn* conn = PQconnectdb(testServer().toUtf8().constData());
    bool made = PQstatus(conn) == CONNECTION_OK;
    if (made) {
        PGresult* r =
            PQexec(conn, QByteArray("CREATE DATABASE " + database.toUtf8() + ' ' + clause).constData());
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(conn);
    if (!made)
        return {};
    madeDatabases << database;
    return testServer() + QStringLiteral(" dbname=") + database;
}

void dropMadeDatabases() {
    PGconn* conn = PQconnectdb(testServer().toUtf8().constData());
    for (const QString& database : std::as_const(madeDatabases))
        PQclear(PQexec(conn, QByteArray("DROP DATABASE IF EXISTS " + database.toUtf8()).constData()));
    PQfinish(conn);
    madeDatabases.clear();
}

Statement statement(const QString& sql) {
    return Statement{sql, sql, {}};
}

// Every row of an atlas with its identity and every picture's bytes, read through the database layer.
struct AtlasRows {
    QList<QVariantList> places; // row, konno, konad, konres
    QList<QVariantList> sheets; // row, sno, resim1, resim
    QList<qint64> order;        // the rows in the program's list order

    bool operator==(const AtlasRows&) const = default;
};

AtlasRows readRows(Database& db) {
    AtlasRows rows;
    auto rs = db.OpenRecordset(
        statement(QStringLiteral("SELECT _rowid_, konno, konad, konres FROM konum ORDER BY _rowid_")));
    for (int r = 0; r < rs->rowCount(); ++r)
        rows.places << QVariantList{rs->value(r, 0), rs->value(r, 1), rs->value(r, 2), rs->value(r, 3)};
    rs = db.OpenRecordset(
        statement(QStringLiteral("SELECT _rowid_, sno, resim1, resim FROM hrt ORDER BY _rowid_")));
    for (int r = 0; r < rs->rowCount(); ++r)
        rows.sheets << QVariantList{rs->value(r, 0), rs->value(r, 1), rs->value(r, 2), rs->value(r, 3)};
    rs = db.OpenRecordset(mapdb::statements::allPlaces());
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        rows.order << rs->Bookmark();
    return rows;
}

std::unique_ptr<Database> openFile(const QString& path) {
    return Database::OpenDatabase(path, false, true,
                                  PasswordSetting::connectString(PasswordSetting::defaultPassword()));
}

std::unique_ptr<Database> openServer(const QString& conninfo) {
    return Database::OpenServer(conninfo, QString());
}

bool holdsAtlas(const QString& conninfo) {
    return mapdb::PgEngine::openEmpty(conninfo, QString())->holdsAtlas();
}

atlas::ServerCopyOptions copyOptions() {
    atlas::ServerCopyOptions o;
    o.password = PasswordSetting::defaultPassword();
    return o;
}

// The failure a copy ends with; empty when it ended well.
template <typename Work> QString failureOf(const Work& work) {
    try {
        work();
    } catch (const atlas::Failure& e) {
        return e.message().isEmpty() ? QStringLiteral("(boş ileti)") : e.message();
    }
    return {};
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString describePicture(const QVariant& v) {
    const QByteArray bytes = v.toByteArray();
    if (v.isNull() || bytes.isEmpty())
        return QStringLiteral("NULL");
    return QStringLiteral("%1:%2")
        .arg(bytes.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

} // namespace

class TestServerCopy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase() { dropMadeDatabases(); }
    void fileToServerAndBack();
    void pointsAndCityTravel();
    void sheetExtentsTravel();
    void neighbourhoodsTravel();
    void jetFileToServer();
    void refusalsWriteNothing();
    void stopHalfWayLeavesNothing();
    void sourceOddities();
    void namesBuildRefusesNeverTravel();
    void connectionLostDuringCopy();
    void toolsEndToEnd();
};

void TestServerCopy::init() {
    KARVELO_TEST_SERVER(server);
}

void TestServerCopy::fileToServerAndBack() {
    AtlasFixture f;
    // Ties in every column the list orders by, names that compare equal with other bytes, a number past
    // 32 bits, no number or sheet, gaps in the row identities; pictures of no bytes and none at all.
    f.create({{1, QStringLiteral("ÇINAR SOKAK"), 905},
              {2, QStringLiteral("SİLİNECEK"), 905},
              {5, QStringLiteral("AYNI AD"), 906},
              {5, QStringLiteral("AYNI AD"), 906},
              {5, QStringLiteral("AYNI AD"), 906},
              {6, QStringLiteral("HÂKİM SOKAK"), 905},
              {7, QStringLiteral("HAKİM SOKAK"), 905},
              {8, QStringLiteral("ıslak çıkmaz"), 906}},
             {{905, jpegBytes({60, 40}), gifBytes({20, 10})},
              {906, bmpBytes({50, 30}), QByteArray()},
              {905, jpegBytes({10, 10}, Qt::blue), jpegBytes({5, 5})}});
    QVERIFY(f.execute(
        QStringLiteral("DELETE FROM konum WHERE konno = 2;"
                       "INSERT INTO konum (konno, konad, konres) VALUES (NULL, 'NUMARASIZ', 906);"
                       "INSERT INTO konum (konno, konad, konres) VALUES (9000000000, 'PAFTASIZ', NULL);"
                       "INSERT INTO konum (_rowid_, konno, konad, konres) VALUES (400, 5, 'AYNI AD', 906);"
                       "INSERT INTO hrt (sno, resim1, resim) VALUES (1500, NULL, x'00ff00');")));
    const AtlasRows source = readRows(*openFile(f.databasePath()));
    QCOMPARE(source.places.size(), 10);

    const QString server = freshDatabase(QStringLiteral("roundtrip"));
    QVERIFY(!server.isEmpty());
    const atlas::ServerCopySummary up = atlas::copyToServer(f.databasePath(), server, copyOptions());
    QCOMPARE(up.places, 10);
    QCOMPARE(up.sheets, 4);
    QVERIFY(!up.fromJet);
    QVERIFY(!up.server.contains(QStringLiteral("password")));
    QCOMPARE(readRows(*openServer(server)), source);

    QTemporaryDir dir;
    const QString back = dir.filePath(QStringLiteral("Krv.mdb"));
    const atlas::ServerCopySummary down = atlas::copyFromServer(server, back, copyOptions());
    QCOMPARE(down.places, 10);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Krv.mdb")});
    auto file = openFile(back);
    QCOMPARE(readRows(*file), source);
    QVERIFY(file->searchIndexReady());

    // The server numbers new rows on from the highest one copied.
    auto db = openServer(server);
    const QString insert =
        QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (10, 'YENİ', 905)");
    QCOMPARE(db->Execute(statement(insert)), 1);
    auto rs = db->OpenRecordset(statement(QStringLiteral("SELECT _rowid_ FROM konum WHERE konad = 'YENİ'")));
    QVERIFY(rs->integer(0, 0) > 400);
    QVERIFY(db->IntegrityCheck().isEmpty());
}

// The places' points, as each row stands, and the city, as a file or a server holds them.
QStringList pointsAndCity(Database& db) {
    QStringList out;
    auto rs =
        db.OpenRecordset(statement(QStringLiteral("SELECT _rowid_, konx, kony FROM konum ORDER BY _rowid_")));
    for (int r = 0; r < rs->rowCount(); ++r)
        out << QStringLiteral("%1:%2,%3").arg(rs->integer(r, 0)).arg(rs->text(r, 1), rs->text(r, 2));
    const std::optional<mapdb::AtlasCity> city = db.atlasCity();
    out << (city ? city->name + u'|' + describePicture(city->picture) : QStringLiteral("no city"));
    return out;
}

void TestServerCopy::pointsAndCityTravel() {
    AtlasFixture f;
    f.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 905}, {3, QStringLiteral("C"), 905}},
             {{905, jpegBytes({60, 40}), jpegBytes({20, 10})}});
    // A point, none, one on the picture's corner; the city with its start picture.
    QVERIFY(f.execute(QStringLiteral("UPDATE konum SET konx = 12, kony = 34 WHERE konno = 1;"
                                     "UPDATE konum SET konx = 0, kony = 0 WHERE konno = 3;"
                                     "INSERT INTO sehir (ad, resim) VALUES ('TELMORA', x'ffd8ff00');")));
    const QStringList source = pointsAndCity(*openFile(f.databasePath()));
    QCOMPARE(source, (QStringList{"1:12,34", "2:,", "3:0,0",
                                  "TELMORA|" + describePicture(QByteArray("\xFF\xD8\xFF\x00", 4))}));

    const QString server = freshDatabase(QStringLiteral("points"));
    QVERIFY(!server.isEmpty());
    atlas::copyToServer(f.databasePath(), server, copyOptions());
    QCOMPARE(pointsAndCity(*openServer(server)), source);

    QTemporaryDir dir;
    const QString back = dir.filePath(QStringLiteral("Krv.mdb"));
    atlas::copyFromServer(server, back, copyOptions());
    QCOMPARE(pointsAndCity(*openFile(back)), source);
}

// Each place's neighbourhood, as a file or a server holds it ("-" for none); "no column" without the
// column.
QStringList neighbourhoods(Database& db) {
    if (!db.holdsNeighbourhoods())
        return {QStringLiteral("no column")};
    QStringList out;
    auto rs =
        db.OpenRecordset(statement(QStringLiteral("SELECT _rowid_, mahalle FROM konum ORDER BY _rowid_")));
    for (int r = 0; r < rs->rowCount(); ++r)
        out << QStringLiteral("%1:%2")
                   .arg(rs->integer(r, 0))
                   .arg(rs->value(r, 1).isNull() ? QStringLiteral("-") : rs->text(r, 1));
    return out;
}

void TestServerCopy::neighbourhoodsTravel() {
    // An atlas without the column copies as before, and comes back without it.
    AtlasFixture plain;
    plain.create({{1, QStringLiteral("A"), 905}}, {{905, jpegBytes({60, 40}), jpegBytes({20, 10})}});
    const QString plainServer = freshDatabase(QStringLiteral("plainmahalle"));
    QVERIFY(!plainServer.isEmpty());
    atlas::copyToServer(plain.databasePath(), plainServer, copyOptions());
    QCOMPARE(neighbourhoods(*openServer(plainServer)), QStringList{QStringLiteral("no column")});
    QTemporaryDir dir;
    const QString plainBack = dir.filePath(QStringLiteral("Düz.mdb"));
    atlas::copyFromServer(plainServer, plainBack, copyOptions());
    QCOMPARE(neighbourhoods(*openFile(plainBack)), QStringList{QStringLiteral("no column")});

    // With it: a neighbourhood, none, and a blank one, which is none; a bad one refuses the copy.
    AtlasFixture f;
    f.create({{1, QStringLiteral("A"), 905}, {2, QStringLiteral("B"), 905}, {3, QStringLiteral("C"), 905}},
             {{905, jpegBytes({60, 40}), jpegBytes({20, 10})}});
    QVERIFY(f.execute(QStringLiteral("ALTER TABLE konum ADD COLUMN mahalle TEXT;"
                                     "UPDATE konum SET mahalle = 'CUMHURİYET' WHERE konno = 1;"
                                     "UPDATE konum SET mahalle = '  ' WHERE konno = 3;")));
    const QString server = freshDatabase(QStringLiteral("mahalle"));
    QVERIFY(!server.isEmpty());
    atlas::copyToServer(f.databasePath(), server, copyOptions());
    const QStringList expected{"1:CUMHURİYET", "2:-", "3:-"};
    QCOMPARE(neighbourhoods(*openServer(server)), expected);
    const QString back = dir.filePath(QStringLiteral("Krv.mdb"));
    atlas::copyFromServer(server, back, copyOptions());
    QCOMPARE(neighbourhoods(*openFile(back)), expected);

    QVERIFY(f.execute(QStringLiteral("UPDATE konum SET mahalle = 'YENİ' || char(9) WHERE konno = 2")));
    const QString refused = freshDatabase(QStringLiteral("badmahalle"));
    QVERIFY(!refused.isEmpty());
    const QString up = failureOf([&] { atlas::copyToServer(f.databasePath(), refused, copyOptions()); });
    QVERIFY2(up.contains(QStringLiteral(
                 "konum, 2. kayıt (\"B\"): Mahalle adında bir denetim karakteri (U+0009) var")),
             qPrintable(up));
    QVERIFY(!holdsAtlas(refused));
}

// The sheets' extents on the earth (an atlas built from an extract) go to the server and back, every
// double exact; an atlas without them stays without.
void TestServerCopy::sheetExtentsTravel() {
    AtlasFixture f;
    f.create({{1, QStringLiteral("A"), 905}}, {{905, jpegBytes({60, 40}), jpegBytes({20, 10})},
                                               {906, jpegBytes({60, 40}), jpegBytes({20, 10})}});
    QVERIFY(
        f.execute(QString::fromLatin1(mapdb::sheetExtentTableSql) +
                  QStringLiteral(";INSERT INTO pafta_kapsam VALUES (905, 1053779.2477197319, "
                                 "5984044.3641902106, 1057670.4185992116, 5986690.3603882566);"
                                 "INSERT INTO pafta_kapsam VALUES (906, -0.1, -0.30000000000000004, 1e-300, "
                                 "4.9406564584124654e-324)")));
    const QList<mapdb::SheetExtent> source = openFile(f.databasePath())->sheetExtents();
    QCOMPARE(source.size(), 2);

    const QString server = freshDatabase(QStringLiteral("extents"));
    QVERIFY(!server.isEmpty());
    atlas::copyToServer(f.databasePath(), server, copyOptions());
    QCOMPARE(openServer(server)->sheetExtents(), source);
    QCOMPARE(openServer(server)->sheetExtent(905), std::optional(source[0]));

    QTemporaryDir dir;
    const QString back = dir.filePath(QStringLiteral("Krv.mdb"));
    atlas::copyFromServer(server, back, copyOptions());
    QCOMPARE(openFile(back)->sheetExtents(), source);

    AtlasFixture plain;
    plain.create({{1, QStringLiteral("A"), 905}}, {{905, jpegBytes({60, 40}), jpegBytes({20, 10})}});
    const QString bare = freshDatabase(QStringLiteral("noextents"));
    QVERIFY(!bare.isEmpty());
    atlas::copyToServer(plain.databasePath(), bare, copyOptions());
    QVERIFY(openServer(bare)->sheetExtents().isEmpty());
    QCOMPARE(openServer(bare)->sheetExtent(905), std::nullopt);
}

void TestServerCopy::jetFileToServer() {
    const QString server = freshDatabase(QStringLiteral("jet"));
    QVERIFY(!server.isEmpty());
    const QString jet = QStringLiteral(JET_FIXTURES "/generated-jet4/jet4_konum_hrt.mdb");
    // The old file holds an empty name and one without a value, which build refuses: converted on the
    // way, then refused with both rows named.
    const QString refused = failureOf([&] { atlas::copyToServer(jet, server, copyOptions()); });
    for (const QString& part : {QStringLiteral("2 kayıtta"), QStringLiteral("konum, 8. kayıt: Yer adı boş."),
                                QStringLiteral("konum, 9. kayıt: Yer adı boş.")})
        QVERIFY2(refused.contains(part), qPrintable(refused));
    QVERIFY(!holdsAtlas(server));

    // Once the user has deleted those two (converted, then mended at the desk), the rest travels.
    QTemporaryDir dir;
    const QString mended = dir.filePath(QStringLiteral("Krv.mdb"));
    jetimport::convertJetFile(jet, mended, PasswordSetting::defaultPassword());
    QCOMPARE(Database::OpenDatabase(mended, false, false,
                                    PasswordSetting::connectString(PasswordSetting::defaultPassword()))
                 ->Execute(statement(QStringLiteral("DELETE FROM konum WHERE konno IN (8, 9)"))),
             2);
    const atlas::ServerCopySummary s = atlas::copyToServer(mended, server, copyOptions());
    QCOMPARE(s.places, 8);
    QCOMPARE(s.sheets, 6);

    // What the file is known to hold, row for row and picture for picture.
    QFile expectedFile(QStringLiteral(JET_FIXTURES "/generated-jet4/jet4_konum_hrt.expected.tsv"));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    QStringList expected;
    bool inPlaces = false;
    for (const QString& line : QString::fromUtf8(expectedFile.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inPlaces = line.startsWith(QLatin1String("[konum]"));
            continue;
        }
        const QStringList fields = line.split(u'\t');
        if (inPlaces && (fields.value(0) == QLatin1String("8") || fields.value(0) == QLatin1String("9")))
            continue; // deleted above
        expected << fields.join(u'\t');
    }
    QStringList got;
    auto db = openServer(server);
    auto rs =
        db->OpenRecordset(statement(QStringLiteral("SELECT konno, konad, konres FROM konum ORDER BY konno")));
    for (int r = 0; r < rs->rowCount(); ++r)
        got << QStringLiteral("%1\t%2\t%3")
                   .arg(rs->value(r, 0).toString(), rs->value(r, 1).toString(), rs->value(r, 2).toString());
    rs = db->OpenRecordset(statement(QStringLiteral("SELECT sno, resim, resim1 FROM hrt ORDER BY sno")));
    for (int r = 0; r < rs->rowCount(); ++r)
        got << QStringLiteral("%1\t%2\t%3")
                   .arg(rs->value(r, 0).toString(), describePicture(rs->value(r, 1)),
                        describePicture(rs->value(r, 2)));
    QCOMPARE(got, expected);
}

void TestServerCopy::refusalsWriteNothing() {
    AtlasFixture good;
    good.createSmallAtlas();

    // A database that already holds an atlas keeps it as it was.
    const QString taken = freshDatabase(QStringLiteral("taken"));
    QVERIFY(!taken.isEmpty());
    atlas::copyToServer(good.databasePath(), taken, copyOptions());
    AtlasFixture other;
    other.create({{1, QStringLiteral("BAŞKA"), 905}}, {});
    const QString already =
        failureOf([&] { atlas::copyToServer(other.databasePath(), taken, copyOptions()); });
    QVERIFY2(already.contains(QStringLiteral("zaten bir atlas var")), qPrintable(already));
    QVERIFY2(already.contains(mapdb::PgEngine::describe(taken)), qPrintable(already));
    QCOMPARE(readRows(*openServer(taken)), readRows(*openFile(good.databasePath())));

    // Numbers the server's whole-number columns cannot hold: every one is named, nothing is made.
    AtlasFixture odd;
    odd.create({{1, QStringLiteral("DÜZGÜN"), 905}}, {{905, jpegBytes({10, 10}), jpegBytes({5, 5})}});
    QVERIFY(odd.execute(
        QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES ('on iki', 'METİN NUMARA', 905);"
                       "INSERT INTO konum (konno, konad, konres) VALUES (13, 'KESİRLİ PAFTA', 905.5);"
                       "INSERT INTO hrt (sno) VALUES ('x');")));
    const QString empty = freshDatabase(QStringLiteral("odd"));
    QVERIFY(!empty.isEmpty());
    const QString notWhole =
        failureOf([&] { atlas::copyToServer(odd.databasePath(), empty, copyOptions()); });
    for (const QString& part :
         {QStringLiteral("3 kayıtta"), QStringLiteral("numara \"on iki\" tam sayı değil"),
          QStringLiteral("(\"KESİRLİ PAFTA\"): pafta 905.5 tam sayı değil"),
          QStringLiteral("hrt, 2. kayıt: pafta \"x\" tam sayı değil")})
        QVERIFY2(notWhole.contains(part), qPrintable(notWhole));
    QVERIFY(!holdsAtlas(empty));

    // A database in another encoding would change the names' bytes.
    const QString latin = databaseWith(QStringLiteral("latin"),
                                       "ENCODING 'LATIN1' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'");
    QVERIFY(!latin.isEmpty());
    const QString encoding =
        failureOf([&] { atlas::copyToServer(good.databasePath(), latin, copyOptions()); });
    QVERIFY2(encoding.contains(QStringLiteral("kodlaması LATIN1")), qPrintable(encoding));
    QVERIFY(!holdsAtlas(latin));

    // A password in the connection string is refused before anything is read or written.
    const QString withPassword = failureOf([&] {
        atlas::copyToServer(good.databasePath(), empty + QStringLiteral(" password=gizli"), copyOptions());
    });
    QVERIFY2(withPassword.contains(QStringLiteral("parola yer almamalı")), qPrintable(withPassword));
    QVERIFY(!withPassword.contains(QStringLiteral("gizli")));
    QVERIFY(!holdsAtlas(empty));

    // An existing target is never written over, nor is anything left beside it.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Krv.mdb"));
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("eski");
    existing.close();
    const QString exists = failureOf([&] { atlas::copyFromServer(taken, target, copyOptions()); });
    QVERIFY2(exists.contains(QStringLiteral("zaten var; üzerine yazılmaz")), qPrintable(exists));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Krv.mdb")});
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("eski"));

    // A database without an atlas has nothing to give.
    const QString nothing = failureOf(
        [&] { atlas::copyFromServer(empty, dir.filePath(QStringLiteral("yeni.mdb")), copyOptions()); });
    QVERIFY2(nothing.contains(QStringLiteral("atlas yok")), qPrintable(nothing));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Krv.mdb")});
}

void TestServerCopy::stopHalfWayLeavesNothing() {
    // More places than one step writes, so that the stop comes after rows went to the server.
    QList<Place> places;
    for (int i = 1; i <= 25000; ++i)
        places.append({i, QStringLiteral("SOKAK %1").arg(i), 905 + i % 2});
    AtlasFixture f;
    f.create(places,
             {{905, jpegBytes({10, 10}), jpegBytes({5, 5})}, {906, jpegBytes({10, 10}), QByteArray()}});

    const QString server = freshDatabase(QStringLiteral("stop"));
    QVERIFY(!server.isEmpty());
    const auto stopAfter = [](const QString& stage, int steps) {
        auto seen = std::make_shared<int>(0);
        atlas::ServerCopyOptions o = copyOptions();
        o.progress = [=](const QString& now, qint64, qint64) {
            if (now == stage)
                ++*seen;
        };
        o.stopRequested = [=] { return *seen >= steps; };
        return o;
    };
    QVERIFY_THROWS_EXCEPTION(atlas::Cancelled,
                             atlas::copyToServer(f.databasePath(), server,
                                                 stopAfter(QStringLiteral("Yerler sunucuya yazılıyor"), 2)));
    QVERIFY(!holdsAtlas(server));

    // The same database takes the whole atlas afterwards.
    atlas::copyToServer(f.databasePath(), server, copyOptions());
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(atlas::Cancelled,
                             atlas::copyFromServer(server, dir.filePath(QStringLiteral("Krv.mdb")),
                                                   stopAfter(QStringLiteral("Yerler yazılıyor"), 2)));
    QCOMPARE(entries(dir.path()), QStringList{});
}

void TestServerCopy::sourceOddities() {
    // Bytes that are no UTF-8 in a name: the server would store replacement characters, and a read-back
    // that compares text would not see it. Refused, named, nothing made.
    AtlasFixture broken;
    broken.create({{1, QStringLiteral("DÜZGÜN"), 905}, {2, QStringLiteral("BOZUK"), 905}}, {});
    QVERIFY(
        broken.execute(QStringLiteral("UPDATE konum SET konad = CAST(x'4b41d2' AS TEXT) WHERE konno = 2")));
    const QString server = freshDatabase(QStringLiteral("oddities"));
    QVERIFY(!server.isEmpty());
    const QString refused =
        failureOf([&] { atlas::copyToServer(broken.databasePath(), server, copyOptions()); });
    QVERIFY2(refused.contains(QStringLiteral("konum, 2. kayıt: adı geçerli UTF-8 değil")),
             qPrintable(refused));
    QVERIFY(!holdsAtlas(server));

    // Row identities of 0 and below (another program wrote them): copied as they are, and the server's
    // new rows number on from 1.
    AtlasFixture negative;
    negative.create({}, {{905, jpegBytes({10, 10}), jpegBytes({5, 5})}});
    QVERIFY(negative.execute(
        QStringLiteral("INSERT INTO konum (_rowid_, konno, konad, konres) VALUES (-4, 1, 'EKSİ', 905);"
                       "INSERT INTO konum (_rowid_, konno, konad, konres) VALUES (0, 2, 'SIFIR', 905);")));
    atlas::ServerCopySummary s;
    QCOMPARE(failureOf([&] { s = atlas::copyToServer(negative.databasePath(), server, copyOptions()); }),
             QString());
    QCOMPARE(s.places, 2);
    QCOMPARE(readRows(*openServer(server)), readRows(*openFile(negative.databasePath())));
    auto db = openServer(server);
    QCOMPARE(db->Execute(statement(
                 QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (3, 'YENİ', 905)"))),
             1);
    QCOMPARE(db->OpenRecordset(statement(QStringLiteral("SELECT _rowid_ FROM konum WHERE konno = 3")))
                 ->integer(0, 0),
             1);
}

// The names build refuses (a control character, blank or none) travel neither way: the copy is refused
// with the rows listed and nothing is written, and check reports them on the server as on a file.
void TestServerCopy::namesBuildRefusesNeverTravel() {
    const QString badNames = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES "
                                            "(2, 'SEKMELİ' || %1 || 'SOKAK', 905), (3, 'KIRIK' || %2 || "
                                            "'SATIR', 905), (4, '   ', 905), (5, NULL, 905)");
    const QStringList listed{QStringLiteral("konum, 2. kayıt: Yer adında bir denetim karakteri (U+0009) var"),
                             QStringLiteral("konum, 3. kayıt: Yer adında bir denetim karakteri (U+0085) var"),
                             QStringLiteral("konum, 4. kayıt: Yer adı boş: yalnızca boşluk"),
                             QStringLiteral("konum, 5. kayıt: Yer adı boş.")};
    // Each bad row named, the good one not, and how many rows in all.
    const auto holdsAll = [&](const QString& message, int rows) {
        if (!message.contains(QStringLiteral("%1 kayıtta").arg(rows)))
            return false;
        for (const QString& part : listed)
            if (!message.contains(part))
                return false;
        return !message.contains(QStringLiteral("konum, 1. kayıt"));
    };

    // From a file, written past the rule as another program could.
    AtlasFixture file;
    file.create({{1, QStringLiteral("DÜZGÜN"), 905}}, {{905, jpegBytes({10, 10}), jpegBytes({5, 5})}});
    QVERIFY(file.execute(badNames.arg(QStringLiteral("char(9)"), QStringLiteral("char(133)")) +
                         QStringLiteral(";INSERT INTO sehir (ad) VALUES ('TEL' || char(10) || 'MORA')")));
    const QString server = freshDatabase(QStringLiteral("names"));
    QVERIFY(!server.isEmpty());
    const QString up = failureOf([&] { atlas::copyToServer(file.databasePath(), server, copyOptions()); });
    QVERIFY2(holdsAll(up, 5), qPrintable(up));
    QVERIFY2(up.contains(QStringLiteral("sehir: Şehir adında bir denetim karakteri (U+000A) var")),
             qPrintable(up));
    QVERIFY(!holdsAtlas(server));

    // On a server, put there past its own refusal (as an older server atlas may hold them).
    AtlasFixture good;
    good.create({{1, QStringLiteral("DÜZGÜN"), 905}}, {{905, jpegBytes({10, 10}), jpegBytes({5, 5})}});
    atlas::copyToServer(good.databasePath(), server, copyOptions());
    PGconn* owner = PQconnectdb(server.toUtf8().constData());
    const QByteArray sql =
        "DO $$ DECLARE c record; BEGIN FOR c IN SELECT conname FROM pg_constraint WHERE conrelid = "
        "'konum'::regclass AND contype = 'c' LOOP EXECUTE format('ALTER TABLE konum DROP CONSTRAINT %I', "
        "c.conname); END LOOP; END $$;" +
        badNames.arg(QStringLiteral("chr(9)"), QStringLiteral("chr(133)")).toUtf8();
    PGresult* r = PQexec(owner, sql.constData());
    const bool inserted = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!inserted)
        qWarning("%s", PQerrorMessage(owner));
    PQclear(r);
    PQfinish(owner);
    QVERIFY(inserted);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Krv.mdb"));
    const QString down = failureOf([&] { atlas::copyFromServer(server, target, copyOptions()); });
    QVERIFY2(holdsAll(down, 4), qPrintable(down));
    QCOMPARE(entries(dir.path()), QStringList{});

    // The tools say the same: check finds the names, import copies nothing.
    QTemporaryDir config; // no setting: the default password
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KARVELO_ATLAS_TOOL), args);
        const bool exited = exitedWithin(p, 120000);
        return std::pair{exited ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()) +
                                                         QString::fromUtf8(p.readAllStandardError())};
    };
    const auto [checked, checkOut] = run({QStringLiteral("check"), QStringLiteral("--server"), server});
    QCOMPARE(checked, 1);
    for (const QString& line :
         {QStringLiteral("HATA  yer 2: Yer adında bir denetim karakteri (U+0009) var"),
          QStringLiteral("HATA  yer 3: Yer adında bir denetim karakteri (U+0085) var"),
          QStringLiteral("HATA  yer 4: Yer adı boş:"), QStringLiteral("HATA  yer 5: Yer adı boş.")})
        QVERIFY2(checkOut.contains(line), qPrintable(checkOut));
    const auto [imported, importOut] =
        run({QStringLiteral("import"), QStringLiteral("--server"), server, target});
    QCOMPARE(imported, 1);
    QVERIFY2(holdsAll(importOut, 4), qPrintable(importOut));
    QVERIFY(importOut.contains(QStringLiteral("Hiçbir şey yazılmadı.")));
    QCOMPARE(entries(dir.path()), QStringList{});
}

void TestServerCopy::connectionLostDuringCopy() {
    // The server ends the copy's session half-way (a restart, a dropped network): the copy says so, and
    // nothing of it stays; the same database takes it afterwards.
    QList<Place> places;
    for (int i = 1; i <= 25000; ++i)
        places.append({i, QStringLiteral("SOKAK %1").arg(i), 905});
    AtlasFixture f;
    f.create(places, {{905, jpegBytes({10, 10}), jpegBytes({5, 5})}});
    const QString server = freshDatabase(QStringLiteral("lost"));
    QVERIFY(!server.isEmpty());
    atlas::ServerCopyOptions o = copyOptions();
    int writes = 0;
    bool ended = false;
    o.progress = [&](const QString& stage, qint64, qint64) {
        if (stage != QStringLiteral("Yerler sunucuya yazılıyor") || ++writes != 2)
            return;
        PGconn* admin = PQconnectdb(server.toUtf8().constData());
        PGresult* r = PQexec(admin, "SELECT bool_and(pg_terminate_backend(pid, 30000)) FROM pg_stat_activity "
                                    "WHERE datname = current_database() AND pid <> pg_backend_pid()");
        ended = PQntuples(r) == 1 && QByteArray(PQgetvalue(r, 0, 0)) == "t";
        PQclear(r);
        PQfinish(admin);
    };
    const QString lost = failureOf([&] { atlas::copyToServer(f.databasePath(), server, o); });
    QVERIFY(ended);
    QVERIFY2(lost.contains(QStringLiteral("bağlantı koptu")), qPrintable(lost));
    QVERIFY(!holdsAtlas(server));
    QCOMPARE(atlas::copyToServer(f.databasePath(), server, copyOptions()).places, 25000);
}

void TestServerCopy::toolsEndToEnd() {
    QTemporaryDir work;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               work.filePath(QStringLiteral("ayarlar"))); // the default password
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    struct Run {
        int exitCode;
        QString out;
        QString err;
    };
    const auto run = [&](const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        const bool exited = exitedWithin(p, 120000);
        return Run{exited ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                   QString::fromUtf8(p.readAllStandardError())};
    };
    const QString importTool = QStringLiteral(KARVELO_IMPORT_TOOL);
    const QString atlasTool = QStringLiteral(KARVELO_ATLAS_TOOL);

    AtlasFixture f;
    f.createSmallAtlas();
    const QString server = freshDatabase(QStringLiteral("tool"));
    QVERIFY(!server.isEmpty());

    const Run up = run(importTool, {f.databasePath(), QStringLiteral("--server"), server});
    QVERIFY2(up.exitCode == 0, qPrintable(up.err));
    QVERIFY2(up.out.contains(QStringLiteral("Sunucuya aktarıldı ve denetlendi")), qPrintable(up.out));
    const Run again =
        run(atlasTool, {QStringLiteral("import"), f.databasePath(), QStringLiteral("--server"), server});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("zaten bir atlas var")), qPrintable(again.err));

    const Run check = run(atlasTool, {QStringLiteral("check"), QStringLiteral("--server"), server});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    QVERIFY(check.out.contains(QStringLiteral("Atlas sağlam.")));
    const QString folder = work.filePath(QStringLiteral("disa"));
    const Run exported =
        run(atlasTool, {QStringLiteral("export"), QStringLiteral("--server"), server, folder});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
    QCOMPARE(entries(folder), (QStringList{"places.csv", "sheets", "tiles"}));

    const QString back = work.filePath(QStringLiteral("geri.mdb"));
    const Run down = run(importTool, {QStringLiteral("--server"), server, back});
    QVERIFY2(down.exitCode == 0, qPrintable(down.err));
    QCOMPARE(readRows(*openFile(back)), readRows(*openFile(f.databasePath())));

    const Run password =
        run(importTool, {QStringLiteral("--server"), server + QStringLiteral(" password=gizli"),
                         work.filePath(QStringLiteral("yok.mdb"))});
    QCOMPARE(password.exitCode, 1);
    QVERIFY(password.err.contains(QStringLiteral("parola yer almamalı")));
    QVERIFY(!password.err.contains(QStringLiteral("gizli")));
    const Run usage = run(importTool, {QStringLiteral("--server"), server});
    QCOMPARE(usage.exitCode, 2); // a usage error, as for every command
    QVERIFY(usage.err.contains(QStringLiteral("--server BAĞLANTI HEDEF")));
}

QTEST_MAIN(TestServerCopy)
#include "test_servercopy.moc"
