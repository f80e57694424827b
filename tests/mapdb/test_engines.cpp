// The map database layer on each of its engines: the same suite runs once on the encrypted file and once
// on the PostgreSQL server (KARVELO_TEST_ENGINE=server). Both are held to the same answers, worked out
// here from the rows and the comparison rule, so the two give the same lists in the same order.
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/engine.h"
#include "mapdb/file/sqliteengine.h"
#include "mapdb/jetdialect.h"
#include "mapdb/namewindow.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QFile>
#include <sqlite3.h>
#include <QMap>
#include <QTest>

#include <algorithm>
#include <functional>
#include <numeric>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

// The environment is read on each call, and every value but "server", an unset variable included,
// means the encrypted file. Both engines' tests come from one program, so a run covers one engine.
bool onServer() {
    return qgetenv("KARVELO_TEST_ENGINE") == "server";
}

// One place as it is written and as it should be read back. The fields are QVariants because a
// place may have no name at all, which is a different answer from an empty name, and because a
// number may need more than 32 bits.
struct Row {
    QVariant konno;
    QVariant konad;
    QVariant konres;
};

// Awkward names as old data and users give them: circumflex letters, lower case, I and İ, typographic
// punctuation, digits and punctuation first, the pattern characters, one and two letters, names that
// compare equal, a name on two sheets, no name at all.
const QList<Row>& awkwardRows() {
    // Built once and shared by reference, so a test that changes the rows works on its own copy.
    // The positions count as well as the values: the second row numbered 31 stands at index 31,
    // which addRenameDelete() relies on, and the tests that count exactly count from these 42
    // rows.
    static const QList<Row> rows = [] {
        QList<Row> r;
        const auto add = [&](qlonglong no, const QVariant& name, qlonglong sheet) {
            r.append({no, name, sheet});
        };
        add(1, QStringLiteral("ATATÜRK CADDESİ"), 1005);
        add(2, QStringLiteral("HÂKİM SOKAK"), 1005);
        add(3, QStringLiteral("HAKİM SOKAK"), 1006);
        add(4, QStringLiteral("hakim sokak"), 1004);
        add(5, QStringLiteral("ÂŞIK VEYSEL SOKAK"), 1105);
        add(6, QStringLiteral("ÇARŞI MEYDANI"), 1005);
        add(7, QStringLiteral("CAMİ SOKAK"), 905);
        add(8, QStringLiteral("IŞIK SOKAK"), 906);
        add(9, QStringLiteral("İSTİKLAL CADDESİ"), 1005);
        add(10, QStringLiteral("ılgaz sokak"), 1004);
        add(11, QStringLiteral("istasyon caddesi"), 1006);
        add(12, QStringLiteral("KADIN’IN SOKAĞI"), 1005);
        add(13, QStringLiteral("KADIN'IN SOKAĞI"), 1005);
        add(14, QStringLiteral("19 MAYIS BULVARI"), 1105);
        add(15, QStringLiteral("(ESKİ) HAN"), 905);
        add(16, QStringLiteral("YILDIZ*SİTESİ"), 906);
        add(17, QStringLiteral("SORU? SOKAK"), 906);
        add(18, QStringLiteral("NO#5 APT"), 906);
        add(19, QStringLiteral("[KÖŞE] BÜFE"), 1004);
        add(20, QStringLiteral("Ö"), 1004);
        add(21, QStringLiteral("ÖZ"), 1004);
        add(22, QStringLiteral("ŞİŞLİ–MECİDİYEKÖY YOLU"), 1006);
        add(23, QStringLiteral("ŞİŞLİ-MECİDİYEKÖY YOLU"), 1006);
        add(24, QStringLiteral("GÜL\u00A0SOKAK"), 1005);
        add(25, QStringLiteral("GÜL SOKAK"), 1005);
        add(26, QStringLiteral("ÜMİT SOKAK"), 1105);
        add(27, QStringLiteral("ÉCOLE SOKAK"), 905);
        add(28, QStringLiteral("ΑΘΗΝΑ SOKAK"), 905);
        add(29, QStringLiteral("ĞÜMÜŞ"), 1006);
        add(30, QStringLiteral("GÜMÜŞ"), 1006);
        add(31, QStringLiteral("ATATÜRK CADDESİ"), 1006);
        add(31, QStringLiteral("ATATÜRK CADDESİ"), 1006); // one number, one name, two rows
        add(32, QStringLiteral(""), 1005);
        add(33, QVariant(), 1005);
        add(34, QStringLiteral("ZÜMRÜT SOKAK"), 1500);
        add(35, QStringLiteral("QUEEN SOKAK"), 1500);
        add(36, QStringLiteral("WİLSON SOKAK"), 1500);
        add(37, QStringLiteral("X SOKAK"), 1500);
        add(38, QStringLiteral("ÎNÖNÜ CADDESİ"), 1005);
        add(39, QStringLiteral("İNÖNÜ CADDESİ"), 1005);
        add(40, QStringLiteral("ÛMRAN SOKAK"), 1004);
        // 2147483648 is one more than the largest signed 32-bit number, so a place number that
        // passes through an int anywhere on its way in or out comes back as another number.
        add(2147483648LL, QStringLiteral("BÜYÜK NUMARA"), 1004);
        return r;
    }();
    return rows;
}

const QList<Sheet>& testSheets() {
    // Places stand on 1004, 906 and 1105 as well, which have no row here, so a place does not need
    // its sheet to be stored. Sheet 905 has a row but no pictures, the case where a null must come
    // back as a null.
    static const QList<Sheet> sheets = {
        {1005, jpegBytes({160, 90}), gifBytes({40, 30})},
        {1006, gifBytes({120, 80}), bmpBytes({40, 30})},
        {1500, bmpBytes({200, 100}), jpegBytes({40, 30})},
        {905, QByteArray(), QByteArray()},
    };
    return sheets;
}

// Writes the rows in list order inside one transaction. The order matters for the two rows
// numbered 31: they agree in name, sheet and number, so only the order of writing tells them
// apart, and listOrder() counts on it. A Statement takes two SQL texts before its parameters;
// these INSERTs suit both engines, so the same text is given twice.
void fill(Database& db, const QList<Row>& rows, const QList<Sheet>& sheets) {
    db.BeginTrans();
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    for (const Row& r : rows)
        db.Execute({place, place, {r.konno, r.konad, r.konres}});
    const QString sheet = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
    // A sheet without resim is bound as a plain null QVariant rather than as an empty byte array,
    // so that the column holds NULL and pictures() can ask for a null back.
    for (const Sheet& s : sheets)
        db.Execute({sheet, sheet, {s.sno, s.resim.isNull() ? QVariant() : QVariant(s.resim), s.resim1}});
    db.CommitTrans();
}

QString connectDefault() {
    return PasswordSetting::connectString(PasswordSetting::defaultPassword());
}

// The test atlas on the engine under test, made once and handed to each test as it was made: a copy of
// the file, or the server's database emptied and filled again.
class Atlas {
public:
    // The statics belong to the whole run, the members to one test. Every early return leaves
    // m_ready false, and init() then stops the test before anything is opened.
    Atlas() {
        static QTemporaryDir original;
        static QString templateDatabase;
        static bool made = false;
        if (!made) {
            // Set before the work, not after it, so a failed start is not tried again for each
            // test: templateDatabase stays empty and every later Atlas is simply not ready.
            made = true;
            if (onServer()) {
                templateDatabase = freshDatabase(QStringLiteral("karvelo_engines"));
                if (templateDatabase.isEmpty())
                    return;
                // Makes the tables and no rows. On the server the rows are written for each test
                // further down, while on the file they go into the original once and are copied
                // along with it.
                PgEngine::openEmpty(templateDatabase, {})->createSchema();
            } else {
                fill(*Database::Create(original.filePath(QStringLiteral("Krv.mdb")),
                                       PasswordSetting::defaultPassword()),
                     awkwardRows(), testSheets());
            }
        }
        if (onServer()) {
            // TRUNCATE empties konum and hrt and restarts their row numbering, but touches nothing
            // else. A column or table that a test adds or drops on the server is still changed for
            // the tests after it, unlike on the file, where each test starts from a whole copy.
            if (templateDatabase.isEmpty() ||
                !runAsSuperuser(templateDatabase, QStringLiteral("TRUNCATE konum, hrt RESTART IDENTITY")))
                return;
            // Must be set before open(), which reads it. The connection that fills the tables is
            // held by a temporary and closed at the end of its statement, so the test starts on a
            // connection of its own.
            m_conninfo = templateDatabase;
            fill(*open(), awkwardRows(), testSheets());
        } else if (!QFile::copy(original.filePath(QStringLiteral("Krv.mdb")), path())) {
            return;
        }
        m_ready = true;
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_dir.filePath(QStringLiteral("Krv.mdb")); }

    // Each call makes a new, independent connection to the same atlas. Tests use that to play a
    // second desk beside m_db, or to look at the atlas again after its columns have changed.
    std::unique_ptr<Database> open() const {
        return onServer() ? Database::OpenServer(m_conninfo, {})
                          : Database::OpenDatabase(path(), false, false, connectDefault());
    }

private:
    // The folder is deleted with this object, so on the file no Database may outlive the Atlas it
    // was opened from.
    QTemporaryDir m_dir;
    QString m_conninfo;
    bool m_ready = false;
};

// Keeps a null apart from an empty text in the compared lines: place 33 reads "33|<yok>|1005",
// place 32 "32||1005".
QString shown(const QVariant& v) {
    return v.isNull() ? QStringLiteral("<yok>") : v.toString();
}

