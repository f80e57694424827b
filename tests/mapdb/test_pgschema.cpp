// An atlas on a real PostgreSQL server orders and matches names exactly as the embedded engine does: the
// trigger's sort keys and folded forms equal the client's, ORDER BY gives compareTurkish's order, every
// pattern's condition finds the rows JetPattern accepts, and writes through plain SQL keep it so.
#include "mapdb/jetdialect.h"
#include "mapdb/server/pgschema.h"
#include "mapdb/turkish.h"
#include "support/pgserver.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace karvelo::mapdb;

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The client's copy of a row of konum. The optionals keep NULL apart from an empty name and from
// the number 0, since the order treats them differently.
struct Row {
    qint64 id = 0;
    std::optional<QByteArray> konad; // UTF-8
    std::optional<qint64> konno, konres;
};

// The view does not own the bytes: the array must outlive it, so a temporary may be passed only
// within one expression.
std::string_view view(const QByteArray& b) {
    return {b.constData(), size_t(b.size())};
}

// For failure messages: the quotes tell an empty name from NULL.
QString shown(const std::optional<QByteArray>& konad) {
    return konad ? QStringLiteral("\"%1\"").arg(QString::fromUtf8(*konad)) : QStringLiteral("NULL");
}

// NULL first, then compareTurkish, then the sheet and the number (NULL first), then the row.
bool listedBefore(const Row& a, const Row& b) {
    // Entered when exactly one of the two is NULL. Past this point either both have a name or
    // neither has, so testing a alone is enough below.
    if (a.konad.has_value() != b.konad.has_value())
        return !a.konad.has_value();
    if (a.konad) {
        if (const int c = compareTurkish(view(*a.konad), view(*b.konad)))
            return c < 0;
    }
    // Compares three ways with NULL lowest: two NULLs are equal, NULL against 3 gives -1, 3
    // against NULL gives 1. A result of 0 passes the decision on to the next column.
    const auto nullsFirst = [](const std::optional<qint64>& x, const std::optional<qint64>& y) {
        if (x.has_value() != y.has_value())
            return !x.has_value() ? -1 : 1;
        return !x || *x == *y ? 0 : (*x < *y ? -1 : 1);
    };
    if (const int c = nullsFirst(a.konres, b.konres))
        return c < 0;
    if (const int c = nullsFirst(a.konno, b.konno))
        return c < 0;
    // Ids are unique, so no two rows tie and the sorted list has one possible order, which can be
    // compared with the server's row by row.
    return a.id < b.id;
}

