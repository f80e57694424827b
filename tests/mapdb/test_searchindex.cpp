// The fast roads to the place list give exactly the plain pattern scan's answers: the letter filter's
// stretch of the name index and the search index's candidate rows, on a table of awkward names and on
// random searches over the sample city; and the search index stays true to the names through every write.
#include "support/fixture.h"

#include "citymap/citymap.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/file/rowset.h"
#include "mapdb/file/searchindex.h"
#include "mapdb/file/filedialect.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/forgiving.h"
#include "mapdb/initialrange.h"
#include "mapdb/jetdialect.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <set>

#include <sqlite3.h>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

QString defaultConnect() {
    return PasswordSetting::connectString(PasswordSetting::defaultPassword());
}

std::unique_ptr<Database> open(const AtlasFixture& f) {
    return Database::OpenDatabase(f.databasePath(), false, false, defaultConnect());
}

// Every row of a result as "konno|konad|konres", in the result's order.
QStringList rowsOf(Database& db, const Statement& statement) {
    auto rs = db.OpenRecordset(statement);
    const int no = rs->columnIndex(QStringLiteral("konno"));
    const int name = rs->columnIndex(QStringLiteral("konad"));
    const int sheet = rs->columnIndex(QStringLiteral("konres"));
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r) {
        const QVariant n = rs->value(r, name);
        out << QStringLiteral("%1|%2|%3")
                   .arg(rs->value(r, no).toString(), n.isNull() ? QStringLiteral("<null>") : n.toString(),
                        rs->value(r, sheet).toString());
    }
    return out;
}

QStringList namesOf(const QStringList& rows) {
    QStringList out;
    for (const QString& r : rows)
        out << r.section(u'|', 1, 1);
    return out;
}

// The statements as the program sent them before the fast roads: the pattern tested on every row.
Statement plainLetter(const QString& letter) {
    const QString q = QStringLiteral("SELECT * FROM konum WHERE konad LIKE ? order by konad");
    return {q, q, {letter + u'*'}};
}

Statement plainSearch(const QString& first, const QString& second) {
    Statement s = statements::search(first, second);
    s.query = s.text;
    s.searchTerms.clear();
    return s;
}

QStringList letters() {
    QStringList out;
    for (const char* l : {"A", "B", "C", "Ç", "D", "E", "F", "G", "H", "I", "İ", "J", "K", "L",
                          "M", "N", "O", "Ö", "P", "R", "S", "Ş", "T", "U", "Ü", "V", "Y", "Z"})
        out << QString::fromUtf8(l);
    return out;
}

// Names a search and the letters can trip on, with twins in the name order (the same name on one sheet
// under one number) to pin down the order of equal names. Filler rows make the table large enough that
// a narrow search reads candidates rather than scanning.
void createAwkwardAtlas(AtlasFixture& f) {
    QList<Place> places;
    for (int i = 0; i < 3000; ++i)
        places.append({10000 + i, QStringLiteral("DOLGU YOLU"), 1500});
    const QStringList names =
        QString::fromUtf8(
            "ÂLEMDAR SOKAK|ALEMDAR SOKAK|âşık veysel sokak|IŞIK SOKAK|İŞIK SOKAK|ılgaz sokak|istiklal "
            "caddesi|"
            "ÎMARET SOKAK|ÛMRAN SOKAK|*YILDIZ* SOKAK|[ESKİ] ÇARŞI|#5 NOLU SOKAK|?SORU SOKAK|123 SOKAK|'KÖŞE' "
            "SOKAK|"
            "K|k|i|ı|Î||ÇINAR SOKAK|CINAR SOKAK|SOKAK SOKAK|GÜL-ÇINAR SOKAĞI|Ağa Çeşmesi|ÖĞRETMEN SOKAK|"
            "O'NUN SOKAĞI|O’NUN SOKAĞI|(PARANTEZ) SOKAK|-TİRE SOKAK|ZİNCİRLİKUYU|ÉCOLE SOKAK|KAKAO SOKAK|"
            "AB|ABA|A B C")
            .split(u'|');
    int number = 1;
    for (const QString& n : names)
        places.append({number++, n, 1005});
    places.append({30, QStringLiteral("KARAKOL SOKAK"), 1005});
    places.append({23, QStringLiteral("KARAKOL SOKAK"), 1005});
    places.append({23, QStringLiteral("KARAKOL SOKAK"), 1005});
    places.append({24, QStringLiteral("KARAKOL SOKAK"), 1004});
    f.create(places, {});
    auto db = open(f);
    const QString q = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    db->Execute({q, q, {99, QVariant(), 1005}}); // a name without a value
}