// Finds the columns by name, since the statements need not give them in one order, and leaves out
// konx and kony, so a list compares the same whether or not the atlas has points. Rows are fetched
// by index, not by walking, so nothing here depends on where the recordset stands.
QStringList rowsOf(Recordset& rs) {
    const int no = rs.columnIndex(QStringLiteral("konno"));
    const int name = rs.columnIndex(QStringLiteral("konad"));
    const int sheet = rs.columnIndex(QStringLiteral("konres"));
    QStringList out;
    for (int r = 0; r < rs.rowCount(); ++r)
        out << shown(rs.value(r, no)) + u'|' + shown(rs.value(r, name)) + u'|' + shown(rs.value(r, sheet));
    return out;
}

QStringList rowsOf(Database& db, const Statement& statement) {
    auto rs = db.OpenRecordset(statement);
    return rowsOf(*rs);
}

// The rows in the list's order, as the comparison rule and the statements' tie order give it: names by
// compareTurkish (no name first), then sheet, number and the order the rows were written.
QList<int> listOrder(const QList<Row>& rows) {
    QList<int> order(rows.size());
    // Sorts positions, not rows. The sort must be stable: the two rows numbered 31 are equal on
    // every key, and stability keeps them as they were written, index 30 before index 31.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Row& x = rows[a];
        const Row& y = rows[b];
        // If just one of the two names is missing, the missing one comes first. If both are
        // missing the names are skipped and the sheet and number decide, so compareTurkish is
        // never handed a null.
        if (x.konad.isNull() != y.konad.isNull())
            return x.konad.isNull();
        if (!x.konad.isNull()) {
            // compareTurkish is given a pointer and a length into these bytes, so the arrays are
            // kept in named variables until it has returned.
            const QByteArray p = x.konad.toString().toUtf8();
            const QByteArray q = y.konad.toString().toUtf8();
            const int c =
                compareTurkish({p.constData(), size_t(p.size())}, {q.constData(), size_t(q.size())});
            if (c != 0)
                return c < 0;
        }
        // Reached when the names compare equal. ATATÜRK CADDESİ, for instance, stands on sheet
        // 1005 as place 1 and on 1006 as place 31 twice, giving 1, 31, 31. The numbers are
        // compared as 64-bit values because one of them does not fit in 32.
        if (x.konres.toLongLong() != y.konres.toLongLong())
            return x.konres.toLongLong() < y.konres.toLongLong();
        return x.konno.toLongLong() < y.konno.toLongLong();
    });
    return order;
}

// The right answer for a list: the rows that keep() accepts, in listOrder(), written in the same
// "number|name|sheet" form as rowsOf(), so the two can be compared directly and a failure shows
// readable rows.
QStringList expected(const QList<Row>& rows, const std::function<bool(const Row&)>& keep) {
    QStringList out;
    for (const int i : listOrder(rows)) {
        if (keep(rows[i]))
            out << shown(rows[i].konno) + u'|' + shown(rows[i].konad) + u'|' + shown(rows[i].konres);
    }
    return out;
}

// A place without a name matches no pattern, not even one of stars alone, as a comparison with
// NULL is not true in SQL. Place 33 is therefore in the full list and in its sheet's list, but in
// no letter's list and no search.
bool matches(const Row& r, const QString& pattern) {
    if (r.konad.isNull())
        return false;
    const QByteArray p = pattern.toUtf8();
    const QByteArray t = r.konad.toString().toUtf8();
    return JetPattern({p.constData(), size_t(p.size())}).matches({t.constData(), size_t(t.size())});
}

// One desk's engine, through which another desk writes at the moment the desk asks for its change mark:
// just before the mark is read, or just after. Whichever a window reads first, its mark or its ladder and
// counts, the write then lands between the two.
class WriteAtMark final : public Engine {
public:
    // BeforeMark gives the window a mark that already counts the write; AfterMark gives it a mark
    // older than the write.
    enum class When { BeforeMark, AfterMark };

    explicit WriteAtMark(Engine& real) : m_real(real) {}
    // Arms a single write. Until it is called wrote() is true as well, because there is nothing
    // waiting, so wrote() says something only after once().
    void once(When when, std::function<void()> write) {
        m_when = when;
        m_write = std::move(write);
    }
    bool wrote() const { return !m_write; }

    std::optional<QByteArray> changeMark() override {
        // One of the two branches fires at most, and only on the first call after once(); later
        // calls find m_write empty and simply pass the mark on. The mark is kept in a variable so
        // that a write made after reading it cannot alter what is returned.
        if (m_when == When::BeforeMark)
            writeNow();
        const std::optional<QByteArray> mark = m_real.changeMark();
        if (m_when == When::AfterMark)
            writeNow();
        return mark;
    }

    // From here on every call goes straight to the real engine, so whatever a window reads besides
    // the mark is the atlas's true state at that moment. A new function in Engine needs its line
    // here too.
    QString place() const override { return m_real.place(); }
    void read(const Statement& statement, RowData& rows) override { m_real.read(statement, rows); }
    QVariant readField(const QString& table, const QString& column, std::int64_t rowid) override {
        return m_real.readField(table, column, rowid);
    }
    long countRows(const QString& table) override { return m_real.countRows(table); }
    std::optional<std::int64_t> highestPlaceNumber() override { return m_real.highestPlaceNumber(); }
    QStringList columnsOf(const QString& table) override { return m_real.columnsOf(table); }
    bool hasTable(const QString& table) override { return m_real.hasTable(table); }
    void addPlacePointColumns() override { m_real.addPlacePointColumns(); }
    void addNeighbourhoodColumn() override { m_real.addNeighbourhoodColumn(); }
    int execute(const Statement& statement) override { return m_real.execute(statement); }
    void updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                   std::int64_t rowid) override {
        m_real.updateRow(table, names, values, rowid);
    }
    std::int64_t insertRow(const QString& table, const QStringList& names,
                           const QVariantList& values) override {
        return m_real.insertRow(table, names, values);
    }
    void begin() override { m_real.begin(); }
    void commit() override { m_real.commit(); }
    void rollback() override { m_real.rollback(); }
    std::optional<std::vector<NameRung>> nameLadder() override { return m_real.nameLadder(); }
    NameOnLadder locateName(const QString& name) override { return m_real.locateName(name); }
    std::int64_t countOnSheet(std::int64_t sheet, const std::optional<QString>& before) override {
        return m_real.countOnSheet(sheet, before);
    }
    std::optional<std::int64_t> searchFindsFewer(const Statement& search, std::int64_t limit) override {
        return m_real.searchFindsFewer(search, limit);
    }
    bool searchIndexReady() override { return m_real.searchIndexReady(); }
    bool buildSearchIndex(const BuildProgress& progress) override {
        return m_real.buildSearchIndex(progress);
    }
    QStringList integrityCheck() override { return m_real.integrityCheck(); }

private:
    void writeNow() {
        if (!m_write)
            return;
        // Taken out and cleared before it is run, so a mark asked for during the write would not
        // start it a second time. The explicit nullptr is needed because a std::function that was
        // moved from may still hold something, and wrote() asks whether it is empty.
        const std::function<void()> write = std::move(m_write);
        m_write = nullptr;
        write();
    }

    // Borrowed, not owned: the Database whose engine this is must outlive the desk and every
    // window opened on it.
    Engine& m_real;
    When m_when = When::BeforeMark;
    std::function<void()> m_write;
};

// The same line as rowsOf() makes, but from the raw rows a window hands out. RowData is held by
// column, so the column is picked first and the row after it; konno, konad and konres must all be
// among the columns.
QString rowText(const RowData& rows, size_t r) {
    const auto at = [&](const char* name) { return size_t(rows.columns.indexOf(QLatin1String(name))); };
    return shown(rows.data[at("konno")].get(r)) + u'|' + shown(rows.data[at("konad")].get(r)) + u'|' +
           shown(rows.data[at("konres")].get(r));
}

} // namespace

// QtTest runs the private slots in the order they are declared, calling init() and cleanup()
// around each one and, where a slot has a _data partner, around each of its data rows. So every
// data row works on freshly made konum and hrt rows and may change them freely.
class TestEngines : public QObject {
    Q_OBJECT

private:
    // Declared before m_db so that, by the reverse order of destruction, the connection goes first
    // even without cleanup().
    std::unique_ptr<Atlas> m_atlas;
    std::unique_ptr<Database> m_db;

private Q_SLOTS:
    void init();
    void cleanup();
    void everyPlaceInOrder();
    void letterFilters_data();
    void letterFilters();
    void searches_data();
    void searches();
    void forgivingSearches_data();
    void forgivingSearches();
    void forgivingSearchesOfNeighbourhoods_data();
    void forgivingSearchesOfNeighbourhoods();
    void sheetsAndLookups();
    void pictures();
    void addRenameDelete();
    void rollbackLeavesNothing();
    void placePoints();
    void atlasCity();
    void tooLongName();
    void longNames_data();
    void longNames();
    void rungsStayBounded();
    void anotherConnectionSeesChanges();
    void windowSeesWriteBetweenItsReads_data();
    void windowSeesWriteBetweenItsReads();
    void highestNumberAndDeferredRows();
};

void TestEngines::init() {
    Database::setBusyTimeout(500);
    if (onServer()) {
        KARVELO_TEST_SERVER(server);
    }
    // The atlas is made first and checked, and only then opened. When QVERIFY fails here it
    // returns from init(), and QtTest skips the test itself.
    m_atlas = std::make_unique<Atlas>();
    QVERIFY(m_atlas->ready());
    m_db = m_atlas->open();
}

