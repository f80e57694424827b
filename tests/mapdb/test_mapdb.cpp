// The map database layer where the encrypted file has ways of its own: opening and its failures, the
// key, locks, the older comparison rule's indexes, values of mixed kinds, kept results. What both engines
// must do alike is tested on each in test_engines.
#include "support/fixture.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>
#include <string>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

// The password goes in through the connect string, so the tests that open with it need no settings
// file.
QString defaultConnect() {
    return PasswordSetting::connectString(PasswordSetting::defaultPassword());
}

// The last flag but one decides whether the connection may write: it is false here, and
// olderRuleIndexesRebuilt passes true there to open read-only.
std::unique_ptr<Database> openFixture(const AtlasFixture& f) {
    return Database::OpenDatabase(f.databasePath(), false, false, defaultConnect());
}

// Walks from the recordset's current row to its end and leaves the cursor there, so a second call
// on the same recordset gives an empty list. BOF and EOF both true is how an empty result shows
// itself.
QStringList names(Recordset& rs) {
    QStringList out;
    if (rs.isBOF() && rs.isEOF())
        return out;
    while (!rs.isEOF()) {
        out << rs.Fields(QStringLiteral("konad")).toText();
        rs.MoveNext();
    }
    return out;
}

} // namespace

// Every test that needs an atlas builds its own through AtlasFixture, so no file passes from one
// test to the next. What they do share is static in Database: the busy timeout set in initTestCase
// and the count of password fallbacks, which secondConnection therefore compares with its earlier
// value and not with zero.
class TestMapDb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Set before any test opens a file, so that lockedFile soon meets its failure instead of
    // waiting out a longer timeout.
    void initTestCase() { Database::setBusyTimeout(100); }
    void openFailures_data();
    void openFailures();
    void neverCreatesMissingFile();
    void lockedFile();
    void encryptedOnDisk();
    void secondConnection();
    void olderRuleIndexesRebuilt();
    void nullFields();
    void mixedKindsInOneColumn();
    void largeResultReadAgainOnlyWhenUnchanged();
    void passwordSetting();
    void nameRule_data();
    void nameRule();
};

// Each row names the kind of file to build, the password to try and the failure expected. A file
// of foreign text and an encrypted file with damaged bytes both count as WrongPassword: neither
// decrypts to a database, which is also all that a wrong key shows. Only a file of no length is
// NotADatabase, and the Jet header is recognised for itself.
void TestMapDb::openFailures_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("failure");
    QTest::newRow("missing") << QByteArray() << PasswordSetting::defaultPassword() << int(DbFailure::Missing);
    QTest::newRow("wrong password") << QByteArray("atlas") << QStringLiteral("yanlis")
                                    << int(DbFailure::WrongPassword);
    QTest::newRow("empty file") << QByteArray("empty") << PasswordSetting::defaultPassword()
                                << int(DbFailure::NotADatabase);
    QTest::newRow("text file") << QByteArray("text") << PasswordSetting::defaultPassword()
                               << int(DbFailure::WrongPassword);
    QTest::newRow("jet file") << QByteArray("jet") << PasswordSetting::defaultPassword()
                              << int(DbFailure::OldJetFormat);
    QTest::newRow("damaged") << QByteArray("damaged") << PasswordSetting::defaultPassword()
                             << int(DbFailure::WrongPassword);
}

void TestMapDb::openFailures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(int, failure);
    AtlasFixture f;
    const QString path = f.databasePath();
    // Both kinds begin as a proper atlas under the default password, so the "wrong password" row
    // fails by its password alone and the "damaged" row by its bytes alone.
    if (content == "atlas" || content == "damaged") {
        f.createSmallAtlas();
        if (content == "damaged") {
            QFile file(path);
            // ReadWrite keeps the content; WriteOnly would cut the file to nothing and turn this
            // case into the empty one.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Overwrites bytes 100 to 299 in place, near the start of the file, where opening has
            // to read.
            file.seek(100);
            file.write(QByteArray(200, 'x'));
        }
    } else if (!content.isEmpty()) {
        QFile file(path);
        // For "empty" nothing is written after this, and the open alone leaves a file of zero
        // bytes.
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (content == "text")
            file.write(QByteArray(4096, 'a'));
        // The length of 20 is given because the header holds NUL bytes: 4 bytes, the 15 letters
        // and blanks of the name, and a closing NUL. Without it the array would end at the first
        // byte.
        if (content == "jet")
            file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4096, '\0'));
    }
    // The content is taken before the attempt and the file closed again with the lambda, so the
    // comparison at the end shows whether a failed open wrote anything.
    const QByteArray before = QFile::exists(path) ? [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }() : QByteArray();
    try {
        Database::OpenDatabase(path, false, false, PasswordSetting::connectString(password));
        QFAIL("opened");
    } catch (const DbError& e) {
        // Compared as int because the data column is declared as int.
        QCOMPARE(int(e.failure()), failure);
        QVERIFY(e.message().contains(QStringLiteral("Krv.mdb")));
        // The message may name the file but must not give away the password that was tried.
        QVERIFY(!e.message().contains(password));
    }
    // A missing file must still be missing and an existing one must still be there after the
    // failure.
    QCOMPARE(QFile::exists(path), !content.isEmpty());
    if (QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCOMPARE(file.readAll(), before);
    }
}