QStringList dump(Database& db) {
    const QString q = QStringLiteral(
        "SELECT trigram, block, count, hex(rowids) FROM konum_trigram ORDER BY trigram, block");
    auto rs = db.OpenRecordset(Statement{q, q, {}});
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(rs->value(r, 0).toString(), rs->value(r, 1).toString(), rs->value(r, 2).toString(),
                        rs->value(r, 3).toString());
    return out;
}

// How many names hold each key of the index, listed or only counted.
QMap<qint64, qint64> holdersOf(Database& db) {
    const QString q =
        QStringLiteral("SELECT trigram, sum(count) FROM konum_trigram GROUP BY trigram UNION ALL "
                       "SELECT trigram, count FROM konum_trigram_yaygin");
    auto rs = db.OpenRecordset(Statement{q, q, {}});
    QMap<qint64, qint64> out;
    for (int r = 0; r < rs->rowCount(); ++r) {
        if (out.contains(rs->integer(r, 0)))
            return {}; // listed and counted at once
        out.insert(rs->integer(r, 0), rs->integer(r, 1));
    }
    return out;
}

// While it lives, the index is built with runs of one or two characters listed only below this many names.
class ShortListingLimit {
public:
    explicit ShortListingLimit(std::int64_t names) { searchindex::setShortListingLimit(names); }
    ~ShortListingLimit() { searchindex::setShortListingLimit(searchindex::defaultShortListingLimit); }
    ShortListingLimit(const ShortListingLimit&) = delete;
    ShortListingLimit& operator=(const ShortListingLimit&) = delete;
};

QStringList schemaOf(Database& db) {
    const QString q = QStringLiteral("SELECT type || ' ' || name FROM sqlite_master ORDER BY name");
    auto rs = db.OpenRecordset(Statement{q, q, {}});
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << rs->text(r, 0);
    return out;
}

} // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void awkwardSearches_data();
    void awkwardSearches();
    void awkwardLetters();
    void letterStretchHoldsEveryMatch();
    void randomAgainstPlainScan();
    void forgivingAgainstPlainScan();
    void keptTrueByEveryWrite_data();
    void keptTrueByEveryWrite();
    void writerWithoutTheIndexCannotWrite();
    void cancelledBuildLeavesTheFile_data();
    void cancelledBuildLeavesTheFile();
    void staleIndexIsNotTrusted();
    void rowSetsAgreeWithPlainSets_data();
    void rowSetsAgreeWithPlainSets();

private:
    AtlasFixture m_awkward;
    std::unique_ptr<Database> m_db;
};

void TestSearchIndex::initTestCase() {
    Database::setBusyTimeout(100);
    QVERIFY(m_awkward.isValid());
    createAwkwardAtlas(m_awkward);
    m_db = open(m_awkward);
    QVERIFY(!m_db->searchIndexReady());
    // The filler's letters and pairs are held by too many names to list; the awkward names' are listed.
    const ShortListingLimit limit(1000);
    QVERIFY(m_db->buildSearchIndex());
    QVERIFY(m_db->searchIndexReady());
}

