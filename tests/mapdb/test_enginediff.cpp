// The two engines side by side on the sample city: random letter filters and searches give the same rows
// in the same order on the encrypted file and on the server, row by row.
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"

#include "citymap/citymap.h"
#include "mapdb/database.h"
#include "mapdb/engine.h"
#include "mapdb/forgiving.h"
#include "mapdb/namewindow.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <set>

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

QString rowText(const RowData& rows, size_t r) {
    const auto at = [&](const char* name) { return size_t(rows.columns.indexOf(QLatin1String(name))); };
    return rows.data[at("konno")].get(r).toString() + u'|' + rows.data[at("konad")].text(r) + u'|' +
           rows.data[at("konres")].get(r).toString();
}

// The sample city's places with names as old data might hold them: lower case, circumflex letters,
// typographic apostrophes and dashes, some names twice.
QList<Place> oddSamplePlaces(QRandomGenerator& random, int count) {
    const karvelo::citymap::City city(7);
    QList<Place> places;
    for (const auto& p : karvelo::citymap::samplePlaces(city, count)) {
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
    return places;
}

// The server's kept counts of the names holding each run of one to three characters, against the same
// counted here by the rule from the names it holds; empty when they agree.
QString runCountFault(Database& server) {
    std::map<std::u32string, std::int64_t> expected;
    auto names = server.OpenRecordset(statements::allPlaces());
    const int name = names->columnIndex(QStringLiteral("konad"));
    for (int r = 0; r < names->rowCount(); ++r) {
        const std::u32string folded = foldForComparison(names->text(r, name)).toStdU32String();
        std::set<std::u32string> runs;
        for (size_t i = 0; i < folded.size(); ++i) {
            for (size_t k = 1; k <= 3 && i + k <= folded.size(); ++k)
                runs.insert(folded.substr(i, k));
        }
        for (const std::u32string& run : runs)
            ++expected[run];
    }
    const QString q = QStringLiteral("SELECT trigram, sayi FROM konum_trigram_sayi");
    auto kept = server.OpenRecordset(Statement{q, q, {}});
    std::map<std::u32string, std::int64_t> counted;
    for (int r = 0; r < kept->rowCount(); ++r)
        counted[kept->text(r, 0).toStdU32String()] = kept->value(r, 1).toLongLong();
    if (counted == expected)
        return {};
    for (const auto& [run, n] : expected) {
        if (counted[run] != n)
            return QStringLiteral("%1: %2 kept, %3 names")
                .arg(QString::fromStdU32String(run))
                .arg(counted[run])
                .arg(n);
    }
    return QStringLiteral("%1 runs kept, %2 held").arg(counted.size()).arg(expected.size());
}

} // namespace

class TestEngineDiff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomLettersAndSearches();
    void nameWindowsAsListsRead();
};

void TestEngineDiff::randomLettersAndSearches() {
    KARVELO_TEST_SERVER(server);
    QRandomGenerator random(20261214);
    const QList<Place> places = oddSamplePlaces(random, 12000);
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
    // Terms of one or two characters, served on the server by the index of short runs.
    const auto shortTerms = [&] {
        for (const char* t : {"QX", "KA", "A", "Ç", "ı", "k?", "Cİ"}) {
            const QString term = QString::fromUtf8(t);
            if (!same(statements::search({}, term), term))
                return false;
            for (const int stage : {1, 2}) {
                if (!same(statements::forgivingSearch({}, term.toLower(), stage), term))
                    return false;
            }
        }
        return true;
    };
    QVERIFY(shortTerms());
    // Words most names hold, abbreviated, and pairs of them: long answers, which the server may find on
    // a walk of the order's first names, the first stage asked before the second as the list asks.
    const auto commonWords = [&] {
        int full = 0;
        for (const char* t : {"sokak sokagi", "sokak", "sk", "cd", "1 sk", "sokak cd", "sok mah",
                              "caddesi sk", "sokagi blv", "a sokak"}) {
            const QString text = QString::fromUtf8(t);
            for (const int stage : {1, 2}) {
                if (!same(statements::forgivingSearch(text, stage),
                          QStringLiteral("%1: %2").arg(stage).arg(text)))
                    return -1;
                full +=
                    rowsOf(*file, statements::forgivingSearch(text, stage)).size() == forgiving::mostListed;
            }
        }
        return full;
    };
    const int fullLists = commonWords();
    QVERIFY2(fullLists >= 5, qPrintable(QString::number(fullLists)));
    withRows = 0;
    QVERIFY(forgivingRounds(200));
    // From this seed 106 of the 400 forgiving comparisons find places.
    QVERIFY2(withRows >= 80,
             qPrintable(QStringLiteral("%1 forgiving comparisons with places").arg(withRows)));
    // A server atlas made before the index of short runs, before the index of middle slips, and before
    // the plain form's index answers the same, by reading every name.
    onServer.reset();
    QVERIFY(runAsSuperuser(conninfo, QStringLiteral("DROP FUNCTION karvelo_runs(text) CASCADE")));
    onServer = Database::OpenServer(conninfo, {});
    QVERIFY(shortTerms());
    onServer.reset();
    QVERIFY(runAsSuperuser(conninfo, QStringLiteral("DROP FUNCTION karvelo_gaps(text) CASCADE")));
    onServer = Database::OpenServer(conninfo, {});
    QVERIFY(forgivingRounds(20));
    onServer.reset();
    QVERIFY(runAsSuperuser(conninfo, QStringLiteral("DROP INDEX konum_plain")));
    onServer = Database::OpenServer(conninfo, {});
    QVERIFY(forgivingRounds(20));
    QVERIFY(commonWords() >= 0);
}

