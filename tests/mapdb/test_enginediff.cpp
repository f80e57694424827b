// The two engines side by side on the sample city: random letter filters and searches give the same rows
// in the same order on the encrypted file and on the server, row by row.
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"

#include "citymap/citymap.h"
#include "mapdb/database.h"
#include "mapdb/forgiving.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QRandomGenerator>
#include <QTest>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

QStringList rowsOf(Database& db, const Statement& statement) {
    auto rs = db.OpenRecordset(statement);
    const int no = rs->columnIndex(QStringLiteral("konno"));
    const int name = rs->columnIndex(QStringLiteral("konad"));
    const int sheet = rs->columnIndex(QStringLiteral("konres"));
    QStringList out;
    out.reserve(rs->rowCount());
    for (int r = 0; r < rs->rowCount(); ++r)
        out << rs->value(r, no).toString() + u'|' + rs->text(r, name) + u'|' + rs->value(r, sheet).toString();
    return out;
}

} // namespace

class TestEngineDiff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomLettersAndSearches();
};

void TestEngineDiff::randomLettersAndSearches() {
    KARVELO_TEST_SERVER(server);
    // The sample city's names, some as old data might hold them (lower case, circumflex letters, typographic
    // apostrophes and dashes), some sharing a name.
    const karvelo::citymap::City city(7);
    const QList<karvelo::citymap::SamplePlace> sample = karvelo::citymap::samplePlaces(city, 12000);
    QRandomGenerator random(20261214);
    QList<Place> places;
    for (const auto& p : sample) {
        QString name = p.konad;
        const int roll = int(random.bounded(100));
        if (roll < 4)
            name = name.toLower();
        else if (roll < 8)
            name.replace(u'A', QChar(0x00C2)).replace(u'U', QChar(0x00DB)).replace(u'I', QChar(0x00CE));
        else if (roll < 10)
            name.replace(u'\'', QChar(0x2019)).replace(u'-', QChar(0x2013));
        places.append({p.konno, name, p.konres});
        if (roll == 99)
            places.append({p.konno, name, p.konres});
    }
    AtlasFixture f;
    f.create(places, {});
    const QString conninfo = serverAtlasFrom(f.databasePath(), QStringLiteral("karvelo_diff"));
    QVERIFY(!conninfo.isEmpty());
    auto file = Database::OpenDatabase(f.databasePath(), false, true,
                                       PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    auto onServer = Database::OpenServer(conninfo, {});

    // How many comparisons had rows to compare: two empty answers agree whatever the engines do.
    int withRows = 0;
    const auto same = [&](const Statement& s, const QString& what) {
        const QStringList a = rowsOf(*file, s);
        const QStringList b = rowsOf(*onServer, s);
        if (a == b) {
            withRows += a.isEmpty() ? 0 : 1;
            return true;
        }
        qsizetype at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        qWarning("%s: %lld rows on the file, %lld on the server; first difference at row %lld: [%s] [%s]",
                 qPrintable(what), qlonglong(a.size()), qlonglong(b.size()), qlonglong(at),
                 qPrintable(a.value(at)), qPrintable(b.value(at)));
        return false;
    };

    QVERIFY(same(statements::allPlaces(), QStringLiteral("*")));
    QVERIFY(same(statements::placesByNumberDescending(), QStringLiteral("numbers")));
    QCOMPARE(withRows, 2);
    for (const QChar letter : QStringLiteral("ABCÇDEFGĞHIİJKLMNOÖPQRSŞTUÜVWXYZiıâ"))
        QVERIFY(same(statements::placesByLetter(letter), letter));
    // From this seed 31 of the 35 letters find places; two empty lists agree whatever the engines do.
    QVERIFY2(withRows - 2 >= 28, qPrintable(QStringLiteral("%1 letters with places").arg(withRows - 2)));
    withRows = 0;
    for (int i = 0; i < 40; ++i) {
        const qlonglong sheet = places[int(random.bounded(places.size()))].konres;
        QVERIFY(same(statements::placesOnSheet(sheet), QString::number(sheet)));
    }
    // Every sheet was taken from a place on it.
    QCOMPARE(withRows, 40);

    // Terms cut from names at random, as typed (upper-cased) or as stored, sometimes with a pattern
    // character or a character the rule folds; and strings of random characters.
    const QString alphabet = QStringLiteral("ABCÇDEFGĞHIİJKLMNOÖPRSŞTUÜVYZaçiıöşüÂÎÛâ '’-–*?#[]%_0123456789");
    const auto term = [&]() -> QString {
        if (random.bounded(5) == 0) {
            QString t;
            for (int n = 1 + int(random.bounded(4)); n > 0; --n)
                t += alphabet.at(int(random.bounded(alphabet.size())));
            return t;
        }
        const QString name = places[int(random.bounded(places.size()))].konad;
        const int length = 1 + int(random.bounded(9));
        const int at = int(random.bounded(std::max<qsizetype>(1, name.size() - length + 1)));
        QString t = name.mid(at, length).trimmed();
        if (random.bounded(3) == 0)
            t = turkishUpper(t);
        if (random.bounded(20) == 0)
            t.insert(int(random.bounded(t.size() + 1)), QStringLiteral("*?#[").at(int(random.bounded(4))));
        return t;
    };
    withRows = 0;
    for (int i = 0; i < 400; ++i) {
        const QString first = random.bounded(3) == 0 ? QString() : term();
        const QString second = term();
        QVERIFY(same(statements::search(first, second), first + QStringLiteral(" + ") + second));
    }
    // From this seed 191 of the 400 searches find places.
    QVERIFY2(withRows >= 150, qPrintable(QStringLiteral("%1 searches with places").arg(withRows)));

    // The forgiving search: stretches of names typed without the Turkish letters, in lower case now and
    // then, with one slip of the finger at a random place, in both stages.
    const auto typed = [&]() -> QString {
        const QString name = places[int(random.bounded(places.size()))].konad;
        const int length = 3 + int(random.bounded(10));
        const int at = int(random.bounded(std::max<qsizetype>(1, name.size() - length + 1)));
        QString t = forgiving::plainText(name.mid(at, length).trimmed());
        if (random.bounded(3) == 0)
            t = t.toLower();
        return withOneSlip(t, random, alphabet, 5);
    };
    const auto forgivingRounds = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            const QString first = random.bounded(3) == 0 ? QString() : typed();
            const QString second = typed();
            for (const int stage : {1, 2}) {
                if (!same(statements::forgivingSearch(first, second, stage),
                          QStringLiteral("forgiving %1: %2 + %3").arg(stage).arg(first, second)))
                    return false;
            }
        }
        return true;
    };
    withRows = 0;
    QVERIFY(forgivingRounds(200));
    // From this seed 106 of the 400 forgiving comparisons find places.
    QVERIFY2(withRows >= 80,
             qPrintable(QStringLiteral("%1 forgiving comparisons with places").arg(withRows)));
    // A server atlas made before the index of middle slips, and one made before the plain form's index,
    // answer the same, by reading every name.
    onServer.reset();
    QVERIFY(runAsSuperuser(conninfo, QStringLiteral("DROP FUNCTION karvelo_gaps(text) CASCADE")));
    onServer = Database::OpenServer(conninfo, {});
    QVERIFY(forgivingRounds(20));
    onServer.reset();
    QVERIFY(runAsSuperuser(conninfo, QStringLiteral("DROP INDEX konum_plain")));
    onServer = Database::OpenServer(conninfo, {});
    QVERIFY(forgivingRounds(20));
}

QTEST_GUILESS_MAIN(TestEngineDiff)
#include "test_enginediff.moc"