void TestSearchIndex::awkwardSearches_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("narrowed");     // read from the search index's candidates
    QTest::addColumn<QStringList>("names"); // "*": too many to list; the plain scan's answer is the test
    const auto row = [](const char* tag, const char* first, const char* second, bool narrowed,
                        const char* names) {
        QTest::newRow(tag) << QString::fromUtf8(first) << QString::fromUtf8(second) << narrowed
                           << (*names ? QString::fromUtf8(names).split(u'|') : QStringList());
    };
    row("one word", "", "ÇINAR", true, "ÇINAR SOKAK|GÜL-ÇINAR SOKAĞI");
    row("two words either order", "SOK", "ÇIN", true, "ÇINAR SOKAK|GÜL-ÇINAR SOKAĞI");
    row("same term twice", "KARAKOL", "KARAKOL", true,
        "KARAKOL SOKAK|KARAKOL SOKAK|KARAKOL SOKAK|KARAKOL SOKAK");
    row("overlapping terms", "KAKAO", "AKA", true, "KAKAO SOKAK");
    row("overlap within a word", "SOKAK SOK", "KAK", true, "SOKAK SOKAK");
    row("I is not İ", "", "IŞIK", true, "IŞIK SOKAK");
    row("İ is not I", "", "İŞIK", true, "İŞIK SOKAK");
    row("lower case in old data", "", "VEYSEL", true, "âşık veysel sokak");
    row("lower case typed", "", "veysel", true, "âşık veysel sokak");
    row("dotless i in old data", "", "ILGAZ", true, "ılgaz sokak");
    row("C is not Ç", "", "CINAR", true, "CINAR SOKAK");
    row("star typed literally", "", "*YILDIZ*", true, "*YILDIZ* SOKAK");
    row("star alone", "", "*", false, "*YILDIZ* SOKAK");
    row("bracket typed literally", "[ESK", "", true, "[ESKİ] ÇARŞI");
    row("hash typed literally", "#5", "NOLU", true, "#5 NOLU SOKAK");
    row("question mark typed literally", "?SORU", "", true, "?SORU SOKAK");
    row("name beginning with a digit", "123", "", true, "123 SOKAK");
    row("name beginning with a quote", "'KÖŞE'", "", true, "'KÖŞE' SOKAK");
    row("name beginning with a bracket", "(PARANTEZ)", "", true, "(PARANTEZ) SOKAK");
    row("name beginning with a hyphen", "-TİRE", "", true, "-TİRE SOKAK");
    row("one letter", "", "K", true, "*");
    row("two letters", "AB", "", true, "AB|ABA");
    row("two short terms", "A", "C", true, "*");
    row("letter held by most names", "", "O", false, "*");
    row("pair held by most names", "LU", "", false, "*");
    row("common and listed letter", "O", "K", true, "*");
    row("pair nowhere", "", "QX", true, "");
    row("letter nowhere", "", "Q", true, "");
    row("short run beside a pattern character", "K?", "", true, "*");
    row("Turkish letter alone", "", "Ş", true, "*");
    row("short and long", "A", "SOKAK", true, "*");
    row("nothing found", "", "YOKYOK", true, "");
    row("triple nowhere", "", "QQQ", true, "");
    row("inner space", "", "A B", true, "A B C");
    row("empty terms", "", "", false, "*");
}

void TestSearchIndex::awkwardSearches() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, narrowed);
    QFETCH(QStringList, names);
    const int before = Database::narrowedSearches();
    const QStringList fast = rowsOf(*m_db, statements::search(first, second));
    QCOMPARE(Database::narrowedSearches() - before, narrowed ? 1 : 0);
    QCOMPARE(fast, rowsOf(*m_db, plainSearch(first, second)));
    if (names != QStringList{"*"})
        QCOMPARE(namesOf(fast), names);
}

void TestSearchIndex::awkwardLetters() {
    for (const QString& letter : letters()) {
        const Statement fast = statements::placesByLetter(letter);
        QCOMPARE(fast.text, QStringLiteral("SELECT * FROM konum WHERE konad LIKE '") + letter +
                                QStringLiteral("*' order by konad"));
        QVERIFY2(fast.query.contains(QStringLiteral("konad >= ?")), qPrintable(letter));
        QCOMPARE(rowsOf(*m_db, fast), rowsOf(*m_db, plainLetter(letter)));
    }
    QCOMPARE(namesOf(rowsOf(*m_db, statements::placesByLetter(QStringLiteral("I")))),
             (QStringList{"ı", "ılgaz sokak", "IŞIK SOKAK"}));
    QCOMPARE(namesOf(rowsOf(*m_db, statements::placesByLetter(QStringLiteral("K")))),
             (QStringList{"K", "k", "KAKAO SOKAK", "KARAKOL SOKAK", "KARAKOL SOKAK", "KARAKOL SOKAK",
                          "KARAKOL SOKAK"}));
    // The twins stand by sheet, then number, then the order they were written in.
    QCOMPARE(rowsOf(*m_db, statements::placesByLetter(QStringLiteral("K"))).mid(3),
             (QStringList{"24|KARAKOL SOKAK|1004", "23|KARAKOL SOKAK|1005", "23|KARAKOL SOKAK|1005",
                          "30|KARAKOL SOKAK|1005"}));
}