void TestEngineDiff::nameWindowsAsListsRead() {
    KARVELO_TEST_SERVER(server);
    // Enough places for a dozen rungs of the ladder on either engine.
    QRandomGenerator random(20261215);
    const QList<Place> places = oddSamplePlaces(random, 12000);
    AtlasFixture f;
    f.create(places, {});
    const QString key = PasswordSetting::connectString(PasswordSetting::defaultPassword());
    QVERIFY(Database::OpenDatabase(f.databasePath(), false, false, key)->buildSearchIndex());
    const QString conninfo = serverAtlasFrom(f.databasePath(), QStringLiteral("karvelo_windows"));
    QVERIFY(!conninfo.isEmpty());
    // Each engine: the desk's connection, and another desk's that edits meanwhile.
    struct Side {
        QString name;
        std::unique_ptr<Database> desk, other;
    };
    Side sides[] = {
        {QStringLiteral("file"), Database::OpenDatabase(f.databasePath(), false, false, key),
         Database::OpenDatabase(f.databasePath(), false, false, key)},
        {QStringLiteral("server"), Database::OpenServer(conninfo, {}), Database::OpenServer(conninfo, {})}};
    QStringList lists = {QStringLiteral("*")};
    for (const QChar letter : QStringLiteral("ABCÇDEFGĞHIİJKLMNOÖPRSŞTUÜVYZiâ"))
        lists << letter;
    // Sheets of places (and one of none), as "Yerler" lists them.
    for (int i = 0; i < 12; ++i)
        lists << QString::number(places[int(random.bounded(places.size()))].konres);
    lists << QStringLiteral("99999");
    // Searches, after a "/": broad ones of one or two characters and common words, patterns, folded
    // letters, two words, one that finds nothing, and stretches of names.
    lists << QStringLiteral("/A") << QStringLiteral("/KA") << QStringLiteral("/İ") << QStringLiteral("/â")
          << QStringLiteral("/SOKAK") << QStringLiteral("/SOKAK A") << QStringLiteral("/K?R")
          << QStringLiteral("/[A-C]E") << QStringLiteral("/#") << QStringLiteral("/*")
          << QStringLiteral("/QXQ");
    for (int i = 0; i < 6; ++i) {
        const QString name = places[int(random.bounded(places.size()))].konad;
        lists << u'/' + name.mid(int(random.bounded(std::max<qsizetype>(1, name.size() - 3))), 3).trimmed();
    }
    const auto statementOf = [](const QString& list) {
        if (list.startsWith(u'/'))
            return statements::search(list.mid(1).section(u' ', 0, 0), list.mid(1).section(u' ', 1, 1));
        if (list.size() > 1)
            return statements::placesOnSheet(list.toLongLong());
        return list == QStringLiteral("*") ? statements::allPlaces() : statements::placesByLetter(list);
    };
    // Every list through its window against the same list read whole: the count, pages at random
    // positions, and where random names (and names of the list) would stand.
    const auto compare = [&](Side& side, const QString& list) {
        const Statement statement = statementOf(list);
        const QStringList whole = rowsOf(*side.desk, statement);
        std::unique_ptr<NameWindow> window = side.desk->OpenNameWindow(statement);
        if (!window)
            return QStringLiteral("no window");
        // A search opens with its first rows counted, the rows of the list read whole; the rest is counted
        // a few rungs at a time.
        for (int step = 0; !window->complete(); ++step) {
            const std::int64_t counted = window->count();
            if (counted > whole.size() || (step == 0 && counted < std::min<qsizetype>(whole.size(), 256)))
                return QStringLiteral("%1 counted at step %2 of %3").arg(counted).arg(step).arg(whole.size());
            const int n = int(std::min<std::int64_t>(counted, 40));
            RowData rows;
            window->read(counted - n, n, rows);
            for (size_t r = 0; r < rows.rowids.size(); ++r) {
                if (rowText(rows, r) != whole.value(counted - n + qsizetype(r)))
                    return QStringLiteral("row %1 of %2 counted")
                        .arg(counted - n + qsizetype(r))
                        .arg(counted);
            }
            window->countMore(3);
        }
        if (window->count() != whole.size())
            return QStringLiteral("%1 counted, %2 read").arg(window->count()).arg(whole.size());
        for (int i = 0; i < 12 && !whole.isEmpty(); ++i) {
            const int first = int(random.bounded(whole.size() + 10)) - 5;
            const int n = 1 + int(random.bounded(300));
            RowData rows;
            window->read(first, n, rows);
            const int from = std::clamp(first, 0, int(whole.size()));
            const QStringList expected = whole.mid(from, n);
            if (qsizetype(rows.rowids.size()) != expected.size())
                return QStringLiteral("%1 rows at %2, %3 expected")
                    .arg(rows.rowids.size())
                    .arg(first)
                    .arg(expected.size());
            for (size_t r = 0; r < rows.rowids.size(); ++r) {
                if (rowText(rows, r) != expected[qsizetype(r)])
                    return QStringLiteral("row %1: [%2] [%3]")
                        .arg(from + int(r))
                        .arg(rowText(rows, r), expected[qsizetype(r)]);
            }
            const QString name =
                random.bounded(2) == 0 && !whole.isEmpty()
                    ? whole[int(random.bounded(whole.size()))].section(u'|', 1, 1)
                    : places[int(random.bounded(places.size()))].konad.left(1 + int(random.bounded(6)));
            qsizetype expectedAt = 0;
            while (expectedAt < whole.size() &&
                   compareTurkish(whole[expectedAt].section(u'|', 1, 1).toStdString(), name.toStdString()) <
                       0)
                ++expectedAt;
            if (window->positionOf(name) != expectedAt)
                return QStringLiteral("%1 stands at %2, not %3")
                    .arg(name)
                    .arg(window->positionOf(name))
                    .arg(expectedAt);
        }
        return QString();
    };
    const auto allLists = [&](const QString& when) {
        for (Side& side : sides) {
            for (const QString& list : lists) {
                const QString fault = compare(side, list);
                if (!fault.isEmpty()) {
                    qWarning("%s, %s, list %s: %s", qPrintable(when), qPrintable(side.name), qPrintable(list),
                             qPrintable(fault));
                    return false;
                }
            }
        }
        return true;
    };
    // A search's bound holds every place it finds; with enginesAgree both engines give the same one, the
    // count of its rarest run, which tells whether it is broad.
    const auto boundsHold = [&](const QString& when, bool enginesAgree) {
        for (const QString& list : std::as_const(lists)) {
            if (!list.startsWith(u'/'))
                continue;
            const Statement search = statementOf(list);
            std::optional<std::int64_t> bounds[2];
            for (int i = 0; i < 2; ++i) {
                bounds[i] = sides[i].desk->SearchFindsFewer(search, std::int64_t(1) << 40);
                if (bounds[i] && *bounds[i] < rowsOf(*sides[i].desk, search).size()) {
                    qWarning("%s, %s, search %s: at most %lld", qPrintable(when), qPrintable(sides[i].name),
                             qPrintable(list), qlonglong(*bounds[i]));
                    return false;
                }
            }
            if (enginesAgree && bounds[0] != bounds[1]) {
                qWarning("%s, search %s: at most %lld on the file, %lld on the server", qPrintable(when),
                         qPrintable(list), qlonglong(bounds[0].value_or(-1)),
                         qlonglong(bounds[1].value_or(-1)));
                return false;
            }
        }
        return true;
    };
    for (Side& side : sides)
        QVERIFY2(side.desk->engine().nameLadder().value_or(std::vector<NameRung>{}).size() >= 8,
                 qPrintable(side.name));
    QVERIFY(allLists(QStringLiteral("as built")));
    QVERIFY(boundsHold(QStringLiteral("as built"), true));
    QCOMPARE(runCountFault(*sides[1].desk), QString());

    // Another desk adds, renames and deletes on each engine while a window is open: the window tells the
    // change, and its rows are those read whole again, the same on both engines.
    std::unique_ptr<NameWindow> openWindows[2] = {sides[0].desk->OpenNameWindow(statements::allPlaces()),
                                                  sides[1].desk->OpenNameWindow(statements::allPlaces())};
    QVERIFY(openWindows[0] && openWindows[1]);
    QVERIFY(!openWindows[0]->changed() && !openWindows[1]->changed());
    for (int i = 0; i < 60; ++i) {
        const Place& p = places[int(random.bounded(places.size()))];
        const int what = int(random.bounded(3));
        for (Side& side : sides) {
            if (what == 0) {
                auto rs = side.other->OpenRecordset(QStringLiteral("konum"));
                rs->AddNew();
                rs->Fields(QStringLiteral("konno")).setValue(p.konno + 100000);
                rs->Fields(QStringLiteral("konad")).setValue(p.konad + QStringLiteral(" EK"));
                rs->Fields(QStringLiteral("konres")).setValue(p.konres);
                rs->Update();
            } else {
                auto rs = side.other->OpenRecordset(statements::placeByNumber(QString::number(p.konno)));
                if (rs->RecordCount() == 0)
                    continue;
                rs->MoveFirst();
                if (what == 1) {
                    rs->Edit();
                    rs->Fields(QStringLiteral("konad")).setValue(QStringLiteral("ÇARŞI ") + p.konad);
                    rs->Update();
                } else {
                    side.other->Execute(statements::deletePlace(p.konno, rs->Bookmark(),
                                                                rs->Fields(QStringLiteral("konno")).Value(),
                                                                rs->Fields(QStringLiteral("konad")).Value()));
                }
            }
        }
    }
    QVERIFY(openWindows[0]->changed() && openWindows[1]->changed());
    QCOMPARE(openWindows[0]->count(), openWindows[1]->count());
    QVERIFY(allLists(QStringLiteral("after another desk's edits")));
    QVERIFY(boundsHold(QStringLiteral("after another desk's edits"), true));
    QCOMPARE(runCountFault(*sides[1].desk), QString());

    // A server atlas made before it kept the runs' counts counts a search to tell whether it is broad; its
    // windows read the same.
    sides[1].desk.reset();
    QVERIFY(runAsSuperuser(conninfo, QStringLiteral("DROP FUNCTION karvelo_trigram_change() CASCADE; DROP "
                                                    "FUNCTION karvelo_trigram_build(); DROP TABLE "
                                                    "konum_trigram_sayi")));
    sides[1].desk = Database::OpenServer(conninfo, {});
    QVERIFY(allLists(QStringLiteral("without the runs' counts")));
    QVERIFY(boundsHold(QStringLiteral("without the runs' counts"), false));
    QVERIFY(rowsOf(*sides[0].desk, statements::allPlaces()) ==
            rowsOf(*sides[1].desk, statements::allPlaces()));

    // A damaged ladder (a count below nothing) opens no window: the list is read whole.
    for (Side& side : sides) {
        const QString damage = side.name == QStringLiteral("file")
                                   ? QStringLiteral("UPDATE konum_basamak SET sayi = -5 WHERE _rowid_ = 2")
                                   : QStringLiteral("UPDATE konum_basamak SET sayi = -5 WHERE id = 2");
        side.other->Execute({damage, damage, {}});
        QVERIFY2(!side.desk->OpenNameWindow(statements::allPlaces()), qPrintable(side.name));
    }
}

QTEST_GUILESS_MAIN(TestEngineDiff)
#include "test_enginediff.moc"
