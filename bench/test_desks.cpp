// The desks' driver against the test server: a short run whose journals the atlas must agree with, and
// the comparison itself on journals that disagree with the atlas in each way it can.
#include "desks.h"

#include "mapdb/database.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"

#include <QTest>

using namespace karvelo;
using namespace karvelo::bench::desks;
using Outcome = Told::Outcome;

// Lets QTest carry the journal entries in a data column. The macro specialises a Qt template, so
// it has to stand outside the namespaces and name the type in full.
Q_DECLARE_METATYPE(std::vector<karvelo::bench::desks::Told>)

namespace {

// Stands in each name the journals below use and is what verify() is given to look for; the short
// run has a tag of its own, so the two do not mix.
const QString tag = QStringLiteral("SINAMA7");
const QString first = QStringLiteral("MASA 1 YER 1 SINAMA7");
const QString second = QStringLiteral("MASA 1 YER 2 SINAMA7");
constexpr std::int64_t firstNumber = 900001;
constexpr std::int64_t secondNumber = 900002;

// Takes number before newName, unlike the fields of Told, so that only a rename needs to give the
// last argument.
Told told(Action action, Outcome outcome, const QString& name, std::int64_t number,
          const QString& newName = {}) {
    return {action, outcome, name, newName, number, std::nullopt, QString()};
}

} // namespace

// The atlas is made once and shared by both tests. The comparison's expected counts rest on
// exactly two places bearing its tag, so a test that adds, renames or deletes such a place would
// upset the rows after it.
class TestDesks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shortRunAgreesWithTheAtlas();
    void disagreementsAreCounted_data();
    void disagreementsAreCounted();

private:
    testing::AtlasFixture m_file;
    QString m_atlas;
};

void TestDesks::initTestCase() {
    KARVELO_TEST_SERVER(server);
    m_file.createSmallAtlas();
    m_atlas = testing::serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_masalar"));
    QVERIFY(!m_atlas.isEmpty());
    // Two places of a run that the journals below speak of, written as a desk writes them.
    auto db = mapdb::Database::OpenServer(m_atlas, QString());
    // Numbers and names must match the constants above, since the journals claim them.
    for (const auto& [name, number] : {std::pair{first, firstNumber}, std::pair{second, secondNumber}}) {
        const auto table = db->OpenRecordset(QString::fromLatin1(mapdb::statements::placeTable));
        table->AddNew();
        table->Fields(QStringLiteral("konno")).setValue(qlonglong(number));
        table->Fields(QStringLiteral("konad")).setValue(name);
        table->Fields(QStringLiteral("konres")).setValue(1005.0);
        table->Update();
    }
}

void TestDesks::shortRunAgreesWithTheAtlas() {
    Options opt;
    opt.conninfo = m_atlas;
    opt.desks = 3;
    opt.duration = std::chrono::seconds(3);
    opt.think = std::chrono::milliseconds(10);
    opt.seed = 7;
    opt.runTag = QStringLiteral("KISA1");
    int ticks = 0;
    opt.everySecond = [&](const Progress&) { ++ticks; };
    const Results r = run(opt);
    QCOMPARE(r.stuckDesks, 0);
    QCOMPARE(int(r.journals.size()), 3);
    for (const Journal& j : r.journals)
        QVERIFY2(j.opened, qPrintable(j.openFailure));
    // Without this sum, a run in which no desk did anything would pass, as all its error counts
    // would be zero too.
    long actions = 0;
    for (const KindFigures& f : r.kinds) {
        actions += f.count;
        QCOMPARE(f.errors, 0L);
    }
    QVERIFY(actions > 0);
    // Checked before the dereference below; QVERIFY leaves the function when it fails.
    QVERIFY(r.verification);
    const Verification& v = *r.verification;
    QVERIFY2(v.done && v.checkOk, qPrintable(v.problems.join(u'\n')));
    QCOMPARE(v.lost, 0L);
    QCOMPARE(v.repeated, 0L);
    QCOMPARE(v.wrong, 0L);
    QCOMPARE(v.uncertain, 0L);
}