// The connection is closed before the atlas goes, because on the file the atlas takes its folder,
// and the open database in it, away with it.
void TestEngines::cleanup() {
    m_db.reset();
    m_atlas.reset();
}

// Holds the full list in three ways: against the computed order, by its count and by walking it. A
// few neighbours picked by hand follow, which do not depend on compareTurkish being right.
void TestEngines::everyPlaceInOrder() {
    const QStringList all = expected(awkwardRows(), [](const Row&) { return true; });
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()), all);
    QCOMPARE(m_db->OpenRecordset(statements::allPlaces())->RecordCount(), long(awkwardRows().size()));
    // Here the table is opened by its bare name instead of through a statement, and must give the
    // same 42 rows.
    QCOMPARE(m_db->OpenRecordset(QString::fromLatin1(statements::placeTable))->RecordCount(),
             long(awkwardRows().size()));
    // Walked as the program walks it: from the first row to past the last, and no further.
    auto walked = m_db->OpenRecordset(statements::allPlaces());
    QVERIFY(!walked->isBOF());
    qsizetype steps = 0;
    // The walk ends on isEOF() and not on a count, so a recordset that skipped or repeated a row
    // would show in steps. Once past the last row, one more MoveNext() must throw rather than stay
    // where it is, and MoveFirst() must still bring the walk back.
    for (; !walked->isEOF(); walked->MoveNext())
        ++steps;
    QCOMPARE(steps, all.size());
    QVERIFY_THROWS_EXCEPTION(DbError, walked->MoveNext());
    walked->MoveFirst();
    QCOMPARE(walked->Fields(QStringLiteral("konno")).Value().toLongLong(), 33); // the place without a name
    // The hand-made order of a few neighbours, so that the rule itself is held too.
    const QStringList names = [&] {
        // The name is the middle field of "number|name|sheet". This works because no name in the
        // rows holds a bar.
        QStringList n;
        for (const QString& r : all)
            n << r.section(u'|', 1, 1);
        return n;
    }();
    // Both must be there: a name missing from the list is before nothing.
    const auto before = [&](const QString& a, const QString& b) {
        const qsizetype i = names.indexOf(a);
        const qsizetype j = names.indexOf(b);
        return i >= 0 && j >= 0 && i < j;
    };
    // No name and an empty name are two places in the order, the missing one first.
    QVERIFY(before(QStringLiteral("<yok>"), QStringLiteral("")));
    QVERIFY(before(QStringLiteral("19 MAYIS BULVARI"), QStringLiteral("ATATÜRK CADDESİ")));
    QVERIFY(before(QStringLiteral("CAMİ SOKAK"), QStringLiteral("ÇARŞI MEYDANI")));
    // The sheets run the other way here: HAKİM is on 1006 and HÂKİM on 1005. If the two names
    // merely compared equal, the sheet would put HÂKİM first, so this holds only if the circumflex
    // itself counts in the comparison.
    QVERIFY(before(QStringLiteral("HAKİM SOKAK"), QStringLiteral("HÂKİM SOKAK")));
    QVERIFY(before(QStringLiteral("ılgaz sokak"), QStringLiteral("İSTİKLAL CADDESİ")));
    // "istasyon" files under İ, after every I: lower-cased the non-Turkish way it would come before IŞIK.
    QVERIFY(before(QStringLiteral("IŞIK SOKAK"), QStringLiteral("istasyon caddesi")));
    QVERIFY(before(QStringLiteral("istasyon caddesi"), QStringLiteral("İSTİKLAL CADDESİ")));
    QVERIFY(before(QStringLiteral("ZÜMRÜT SOKAK"), QStringLiteral("ΑΘΗΝΑ SOKAK")));
}

void TestEngines::letterFilters_data() {
    QTest::addColumn<QString>("letter");
    // For a few letters the answer written out by hand, beside the one the comparison functions give:
    // on the file those functions are the engine's own, so only these would catch a fault in both.
    QTest::addColumn<QStringList>("byHand");
    // An empty list is a real answer: nothing begins with O, because Ö is a letter of its own and
    // places 20 and 21 belong to it. The small ı gives the same two rows as I, while İSTİKLAL
    // CADDESİ and "istasyon caddesi" are in neither.
    const QMap<QString, QStringList> byHand{
        {QStringLiteral("C"), {"7|CAMİ SOKAK|905"}},
        {QStringLiteral("Ç"), {"6|ÇARŞI MEYDANI|1005"}},
        {QStringLiteral("I"), {"10|ılgaz sokak|1004", "8|IŞIK SOKAK|906"}},
        {QStringLiteral("O"), {}},
        {QStringLiteral("Ö"), {"20|Ö|1004", "21|ÖZ|1004"}},
        {QStringLiteral("ı"), {"10|ılgaz sokak|1004", "8|IŞIK SOKAK|906"}},
    };
    // A letter missing from the map gets the single entry "-", meaning that no answer was written
    // by hand. It has to differ from an empty list, since O expects exactly that.
    for (const QString& l :
         QStringLiteral("A B C Ç D E F G Ğ H I İ J K L M N O Ö P Q R S Ş T U Ü V W X Y Z i ı â").split(u' '))
        QTest::newRow(qPrintable(l)) << l << byHand.value(l, {QStringLiteral("-")});
}

// The wanted rows come from the pattern "letter*" tried on each name by matches(), and the
// engine's list must equal them in order as well as in content.
void TestEngines::letterFilters() {
    QFETCH(QString, letter);
    QFETCH(QStringList, byHand);
    const QStringList want = expected(awkwardRows(), [&](const Row& r) { return matches(r, letter + u'*'); });
    const QStringList got = rowsOf(*m_db, statements::placesByLetter(letter));
    QCOMPARE(got, want);
    if (byHand != QStringList{QStringLiteral("-")})
        QCOMPARE(got, byHand);
}

void TestEngines::searches_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // The fewest rows the computed answer must hold. Without it, a fault that made both the
    // computed and the engine's list empty would pass as agreement.
    QTest::addColumn<int>("least");
    QTest::addColumn<QStringList>("byHand"); // when given, the rows found, in any order
    QTest::newRow("circumflex both ways") << QString() << QStringLiteral("HAKİM") << 3 << QStringList();
    QTest::newRow("typed circumflex") << QString() << QStringLiteral("HÂKİM") << 3 << QStringList();
    QTest::newRow("two words any order")
        << QStringLiteral("SOKAK") << QStringLiteral("HAK") << 3
        << QStringList{"2|HÂKİM SOKAK|1005", "3|HAKİM SOKAK|1006", "4|hakim sokak|1004"};
    QTest::newRow("I and İ apart") << QString() << QStringLiteral("IŞI") << 1
                                   << QStringList{"8|IŞIK SOKAK|906"};
    QTest::newRow("lower-case i as İ")
        << QString() << QStringLiteral("isti") << 1 << QStringList{"9|İSTİKLAL CADDESİ|1005"};
    QTest::newRow("one letter") << QString() << QStringLiteral("Ö") << 5 << QStringList();
    QTest::newRow("two letters") << QStringLiteral("ÖZ") << QString() << 1 << QStringList{"21|ÖZ|1004"};
    QTest::newRow("star literal") << QString() << QStringLiteral("*") << 1 << QStringList();
    QTest::newRow("question literal") << QString() << QStringLiteral("U?") << 1 << QStringList();
    QTest::newRow("hash literal") << QString() << QStringLiteral("#5") << 1 << QStringList();
    QTest::newRow("bracket literal") << QString() << QStringLiteral("[KÖ") << 1 << QStringList();
    QTest::newRow("apostrophe forms") << QString() << QStringLiteral("N’IN") << 2
                                      << QStringList{"12|KADIN’IN SOKAĞI|1005", "13|KADIN'IN SOKAĞI|1005"};
    // The straight and the curly apostrophe stand for each other in both directions: either one
    // typed finds both place 12 and place 13. The quote also arrives as an ordinary character of
    // the term, not as the end of an SQL text.
    QTest::newRow("a quote is a character")
        << QString() << QStringLiteral("N'IN") << 2
        << QStringList{"12|KADIN’IN SOKAĞI|1005", "13|KADIN'IN SOKAĞI|1005"};
    QTest::newRow("a would-be injection") << QString() << QStringLiteral("' OR 1=1 --") << 0 << QStringList();
    QTest::newRow("dash forms") << QString() << QStringLiteral("ŞLİ-MEC") << 2 << QStringList();
    QTest::newRow("no-break space") << QString() << QStringLiteral("GÜL SOK") << 2 << QStringList();
    QTest::newRow("digits") << QString() << QStringLiteral("19 M") << 1 << QStringList();
    QTest::newRow("marked letter") << QString() << QStringLiteral("ECOLE") << 1 << QStringList();
    QTest::newRow("other script") << QString() << QStringLiteral("αθη") << 1 << QStringList();
    // Each term is matched against the whole name for itself, so SOKAK twice asks no more than
    // SOKAK once; a name need not hold the word two times.
    QTest::newRow("repeated term") << QStringLiteral("SOKAK") << QStringLiteral("SOKAK") << 10
                                   << QStringList();
    // The two terms share the letters TÜRK in ATATÜRK CADDESİ. Since a term does not use up the
    // letters it matched, places 1, 31 and 31 are all found, three rows.
    QTest::newRow("overlapping terms")
        << QStringLiteral("ATATÜRK") << QStringLiteral("TÜRK CAD") << 3 << QStringList();
    QTest::newRow("nothing") << QStringLiteral("YOKYOK") << QString() << 0 << QStringList();
    // These two are wildcards in SQL's LIKE. No name holds them as characters, so finding anything
    // would mean they had acted as wildcards.
    QTest::newRow("percent and underscore") << QString() << QStringLiteral("%_") << 0 << QStringList();
    // Two empty terms ask for every place with a name. Of the 42 rows place 33 has none, so 41 is
    // the most that can be found.
    QTest::newRow("both empty") << QString() << QString() << 40 << QStringList();
}