void TestSearchIndex::letterStretchHoldsEveryMatch() {
    // Every character of the basic plane, alone and at the head of a name: whenever the letter's pattern
    // matches it, the name lies inside the letter's stretch of the order.
    for (const QString& letter : letters()) {
        const std::optional<InitialRange> range = initialRange(letter);
        QVERIFY(range);
        const std::string from = range->from.toStdString();
        const std::string below = range->below.toStdString();
        const QByteArray pattern = (letter + u'*').toUtf8();
        const JetPattern like({pattern.constData(), size_t(pattern.size())});
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const std::string one = QString::fromUcs4(&c, 1).toStdString();
            for (const std::string& name : {one, one + "A", one + "\x01", one + letter.toStdString()}) {
                if (!like.matches(name))
                    continue;
                const bool inside =
                    compareTurkish(name, from) >= 0 && (below.empty() || compareTurkish(name, below) < 0);
                if (!inside)
                    QFAIL(qPrintable(
                        QStringLiteral("%1 U+%2").arg(letter).arg(uint(c), 4, 16, QLatin1Char('0'))));
            }
        }
    }
}

void TestSearchIndex::randomAgainstPlainScan() {
    // The sample city's names, some of them as old data might hold them (lower case, circumflex letters).
    const karvelo::citymap::City city(5);
    const QList<karvelo::citymap::SamplePlace> sample = karvelo::citymap::samplePlaces(city, 12000);
    QRandomGenerator random(20240613);
    QList<Place> places;
    for (const auto& p : sample) {
        QString name = p.konad;
        const int roll = int(random.bounded(100));
        if (roll < 4)
            name = name.toLower();
        else if (roll < 8)
            name.replace(u'A', QChar(0x00C2)).replace(u'U', QChar(0x00DB));
        places.append({p.konno, name, p.konres});
    }
    AtlasFixture f;
    f.create(places, {});
    auto db = open(f);
    // Letters and pairs that many names hold are only counted, the rest listed: both roads are taken.
    const ShortListingLimit limit(500);
    QVERIFY(db->buildSearchIndex());

    for (const QString& letter : letters())
        QCOMPARE(rowsOf(*db, statements::placesByLetter(letter)), rowsOf(*db, plainLetter(letter)));

    // Terms cut from names at random: one or two, of one to nine characters, as typed (upper-cased) or
    // as stored, sometimes with a pattern character.
    const auto term = [&]() -> QString {
        const QString name = places[int(random.bounded(places.size()))].konad;
        const int length = 1 + int(random.bounded(9));
        const int at = int(random.bounded(std::max<qsizetype>(1, name.size() - length + 1)));
        QString t = name.mid(at, length).trimmed();
        if (random.bounded(4) == 0)
            t = turkishUpper(t);
        if (random.bounded(25) == 0)
            t.insert(int(random.bounded(t.size() + 1)), QStringLiteral("*?#[").at(int(random.bounded(4))));
        return t;
    };
    const int before = Database::narrowedSearches();
    const int searches = 400;
    for (int i = 0; i < searches; ++i) {
        const QString first = random.bounded(3) == 0 ? QString() : term();
        const QString second = term();
        QCOMPARE(rowsOf(*db, statements::search(first, second)), rowsOf(*db, plainSearch(first, second)));
    }
    // Most of them took the fast road; the rest (short terms, common ones) scanned.
    QVERIFY2(Database::narrowedSearches() - before > searches / 2,
             qPrintable(QString::number(Database::narrowedSearches() - before)));
}