// The fixture only names a path until it is told to create an atlas, so this opens a file that
// does not exist. SQLite could create one by itself, and the journal it would keep beside it is
// looked for as well.
void TestMapDb::neverCreatesMissingFile() {
    AtlasFixture f;
    QVERIFY_THROWS_EXCEPTION(DbError, openFixture(f));
    QVERIFY(!QFile::exists(f.databasePath()));
    QVERIFY(!QFile::exists(f.databasePath() + QStringLiteral("-journal")));
}

void TestMapDb::lockedFile() {
    AtlasFixture f;
    f.createSmallAtlas();
    auto holder = Database::OpenDatabase(f.databasePath(), false, false, defaultConnect());
    // The lock is taken on the raw handle, below Database, and stays until the Rollback at the
    // end. While it is held the second open cannot read the file, which must be told as Locked and
    // not as a wrong password.
    QCOMPARE(
        sqlite3_exec(SqliteEngine::handleOf(holder->engine()), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
        SQLITE_OK);
    try {
        openFixture(f);
        QFAIL("opened a held file");
    } catch (const DbError& e) {
        QCOMPARE(e.failure(), DbFailure::Locked);
    }
    holder->Rollback();
}

void TestMapDb::encryptedOnDisk() {
    AtlasFixture f;
    f.createSmallAtlas();
    QFile file(f.databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A plain SQLite file begins with this text, and its schema would show the table's name. The
    // place name is looked for in UTF-8, the form in which it would stand in an unencrypted file.
    QVERIFY(!bytes.startsWith("SQLite format 3"));
    QVERIFY(!bytes.contains("konum"));
    QVERIFY(!bytes.contains(QStringLiteral("ÇINAR").toUtf8()));
}

void TestMapDb::secondConnection() {
    AtlasFixture f;
    f.createSmallAtlas();
    // The counter belongs to the whole run and earlier tests may have raised it, so only its
    // change across the two opens counts.
    const int fallbacks = Database::passwordFallbacks();
    auto first = openFixture(f);
    auto second = openFixture(f);
    QCOMPARE(Database::passwordFallbacks(), fallbacks); // the key derived once opened both
    // Both connections are still open and each is read, the later one first, so neither open has
    // spoiled the other.
    QCOMPARE(second->OpenRecordset(statements::sheet(1005))->RecordCount(), 1L);
    QCOMPARE(first->OpenRecordset(statements::allPlaces())->RecordCount(), 8L);
}

// Makes a file whose name index follows another order than the present rule, then opens it twice:
// read-only, where the old order must remain, and for writing, where the index must be rebuilt and
// the version raised.
void TestMapDb::olderRuleIndexesRebuilt() {
    AtlasFixture f;
    f.create({{1, QStringLiteral("ZEYTİN SOKAK"), 905},
              {2, QStringLiteral("ÂŞIK VEYSEL SOKAK"), 905},
              {3, QStringLiteral("BAHÇE SOKAK"), 905},
              {4, QStringLiteral("ÉCOLE SOKAK"), 905},
              {5, QStringLiteral("AKASYA SOKAK"), 905}},
             {});
    const QStringList ordered{"AKASYA SOKAK", "ÂŞIK VEYSEL SOKAK", "BAHÇE SOKAK", "ÉCOLE SOKAK",
                              "ZEYTİN SOKAK"};
    {
        // The names' index as an earlier rule left it: here in reverse order, under an older version.
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(f.databasePath()).constData(), &raw, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        // The key has to be set before the first statement reads the file, since this connection
        // bypasses Database and would otherwise see only encrypted pages.
        SqliteEngine::applyEngineKey(
            raw, SqliteEngine::engineKey(f.databasePath(), PasswordSetting::defaultPassword()));
        // Registered under the collation name that the schema's indexes use, so that REINDEX
        // TURKISH rebuilds exactly those with this order.
        sqlite3_create_collation(raw, "TURKISH", SQLITE_UTF8, nullptr,
                                 [](void*, int na, const void* a, int nb, const void* b) {
                                     const int c = std::memcmp(a, b, size_t(std::min(na, nb)));
                                     // Turns byte order fully round, with the longer name first
                                     // when one begins the other. É is C3 89 and Â is C3 82 in
                                     // UTF-8, Z is 5A, B 42 and A 41, so descending bytes give
                                     // ÉCOLE, ÂŞIK, ZEYTİN, BAHÇE, AKASYA, the list expected of
                                     // the read-only connection.
                                     return c != 0 ? -c : nb - na;
                                 });
        QCOMPARE(sqlite3_exec(raw, "REINDEX TURKISH; PRAGMA user_version = 1", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);
    }
    // A connection that may not write leaves the file alone and reads the old order.
    auto readOnly = Database::OpenDatabase(f.databasePath(), false, true, defaultConnect());
    QCOMPARE(
        names(*readOnly->OpenRecordset(statements::allPlaces())),
        (QStringList{"ÉCOLE SOKAK", "ÂŞIK VEYSEL SOKAK", "ZEYTİN SOKAK", "BAHÇE SOKAK", "AKASYA SOKAK"}));
    // Closed first, so that no other connection has the file open while the next one rewrites its
    // indexes.
    readOnly.reset();

    auto db = openFixture(f);
    QCOMPARE(names(*db->OpenRecordset(statements::allPlaces())), ordered);
    // The letter A must also find Â; with the index still in byte order a range over it could miss
    // such rows.
    QCOMPARE(names(*db->OpenRecordset(statements::placesByLetter(QStringLiteral("A")))),
             (QStringList{"AKASYA SOKAK", "ÂŞIK VEYSEL SOKAK"}));
    // Gives the first column of the first row as text, or a null string when there is no row. The
    // text is copied into a QString before the statement is finalized, because SQLite's buffer
    // ends with the statement.
    const auto check = [&](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(SqliteEngine::handleOf(db->engine()), sql, -1, &stmt, nullptr);
        const QString value =
            sqlite3_step(stmt) == SQLITE_ROW
                ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))
                : QString();
        sqlite3_finalize(stmt);
        return value;
    };
    // integrity_check compares the indexes with the table under the collation now registered, so
    // an index left in the old order would not answer "ok".
    QCOMPARE(check("PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(check("PRAGMA user_version"), QString::number(comparisonRuleVersion));
}

void TestMapDb::nullFields() {
    AtlasFixture f;
    f.create({}, {});
    auto db = openFixture(f);
    const QString q = QStringLiteral("INSERT INTO hrt (sno) VALUES (7)");
    // A statement carries two texts and its parameters; the same SQL serves for both here.
    db->Execute({q, q, {}});
    const QString p = QStringLiteral("INSERT INTO konum (konno) VALUES (3)");
    db->Execute({p, p, {}});
    auto sheet = db->OpenRecordset(statements::sheet(7));
    // Columns left out of the INSERT are NULL, and the typed readers turn that into an empty value
    // or 0 instead of failing.
    QCOMPARE(sheet->Fields(QStringLiteral("resim")).toBytes(), QByteArray());
    auto places = db->OpenRecordset(statements::allPlaces());
    QCOMPARE(places->Fields(QStringLiteral("konad")).toText(), QString());
    QCOMPARE(places->Fields(QStringLiteral("konres")).toInt32(), 0);
}

void TestMapDb::mixedKindsInOneColumn() {
    // A column may hold several kinds of value: nothing, numbers, texts, in any order.
    AtlasFixture f;
    f.create({}, {});
    auto db = openFixture(f);
    const QString q = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    db->Execute({q, q, {1, QVariant(), QVariant()}});
    db->Execute({q, q, {2, QStringLiteral("A"), 905}});
    db->Execute({q, q, {3, 42, QStringLiteral("1005x")}});
    db->Execute({q, q, {4, QStringLiteral("B"), 2.5}});
    auto rs = db->OpenRecordset(Statement{QStringLiteral("SELECT * FROM konum ORDER BY konno"),
                                          QStringLiteral("SELECT * FROM konum ORDER BY konno"),
                                          {}});
    // value takes the row and the column, both from 0: column 1 is konad and column 2 is konres.
    QCOMPARE(rs->value(0, 1), QVariant());
    QCOMPARE(rs->value(1, 2).toLongLong(), 905);
    QCOMPARE(rs->value(2, 1).toString(), QStringLiteral("42"));
    QCOMPARE(rs->value(2, 2), QVariant(QStringLiteral("1005x")));
    QCOMPARE(rs->value(3, 2).toDouble(), 2.5);
    // text and integer read the same cells as value but always give their own type, so the NULLs
    // of the first row come out as an empty string and 0.
    QCOMPARE(rs->text(0, 1), QString());
    QCOMPARE(rs->integer(0, 2), 0);
    QCOMPARE(rs->integer(1, 2), 905);
    // Moves to the second row, where konres is the number 905, and puts a text in its place. The
    // 2.5 in the fourth row is read again afterwards to show that the edit left the other rows'
    // values alone.
    rs->MoveNext();
    rs->Edit();
    rs->Fields(QStringLiteral("konres")).setValue(QStringLiteral("yazı"));
    rs->Update();
    QCOMPARE(rs->Fields(QStringLiteral("konres")).toText(), QStringLiteral("yazı"));
    QCOMPARE(rs->value(3, 2).toDouble(), 2.5);
}

void TestMapDb::largeResultReadAgainOnlyWhenUnchanged() {
    // Large enough that the connection keeps the rows of "every place" and hands them out again.
    AtlasFixture f;
    QList<Place> places;
    // Five digits with leading zeros make the order of the names equal that of the numbers: YER
    // 00000 comes first and YER 69999 last.
    for (int i = 0; i < 70000; ++i)
        places.append({i + 1, QStringLiteral("YER %1").arg(i, 5, 10, QLatin1Char('0')), 1005});
    f.create(places, {});
    auto db = openFixture(f);
    // Opens a new recordset on each call, so each count asks the connection again and is not
    // answered from a recordset already open.
    const auto count = [&] { return db->OpenRecordset(statements::allPlaces())->RecordCount(); };
    QCOMPARE(count(), 70000L);
    auto again = db->OpenRecordset(statements::allPlaces());
    QCOMPARE(again->RecordCount(), 70000L);
    QCOMPARE(again->Fields(QStringLiteral("konad")).toText(), QStringLiteral("YER 00000"));
    const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");

    // Another connection's write is seen.
    {
        // The block closes this connection after its write, so that db has to notice the change
        // from the file itself.
        auto other = openFixture(f);
        other->Execute({insert, insert, {70001, QStringLiteral("A YERİ"), 905}});
    }
    auto fresh = db->OpenRecordset(statements::allPlaces());
    QCOMPARE(fresh->RecordCount(), 70001L);
    // A sorts before Y, so the new row must come first: the rows themselves are fresh, not only
    // their number.
    QCOMPARE(fresh->Fields(QStringLiteral("konad")).toText(), QStringLiteral("A YERİ"));
    QCOMPARE(count(), 70001L);

    // So are this connection's own writes, a rename through a handed-out copy among them, and a write
    // rolled back.
    db->Execute(statements::deletePlace(70001));
    QCOMPARE(count(), 70000L);
    // The first row is YER 00000; renamed to ZZ SON it moves to the end, and the next opening must
    // begin with YER 00001.
    auto copy = db->OpenRecordset(statements::allPlaces());
    copy->Edit();
    copy->Fields(QStringLiteral("konad")).setValue(QStringLiteral("ZZ SON"));
    copy->Update();
    auto after = db->OpenRecordset(statements::allPlaces());
    QCOMPARE(after->Fields(QStringLiteral("konad")).toText(), QStringLiteral("YER 00001"));
    // Inside the transaction the connection sees its own row, 70001 in all. After the rollback the
    // rows read meanwhile must not be handed out again, and the count returns to 70000.
    db->BeginTrans();
    db->Execute({insert, insert, {70002, QStringLiteral("B YERİ"), 905}});
    QCOMPARE(count(), 70001L);
    db->Rollback();
    QCOMPARE(count(), 70000L);
}

void TestMapDb::passwordSetting() {
    // A settings file of this run's own: another run on the machine has its own.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QSettings settings(home.filePath(QStringLiteral("Karvelo.ini")), QSettings::IniFormat);
    // Nothing has been written to this file yet, so read has to answer from its built-in default.
    QCOMPARE(PasswordSetting::read(settings), QStringLiteral("hq30uf67gi19mg09muuz"));
    PasswordSetting::write(settings, QStringLiteral("baska"));
    QCOMPARE(PasswordSetting::read(settings), QStringLiteral("baska"));
    settings.clear();
    AtlasFixture f;
    f.create({{1, QStringLiteral("A"), 1}}, {}, QStringLiteral("baska"));
    // The atlas was created under another password, so the default one must fail and the right
    // one, given in the connect string, must open it.
    QVERIFY_THROWS_EXCEPTION(DbError, openFixture(f));
    QVERIFY(Database::OpenDatabase(f.databasePath(), false, false, PasswordSetting::connectString("baska")));
}

void TestMapDb::nameRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault"); // a part of the message; empty: the name is taken
    QTest::addColumn<int>("failure");   // the desk's DbError
    const int statement = int(DbFailure::Statement), tooLong = int(DbFailure::TooLong);
    QTest::newRow("plain") << QStringLiteral("ÇINAR SOKAK") << QString() << 0;
    QTest::newRow("blanks around a name") << QStringLiteral("  A ") << QString() << 0;
    QTest::newRow("no-break space before a letter") << QStringLiteral("\u00A0A") << QString() << 0;
    // Each of these characters takes two UTF-16 units, 510 in all, so the limit of 255 must be
    // counted in characters.
    QTest::newRow("255 four-byte characters")
        << QString::fromUcs4(std::u32string(255, U'\U0001F6B2').data(), 255) << QString() << 0;
    QTest::newRow("empty") << QString() << QStringLiteral("Yer adı boş.") << statement;
    // Blanks alone get another message than an empty name: a colon follows where the empty name's
    // text has a full stop.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral("Yer adı boş:") << statement;
    QTest::newRow("wide and zero-width blanks")
        << QStringLiteral("\u3000\u200B\u00A0") << QStringLiteral("Yer adı boş:") << statement;
    QTest::newRow("NUL") << QStringLiteral("A") + QChar(0) << QStringLiteral("(U+0000)") << statement;
    QTest::newRow("tab") << QStringLiteral("A\tB") << QStringLiteral("(U+0009)") << statement;
    // A line break is also white space; that its code is reported shows the control characters are
    // looked for before blankness.
    QTest::newRow("line break alone") << QStringLiteral("\n") << QStringLiteral("(U+000A)") << statement;
    QTest::newRow("DEL") << QStringLiteral("A\x7F") << QStringLiteral("(U+007F)") << statement;
    QTest::newRow("C1 next line") << QStringLiteral("A\u0085B") << QStringLiteral("(U+0085)") << statement;
    // U+009F is the last character refused as a control and U+00A0, in the next row, is accepted
    // between letters.
    QTest::newRow("last C1") << QStringLiteral("A\u009F") << QStringLiteral("(U+009F)") << statement;
    QTest::newRow("first after C1") << QStringLiteral("A\u00A0B") << QString() << 0;
    QTest::newRow("256 characters") << QString(256, u'Ğ') << QStringLiteral("çok uzun (256 karakter)")
                                    << tooLong;
    QTest::newRow("too long and a control: the control told")
        << QString(300, u'A') + u'\t' << QStringLiteral("(U+0009)") << statement;
}

// The one rule every way a name comes in applies, and its messages.
void TestMapDb::nameRule() {
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(int, failure);
    // No value means that the name is accepted; otherwise it holds the message.
    const std::optional<QString> found = nameFault(name);
    QCOMPARE(found.has_value(), !fault.isEmpty());
    if (!found) {
        // Must return quietly: a DbError here would escape the test and fail it.
        checkPlaceName(name);
        return;
    }
    QVERIFY2(found->contains(fault), qPrintable(*found));
    QVERIFY(found->startsWith(QStringLiteral("Yer adı")));
    // The same fault can be told about a city, where only the subject of the sentence is checked.
    QVERIFY(nameFault(name, NameOf::City)->startsWith(QStringLiteral("Şehir adı")));
    QString message;
    try {
        checkPlaceName(name);
        QFAIL("taken");
    } catch (const DbError& e) {
        QCOMPARE(int(e.failure()), failure);
        message = e.message();
    }
    // checkPlaceName adds nothing but this ending, so a fault reads the same whether it is asked
    // for or thrown.
    QCOMPARE(message, *found + QStringLiteral(" Kaydedilmedi."));
}

QTEST_GUILESS_MAIN(TestMapDb)
#include "test_mapdb.moc"