// Checks each search twice over: against the patterns the statement really carries, and against
// the rows written by hand where there are some.
void TestEngines::searches() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, least);
    QFETCH(QStringList, byHand);
    const Statement s = statements::search(first, second);
    // The patterns are taken from the statement's own parameters, so this side follows whatever
    // search() made of the typed text. It proves that the engine applies the patterns as
    // JetPattern does, not that the patterns were the right ones; least and byHand are there for
    // that.
    const QStringList want = expected(awkwardRows(), [&](const Row& r) {
        return matches(r, s.params[0].toString()) && matches(r, s.params[1].toString());
    });
    QVERIFY2(want.size() >= least, qPrintable(want.join(u'\n')));
    QStringList got = rowsOf(*m_db, s);
    QCOMPARE(got, want);
    // Here an empty byHand means that no answer was written out, not that nothing should be found.
    // The order was already held by the comparison above, so both lists are sorted and only their
    // content is compared.
    if (!byHand.isEmpty()) {
        got.sort();
        byHand.sort();
        QCOMPARE(got, byHand);
    }
}

void TestEngines::forgivingSearches_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("stage");
    // The rows found, in their order, worked out by hand from the rule: the Turkish letters taken as plain,
    // every word a term, marks as blanks, abbreviations as their words, a term of four or more characters
    // may hold one slip in stage 2; names whose terms all stand as whole words first, then the fewest
    // slips, then the list's order (where names compare equal, by their bytes).
    QTest::addColumn<QStringList>("byHand");
    // Every place with SOKAK as a whole word, 18 of them in list order. Rows further down use the
    // list whole or cut it by position, so an added or moved entry also shifts those cuts.
    const QStringList sokak{"5|ÂŞIK VEYSEL SOKAK|1105", "7|CAMİ SOKAK|905",       "27|ÉCOLE SOKAK|905",
                            "25|GÜL SOKAK|1005",        "24|GÜL\u00A0SOKAK|1005", "3|HAKİM SOKAK|1006",
                            "2|HÂKİM SOKAK|1005",       "4|hakim sokak|1004",     "10|ılgaz sokak|1004",
                            "8|IŞIK SOKAK|906",         "35|QUEEN SOKAK|1500",    "17|SORU? SOKAK|906",
                            "40|ÛMRAN SOKAK|1004",      "26|ÜMİT SOKAK|1105",     "36|WİLSON SOKAK|1500",
                            "37|X SOKAK|1500",          "34|ZÜMRÜT SOKAK|1500",   "28|ΑΘΗΝΑ SOKAK|905"};
    // The order comes from the sheets, 1005 before 1006, and the last two are the rows that share
    // number 31.
    const QStringList ataturk{"1|ATATÜRK CADDESİ|1005", "31|ATATÜRK CADDESİ|1006", "31|ATATÜRK CADDESİ|1006"};
    const QStringList istiklal{"9|İSTİKLAL CADDESİ|1005"};
    QTest::newRow("plain letters") << QString() << QStringLiteral("ataturk") << 1 << ataturk;
    QTest::newRow("typed İ for I") << QString() << QStringLiteral("işik") << 1
                                   << QStringList{"8|IŞIK SOKAK|906"};
    QTest::newRow("typed I for İ") << QString() << QStringLiteral("ISTIKLAL") << 1 << istiklal;
    QTest::newRow("plain and marked")
        << QStringLiteral("SOKAK") << QStringLiteral("asik") << 1 << QStringList{"5|ÂŞIK VEYSEL SOKAK|1105"};
    QTest::newRow("dash and plain") << QString() << QStringLiteral("sisli-mecidiyekoy") << 1
                                    << QStringList{"23|ŞİŞLİ-MECİDİYEKÖY YOLU|1006",
                                                   "22|ŞİŞLİ–MECİDİYEKÖY YOLU|1006"};
    QTest::newRow("no-break space") << QString() << QStringLiteral("gul sok") << 1
                                    << QStringList{"25|GÜL SOKAK|1005", "24|GÜL\u00A0SOKAK|1005"};
    // ATAUTRK is ATATURK with its fourth and fifth letters exchanged. Stage 1 allows no slip and
    // must find nothing; the same text in stage 2, further down, finds all three rows.
    QTest::newRow("no slip in stage 1") << QString() << QStringLiteral("ATAUTRK") << 1 << QStringList();
    QTest::newRow("a letter left out")
        << QString() << QStringLiteral("CADESI") << 2
        << ataturk +
               QStringList{"38|ÎNÖNÜ CADDESİ|1005", "39|İNÖNÜ CADDESİ|1005", "11|istasyon caddesi|1006"} +
               istiklal;
    // APTT has four characters and may therefore hold a slip: without its last T it is the APT of
    // place 18. The other term, NO#5, is found as typed, its hash being part of the word.
    QTest::newRow("one too many") << QString() << QStringLiteral("NO#5 APTT") << 2
                                  << QStringList{"18|NO#5 APT|906"};
    QTest::newRow("one wrong, in another script")
        << QString() << QStringLiteral("ΑΘΗΝΟ") << 2 << QStringList{"28|ΑΘΗΝΑ SOKAK|905"};
    QTest::newRow("swapped") << QString() << QStringLiteral("ATAUTRK") << 2 << ataturk;
    // ISTIKLAL has eight letters and the exchanged pair is the fourth and fifth, one on each side
    // of the middle. A search that looked for one half of the term unharmed would miss it, as
    // neither half is.
    QTest::newRow("swapped across the middle") << QString() << QStringLiteral("ISTKILAL") << 2 << istiklal;
    // The exchange at the very start of the word, where no letter before it is left to hold on to.
    QTest::newRow("swapped first two") << QString() << QStringLiteral("sitiklal") << 2 << istiklal;
    QTest::newRow("four letters swapped")
        << QString() << QStringLiteral("UIMT") << 2 << QStringList{"26|ÜMİT SOKAK|1105"};
    // Found as typed in most names, with a slip (SOKAĞ) in two that come earlier in the list.
    QTest::newRow("fewest slips first")
        << QString() << QStringLiteral("SOKAK") << 2
        << sokak + QStringList{"13|KADIN'IN SOKAĞI|1005", "12|KADIN’IN SOKAĞI|1005"};
    // SOAKK is SOKAK with two neighbours exchanged, which counts as one slip, not two wrong
    // letters. HAKIM is exact, so all three rows have the same number of slips and keep the list's
    // order.
    QTest::newRow("two terms, a slip in one")
        << QStringLiteral("SOAKK") << QStringLiteral("HAKIM") << 2
        << QStringList{"3|HAKİM SOKAK|1006", "2|HÂKİM SOKAK|1005", "4|hakim sokak|1004"};
    QTest::newRow("each term a slip")
        << QStringLiteral("ISTKLAL") << QStringLiteral("CADESI") << 2 << istiklal;
    // The same missing I, and an L too many at the end: two slips in one term are over the bound,
    // so nothing is found.
    QTest::newRow("two slips in one term") << QString() << QStringLiteral("ISTKLALL") << 2 << QStringList();
    // GOL is one letter away from GUL, but a term of three characters must be found as typed. The
    // next row holds the same for an exchange, CMA against CAM.
    QTest::newRow("three letters exact") << QString() << QStringLiteral("GOL") << 2 << QStringList();
    QTest::newRow("three letters swapped") << QString() << QStringLiteral("CMA") << 2 << QStringList();
    QTest::newRow("star literal") << QString() << QStringLiteral("z*si") << 1
                                  << QStringList{"16|YILDIZ*SİTESİ|906"};
    // The star is a plain character here, so it is the one wrong letter in place of A. The two
    // names with SOKAĞI, which "SOKAK" reaches in stage 2, stay out: for them the final K would be
    // a second slip.
    QTest::newRow("star as a slip") << QString() << QStringLiteral("SOK*K") << 2 << sokak;
    QTest::newRow("question literal")
        << QString() << QStringLiteral("U? S") << 1 << QStringList{"17|SORU? SOKAK|906"};
    QTest::newRow("bracket literal") << QString() << QStringLiteral("[kose]") << 1
                                     << QStringList{"19|[KÖŞE] BÜFE|1004"};
    // If the percent sign were a wildcard the term would find SOKAK. As characters, the percent
    // sign is one slip for K and the underscore a second one after it, so nothing matches.
    QTest::newRow("percent and underscore") << QString() << QStringLiteral("SO%AK_") << 2 << QStringList();
    // Short terms whose slip sits between two stretches of one or two characters: the server reads the
    // unknown character from its index, and punctuation must stay in reach.
    QTest::newRow("short, slip on a hash")
        << QString() << QStringLiteral("NOA5") << 2 << QStringList{"18|NO#5 APT|906"};
    // In plain letters the name reads [KOSE], and OSX] differs from OSE] in one character. What is
    // left as typed is OS on one side and the bracket alone on the other.
    QTest::newRow("short, slip beside a bracket")
        << QString() << QStringLiteral("OSX]") << 2 << QStringList{"19|[KÖŞE] BÜFE|1004"};
    // GUMU with its M wrong, leaving two letters on each side. Both names are the same in plain
    // letters and have one slip each, so the list's own order decides: G before Ğ.
    QTest::newRow("short, slip between plain letters")
        << QString() << QStringLiteral("GUXU") << 2 << QStringList{"30|GÜMÜŞ|1006", "29|ĞÜMÜŞ|1006"};
    // Abbreviations, marks, every word a term, whole words first.
    QTest::newRow("cd") << QString() << QStringLiteral("ataturk cd") << 1 << ataturk;
    QTest::newRow("cd.") << QStringLiteral("atatürk") << QStringLiteral("cd.") << 2 << ataturk;
    QTest::newRow("cad. alone") << QString() << QStringLiteral("cad.") << 1
                                << ataturk +
                                       QStringList{"38|ÎNÖNÜ CADDESİ|1005", "39|İNÖNÜ CADDESİ|1005",
                                                   "11|istasyon caddesi|1006"} +
                                       istiklal;
    QTest::newRow("mey") << QStringLiteral("carsi") << QStringLiteral("mey") << 1
                         << QStringList{"6|ÇARŞI MEYDANI|1005"};
    QTest::newRow("blv") << QStringLiteral("19") << QStringLiteral("mayıs blv") << 2
                         << QStringList{"14|19 MAYIS BULVARI|1105"};
    // The abbreviation reaches SOKAĞI as well as SOKAK, and the straight apostrophe reaches the
    // curly one.
    QTest::newRow("sk for SOKAĞI, apostrophe")
        << QString() << QStringLiteral("kadin'in sk") << 1
        << QStringList{"13|KADIN'IN SOKAĞI|1005", "12|KADIN’IN SOKAĞI|1005"};
    QTest::newRow("sok and a slip") << QStringLiteral("hakm") << QStringLiteral("sok") << 2
                                    << QStringList{"3|HAKİM SOKAK|1006", "2|HÂKİM SOKAK|1005",
                                                   "4|hakim sokak|1004"};
    QTest::newRow("words in any order")
        << QString() << QStringLiteral("yolu mecidiyekoy sisli") << 1
        << QStringList{"23|ŞİŞLİ-MECİDİYEKÖY YOLU|1006", "22|ŞİŞLİ–MECİDİYEKÖY YOLU|1006"};
    QTest::newRow("dot as a blank") << QString() << QStringLiteral("sisli.mecidiyekoy") << 1
                                    << QStringList{"23|ŞİŞLİ-MECİDİYEKÖY YOLU|1006",
                                                   "22|ŞİŞLİ–MECİDİYEKÖY YOLU|1006"};
    // Ö alone stands as a whole word; every other name holds O inside a word, in the list's order.
    QTest::newRow("one letter, whole words first")
        << QString() << QStringLiteral("o") << 1
        << QStringList{"20|Ö|1004", "19|[KÖŞE] BÜFE|1004"} + sokak.mid(0, 10) +
               QStringList{"38|ÎNÖNÜ CADDESİ|1005",
                           "39|İNÖNÜ CADDESİ|1005",
                           "11|istasyon caddesi|1006",
                           "13|KADIN'IN SOKAĞI|1005",
                           "12|KADIN’IN SOKAĞI|1005",
                           "18|NO#5 APT|906",
                           "21|ÖZ|1004",
                           "35|QUEEN SOKAK|1500",
                           "17|SORU? SOKAK|906",
                           "23|ŞİŞLİ-MECİDİYEKÖY YOLU|1006",
                           "22|ŞİŞLİ–MECİDİYEKÖY YOLU|1006"} +
               sokak.mid(12);
    QTest::newRow("capital dotless I") << QString() << QStringLiteral("Istiklal") << 1 << istiklal;
    // Eight words are terms; the ninth is left out.
    QTest::newRow("words past the bound") << QStringLiteral("s o k a") << QStringLiteral("i v e l yokyok")
                                          << 1 << QStringList{"5|ÂŞIK VEYSEL SOKAK|1105"};
    QTest::newRow("nothing") << QStringLiteral("YOKYOK") << QString() << 2 << QStringList();
}