void TestSearchIndex::forgivingAgainstPlainScan() {
    // The forgiving search's candidates from the index (a plain letter read as itself and as its Turkish
    // twin, the stretches a slip leaves whole) never leave out a name the scan finds.
    const karvelo::citymap::City city(9);
    const QList<karvelo::citymap::SamplePlace> sample = karvelo::citymap::samplePlaces(city, 12000);
    QList<Place> places;
    for (const auto& p : sample)
        places.append({p.konno, p.konad, p.konres});
    AtlasFixture f;
    f.create(places, {});
    auto db = open(f);
    const ShortListingLimit limit(500);
    QVERIFY(db->buildSearchIndex());
    QRandomGenerator random(20261214);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPRSTUVYZ ");
    const auto typed = [&]() -> QString {
        const QString name = places[int(random.bounded(places.size()))].konad;
        const int length = 3 + int(random.bounded(10));
        const int at = int(random.bounded(std::max<qsizetype>(1, name.size() - length + 1)));
        QString t = forgiving::plainText(name.mid(at, length).trimmed());
        return withOneSlip(t, random, letters);
    };
    // Searches that find more than the list shows, where only the first are looked for along the name
    // order: found as typed; a slip at the end of a short term (every name holding CIK); two terms whose
    // names need one slip or two (the first listed enough to stop on; too few, so that both are listed);
    // a term too common to narrow anything; two words that most names hold each and few both.
    const struct {
        const char* first;
        const char* second;
        int stage;
    } many[] = {{"sokagi", "", 1},      {"cikmazi", "", 1},     {"cikr", "", 2},
                {"sokga", "", 2},       {"sokak", "sokka", 2},  {"cadesi", "eski", 2},
                {"ka", "", 1},          {"ka", "", 2},          {"", "sokak cik", 1},
                {"sokak", "sokagi", 1}, {"sokak", "sokagi", 2}, {"sokak", "caddesi", 1}};
    for (const auto& m : many) {
        const Statement forgiving =
            statements::forgivingSearch(QString::fromUtf8(m.first), QString::fromUtf8(m.second), m.stage);
        Statement scan = forgiving;
        scan.form = Form::Custom;
        QCOMPARE(rowsOf(*db, forgiving), rowsOf(*db, scan));
    }

    const int before = Database::narrowedSearches();
    const int searches = 300;
    for (int i = 0; i < searches; ++i) {
        const QString first = random.bounded(3) == 0 ? QString() : typed();
        const QString second = typed();
        const int stage = 1 + int(random.bounded(2));
        const Statement forgiving = statements::forgivingSearch(first, second, stage);
        Statement scan = forgiving;
        scan.form = Form::Custom;
        QCOMPARE(rowsOf(*db, forgiving), rowsOf(*db, scan));
    }
    QVERIFY2(Database::narrowedSearches() - before > searches / 3,
             qPrintable(QString::number(Database::narrowedSearches() - before)));
}

void TestSearchIndex::keptTrueByEveryWrite_data() {
    QTest::addColumn<int>("shortLimit");
    QTest::newRow("every run listed") << int(searchindex::defaultShortListingLimit);
    // A, SO and the like are then only counted: the writes keep their counts.
    QTest::newRow("common short runs counted") << 4;
}