// Writes a name as a field of COPY's text format, where tab ends a field, a line break ends a row
// and \N means NULL. A name that is itself a backslash and N goes out with the backslash doubled
// and so stays a name. Working byte by byte is sound for UTF-8, as the bytes of longer characters
// are all 0x80 or above and never equal one of these four.
QByteArray copyField(const std::optional<QByteArray>& value) {
    if (!value)
        return "\\N";
    QByteArray out;
    for (char c : *value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Takes a whole code point, so characters beyond the 16-bit range need no surrogates.
QByteArray utf8(char32_t c) {
    std::string s;
    appendUtf8(s, c);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Names that test the rule's corners, beside every character up to U+30FF on its own and between X and Y.
QList<std::optional<QByteArray>> trickyNames() {
    // The texts are split at the upright bar, so a new one must not contain it. Names with control
    // characters, the empty name and NULL are added one by one afterwards.
    QList<std::optional<QByteArray>> names;
    const QStringList texts =
        QString::fromUtf8(
            "Â|Î|Û|â|î|û|ÂŞIK VEYSEL SOKAK|AŞIK|HÂKİM SOKAK|HAKİM SOKAK|hakim sokak|hâkim|I|İ|ı|i|IŞIK|ışık|"
            "iğne|İĞNE|Iİıi|O’NUN|O'NUN|O‘NUN|OʼNUN|KAR\u00A0SOKAK|KAR SOKAK|KAR\u2007SOKAK|A–B|A—B|A-B|A−B|"
            "1. SOKAK|10. SOKAK|2. "
            "SOKAK|!ÜNLEM|(PARANTEZ)|«KALE»|“TIRNAK”|*|?|#|[|]|[]|A*B|A?B|A#B|A[B]|[!A]|"
            "%|_|\\|A%B|A_B|A\\B|ΩMEGA|ωmega|Ωmega|ЖУК|жук|中文|日本|عربي|עברית|ÉCOLE|école|ECOLE|Straße|"
            "STRASSE|"
            "Ærø|Øresund|ORESUND|Ñandú|ǄǅǆDŽ|ﬁ|\u212AELVIN|KELVIN|Å|Ångström|😀|𝔸|𐐀|𐐨|𠀀|\U0010FFFD|\uE000|"
            "\uFFFD|A😀B|A𝔸B|٣|²|0|9|09|ÇAĞ|çağ|ÖĞÜŞ|öğüş|CAFE|CAFÉ|CAFER|BAR|BÄR|BAT|ZEYTİN|Q|W|X|q|w|x")
            .split(u'|');
    for (const QString& t : texts)
        names.append(t.toUtf8());
    // An empty name and, in the next line, NULL: their keys and folded forms must not be mixed up.
    names.append(QByteArray());
    names.append(std::nullopt);
    names.append(QByteArray("X\x01Y"));
    names.append(QByteArray("TAB\tNAME"));
    names.append(QByteArray("NEW\nLINE"));
    // The longest names allowed, 255 characters, here of two bytes each; the last entry has 255 of
    // four bytes, 1020 bytes in all.
    names.append(QString(255, QChar(0x15E)).toUtf8());
    names.append((QString(250, u'A') + QStringLiteral(" SOK")).toUtf8());
    names.append(QString::fromUtf8("ŞİŞLİ ÇARŞI ÖNÜ İĞDE ").repeated(12).left(255).toUtf8());
    names.append(QString::fromUtf8("𠀀").repeated(255).toUtf8());
    return names;
}

} // namespace

// initTestCase builds one database and reads its rows back into m_rows, and the later tests
// compare the server's answers with what the client's functions make of those rows. The rows of
// konum must therefore stay as they were: plainSqlWrites works in a transaction it rolls back, and
// emptyCharacterTable uses a database of its own.
class TestPgSchema : public QObject {
    Q_OBJECT
public:
    // PQfinish does nothing with a null pointer, so this also holds when initTestCase ended before
    // connecting.
    ~TestPgSchema() override { PQfinish(m_c); }

private:
    PGconn* m_c = nullptr;
    // Filled once in initTestCase; clientIds relies on the order by id to give its list in the
    // order of serverIds.
    QList<Row> m_rows; // by id

    // A statement with its parameters (QByteArray as binary bytea, anything else as text); binary results.
    Result exec(const QString& sql, const QVariantList& params = {}) {
        // Owns the bytes of the parameters until the call returns, since libpq is given pointers
        // only.
        QList<QByteArray> values;
        std::vector<const char*> pointers;
        std::vector<int> lengths, formats;
        for (const QVariant& p : params) {
            // A null QVariant is sent as an empty text, not as SQL NULL; a NULL has to be written
            // into the statement.
            const bool bytes = p.typeId() == QMetaType::QByteArray;
            values.append(bytes ? p.toByteArray() : p.toString().toUtf8());
            formats.push_back(bytes ? 1 : 0);
        }
        // The pointers are taken in a second pass, when the list is complete and no longer grows.
        for (const QByteArray& v : values) {
            pointers.push_back(v.constData());
            lengths.push_back(int(v.size()));
        }
        // No parameter types are given, so the server infers them from the statement. The closing
        // 1 asks for binary results, on which bytes and int8 depend.
        return Result(PQexecParams(m_c, sql.toUtf8().constData(), int(values.size()), nullptr,
                                   pointers.data(), lengths.data(), formats.data(), 1),
                      &PQclear);
    }
    // Statements that return no rows and those that do report success by different codes.
    bool ok(const Result& r) const {
        const ExecStatusType s = PQresultStatus(r.get());
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    // The length comes from libpq and not from a terminator, because keys are raw bytes. SQL NULL
    // becomes no value, which differs from an empty array.
    static std::optional<QByteArray> bytes(const Result& r, int row, int column) {
        if (PQgetisnull(r.get(), row, column))
            return std::nullopt;
        return QByteArray(PQgetvalue(r.get(), row, column), PQgetlength(r.get(), row, column));
    }
    // A binary bigint arrives as eight bytes, the highest first. The column must be a bigint and
    // not NULL: a shorter integer would be read past its end.
    static qint64 int8(const Result& r, int row, int column) {
        return qFromBigEndian<qint64>(PQgetvalue(r.get(), row, column));
    }
    // Gives -1 when the mark cannot be read or is not exactly one row, which plainSqlWrites rules
    // out at its start.
    qint64 changeMark() {
        const Result r = exec(QStringLiteral("SELECT mark FROM karvelo_change"));
        return ok(r) && PQntuples(r.get()) == 1 ? int8(r, 0, 0) : -1;
    }
    QList<qint64> serverIds(const QString& condition, const QVariantList& params) {
        const Result r =
            exec(QStringLiteral("SELECT id FROM konum WHERE ") + condition + QStringLiteral(" ORDER BY id"),
                 params);
        if (!ok(r)) {
            qWarning("%s: %s", qPrintable(condition), PQerrorMessage(m_c));
            // No row has the id -1, so a failed query can never pass for an empty answer that
            // agrees with the client's.
            return {-1};
        }
        QList<qint64> ids;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            ids.append(int8(r, i, 0));
        return ids;
    }
    QList<qint64> clientIds(const QString& pattern) const {
        // Kept in a variable because the pattern is handed over as a view on these bytes.
        const QByteArray p = pattern.toUtf8();
        const JetPattern jet(view(p));
        QList<qint64> ids;
        for (const Row& row : m_rows) {
            // A NULL name matches no pattern, not even *, just as a condition on NULL is not true
            // in SQL.
            if (row.konad && jet.matches(view(*row.konad)))
                ids.append(row.id);
        }
        return ids;
    }
    void comparePattern(const QString& pattern, int firstParam);
    // Comparisons the server ran, and those of them where both sides found rows: two empty answers
    // agree whatever the server does.
    int m_comparedOnServer = 0;
    int m_comparedWithRows = 0;
    QString firstDifference(const QList<qint64>& server, const QList<qint64>& client) const;

private Q_SLOTS:
    void initTestCase();
    void keysAndFoldsAreTheClients();
    void orderIsCompareTurkish();
    void patterns_data();
    void patterns();
    void randomPatterns();
    void keySubstrings_data();
    void keySubstrings();
    void plainSqlWrites();
    void emptyCharacterTable();
};

void TestPgSchema::initTestCase() {
    KARVELO_TEST_SERVER(server);
    const QString conninfo = karvelo::testing::freshDatabase(QStringLiteral("karvelo_test_pgschema"));
    QVERIFY(!conninfo.isEmpty());
    m_c = PQconnectdb(conninfo.toUtf8().constData());
    QVERIFY2(PQstatus(m_c) == CONNECTION_OK, PQerrorMessage(m_c));
    QVERIFY(ok(exec(QStringLiteral("SET client_min_messages = warning"))));

    QVERIFY(ok(exec(QStringLiteral("BEGIN"))));
    for (const QString& statement : pg::schemaStatements())
        QVERIFY2(ok(exec(statement)),
                 qPrintable(statement.left(60) + u' ' + QString::fromUtf8(PQerrorMessage(m_c))));
    // Runs one COPY FROM STDIN. After the data the results are read until there are none left,
    // even when one has failed, because libpq accepts no further command before that.
    const auto copy = [this](const char* statement, const QByteArray& data) {
        Result started(PQexec(m_c, statement), &PQclear);
        if (PQresultStatus(started.get()) != PGRES_COPY_IN)
            return false;
        // A null message ends the data normally; a text there would make the server abandon the
        // COPY.
        if (PQputCopyData(m_c, data.constData(), int(data.size())) != 1 || PQputCopyEnd(m_c, nullptr) != 1)
            return false;
        bool done = true;
        while (PGresult* r = PQgetResult(m_c)) {
            done = done && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        return done;
    };
    // Has to come before the names, since the trigger needs this table for characters such as Ω,
    // as emptyCharacterTable shows.
    QVERIFY2(copy(pg::characterTableCopyStatement, pg::characterTableCopy()), PQerrorMessage(m_c));
    // The keys and comparison forms are held for every code point, those the atlas refuses in a name too.
    QVERIFY(ok(exec(QStringLiteral("ALTER TABLE konum DROP CONSTRAINT %1, DROP CONSTRAINT %2")
                        .arg(QLatin1String(pg::nameControlsCheck), QLatin1String(pg::nameBlankCheck)))));

    QList<std::optional<QByteArray>> names = trickyNames();
    // Starts at 1 because PostgreSQL's text cannot hold a NUL. The 12543 code points give two
    // names each, 25086 rows.
    for (char32_t c = 1; c < 0x3100; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        names.append(utf8(c));
        names.append("X" + utf8(c) + "Y");
    }
    QByteArray data;
    qint64 n = 0;
    // Adds one row in COPY's form and counts it. The count is later compared with the rows read
    // back, so none can be lost unnoticed.
    const auto line = [&data, &n](const std::optional<QByteArray>& name, std::optional<qint64> konno,
                                  std::optional<qint64> konres) {
        data += (konno ? QByteArray::number(*konno) : QByteArray("\\N")) + '\t' + copyField(name) + '\t' +
                (konres ? QByteArray::number(*konres) : QByteArray("\\N")) + '\n';
        ++n;
    };
    // n is the number of rows so far, read before the call raises it. Row 0 gets NULL for both
    // numbers, row 11 has the number 11 and no sheet, row 12 the number 12 and sheet 5. NULLs and
    // a few repeated sheets are thus spread over all kinds of names.
    for (const auto& name : names)
        line(name, n % 13 == 0 ? std::nullopt : std::optional<qint64>(n),
             n % 11 == 0 ? std::nullopt : std::optional<qint64>(n % 7));
    // Equal names apart by sheet and number, NULLs among them.
    for (const char* name : {"ATA", "ata", "ATA"}) {
        // ATA passes through here twice, so each of its four rows has a twin with the same sheet
        // and number, and only the id can order them.
        line(QByteArray(name), 5, 3);
        line(QByteArray(name), std::nullopt, 3);
        line(QByteArray(name), 4, std::nullopt);
        line(QByteArray(name), 4, 3);
    }
    // The hidden columns are not among those copied; the trigger fills them for each row.
    QVERIFY2(copy("COPY konum (konno, konad, konres) FROM STDIN", data), PQerrorMessage(m_c));
    QVERIFY(ok(exec(QStringLiteral("COMMIT"))));
    // Gives the planner statistics on the new rows, from which it chooses between the table and
    // its indexes in the pattern tests.
    QVERIFY(ok(exec(QStringLiteral("ANALYZE"))));

    // The rows are read back instead of kept from the list above, because the server gives the
    // ids.
    const Result r = exec(QStringLiteral("SELECT id, konad, konno, konres FROM konum ORDER BY id"));
    QVERIFY(ok(r));
    QCOMPARE(PQntuples(r.get()), int(n));
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        Row row;
        row.id = int8(r, i, 0);
        row.konad = bytes(r, i, 1);
        if (!PQgetisnull(r.get(), i, 2))
            row.konno = int8(r, i, 2);
        if (!PQgetisnull(r.get(), i, 3))
            row.konres = int8(r, i, 3);
        m_rows.append(row);
    }

    const Result info = exec(QStringLiteral("SELECT value FROM karvelo_info WHERE name = 'rule'"));
    QVERIFY(ok(info) && PQntuples(info.get()) == 1);
    // The server's record of the comparison rule must name the version the client was built with;
    // keys of two rules could not be compared.
    QCOMPARE(int8(info, 0, 0), qint64(comparisonRuleVersion));
}

void TestPgSchema::keysAndFoldsAreTheClients() {
    // The key and folded form are fetched twice: as the trigger stored them and as the functions
    // compute them now.
    const Result r =
        exec(QStringLiteral("SELECT id, konad_key, konad_fold, karvelo_key(konad), karvelo_fold(konad) "
                            "FROM konum ORDER BY id"));
    QVERIFY2(ok(r), PQerrorMessage(m_c));
    QCOMPARE(PQntuples(r.get()), int(m_rows.size()));
    int faults = 0;
    QString first;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const Row& row = m_rows[i];
        QCOMPARE(int8(r, i, 0), row.id);
        // A NULL name has an empty key but a NULL folded form, so the key column is never NULL and
        // can be sorted on without a special case.
        const QByteArray key = row.konad ? pg::sortKey(view(*row.konad)) : QByteArray();
        std::optional<QByteArray> fold;
        if (row.konad) {
            const std::string f = pg::folded(view(*row.konad));
            fold = QByteArray(f.data(), qsizetype(f.size()));
        }
        // The trigger's columns, and the functions called by any other statement.
        const bool same = bytes(r, i, 1) == key && bytes(r, i, 2) == fold && bytes(r, i, 3) == key &&
                          bytes(r, i, 4) == fold;
        // Counts every differing row but describes only the first, so a broad fault ends in one
        // readable message and not in thousands.
        if (!same && faults++ == 0)
            first = QStringLiteral("%1: key %2 (client %3), fold %4 (client %5)")
                        .arg(shown(row.konad), QString::fromLatin1(bytes(r, i, 1).value_or("").toHex()),
                             QString::fromLatin1(key.toHex()), shown(bytes(r, i, 2)), shown(fold));
    }
    QVERIFY2(faults == 0, qPrintable(QStringLiteral("%1 rows differ, first %2").arg(faults).arg(first)));
}

// Finds the first place where the two lists part and names the rows there. With server 1, 2, 4 and
// client 1, 2, 3, 4 that is position 2, the names of rows 4 and 3. Where one list has ended a dash
// stands, and equal lists give an empty string.
QString TestPgSchema::firstDifference(const QList<qint64>& server, const QList<qint64>& client) const {
    QHash<qint64, const Row*> byId;
    for (const Row& row : m_rows)
        byId.insert(row.id, &row);
    // An id not among the rows is shown as a number, such as the -1 of a failed query.
    const auto name = [&byId](qint64 id) {
        return byId.contains(id) ? shown(byId[id]->konad) : QString::number(id);
    };
    for (qsizetype i = 0; i < std::max(server.size(), client.size()); ++i) {
        if (i >= server.size() || i >= client.size() || server[i] != client[i])
            return QStringLiteral("at %1: server %2, client %3")
                .arg(i)
                .arg(i < server.size() ? name(server[i]) : QStringLiteral("-"),
                     i < client.size() ? name(client[i]) : QStringLiteral("-"));
    }
    return QString();
}

void TestPgSchema::orderIsCompareTurkish() {
    // Plain byte order on the key must do the work of compareTurkish. NULL names come first
    // without being mentioned, because their key is empty and an empty bytea sorts before any
    // longer one; the other two columns need NULLS FIRST, as PostgreSQL puts NULL last by default.
    const Result r = exec(QStringLiteral(
        "SELECT id FROM konum ORDER BY konad_key, konad, konres NULLS FIRST, konno NULLS FIRST, id"));
    QVERIFY(ok(r));
    QList<qint64> server;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        server.append(int8(r, i, 0));
    QList<Row> sorted = m_rows;
    std::sort(sorted.begin(), sorted.end(), listedBefore);
    QList<qint64> client;
    for (const Row& row : sorted)
        client.append(row.id);
    QVERIFY2(server == client, qPrintable(firstDifference(server, client)));
}

// Runs the pattern's condition on the server and compares the ids with those JetPattern accepts.
// firstParam is the number of the first placeholder the condition may use. A failed check returns
// only from this function, so a caller that goes on has to ask whether the test has failed.
void TestPgSchema::comparePattern(const QString& pattern, int firstParam) {
    const std::optional<pg::ServerPattern> condition = pg::patternCondition(pattern, firstParam);
    const QList<qint64> client = clientIds(pattern);
    // No condition means that the pattern can match nothing and the server need not be asked; the
    // client must then find nothing either.
    if (!condition) {
        QVERIFY2(client.isEmpty(), qPrintable(pattern));
        return;
    }
    // Placeholders before the pattern's own, as a caller's other conditions would have them.
    QString sql = condition->condition;
    QVariantList params;
    // With firstParam 3 the conditions for $1 and $2 are put in front and 1 and 2 become their
    // values. They are always true, so they change the numbering and not the result; the cast is
    // there because the server could not infer a type otherwise.
    for (int i = 1; i < firstParam; ++i) {
        sql = QStringLiteral("$%1::int IS NOT NULL AND ").arg(i) + sql;
        params.append(i);
    }
    // Added after the fillers, so the pattern's first value stands at position firstParam.
    params += condition->params;
    ++m_comparedOnServer;
    m_comparedWithRows += client.isEmpty() ? 0 : 1;
    // Once as the planner likes, once with every index it can use: which one it picks depends on the
    // statistics ANALYZE sampled, and an index that answers otherwise than the table must not hide.
    for (const bool indexes : {false, true}) {
        // Turning sequential scans off only makes them look costly: a condition no index can serve
        // still runs over the table.
        QVERIFY(ok(exec(indexes ? QStringLiteral("SET enable_seqscan = off")
                                : QStringLiteral("RESET enable_seqscan"))));
        const QList<qint64> server = serverIds(sql, params);
        // Order counts as well as content; both lists are by id.
        QVERIFY2(server == client,
                 qPrintable(QStringLiteral("%1 -> %2%3: %4 rows on the server, %5 by JetPattern, %6")
                                .arg(pattern, condition->condition,
                                     indexes ? QStringLiteral(" (indexes first)") : QString())
                                .arg(server.size())
                                .arg(client.size())
                                .arg(firstDifference(server, client))));
    }
    // Puts the planner back for the tests that follow on the same connection.
    QVERIFY(ok(exec(QStringLiteral("RESET enable_seqscan"))));
}

void TestPgSchema::patterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("form"); // what the condition uses: the index-friendly forms where they fit

    const QString alphabet = QString::fromUtf8("ABCÇDEFGĞHIİJKLMNOÖPQRSŞTUÜVWXYZ");
    // Each letter of the alphabet with a star must become a range on the key, the form an index
    // can serve.
    for (QChar letter : alphabet)
        QTest::addRow("%s*", qPrintable(QString(letter))) << QString(letter) + u'*' << "konad_key >=";
    // Each pattern stands beside the operator its condition must use. A fixed beginning and a star
    // gives a range on the key, a text without wildcards equality, wildcards between literals
    // LIKE, and real sets or # a regular expression. A set of one character counts as that
    // character, so [Ç]* is a range while [C-D]* needs ~. An empty form means no condition at all,
    // as for [Z-A]*, whose range runs backwards and holds nothing.
    const char* rows[][2] = {
        {"a*", "konad_key >="},
        {"â*", "konad_key >="},
        {"ı*", "konad_key >="},
        {"i*", "konad_key >="},
        {"[*", "konad_key >="}, // an unclosed bracket is itself
        {"¿*", "konad_key >="}, // a key ending in 0xFF: the range's end is one byte shorter
        {"*ŞI*", "LIKE"},
        {"*HAKİM*", "LIKE"},
        {"*hâkim*", "LIKE"},
        {"*[*]*", "LIKE"},
        {"*[?]*", "LIKE"},
        {"*[#]*", "LIKE"},
        {"*[[]*", "LIKE"},
        {"*%*", "LIKE"},
        {"*_*", "LIKE"},
        {"*\\*", "LIKE"},
        {"*’*", "LIKE"},
        {"*\u00A0*", "LIKE"},
        {"*", "LIKE"},
        {"**", "LIKE"},
        {"?", "LIKE"},
        {"??", "LIKE"},
        {"?A*", "LIKE"},
        {"*A?", "LIKE"},
        {"*?*?*", "LIKE"},
        {"K*SOKAK*", "LIKE"},
        {"X?Y", "LIKE"},
        {"", "konad_key ="},
        {"HAKİM SOKAK", "konad_key ="},
        {"hakim sokak", "konad_key ="},
        {"A[", "konad_key ="},
        {"[C-D]*", "~"},
        {"[!A-Z]*", "~"},
        {"#*", "~"},
        {"X#Y", "~"},
        {"X[!A-Z]Y", "~"},
        {"[A-C]", "~"},
        {"[a-c]*", "~"},
        {"[Ç]*", "konad_key >="},
        {"[I]", "konad_key ="},
        {"[İ]", "konad_key ="},
        {"[i]", "konad_key ="},
        {"[ı]", "konad_key ="},
        {"[Â]", "konad_key ="},
        {"[!Â]*", "~"},
        {"[A-A]", "~"},
        {"[!]", "~"},
        {"[!Z-A]", "~"},
        {"[[]*", "konad_key >="},
        {"[ -/]*", "~"},
        {"[0-9]*", "~"},
        {"[!A-ZÇĞİÖŞÜ0-9 ]*", "~"},
        {"*[A-Z]", "~"},
        {"*[!A-Z]*", "~"},
        {"[α-ω]*", "~"},
        {"[!-~]", "~"},
        {"[ -Ω]", "~"},
        {"[!A-Ω]", "~"},
        {"[!\u0001-\U0010FFFF]", "~"},
        {"[\u0001-\U0010FFFF]", "~"},
        {"[😀-😂]", "~"},
        {"[𝔸]", "konad_key ="},
        {"X[\u0001-\u001F]Y", "~"},
        {"[]", ""},
        {"[Z-A]*", ""},
        {"X[]Y", ""},
        {"[]]*", ""}, // an empty set, then ]
    };
    // The pattern is passed as an argument to "%s" because some patterns contain a percent sign,
    // which must not be read as a format.
    for (const auto& [pattern, form] : rows)
        QTest::addRow("%s", pattern) << QString::fromUtf8(pattern) << QString::fromUtf8(form);
    // No name holds a NUL: a literal one matches nothing, in a set it only widens a range.
    QTest::addRow("NUL literal") << QStringLiteral("X") + QChar(0) + u'*' << QString();
    QTest::addRow("NUL in a range") << QStringLiteral("[") + QChar(0) + QStringLiteral("-!]*") << "~";
}

void TestPgSchema::patterns() {
    QFETCH(QString, pattern);
    QFETCH(QString, form);
    const std::optional<pg::ServerPattern> condition = pg::patternCondition(pattern, 1);
    // Otherwise the operator is looked for directly before a placeholder, for example "LIKE $".
    // The forms "konad_key =" and "konad_key >=" cannot be taken for each other, since neither
    // text contains the other.
    if (form.isEmpty())
        QVERIFY(!condition);
    else
        QVERIFY2(condition && condition->condition.contains(QStringLiteral(" %1 $").arg(form).trimmed()),
                 qPrintable(condition ? condition->condition : QStringLiteral("none")));
    // The right form alone proves little, so the condition is also run and its rows compared.
    comparePattern(pattern, 1);
}

// Patterns no one would think of, from a fixed seed: every token kind, sets with ranges across the kinds
// of characters, the wildcards' own characters as literals.
void TestPgSchema::randomPatterns() {
    // Split into code points, so that 😀 or 𝔸 is drawn whole and never as half a surrogate pair.
    const QList<uint> pool =
        QString::fromUtf8(
            "AÂBCÇDEFGĞHIİÎJKLMNOÖPRSŞTUÛÜVYZXaçğıiöşüâ0123456789 -'’.*?#[]!%_\\ΩαЖ中😀𝔸\u00A0–«")
            .toUcs4();
    // The fixed seed makes a failing pattern come again on the next run.
    QRandomGenerator random(20250917);
    // Set to zero because patterns has already counted into them on the same object.
    m_comparedOnServer = m_comparedWithRows = 0;
    const auto any = [&]() {
        const char32_t c = pool[random.bounded(int(pool.size()))];
        return QString::fromUcs4(&c, 1);
    };
    for (int n = 0; n < 300; ++n) {
        QString pattern;
        const int tokens = 1 + random.bounded(5);
        for (int t = 0; t < tokens; ++t) {
            // Of a hundred tokens about 40 are one character, 15 a star, 10 a question mark, 5 a
            // #, 20 a set and 10 three characters in a row.
            const int kind = random.bounded(100);
            if (kind < 40) {
                pattern += any();
            } else if (kind < 55) {
                pattern += u'*';
            } else if (kind < 65) {
                pattern += u'?';
            } else if (kind < 70) {
                pattern += u'#';
            } else if (kind < 90) {
                pattern += u'[';
                if (random.bounded(3) == 0)
                    pattern += u'!';
                // None to three members, each a single character or a range. The ends of a range
                // are drawn freely, so backward ranges occur, and so do empty sets.
                for (int i = random.bounded(4); i > 0; --i)
                    pattern += random.bounded(2) ? any() + u'-' + any() : any();
                // About one set in ten stays open, which makes its bracket a literal unless a
                // later token happens to close it.
                if (random.bounded(10) != 0)
                    pattern += u']';
            } else {
                pattern += any() + any() + any();
            }
        }
        // The first placeholder varies from $1 to $3, so the numbering is tested along with the
        // patterns.
        comparePattern(pattern, 1 + random.bounded(3));
        // A failure inside comparePattern does not end this loop; without the check the other
        // patterns would run on after it.
        if (QTest::currentTestFailed())
            return;
    }
    // Of the 300 patterns (from this seed 260 run on the server, 78 of them finding rows): most must
    // reach the server, and enough find rows, for agreement to mean something.
    QVERIFY2(m_comparedOnServer >= 200 && m_comparedWithRows >= 60,
             qPrintable(QStringLiteral("%1 patterns on the server, %2 with rows")
                            .arg(m_comparedOnServer)
                            .arg(m_comparedWithRows)));
}

void TestPgSchema::keySubstrings_data() {
    QTest::addColumn<QString>("term");
    // Wildcards and LIKE's own characters are among the terms, and last the empty term, which is
    // part of every name.
    for (const char* term :
         {"ŞI", "HAKİM", "hâkim", "A", "I", "İ", "ı", "*",      "?", "[", "%",      "\\", "X",
          "XY", "Ω",     "ω",     "😀", "’", "'", " ", "\u00A0", "1", "Y", "\u0001", "E",  ""})
        QTest::addRow("%s", term) << QString::fromUtf8(term);
}

// A term's key found inside the names' keys finds the names whose comparison form holds the term's.
void TestPgSchema::keySubstrings() {
    QFETCH(QString, term);
    const QByteArray t = term.toUtf8();
    // The first byte is dropped so that the rest can be found in the middle of a longer key as
    // well as at its start.
    const QByteArray key = pg::sortKey(view(t)).mid(1);
    // NULL names are left out by name: their key is empty, and position finds an empty term even
    // in an empty key, so they would all be counted as hits.
    const QList<qint64> server =
        serverIds(QStringLiteral("position($1 in konad_key) > 0 AND konad IS NOT NULL"), {key});
    // jetLiteral makes the term stand for itself, so that a term such as * or [ is searched for as
    // a character.
    QCOMPARE(server, clientIds(u'*' + jetLiteral(term) + u'*'));
}

// Writes as a foreign program would, with plain SQL, and checks after each write the hidden
// columns and the change mark. All of it runs in one transaction that is rolled back, which keeps
// m_rows true for the other tests.
void TestPgSchema::plainSqlWrites() {
    QVERIFY(ok(exec(QStringLiteral("BEGIN"))));
    // True when the row exists, holds exactly this name, and its key and folded form are those the
    // client computes; for NULL that is an empty key and a NULL folded form.
    const auto check = [this](qint64 id, const std::optional<QByteArray>& konad) {
        const Result r = exec(QStringLiteral("SELECT konad, konad_key, konad_fold FROM konum WHERE id = $1"),
                              {QString::number(id)});
        if (!ok(r) || PQntuples(r.get()) != 1 || bytes(r, 0, 0) != konad)
            return false;
        const std::string f = konad ? pg::folded(view(*konad)) : std::string();
        return bytes(r, 0, 1) == (konad ? pg::sortKey(view(*konad)) : QByteArray()) &&
               bytes(r, 0, 2) == (konad ? std::optional<QByteArray>(QByteArray(f.data(), qsizetype(f.size())))
                                        : std::nullopt);
    };
    qint64 mark = changeMark();
    QVERIFY(mark >= 0);
    // True when the mark rose by exactly one since the last call. It takes over the new mark
    // either way, so it must be called after every write, or the next write would be seen as two.
    const auto bumped = [this, &mark]() {
        const qint64 now = changeMark();
        const bool once = now == mark + 1;
        mark = now;
        return once;
    };

    // Three rows in one statement must raise the mark once, not three times. The names cover
    // letters that work without the character table, one that needs it (Ω), and NULL.
    Result r = exec(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES "
                                   "(1, 'çarşı İĞNE', 1), (2, 'Ωmega école', 1), (3, NULL, 1) RETURNING id"));
    QVERIFY(ok(r) && PQntuples(r.get()) == 3);
    const qint64 fast = int8(r, 0, 0), slow = int8(r, 1, 0), none = int8(r, 2, 0);
    QVERIFY(bumped());
    QVERIFY(check(fast, QByteArray("çarşı İĞNE")));
    QVERIFY(check(slow, QByteArray("Ωmega école")));
    QVERIFY(check(none, std::nullopt));

    QVERIFY(
        ok(exec(QStringLiteral("UPDATE konum SET konad = 'hâkim' WHERE id = $1"), {QString::number(none)})));
    QVERIFY(bumped());
    QVERIFY(check(none, QByteArray("hâkim")));
    // The hidden columns cannot be written past the trigger.
    QVERIFY(ok(exec(QStringLiteral("UPDATE konum SET konad_key = '\\xff', konad_fold = 'X' WHERE id = $1"),
                    {QString::number(none)})));
    // The write counts as a change although the trigger restores both columns.
    QVERIFY(bumped());
    QVERIFY(check(none, QByteArray("hâkim")));
    // An update that leaves the name alone must keep its key and folded form and still raise the
    // mark.
    QVERIFY(ok(exec(QStringLiteral("UPDATE konum SET konres = 9 WHERE id = $1"), {QString::number(fast)})));
    QVERIFY(bumped());
    QVERIFY(check(fast, QByteArray("çarşı İĞNE")));
    // Taking the name away must also clear what was derived from it.
    QVERIFY(ok(exec(QStringLiteral("UPDATE konum SET konad = NULL WHERE id = $1"), {QString::number(slow)})));
    QVERIFY(bumped());
    QVERIFY(check(slow, std::nullopt));
    QVERIFY(ok(exec(QStringLiteral("DELETE FROM konum WHERE id = $1"), {QString::number(fast)})));
    QVERIFY(bumped());

    // A writer whose search_path does not name the atlas's schema.
    QVERIFY(ok(exec(QStringLiteral("SET LOCAL search_path = pg_catalog"))));
    // The table is named with its schema because the path no longer leads there; the trigger has
    // to find its own functions and tables without the path's help. Ω makes it consult the
    // character table.
    r = exec(QStringLiteral("INSERT INTO public.konum (konad) VALUES ('Ωx İ') RETURNING id"));
    QVERIFY2(ok(r), PQerrorMessage(m_c));
    // Done before bumped, whose query names karvelo_change without a schema.
    QVERIFY(ok(exec(QStringLiteral("RESET search_path"))));
    QVERIFY(bumped());
    QVERIFY(check(int8(r, 0, 0), QByteArray("Ωx İ")));

    // A name written decomposed (İ as I and a dot above, Ç as C and a cedilla) is kept composed, as the
    // program keeps names, and so found by typing it.
    const QString decomposed = QStringLiteral("I\u0307STI\u0307KLAL C\u0327ARS\u0327I");
    r = exec(QStringLiteral("INSERT INTO konum (konad) VALUES ($1) RETURNING id"), {decomposed});
    QVERIFY2(ok(r), PQerrorMessage(m_c));
    QVERIFY(bumped());
    // The client's own normalization gives the same text, so a name is stored alike whichever side
    // composes it.
    QCOMPARE(karvelo::mapdb::normalizedName(decomposed), QStringLiteral("İSTİKLAL ÇARŞI"));
    QVERIFY(check(int8(r, 0, 0), QStringLiteral("İSTİKLAL ÇARŞI").toUtf8()));
    // The row is found by the composed spelling, which shows what was stored; the new name is
    // again written decomposed to test the trigger on an update.
    r = exec(QStringLiteral("UPDATE konum SET konad = $1 WHERE konad = 'İSTİKLAL ÇARŞI' RETURNING id"),
             {QStringLiteral("S\u0327EHI\u0307T")});
    QVERIFY(ok(r) && PQntuples(r.get()) == 1);
    QVERIFY(bumped());
    QVERIFY(check(int8(r, 0, 0), QStringLiteral("ŞEHİT").toUtf8()));

    // The name's length limit, counted in characters.
    QVERIFY(ok(exec(QStringLiteral("SAVEPOINT tooLong"))));
    // A failed statement aborts the whole transaction in PostgreSQL, so the savepoint set before
    // it is what lets the test go on.
    QVERIFY(!ok(exec(QStringLiteral("INSERT INTO konum (konad) VALUES ($1)"), {QString(256, QChar(0x15E))})));
    QVERIFY(ok(exec(QStringLiteral("ROLLBACK TO SAVEPOINT tooLong"))));
    QVERIFY(ok(exec(QStringLiteral("INSERT INTO konum (konad) VALUES ($1)"), {QString(255, QChar(0x15E))})));
    // One step only: the refused insert was undone with its savepoint and left no trace in the
    // mark.
    QVERIFY(bumped());

    // The order matters: the UPDATE and the DELETE work on the row the INSERT made. By then the
    // transaction has no row of its own left in hrt, yet TRUNCATE must raise the mark as the
    // others do.
    for (const char* sql : {"INSERT INTO hrt (sno, resim1, resim) VALUES (1500, '\\x00', NULL)",
                            "UPDATE hrt SET resim = resim1", "DELETE FROM hrt WHERE sno = 1500",
                            "TRUNCATE hrt", "TRUNCATE konum"}) {
        QVERIFY2(ok(exec(QString::fromLatin1(sql))), sql);
        QVERIFY2(bumped(), sql);
    }
    // TRUNCATE can be rolled back in PostgreSQL, so both tables get their rows back.
    QVERIFY(ok(exec(QStringLiteral("ROLLBACK"))));
}