// Unlike in searches(), the hand-written list is the whole test: it is compared in its order, and
// an empty one means that nothing may be found.
void TestEngines::forgivingSearches() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, stage);
    QFETCH(QStringList, byHand);
    QCOMPARE(rowsOf(*m_db, statements::forgivingSearch(first, second, stage)), byHand);
}

void TestEngines::forgivingSearchesOfNeighbourhoods_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stage");
    // Worked out by hand as above, each word found in the name or in the place's neighbourhood.
    QTest::addColumn<QStringList>("byHand");
    // The words are shared out between the two columns: "cumhuriyet mah" is found in the
    // neighbourhood CUMHURİYET MAHALLESİ, "atatürk cd" in the name. Place 7 has the neighbourhood
    // but not the street, and place 31 the street but another neighbourhood, so neither is listed.
    QTest::newRow("street in its neighbourhood")
        << QStringLiteral("cumhuriyet mah atatürk cd") << 1 << QStringList{"1|ATATÜRK CADDESİ|1005"};
    QTest::newRow("neighbourhood alone")
        << QStringLiteral("cumhuriyet") << 1 << QStringList{"1|ATATÜRK CADDESİ|1005", "7|CAMİ SOKAK|905"};
    // CAMİ SOKAK holds the word whole; IŞIK SOKAK's neighbourhood holds it inside a word.
    QTest::newRow("whole words first")
        << QStringLiteral("cami sk") << 1 << QStringList{"7|CAMİ SOKAK|905", "8|IŞIK SOKAK|906"};
    // BAHÇELİEVLER with its last E left out, one slip. Two rows have the number 31, but the test
    // gives the neighbourhood to one of them, so one row is found.
    QTest::newRow("a slip in the neighbourhood")
        << QStringLiteral("ataturk bahcelievlr") << 2 << QStringList{"31|ATATÜRK CADDESİ|1006"};
    // All words must be found somewhere in the place. The street alone is not enough when no
    // neighbourhood holds the other word.
    QTest::newRow("neither") << QStringLiteral("ataturk kadıköy") << 2 << QStringList();
}

void TestEngines::forgivingSearchesOfNeighbourhoods() {
    QFETCH(QString, text);
    QFETCH(int, stage);
    QFETCH(QStringList, byHand);
    // Searching an atlas without the column adds none.
    rowsOf(*m_db, statements::forgivingSearch(text, stage));
    QVERIFY(!m_db->holdsNeighbourhoods());
    // The server's atlas outlives the test: the column goes again, however the test ends.
    struct Drop {
        Database& db;
        // A destructor, because a failing QCOMPARE returns from the test at once and would jump
        // over a drop written at its end. It runs before cleanup(), so the connection it uses is
        // still open. The file needs nothing, since its copy is thrown away.
        ~Drop() {
            if (onServer()) {
                const QString drop = QStringLiteral("ALTER TABLE konum DROP COLUMN IF EXISTS mahalle");
                db.Execute({drop, drop, {}});
            }
        }
    } drop{*m_db};
    m_db->BeginTrans();
    m_db->addNeighbourhoods();
    // These are set by number, as the text placeByNumber() takes. "CUMHURİYET" alone and
    // "CAMİKEBİR" are chosen for the whole-word rule: the first is the full word, the second
    // merely begins with the word searched for.
    for (const auto& [number, neighbourhood] : {std::pair{"1", "CUMHURİYET MAHALLESİ"},
                                                {"7", "CUMHURİYET"},
                                                {"8", "CAMİKEBİR"},
                                                {"31", "BAHÇELİEVLER"}}) {
        // The recordset stands on its first row after opening, and Edit() changes the row it
        // stands on. For number 31, which has two rows, the second therefore keeps no
        // neighbourhood.
        auto place = m_db->OpenRecordset(statements::placeByNumber(QString::fromLatin1(number)));
        place->Edit();
        place->Fields(QLatin1String(neighbourhoodColumn)).setValue(QString::fromUtf8(neighbourhood));
        place->Update();
    }
    m_db->CommitTrans();
    QVERIFY(m_db->holdsNeighbourhoods());
    QCOMPARE(rowsOf(*m_db, statements::forgivingSearch(text, stage)), byHand);
    // The same through the file's search index, which narrows by the words no neighbourhood holds.
    if (!m_db->searchIndexReady()) {
        // Entered when the index was not there at the first comparison. The same search then runs
        // once without the index and once with it, and must not change its answer.
        QVERIFY(m_db->buildSearchIndex());
        QCOMPARE(rowsOf(*m_db, statements::forgivingSearch(text, stage)), byHand);
    }
}