void TestSearchIndex::keptTrueByEveryWrite() {
    QFETCH(int, shortLimit);
    const ShortListingLimit limit(shortLimit);
    AtlasFixture f;
    f.createSmallAtlas();
    auto db = open(f);
    QVERIFY(db->buildSearchIndex());
    const QStringList shortTerms{"A", "SO", "K", "İ", "ZE", "Çİ", "QX"};
    const auto rebuiltMatches = [&] {
        for (const QString& term : shortTerms) {
            if (rowsOf(*db, statements::search({}, term)) != rowsOf(*db, plainSearch({}, term)))
                return false;
        }
        const QStringList kept = dump(*db);
        const QMap<qint64, qint64> holders = holdersOf(*db);
        if (!db->buildSearchIndex() || holders.isEmpty() || holders != holdersOf(*db))
            return false;
        // A run the writes took past the limit is still listed until the next build.
        return shortLimit < 10 || kept == dump(*db);
    };
    const auto found = [&](const QString& word) {
        return namesOf(rowsOf(*db, statements::search({}, word)));
    };

    // Add: the new name is found at once, through the index.
    const int before = Database::narrowedSearches();
    auto table = db->OpenRecordset(QString::fromLatin1(statements::placeTable));
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(9);
    table->Fields(QStringLiteral("konad")).setValue(QStringLiteral("YENİ ZEYTİN SOKAK"));
    table->Fields(QStringLiteral("konres")).setValue(1005.0);
    table->Update();
    QCOMPARE(found(QStringLiteral("ZEYTİN")), QStringList{"YENİ ZEYTİN SOKAK"});
    QVERIFY(Database::narrowedSearches() > before);
    QVERIFY(rebuiltMatches());

    // Rename: the old words are gone, the new ones found.
    auto place = db->OpenRecordset(statements::placeByNumber(QStringLiteral("9")));
    place->Edit();
    place->Fields(QStringLiteral("konad")).setValue(QStringLiteral("ESKİ ÇINAR MEYDANI"));
    place->Update();
    QCOMPARE(found(QStringLiteral("ZEYTİN")), QStringList{});
    QCOMPARE(found(QStringLiteral("ÇINAR")), (QStringList{"ÇINAR SOKAK", "ESKİ ÇINAR MEYDANI"}));
    QVERIFY(rebuiltMatches());

    // A write that is rolled back leaves the index as it was.
    const QStringList kept = dump(*db);
    const QMap<qint64, qint64> keptHolders = holdersOf(*db);
    db->BeginTrans();
    db->Execute(statements::deletePlace(1));
    const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    db->Execute({insert, insert, {50, QStringLiteral("GEÇİCİ SOKAK"), 905}});
    QCOMPARE(found(QStringLiteral("GEÇİCİ")), QStringList{"GEÇİCİ SOKAK"});
    db->Rollback();
    QCOMPARE(dump(*db), kept);
    QCOMPARE(holdersOf(*db), keptHolders);
    QCOMPARE(found(QStringLiteral("GEÇİCİ")), QStringList{});

    // Delete: gone from the answers and from the index.
    db->Execute(statements::deletePlace(9));
    QCOMPARE(found(QStringLiteral("MEYDANI")), QStringList{"KÖPRÜ MEYDANI"});
    QVERIFY(rebuiltMatches());
    // A row moved to another number takes its words along.
    const QString move = QStringLiteral("UPDATE konum SET _rowid_ = 1000000 WHERE konno = 2");
    db->Execute({move, move, {}});
    QCOMPARE(found(QStringLiteral("ATATÜRK")), QStringList{"ATATÜRK CADDESİ"});
    QVERIFY(rebuiltMatches());
}

void TestSearchIndex::writerWithoutTheIndexCannotWrite() {
    AtlasFixture f;
    f.createSmallAtlas();
    QVERIFY(open(f)->buildSearchIndex());
    // A connection with the collation but without the index's functions, as another program might open it.
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(f.databasePath()).constData(), &raw, SQLITE_OPEN_READWRITE,
                             nullptr),
             SQLITE_OK);
    SqliteEngine::applyEngineKey(
        raw, SqliteEngine::engineKey(f.databasePath(), PasswordSetting::defaultPassword()));
    registerDialect(raw);
    const int rc =
        sqlite3_exec(raw, "INSERT INTO konum (konno, konad, konres) VALUES (9, 'KAYIP SOKAK', 1005)", nullptr,
                     nullptr, nullptr);
    QCOMPARE(rc, SQLITE_ERROR);
    QVERIFY(QByteArray(sqlite3_errmsg(raw)).contains("karvelo_trigram_change"));
    sqlite3_close_v2(raw);
    QCOMPARE(f.places().size(), 8);
}

void TestSearchIndex::cancelledBuildLeavesTheFile_data() {
    QTest::addColumn<int>("stopAt"); // the progress report that answers "stop"
    QTest::newRow("at the start") << 1;
    QTest::newRow("after the last row") << 2;
}