// A name that needs the character table is refused while the table is empty, not given a wrong key.
void TestPgSchema::emptyCharacterTable() {
    // A separate database, because the shared one has its character table filled from the start.
    const QString conninfo = karvelo::testing::freshDatabase(QStringLiteral("karvelo_test_pgschema_empty"));
    QVERIFY(!conninfo.isEmpty());
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
    QVERIFY(PQstatus(c.get()) == CONNECTION_OK);
    // Clears the result but not the connection's error text, which stays readable until the next
    // command.
    const auto run = [&c](const QString& sql) {
        Result r(PQexec(c.get(), sql.toUtf8().constData()), &PQclear);
        return PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK;
    };
    // The same schema as in initTestCase, but the copy into the character table is left out on
    // purpose.
    for (const QString& statement : pg::schemaStatements())
        QVERIFY(run(statement));
    // Turkish letters, é and NULL are handled without the table, so these writes must succeed
    // while it is empty.
    QVERIFY(
        run(QStringLiteral("INSERT INTO konum (konad) VALUES ('ÇARŞI İĞNE'), ('çarşı'), ('école'), (NULL)")));
    QVERIFY(!run(QStringLiteral("INSERT INTO konum (konad) VALUES ('ΩMEGA')")));
    // The message has to name the table, so that whoever sees it learns what is to be filled.
    QVERIFY2(QString::fromUtf8(PQerrorMessage(c.get())).contains(QStringLiteral("karvelo_char")),
             PQerrorMessage(c.get()));
    // The function called directly must refuse as the trigger does, or a search would use a wrong
    // folded form.
    QVERIFY(!run(QStringLiteral("SELECT karvelo_fold('ωmega')")));
}

QTEST_GUILESS_MAIN(TestPgSchema)
#include "test_pgschema.moc"