void TestEngines::sheetsAndLookups() {
    // Sheet 1234 has no places and must give an empty list, not an error. Sheet 1005 includes the
    // place without a name, which a sheet's list keeps although a search does not.
    for (const qlonglong sheet : {905LL, 1004LL, 1005LL, 1006LL, 1105LL, 1500LL, 1234LL}) {
        const QStringList want =
            expected(awkwardRows(), [&](const Row& r) { return r.konres.toLongLong() == sheet; });
        QCOMPARE(rowsOf(*m_db, statements::placesOnSheet(sheet)), want);
    }
    QCOMPARE(
        rowsOf(*m_db, statements::placeLookup(1006, QStringLiteral("ATATÜRK CADDESİ"))),
        (QStringList{QStringLiteral("31|ATATÜRK CADDESİ|1006"), QStringLiteral("31|ATATÜRK CADDESİ|1006")}));
    // A quote in the name is a character like another; the sheet must match too.
    QCOMPARE(rowsOf(*m_db, statements::placeLookup(1005, QStringLiteral("KADIN'IN SOKAĞI"))),
             QStringList{QStringLiteral("13|KADIN'IN SOKAĞI|1005")});
    QCOMPARE(rowsOf(*m_db, statements::placeLookup(1006, QStringLiteral("KADIN'IN SOKAĞI"))), QStringList());
    // The same name compares equal only to itself: the circumflex spelling is another name here.
    QCOMPARE(rowsOf(*m_db, statements::placeLookup(1005, QStringLiteral("HAKİM SOKAK"))), QStringList());
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QStringLiteral("7"))).size(), 1);
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QStringLiteral("31"))).size(), 2);
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QStringLiteral("2147483648"))).size(), 1);
    // Text that is not a number finds nothing and raises no error, and so does no text at all. On
    // the line before, a number beyond 32 bits must be found as it stands.
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QStringLiteral("YEDİ"))).size(), 0);
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QString())).size(), 0);
    // After the largest number comes 40, the next highest, although the rows were not written in
    // that order.
    const QStringList descending = rowsOf(*m_db, statements::placesByNumberDescending());
    QCOMPARE(descending.size(), awkwardRows().size());
    QCOMPARE(descending.first(), QStringLiteral("2147483648|BÜYÜK NUMARA|1004"));
    QCOMPARE(descending.at(1), QStringLiteral("40|ÛMRAN SOKAK|1004"));
}

// The stored pictures must come back byte for byte, in three picture formats, together with the
// sheet that has none.
void TestEngines::pictures() {
    for (const Sheet& s : testSheets()) {
        auto rs = m_db->OpenRecordset(statements::sheet(s.sno));
        QCOMPARE(rs->RecordCount(), 1L);
        QCOMPARE(rs->Fields(QStringLiteral("sno")).toInt32(), s.sno);
        QCOMPARE(rs->Fields(QStringLiteral("resim")).toBytes(), s.resim);
        // Comparing bytes cannot show this, since a null QByteArray equals an empty one. The null
        // is asked for by itself, which matters for sheet 905.
        QCOMPARE(rs->Fields(QStringLiteral("resim")).Value().isNull(), s.resim.isNull());
        QCOMPARE(rs->Fields(QStringLiteral("resim1")).toBytes(), s.resim1);
    }
    // A sheet that is not there is an empty recordset and no error at opening: it stands before
    // the first row and after the last at once. Moving to a first row or reading a field must then
    // throw, as there is no row to take it from.
    auto none = m_db->OpenRecordset(statements::sheet(4321));
    QCOMPARE(none->RecordCount(), 0L);
    QVERIFY(none->isBOF() && none->isEOF());
    QVERIFY_THROWS_EXCEPTION(DbError, none->MoveFirst());
    QVERIFY_THROWS_EXCEPTION(DbError, none->Fields(QStringLiteral("resim")).toBytes());
    // The order of the columns is held here as well as their names, resim1 before resim.
    QCOMPARE(m_db->OpenRecordset(statements::overviewSheet())->fieldNames(),
             (QStringList{QStringLiteral("sno"), QStringLiteral("resim1"), QStringLiteral("resim")}));
}

void TestEngines::addRenameDelete() {
    // A copy that is changed by hand alongside the database. After each step the whole list is
    // compared with it, so a change that also touched some other row would show.
    QList<Row> rows = awkwardRows();
    auto table = m_db->OpenRecordset(QString::fromLatin1(statements::placeTable));
    QCOMPARE(table->fieldNames(),
             (QStringList{QStringLiteral("konno"), QStringLiteral("konad"), QStringLiteral("konres"),
                          QStringLiteral("konx"), QStringLiteral("kony")}));
    // AddNew() begins a row, setValue() fills it in and Update() stores it. The three fields given
    // are the place itself; konx and kony stay unset.
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(qlonglong(41));
    table->Fields(QStringLiteral("konad")).setValue(QStringLiteral("YENİ ÇİÇEK SOKAK"));
    table->Fields(QStringLiteral("konres")).setValue(1005);
    table->Update();
    rows.append({41, QStringLiteral("YENİ ÇİÇEK SOKAK"), 1005});
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()), expected(rows, [](const Row&) { return true; }));

    // Rename the second of two rows sharing a number and a name: only that row changes.
    auto twins = m_db->OpenRecordset(statements::placeLookup(1006, QStringLiteral("ATATÜRK CADDESİ")));
    // The lookup finds the two rows numbered 31, which differ in nothing but their place in the
    // table. The bookmark of the second is kept, because after the rename it is what still points
    // to that very row.
    twins->MoveFirst();
    twins->MoveNext();
    const std::int64_t second = twins->Bookmark();
    twins->Edit();
    twins->Fields(QStringLiteral("konad")).setValue(QStringLiteral("ATA SOKAK"));
    twins->Update();
    // Index 31 is the second of the twins: numbers 1 to 31 fill the indexes 0 to 30, and the
    // repeated 31 comes right after them.
    rows[31].konad = QStringLiteral("ATA SOKAK");
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()), expected(rows, [](const Row&) { return true; }));
    QCOMPARE(rowsOf(*m_db, statements::search(QString(), QStringLiteral("ATA S"))),
             QStringList{QStringLiteral("31|ATA SOKAK|1006")});

    // The delete of one row, and only while it still holds what it was read with.
    QCOMPARE(
        m_db->Execute(statements::deletePlace(31, second, qlonglong(31), QStringLiteral("ATATÜRK CADDESİ"))),
        0);
    // The same call with the old name has just removed nothing, because the row is now called ATA
    // SOKAK. A delete decided on by someone who still sees the old name therefore does no harm.
    // With the present name it removes one row, and the first twin stays.
    QCOMPARE(m_db->Execute(statements::deletePlace(31, second, qlonglong(31), QStringLiteral("ATA SOKAK"))),
             1);
    rows.removeAt(31);
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()), expected(rows, [](const Row&) { return true; }));
    // The documented form removes every row with the number, and then finds none.
    QCOMPARE(m_db->Execute(statements::deletePlace(7)), 1);
    QCOMPARE(m_db->Execute(statements::deletePlace(7)), 0);
    // The deleted place 7 was not taken out of rows, hence the one less: 42 rows, one added, one
    // deleted by bookmark and one by number leave 41.
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()).size(), rows.size() - 1);
}

void TestEngines::rollbackLeavesNothing() {
    const long before = m_db->OpenRecordset(statements::allPlaces())->RecordCount();
    // Inside the transaction the new row is already visible to its own connection, which the count
    // of one more shows. After Rollback() both the list and a search must have forgotten it, as
    // the two may be answered in different ways.
    m_db->BeginTrans();
    auto table = m_db->OpenRecordset(QString::fromLatin1(statements::placeTable));
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(qlonglong(50));
    table->Fields(QStringLiteral("konad")).setValue(QStringLiteral("GEÇİCİ"));
    table->Fields(QStringLiteral("konres")).setValue(1005);
    table->Update();
    QCOMPARE(m_db->OpenRecordset(statements::allPlaces())->RecordCount(), before + 1);
    m_db->Rollback();
    QCOMPARE(m_db->OpenRecordset(statements::allPlaces())->RecordCount(), before);
    QCOMPARE(rowsOf(*m_db, statements::search(QString(), QStringLiteral("GEÇİCİ"))), QStringList());
}