// The atlas stays the same for each row, holding first and second; only what the journal claims
// about it changes. The numbers are the expected lost, wrong and uncertain, in that order.
void TestDesks::disagreementsAreCounted_data() {
    QTest::addColumn<std::vector<Told>>("entries");
    QTest::addColumn<long>("lost");
    QTest::addColumn<long>("wrong");
    QTest::addColumn<long>("uncertain");
    const Told addFirst = told(Action::Add, Outcome::Done, first, firstNumber);
    const Told addSecond = told(Action::Add, Outcome::Done, second, secondNumber);
    QTest::newRow("as told") << std::vector<Told>{addFirst, addSecond} << 0L << 0L << 0L;
    // Entries are followed in order: second becomes X and then second again, so the end agrees
    // with the atlas.
    QTest::newRow("renamed and renamed back")
        << std::vector<Told>{addFirst, addSecond,
                             told(Action::Rename, Outcome::Done, second, secondNumber,
                                  QStringLiteral("X SINAMA7")),
                             told(Action::Rename, Outcome::Done, QStringLiteral("X SINAMA7"), secondNumber,
                                  second)}
        << 0L << 0L << 0L;
    // The third place was never written, so a told success is missing: one lost.
    QTest::newRow("told added, not there")
        << std::vector<Told>{addFirst, addSecond,
                             told(Action::Add, Outcome::Done, QStringLiteral("MASA 1 YER 3 SINAMA7"), 900003)}
        << 1L << 0L << 0L;
    // Here second exists although its adding was told as failed: one wrong, and nothing lost.
    QTest::newRow("told failed, there")
        << std::vector<Told>{addFirst, told(Action::Add, Outcome::Failed, second, 0)} << 0L << 1L << 0L;
    QTest::newRow("told deleted, there")
        << std::vector<Told>{addFirst, addSecond, told(Action::Delete, Outcome::Done, second, secondNumber)}
        << 0L << 1L << 0L;
    // One false rename counts twice: the new name Y is missing, which is lost, and the old name is
    // still there, which is wrong.
    QTest::newRow("told renamed, old name stays")
        << std::vector<Told>{addFirst, addSecond,
                             told(Action::Rename, Outcome::Done, second, secondNumber,
                                  QStringLiteral("Y SINAMA7"))}
        << 1L << 1L << 0L;
    // A rename told as failed changes nothing, so the old name is the one expected.
    QTest::newRow("rename told failed, old name stays")
        << std::vector<Told>{addFirst, addSecond,
                             told(Action::Rename, Outcome::Failed, second, secondNumber,
                                  QStringLiteral("Y SINAMA7"))}
        << 0L << 0L << 0L;
    // The journal says 900007 where the atlas has 900002. The name is there, so this is wrong and
    // not lost.
    QTest::newRow("another number told")
        << std::vector<Told>{addFirst, told(Action::Add, Outcome::Done, second, secondNumber + 5)} << 0L << 1L
        << 0L;
    // An uncertain adding may have gone either way, so this row and the next both expect one
    // uncertain and neither lost nor wrong.
    QTest::newRow("uncertain, there")
        << std::vector<Told>{addFirst, told(Action::Add, Outcome::Uncertain, second, 0)} << 0L << 0L << 1L;
    QTest::newRow("uncertain, not there")
        << std::vector<Told>{addFirst, addSecond,
                             told(Action::Add, Outcome::Uncertain, QStringLiteral("MASA 2 YER 1 SINAMA7"), 0)}
        << 0L << 0L << 1L;
    // The journal is silent about second, yet it bears the tag: a place that no desk claims counts
    // as wrong.
    QTest::newRow("nobody wrote it") << std::vector<Told>{addFirst} << 0L << 1L << 0L;
}

void TestDesks::disagreementsAreCounted() {
    QFETCH(std::vector<Told>, entries);
    QFETCH(long, lost);
    QFETCH(long, wrong);
    QFETCH(long, uncertain);
    Journal journal;
    journal.desk = 1;
    journal.opened = true;
    journal.entries = entries;
    // A single journal made by hand stands in for a whole run, so no desks are started here.
    const Verification v = verify(m_atlas, QString(), tag, {journal});
    QVERIFY(v.done);
    QVERIFY2(v.checkOk, qPrintable(v.problems.join(u'\n')));
    QCOMPARE(v.lost, lost);
    QCOMPARE(v.wrong, wrong);
    QCOMPARE(v.uncertain, uncertain);
    // The same for all rows, hence no column of its own: no place was written twice.
    QCOMPARE(v.repeated, 0L);
}

QTEST_MAIN(TestDesks)
#include "test_desks.moc"