void TestSearchIndex::cancelledBuildLeavesTheFile() {
    QFETCH(int, stopAt);
    AtlasFixture f;
    f.createSmallAtlas();
    auto db = open(f);
    const QStringList schema = schemaOf(*db);
    int reports = 0;
    QVERIFY(!db->buildSearchIndex([&](std::int64_t, std::int64_t) { return ++reports < stopAt; }));
    QCOMPARE(reports, stopAt);
    QVERIFY(!db->searchIndexReady());
    QCOMPARE(schemaOf(*db), schema);
    // The program goes on with the plain scan, and the next start may build it.
    const int before = Database::narrowedSearches();
    QCOMPARE(namesOf(rowsOf(*db, statements::search(QStringLiteral("SOKAK"), QStringLiteral("ÇIN")))),
             QStringList{"ÇINAR SOKAK"});
    QCOMPARE(Database::narrowedSearches(), before);
    QVERIFY(db->buildSearchIndex());
}

void TestSearchIndex::staleIndexIsNotTrusted() {
    AtlasFixture f;
    f.createSmallAtlas();
    auto db = open(f);
    QVERIFY(db->buildSearchIndex());
    // One made under another folding rule (or with its triggers gone) names the wrong rows: unused until
    // rebuilt.
    const QString older = QStringLiteral("UPDATE konum_trigram_info SET version = 0");
    db->Execute({older, older, {}});
    QVERIFY(!db->searchIndexReady());
    const int before = Database::narrowedSearches();
    QCOMPARE(namesOf(rowsOf(*db, statements::search({}, QStringLiteral("KARAKOL")))),
             QStringList{"KARAKOL SOKAK"});
    QCOMPARE(Database::narrowedSearches(), before);
    QVERIFY(db->buildSearchIndex());
    QVERIFY(db->searchIndexReady());
    for (const char* part : {"DROP TRIGGER konum_trigram_update", "DROP TABLE konum_trigram"}) {
        QVERIFY(db->buildSearchIndex());
        const QString drop = QString::fromLatin1(part);
        db->Execute({drop, drop, {}});
        QVERIFY2(!db->searchIndexReady(), part);
    }
}

QTEST_GUILESS_MAIN(TestSearchIndex)
void TestSearchIndex::rowSetsAgreeWithPlainSets_data() {
    QTest::addColumn<int>("firstRows");
    QTest::addColumn<bool>("firstBits");
    QTest::addColumn<int>("secondRows");
    QTest::addColumn<bool>("secondBits");
    QTest::newRow("bits and bits") << 3000 << true << 2000 << true;
    QTest::newRow("bits and list") << 3000 << true << 40 << false;
    QTest::newRow("list and bits") << 40 << false << 3000 << true;
    QTest::newRow("list and list") << 300 << false << 500 << false;
    QTest::newRow("lists joined into bits") << 2500 << false << 2500 << false;
    QTest::newRow("empty and bits") << 0 << false << 3000 << true;
}

void TestSearchIndex::rowSetsAgreeWithPlainSets() {
    // Rows up to 5,000 in bitmaps made for 4,000: a row past the bound (written since it was read)
    // still counts.
    QFETCH(int, firstRows);
    QFETCH(bool, firstBits);
    QFETCH(int, secondRows);
    QFETCH(bool, secondBits);
    QRandomGenerator random(20270105);
    const auto make = [&](int n, bool bits, std::set<std::int64_t>& plain) {
        while (int(plain.size()) < n)
            plain.insert(std::int64_t(random.bounded(5000)));
        if (!bits)
            return searchindex::RowSet(std::vector<std::int64_t>(plain.begin(), plain.end()));
        searchindex::RowSet set = searchindex::RowSet::bitmap(4000);
        for (const std::int64_t row : plain)
            set.addBit(row);
        set.recount();
        return set;
    };
    std::set<std::int64_t> a, b;
    const searchindex::RowSet first = make(firstRows, firstBits, a);
    const searchindex::RowSet second = make(secondRows, secondBits, b);
    std::vector<std::int64_t> both, either;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(either));

    searchindex::RowSet meet = first;
    meet.intersect(second);
    QCOMPARE(meet.rows(), both);
    QCOMPARE(meet.size(), both.size());
    searchindex::RowSet join = first;
    join.unite(second);
    QCOMPARE(join.rows(), either);
    QCOMPARE(join.size(), either.size());
}

#include "test_searchindex.moc"