void TestEngines::placePoints() {
    // Opens the place anew each time, so what is compared is the stored point and not the value
    // still held by a recordset that was just edited. No point is nullopt, never a point at 0, 0.
    const auto pointOf = [&](int number) {
        return placePoint(*m_db->OpenRecordset(statements::placeByNumber(QString::number(number))));
    };
    QVERIFY(m_db->holdsPlacePoints());
    QCOMPARE(pointOf(3), std::nullopt);
    auto place = m_db->OpenRecordset(statements::placeByNumber(QStringLiteral("3")));
    place->Edit();
    place->Fields(QLatin1String(pointXColumn)).setValue(12);
    place->Fields(QLatin1String(pointYColumn)).setValue(3400);
    place->Update();
    QCOMPARE(pointOf(3), std::optional<QPoint>(QPoint(12, 3400)));
    // Every list still reads, the point a column beside the place.
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()),
             expected(awkwardRows(), [](const Row&) { return true; }));

    // An atlas made before places had points: the columns come only with a write that is kept.
    if (onServer()) {
        // Takes the atlas back to three columns, on the server by dropping the two, on the file by
        // running the older table layout through the raw SQLite handle, past the Database object.
        const QString drop = QStringLiteral("ALTER TABLE konum DROP COLUMN konx, DROP COLUMN kony");
        m_db->Execute({drop, drop, {}});
    } else {
        QCOMPARE(sqlite3_exec(SqliteEngine::handleOf(m_db->engine()), placesBeforePoints, nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
    }
    // A new connection, so the answer about the columns comes from the atlas as it now is, not
    // from one that was open while the columns were taken away.
    m_db = m_atlas->open();
    QVERIFY(!m_db->holdsPlacePoints());
    QCOMPARE(pointOf(3), std::nullopt);
    // Adding the columns is part of the transaction. Rollback() must undo the columns in the table
    // and also the answer of holdsPlacePoints(), or the program would go on to write to columns
    // that are not there.
    m_db->BeginTrans();
    m_db->addPlacePoints();
    QVERIFY(m_db->holdsPlacePoints());
    m_db->Rollback();
    QVERIFY(!m_db->holdsPlacePoints());
    QCOMPARE(m_db->OpenRecordset(QString::fromLatin1(statements::placeTable))->fieldNames().size(), 3);
    m_db->BeginTrans();
    m_db->addPlacePoints();
    m_db->addPlacePoints(); // a second time changes nothing
    // The recordset is opened again because the earlier one was read from a table that has since
    // been changed. It must come after addPlacePoints(), or there would be no konx and kony to
    // set.
    place = m_db->OpenRecordset(statements::placeByNumber(QStringLiteral("3")));
    place->Edit();
    place->Fields(QLatin1String(pointXColumn)).setValue(7);
    place->Fields(QLatin1String(pointYColumn)).setValue(8);
    place->Update();
    m_db->CommitTrans();
    // Read through a new connection, the point proves that the columns and the value were both
    // committed. On the server this also leaves konum with its five columns for the tests that
    // follow.
    m_db = m_atlas->open();
    QCOMPARE(pointOf(3), std::optional<QPoint>(QPoint(7, 8)));
}

void TestEngines::atlasCity() {
    // The table is there but empty, which means an unnamed city just as a missing table does at
    // the end. On the server sehir is neither emptied nor made again between tests, so no test
    // before this one may put a row in it.
    QCOMPARE(m_db->atlasCity().has_value(), false);
    const QByteArray cover = jpegBytes({40, 30});
    const QString insert = QStringLiteral("INSERT INTO sehir (ad, resim) VALUES (?, ?)");
    m_db->Execute({insert, insert, {QStringLiteral("İĞDIR"), cover}});
    const std::optional<AtlasCity> city = m_db->atlasCity();
    QVERIFY(city);
    QCOMPARE(city->name, QStringLiteral("İĞDIR"));
    QCOMPARE(city->picture, cover);
    // An atlas made before it named its city.
    const QString drop = QStringLiteral("DROP TABLE sehir");
    // On the server the table stays dropped for the rest of the run, since the schema is made
    // once. A later test that needs sehir has to create it itself.
    m_db->Execute({drop, drop, {}});
    QCOMPARE(m_db->atlasCity().has_value(), false);
}

void TestEngines::tooLongName() {
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    // The limit counts characters and not bytes: 255 times Ş is 510 bytes in UTF-8 and must be
    // taken. One character more, though it is plain ASCII and only 256 bytes, must be refused.
    m_db->Execute({place, place, {60, QString(255, QChar(0x015E)), 1005}});
    try {
        m_db->Execute({place, place, {61, QString(256, u'A'), 1005}});
        // Reached when nothing was thrown. Without it a name that was wrongly stored would pass
        // the test in silence.
        QFAIL("a 256-character name was stored");
    } catch (const DbError& e) {
        QCOMPARE(e.failure(), DbFailure::TooLong);
    }
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QStringLiteral("61"))), QStringList());
    // And through a recordset's edit, the row keeping its name.
    auto rs = m_db->OpenRecordset(statements::placeByNumber(QStringLiteral("7")));
    rs->Edit();
    rs->Fields(QStringLiteral("konad")).setValue(QString(256, u'A'));
    // The refusal comes at Update(), where the row is written. setValue() before it takes the long
    // text without complaint, so it stands outside the check.
    QVERIFY_THROWS_EXCEPTION(DbError, rs->Update());
    QCOMPARE(rowsOf(*m_db, statements::placeByNumber(QStringLiteral("7"))),
             QStringList{QStringLiteral("7|CAMİ SOKAK|905")});
}

void TestEngines::longNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    // Builds from whole code points, because a character beyond U+FFFF takes two QChars and could
    // not be repeated with QString(n, c).
    const auto repeated = [](char32_t c, int n) {
        const std::u32string s(size_t(n), c);
        return QString::fromUcs4(s.data(), qsizetype(s.size()));
    };
    // Characters of four bytes each, drawn at random over three planes: nothing for the server to compress.
    // Only those that stand as they are in composed form (not the compatibility ideographs), since every
    // name is stored composed.
    const auto varied = [](int n) {
        std::u32string s;
        // A fixed start value gives the same names in every run. The unsigned arithmetic wraps by
        // rule, and the result lies between U+10000 and U+3FFFF, where every character takes four
        // bytes in UTF-8. Rejected characters are not counted, so the loop runs until n have been
        // kept.
        std::uint32_t x = 12345;
        while (s.size() < size_t(n)) {
            x = x * 1103515245u + 12345u;
            const char32_t c = char32_t(0x10000 + (x >> 8) % 0x30000);
            const QString one = QString::fromUcs4(&c, 1);
            if (one.normalized(QString::NormalizationForm_C) == one)
                s += c;
        }
        return QString::fromUcs4(s.data(), qsizetype(s.size()));
    };
    QTest::newRow("255 ASCII") << QString(255, u'A') << true;
    QTest::newRow("255 Turkish letters") << QString(127, QChar(0x015E)) + QString(128, QChar(0x011E)) << true;
    QTest::newRow("242 emoji") << repeated(0x1F600, 242) << true;
    // 255 emoji are 510 UTF-16 units and 1020 bytes, and still 255 characters, so the name is
    // taken. A length measured by QString::size() would refuse it.
    QTest::newRow("255 emoji") << repeated(0x1F600, 255) << true;
    QTest::newRow("255 varied four-byte") << varied(255) << true;
    QTest::newRow("242 varied four-byte") << varied(242) << true;
    QTest::newRow("255 double-struck A") << repeated(0x1D538, 255) << true;
    // 250 emoji and the five letters of ŞEHİR make exactly 255 characters. The end of the name is
    // in Turkish letters, so what decides against its twin lies behind a long equal beginning.
    QTest::newRow("254 emoji then ŞEHİR") << repeated(0x1F600, 250) + QStringLiteral("ŞEHİR") << true;
    QTest::newRow("256 emoji") << repeated(0x1F600, 256) << false;
}

void TestEngines::longNames() {
    // The two engines take and refuse the same names: every name of up to 255 characters, whatever bytes
    // its characters take, and it is listed, found and counted in its place in the order like any other.
    QFETCH(QString, name);
    QFETCH(bool, taken);
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    QList<Row> rows = awkwardRows();
    if (!taken) {
        QString message;
        // A refusal must be of the right kind, tell the user the limit, and leave the list as it
        // was.
        QCOMPARE(failureOf(
                     [&] {
                         m_db->Execute({place, place, {80, name, 1005}});
                     },
                     &message),
                 DbFailure::TooLong);
        QVERIFY2(message.contains(QStringLiteral("en çok 255 karakter")), qPrintable(message));
        QCOMPARE(rowsOf(*m_db, statements::allPlaces()), expected(rows, [](const Row&) { return true; }));
        return;
    }
    // With a twin that differs in its last character only, so that the whole name decides the order.
    const QString twin = name.left(name.size() - (name.at(name.size() - 1).isLowSurrogate() ? 2 : 1)) + u'B';
    for (const Row& r : {Row{80, name, 1005}, Row{81, twin, 1006}}) {
        m_db->Execute({place, place, {r.konno, r.konad, r.konres}});
        rows.append(r);
    }
    QCOMPARE(rowsOf(*m_db, statements::allPlaces()), expected(rows, [](const Row&) { return true; }));
    // The first two characters of the name, which is four units when they are surrogate pairs.
    // Both the name and its twin begin with them, so the search must find at least these two.
    const QString term = name.left(name.at(1).isLowSurrogate() ? 4 : 2);
    const Statement search = statements::search(term, QString());
    const QStringList found = expected(rows, [&](const Row& r) { return matches(r, u'*' + term + u'*'); });
    QCOMPARE(rowsOf(*m_db, search), found);
    // A page at a time from the name index, as a long list reads it (the file makes its index first).
    if (!m_db->engine().searchIndexReady())
        QVERIFY(m_db->engine().buildSearchIndex([](std::int64_t, std::int64_t) { return true; }));
    const std::unique_ptr<NameWindow> window = NameWindow::open(m_db->engine(), search);
    QVERIFY(window);
    // The count may still be growing when the window opens, and is final only once complete() says
    // so. It is therefore compared after this loop.
    while (!window->complete())
        window->countMore(16);
    QCOMPARE(window->count(), qsizetype(found.size()));
    QStringList paged;
    // Pages of two make the reading begin at many points of the list, also between the name and
    // its twin. The last page may hold a single row, so the inner loop goes by what came and not
    // by what was asked for.
    for (std::int64_t first = 0; first < window->count(); first += 2) {
        RowData page;
        window->read(first, 2, page);
        const auto column = [&](const char* c) { return page.columns.indexOf(QLatin1String(c)); };
        for (size_t i = 0; i < page.rowids.size(); ++i)
            paged << shown(page.data[size_t(column("konno"))].get(i)) + u'|' +
                         shown(page.data[size_t(column("konad"))].get(i)) + u'|' +
                         shown(page.data[size_t(column("konres"))].get(i));
    }
    QCOMPARE(paged, found);
}

void TestEngines::rungsStayBounded() {
    // Places pour in under one stem, in one statement and in a transaction of many, onto a ladder as its
    // cut left it: the rung they fall on is split as it grows, on either engine alike (the file numbers
    // its rungs anew to make room). Every rung stays within four times the cut's size, the ladder counts
    // every place once, and the list read a page at a time is the list in its order.
    QList<Row> rows = awkwardRows();
    // Writes the places in one statement and notes the same rows on this side, so the two formulas
    // must stay alike. n * 7919 % modulus scatters the names: with modulus 100003, n = 1 gives
    // 107919 and n = 13 gives 102944. Adding 100000 keeps every number at six digits, so their
    // order as text is their order as numbers. The largest product, 6800 * 7919, still fits in an
    // int.
    const auto insertMany = [&](int first, int last, const QString& stem, int modulus, qlonglong sheet) {
        const QString sql =
            QStringLiteral("WITH RECURSIVE g(n) AS (SELECT %1 UNION ALL SELECT n + 1 FROM g WHERE n < %2) "
                           "INSERT INTO konum (konno, konad, konres) SELECT 1000000 + n, '%3' || (100000 + "
                           "(n * 7919) % %4), %5 FROM g")
                .arg(first)
                .arg(last)
                .arg(stem)
                .arg(modulus)
                .arg(sheet);
        // The lone percent sign in the SQL is its remainder operator, which arg() leaves alone
        // because no digit follows it. The count returned must be that of the rows inserted, 4200
        // for 2101 to 6300.
        QCOMPARE(m_db->Execute({sql, sql, {}}), last - first + 1);
        for (int n = first; n <= last; ++n)
            rows.append({1000000 + n, stem + QString::number(100000 + (n * 7919) % modulus), sheet});
    };
    // Written before the index is built, so on the file these are part of the cut. Everything
    // inserted afterwards has to be fitted into a ladder that already exists.
    insertMany(1, 2100, QStringLiteral("ZEYTİN "), 100003, 1005);
    if (!m_db->engine().searchIndexReady())
        QVERIFY(m_db->engine().buildSearchIndex([](std::int64_t, std::int64_t) { return true; }));
    insertMany(2101, 6300, QStringLiteral("KÖK SOKAK "), 10007, 1005);
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    m_db->BeginTrans();
    for (int n = 6301; n <= 6800; ++n) {
        // The same formula as in insertMany(), continued, and since fewer than 10007 numbers in a
        // row are used no name comes twice. Here each place is a statement of its own, so the
        // ladder is kept up row by row within one transaction.
        const QString name = QStringLiteral("KÖK SOKAK %1").arg(100000 + (n * 7919) % 10007);
        m_db->Execute({place, place, {1000000 + n, name, 1006}});
        rows.append({1000000 + n, name, 1006});
    }
    m_db->CommitTrans();
    // Deletes must lower the counts as inserts raise them. 1000006 is the first number to go,
    // being 7 * 142858. The condition also reaches BÜYÜK NUMARA, whose number is above a million,
    // but 2147483648 leaves a remainder of 2 and it stays; removeIf() below asks exactly the same.
    const QString gone = QStringLiteral("DELETE FROM konum WHERE konno > 1000000 AND konno % 7 = 0");
    m_db->Execute({gone, gone, {}});
    rows.removeIf(
        [](const Row& r) { return r.konno.toLongLong() > 1000000 && r.konno.toLongLong() % 7 == 0; });

    const std::optional<std::vector<NameRung>> ladder = m_db->engine().nameLadder();
    // 42 + 2100 + 4200 + 500 places less 971 deleted leave 5871, more than the 4096 one rung may
    // hold, so a ladder of fewer than two rungs could not be right.
    QVERIFY(ladder && ladder->size() >= 2);
    std::int64_t total = 0;
    for (const NameRung& rung : *ladder) {
        QVERIFY2(rung.places <= 4 * 1024, qPrintable(QString::number(rung.places)));
        total += rung.places;
    }
    // A place counted in two rungs, or in none after a split or a delete, would make this sum
    // differ.
    QCOMPARE(total, std::int64_t(rows.size()));
    const std::unique_ptr<NameWindow> window = NameWindow::open(m_db->engine(), statements::allPlaces());
    QVERIFY(window);
    // Asked for straight after opening, with no countMore(): for the list of all places the count
    // is complete from the start.
    QCOMPARE(window->count(), std::int64_t(rows.size()));
    QStringList paged;
    // 997 does not divide the total, so the pages begin at uneven points: five full ones and a
    // last one of 886 rows.
    for (std::int64_t first = 0; first < window->count(); first += 997) {
        RowData page;
        window->read(first, 997, page);
        const auto column = [&](const char* c) { return size_t(page.columns.indexOf(QLatin1String(c))); };
        for (size_t i = 0; i < page.rowids.size(); ++i)
            paged << shown(page.data[column("konno")].get(i)) + u'|' +
                         shown(page.data[column("konad")].get(i)) + u'|' +
                         shown(page.data[column("konres")].get(i));
    }
    QCOMPARE(paged, expected(rows, [](const Row&) { return true; }));
}

void TestEngines::anotherConnectionSeesChanges() {
    auto other = m_atlas->open();
    // The other connection reads the list before the write, so that anything it keeps from that
    // reading is there to go stale. The second reading must still show the new place, and its
    // search must find it.
    const QStringList before = rowsOf(*other, statements::allPlaces());
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    m_db->Execute({place, place, {70, QStringLiteral("KOMŞU MASA SOKAK"), 1005}});
    const QStringList after = rowsOf(*other, statements::allPlaces());
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY(after.contains(QStringLiteral("70|KOMŞU MASA SOKAK|1005")));
    QCOMPARE(rowsOf(*other, statements::search(QStringLiteral("KOMŞU"), QString())).size(), 1);
}

void TestEngines::windowSeesWriteBetweenItsReads_data() {
    QTest::addColumn<QString>("list"); // "*", a letter, a sheet, or "/" and a search's term
    QTest::addColumn<bool>("afterMark");
    for (const QString& list :
         {QStringLiteral("*"), QStringLiteral("Ç"), QStringLiteral("1005"), QStringLiteral("/SOKAK")}) {
        // Four kinds of list, each with the write on either side of the mark, make eight cases.
        // The name of the row says which one failed.
        QTest::newRow(qPrintable(list + QStringLiteral(", just before the mark"))) << list << false;
        QTest::newRow(qPrintable(list + QStringLiteral(", just after the mark"))) << list << true;
    }
}

void TestEngines::windowSeesWriteBetweenItsReads() {
    QFETCH(QString, list);
    QFETCH(bool, afterMark);
    // The star and the slash are asked about first, because a star is one character long and would
    // otherwise be taken for a letter. What is left is a sheet number if it is longer than one
    // character, and a letter if not.
    const Statement statement = list == QStringLiteral("*") ? statements::allPlaces()
                                : list.startsWith(u'/')     ? statements::search(QString(), list.mid(1))
                                : list.size() > 1           ? statements::placesOnSheet(list.toLongLong())
                                                            : statements::placesByLetter(list);
    // The file keeps its ladder with its search index; the server's is there from the start.
    if (!m_db->searchIndexReady())
        QVERIFY(m_db->buildSearchIndex());
    // The write goes through a connection of its own, not through desk, so it reaches m_db's
    // engine as another desk's change would.
    auto other = m_atlas->open();
    WriteAtMark desk(m_db->engine());
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    desk.once(afterMark ? WriteAtMark::When::AfterMark : WriteAtMark::When::BeforeMark, [&] {
        // This one place belongs to all four lists: it has a name, begins with Ç, stands on sheet
        // 1005 and holds SOKAK. A case in which the write did not concern the list would prove
        // nothing.
        other->Execute({place, place, {80, QStringLiteral("ÇAYIR SOKAK"), 1005}});
    });
    const std::unique_ptr<NameWindow> window = NameWindow::open(desk, statement);
    QVERIFY(window);
    // Opening the window must have asked for the mark, or the write would not have happened
    // between the reads and the rest would test an ordinary list.
    QVERIFY(desk.wrote());
    // The list's next page, as the list reads it: first whether the places changed, then the rows.
    window->changed();
    // The answer of changed() is not compared, as it may rightly differ between the two cases.
    // What counts is that after it the counts and rows are those of the list with the new place.
    while (!window->complete())
        window->countMore(8);
    RowData rows;
    // Asks for eight rows more than were counted, so a window that gives more rows than its count
    // is caught and not cut to fit.
    window->read(0, int(window->count()) + 8, rows);
    QStringList shownRows;
    for (size_t r = 0; r < rows.rowids.size(); ++r)
        shownRows << rowText(rows, r);
    // Read directly and after the write, this is the list as it should be. The new place is looked
    // for in it first, so two lists that both lack it cannot pass as equal.
    const QStringList whole = rowsOf(*m_db, statement);
    QVERIFY(whole.contains(QStringLiteral("80|ÇAYIR SOKAK|1005")));
    QCOMPARE(shownRows, whole);
}

void TestEngines::highestNumberAndDeferredRows() {
    QCOMPARE(m_db->highestPlaceNumber(), std::optional<std::int64_t>(2147483648LL));
    // Statement 12 opened to be read when asked: nothing read at open, the same rows once asked for.
    auto deferred = m_db->OpenRecordset(statements::placesByNumberDescending(), RowsRead::WhenAsked);
    const QString place = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    // Written after the recordset was opened and before anything was asked of it, so the count of
    // 43 below shows that the rows were read at the asking. 4294967296 is 2 to the power 32 and
    // would be 0 if cut to 32 bits.
    m_db->Execute({place, place, {4294967296LL, QStringLiteral("EN BÜYÜK"), 1005}});
    QCOMPARE(m_db->highestPlaceNumber(), std::optional<std::int64_t>(4294967296LL));
    QCOMPARE(deferred->RecordCount(), long(awkwardRows().size() + 1));
    QCOMPARE(rowsOf(*deferred), rowsOf(*m_db, statements::placesByNumberDescending()));
    // Removes the 42 rows and the one just added. With no places left the highest number is no
    // value at all, not 0, so a caller can tell an empty atlas from one numbered from 0.
    QCOMPARE(m_db->Execute(
                 Statement{QStringLiteral("DELETE FROM konum"), QStringLiteral("DELETE FROM konum"), {}}),
             awkwardRows().size() + 1);
    QCOMPARE(m_db->highestPlaceNumber(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestEngines)
#include "test_engines.moc"
