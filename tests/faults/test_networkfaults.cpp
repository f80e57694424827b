// A shared atlas over a network that fails under the desks: connections cut in the middle of their adds,
// a network gone silent, a desk frozen while it holds the add's lock, a server restarted. Every add is
// either saved once, refused with a message that says so, or told that nobody can say; nothing is saved
// twice or half; and every desk works again once the network or the server is back.
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"
#include "support/tcpproxy.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/statements.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <signal.h>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

// Only a hang runs into this: every wait below ends on an event long before it.
constexpr int hangBoundMs = 60'000;
// The same for a call on a silent network, whose limits here are two seconds (shortLimits, the statement
// limit): ten times the longest of them.
constexpr int silenceBoundMs = 20'000;

// Connection settings that make every limit of a silent or refusing network a matter of seconds.
const QString shortLimits = QStringLiteral(
    " connect_timeout=2 keepalives_idle=1 keepalives_interval=1 keepalives_count=2 tcp_user_timeout=2000");

const QString insertPlace = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");

// An add as the place list's add button makes it: the next number, read under the add's lock.
void addPlace(Database& db, const QString& name) {
    db.BeginTrans();
    const qlonglong next = db.highestPlaceNumber().value_or(0) + 1;
    db.Execute(Statement{insertPlace, insertPlace, {next, name, 1005}});
    db.CommitTrans();
}

// How many places bear each name that starts with prefix.
QHash<QString, int> namesStartingWith(Database& db, const QString& prefix) {
    const QString q =
        QStringLiteral("SELECT konad, count(*) FROM konum WHERE starts_with(konad, ?) GROUP BY konad");
    auto rs = db.OpenRecordset(Statement{q, q, {prefix}});
    QHash<QString, int> out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out.insert(rs->value(r, 0).toString(), int(rs->integer(r, 1)));
    return out;
}

// Place numbers that two places starting with prefix share.
int sharedNumbers(Database& db, const QString& prefix) {
    const QString q =
        QStringLiteral("SELECT count(*) FROM (SELECT konno FROM konum WHERE starts_with(konad, ?) "
                       "GROUP BY konno HAVING count(*) > 1) s");
    return int(db.OpenRecordset(Statement{q, q, {prefix}})->integer(0, 0));
}

// What a desk was told of one add.
struct Outcome {
    enum Kind { Saved, NotSaved, Uncertain };
    QString name;
    Kind kind;
    QString message;
};

// Desks on threads of their own, each with its own connection, adding places one after the other until
// stopped. The connections are opened and closed on the test's thread: a closed desk's connection is kept
// for the next one, in one place for the whole process.
class Desks {
public:
    struct Desk {
        std::unique_ptr<Database> db;
        std::thread thread;
        int saved = 0;
        int failed = 0;
        std::vector<Outcome> outcomes;
    };

    Desks(const QString& conninfo, int count, const QString& prefix) : m_prefix(prefix) {
        for (int i = 0; i < count; ++i) {
            auto desk = std::make_unique<Desk>();
            try {
                desk->db = Database::OpenServer(conninfo, {});
            } catch (const DbError& e) {
                qWarning("desk %d: %s", i, qPrintable(e.message()));
                return;
            }
            m_desks.push_back(std::move(desk));
        }
    }
    ~Desks() { stop(); }

    bool opened(int count) const { return int(m_desks.size()) == count; }

    void start() {
        for (size_t i = 0; i < m_desks.size(); ++i)
            m_desks[i]->thread = std::thread([this, i] { work(*m_desks[i], int(i)); });
    }
    void stop() {
        m_stopping = true;
        for (auto& desk : m_desks) {
            if (desk->thread.joinable())
                desk->thread.join();
        }
    }

    // The desks' counts as they stand now.
    std::vector<std::pair<int, int>> counts() const {
        const std::lock_guard lock(m_mutex);
        std::vector<std::pair<int, int>> out;
        for (const auto& desk : m_desks)
            out.emplace_back(desk->saved, desk->failed);
        return out;
    }
    // Waits until every desk has saved at least `saved` more and failed at least `failed` more adds than at
    // `since`; false only when that takes beyond the bound that catches a hang.
    bool waitForEach(const std::vector<std::pair<int, int>>& since, int saved, int failed) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(hangBoundMs), [&] {
            for (size_t i = 0; i < m_desks.size(); ++i) {
                if (m_desks[i]->saved < since[i].first + saved ||
                    m_desks[i]->failed < since[i].second + failed)
                    return false;
            }
            return true;
        });
    }
    std::vector<Outcome> outcomes() const {
        std::vector<Outcome> all;
        for (const auto& desk : m_desks)
            all.insert(all.end(), desk->outcomes.begin(), desk->outcomes.end());
        return all;
    }

private:
    void work(Desk& desk, int index) {
        for (int i = 1; !m_stopping; ++i) {
            Outcome outcome{QStringLiteral("%1 %2-%3").arg(m_prefix).arg(index).arg(i), Outcome::Saved, {}};
            try {
                addPlace(*desk.db, outcome.name);
            } catch (const DbError& e) {
                desk.db->Rollback();
                outcome.message = e.message();
                outcome.kind = e.message().contains(QStringLiteral("anlaşılamadı")) ? Outcome::Uncertain
                                                                                    : Outcome::NotSaved;
            }
            const std::lock_guard lock(m_mutex);
            ++(outcome.kind == Outcome::Saved ? desk.saved : desk.failed);
            desk.outcomes.push_back(std::move(outcome));
            m_changed.notify_all();
        }
    }

    QString m_prefix;
    std::vector<std::unique_ptr<Desk>> m_desks;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Checks every add the desks were told of against the atlas as it stands; the number told "cannot say".
int checkOutcomes(Database& atlas, const Desks& desks, const QString& prefix, QString* problem) {
    const QHash<QString, int> stored = namesStartingWith(atlas, prefix);
    int uncertain = 0, saved = 0, notSaved = 0;
    for (const Outcome& o : desks.outcomes()) {
        const int times = stored.value(o.name);
        switch (o.kind) {
        case Outcome::Saved:
            ++saved;
            if (times != 1)
                *problem += QStringLiteral("%1 saved, stored %2 times; ").arg(o.name).arg(times);
            break;
        case Outcome::NotSaved:
            ++notSaved;
            if (times != 0)
                *problem += QStringLiteral("%1 told not saved (%2), stored %3 times; ")
                                .arg(o.name, o.message)
                                .arg(times);
            if (!o.message.contains(QStringLiteral("Harita sunucusu")))
                *problem += QStringLiteral("%1: message %2; ").arg(o.name, o.message);
            break;
        case Outcome::Uncertain:
            ++uncertain;
            if (times > 1)
                *problem += QStringLiteral("%1 stored %2 times; ").arg(o.name).arg(times);
            break;
        }
    }
    if (stored.size() > saved + uncertain)
        *problem += QStringLiteral("%1 places stored that no desk was told were saved; ")
                        .arg(stored.size() - saved - uncertain);
    if (const int shared = sharedNumbers(atlas, prefix))
        *problem += QStringLiteral("%1 numbers given twice; ").arg(shared);
    qInfo("adds: %d saved, %d told not saved, %d told it cannot be said", saved, notSaved, uncertain);
    return uncertain;
}

// Runs a bash command with the source folder's server script read in ($1... are args); its output, or
// nothing when it failed.
std::optional<QByteArray> serverScript(const QString& command, const QStringList& args) {
    QProcess bash;
    bash.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KARVELO_PG_SCRIPT"),
                       QStringLiteral(KARVELO_SOURCE_DIR "/scripts/pg-server.sh"));
    bash.setProcessEnvironment(environment);
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"),
                           QStringLiteral("source \"$KARVELO_PG_SCRIPT\" && ") + command,
                           QStringLiteral("bash")} +
                   args);
    if (!bash.waitForFinished(hangBoundMs) || bash.exitStatus() != QProcess::NormalExit ||
        bash.exitCode() != 0)
        return std::nullopt;
    return bash.readAllStandardOutput();
}

} // namespace

class TestNetworkFaults : public QObject {
    Q_OBJECT

private:
    QString m_atlas;
    AtlasFixture m_file;

private Q_SLOTS:
    void initTestCase();
    void cutConnection_data();
    void cutConnection();
    void stalledConnection_data();
    void stalledConnection();
    void frozenLockHolder();
    void serverRestart();
};

void TestNetworkFaults::initTestCase() {
    KARVELO_TEST_SERVER(server);
    // A desk queued behind the others on a loaded machine is still served, not refused.
    Database::setBusyTimeout(20'000);
    m_file.createSmallAtlas();
    m_atlas = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_ag"));
    QVERIFY(!m_atlas.isEmpty());
}

void TestNetworkFaults::cutConnection_data() {
    QTest::addColumn<int>("mode");        // a mode that cuts every connection, or Pass
    QTest::addColumn<int>("atCommit");    // Pass: 0 none, 1 before the COMMIT reaches the server, 2 after
    QTest::addColumn<bool>("surelyTold"); // no add may be told "cannot say"
    QTest::newRow("reset") << int(TcpProxy::Mode::Reset) << 0 << false;
    QTest::newRow("orderly close") << int(TcpProxy::Mode::Drop) << 0 << false;
    QTest::newRow("reset before the commit arrives") << int(TcpProxy::Mode::Pass) << 1 << true;
    QTest::newRow("reset before the commit is answered") << int(TcpProxy::Mode::Pass) << 2 << true;
}

void TestNetworkFaults::cutConnection() {
    QFETCH(int, mode);
    QFETCH(int, atCommit);
    QFETCH(bool, surelyTold);
    TcpProxy proxy(m_atlas);
    QVERIFY(proxy.listening());
    const QString prefix = QStringLiteral("KESİK %1").arg(QTest::currentDataTag());
    Desks desks(proxy.conninfo(m_atlas) + shortLimits, 3, prefix);
    QVERIFY(desks.opened(3));
    desks.start();
    QVERIFY(desks.waitForEach(desks.counts(), 2, 0));
    if (atCommit == 0) {
        const auto before = desks.counts();
        proxy.setMode(TcpProxy::Mode(mode));
        // Every desk meets the cut before the network comes back.
        QVERIFY(desks.waitForEach(before, 0, 1));
        proxy.setMode(TcpProxy::Mode::Pass);
    } else {
        proxy.cutAt(QByteArrayLiteral("COMMIT"), atCommit == 2);
        QVERIFY(proxy.waitForCut(hangBoundMs));
    }
    QVERIFY(desks.waitForEach(desks.counts(), 2, 0));
    desks.stop();
    auto atlas = Database::OpenServer(m_atlas, {});
    QString problem;
    const int uncertain = checkOutcomes(*atlas, desks, prefix, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (surelyTold)
        QCOMPARE(uncertain, 0);
}

void TestNetworkFaults::stalledConnection_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("open") << QStringLiteral("open");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("add") << QStringLiteral("add");
}

void TestNetworkFaults::stalledConnection() {
    // The network goes silent while a desk opens, reads or adds: the desk is told within the limits its
    // connection was given, rather than wait without end, and works again once the network is back.
    QFETCH(QString, action);
    PgEngine::setSessionLimits(60'000, 2'000);
    const auto limits = qScopeGuard([] { PgEngine::setSessionLimits(60'000, 300'000); });
    TcpProxy proxy(m_atlas);
    QVERIFY(proxy.listening());
    const QString conninfo = proxy.conninfo(m_atlas) + shortLimits;
    std::unique_ptr<Database> db;
    if (action != QLatin1String("open"))
        db = Database::OpenServer(conninfo, {});
    const QString name = QStringLiteral("SESSİZ AĞ ") + action;
    proxy.setMode(TcpProxy::Mode::Stall);
    std::promise<std::pair<DbFailure, QString>> told;
    std::future<std::pair<DbFailure, QString>> answer = told.get_future();
    QElapsedTimer clock;
    clock.start();
    std::thread desk([&] {
        QString message;
        const DbFailure failure = failureOf(
            [&] {
                if (action == QLatin1String("open"))
                    Database::OpenServer(conninfo, {});
                else if (action == QLatin1String("read"))
                    db->OpenRecordset(statements::allPlaces())->RecordCount();
                else
                    addPlace(*db, name);
            },
            &message);
        if (db)
            db->Rollback();
        told.set_value({message.isEmpty() ? DbFailure(-1) : failure, message});
    });
    const bool returned =
        answer.wait_for(std::chrono::milliseconds(silenceBoundMs)) == std::future_status::ready;
    const qint64 tookMs = clock.elapsed();
    if (!returned)
        proxy.setMode(TcpProxy::Mode::Drop); // the desk is let go, so that the test can end
    desk.join();
    const auto [failure, message] = answer.get();
    qInfo("%s on a silent network: %s after %lld ms: %s", qPrintable(action),
          returned ? "told" : "still waiting", tookMs, qPrintable(message));
    proxy.setMode(TcpProxy::Mode::Pass);
    QVERIFY2(returned, "the desk waited on a silent network without end");
    QVERIFY2(int(failure) != -1, "a call on a silent network succeeded");
    QVERIFY2(message.contains(QStringLiteral("Harita sunucusu")), qPrintable(message));
    if (!db)
        db = Database::OpenServer(conninfo, {});
    // The network is back: the next call goes through, and the add told of before is not there.
    QVERIFY(db->OpenRecordset(statements::allPlaces())->RecordCount() > 0);
    QCOMPARE(namesStartingWith(*db, name).value(name), 0);
}

void TestNetworkFaults::frozenLockHolder() {
    // A desk stops (frozen) while it holds the add's lock: another desk's add is told the atlas is being
    // changed elsewhere once its lock wait is over, and writes nothing; once the frozen desk is killed the
    // server ends its session and the add goes through.
    const QString holderName = QStringLiteral("DONMUŞ MASANIN YERİ");
    const QString waiterName = QStringLiteral("BEKLEYEN MASANIN YERİ");
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/karvelo_fault_holder"),
                 {m_atlas, holderName});
    const auto killed = qScopeGuard([&] {
        if (holder.state() != QProcess::NotRunning) {
            ::kill(pid_t(holder.processId()), SIGKILL);
            holder.waitForFinished(hangBoundMs);
        }
    });
    while (!holder.canReadLine())
        QVERIFY2(holder.waitForReadyRead(hangBoundMs), "the holder did not get inside its add");
    const QByteArray line = holder.readLine().trimmed();
    QVERIFY2(line.startsWith("INSIDE "), line.constData());
    const qlonglong session = line.mid(7).toLongLong();
    QCOMPARE(::kill(pid_t(holder.processId()), SIGSTOP), 0);

    Database::setBusyTimeout(500);
    auto waiter = Database::OpenServer(m_atlas, {});
    Database::setBusyTimeout(20'000);
    QElapsedTimer clock;
    clock.start();
    QString message;
    const DbFailure failure = failureOf([&] { addPlace(*waiter, waiterName); }, &message);
    qInfo("add behind a frozen lock holder told after %lld ms (lock wait 500 ms)", clock.elapsed());
    waiter->Rollback();
    QCOMPARE(failure, DbFailure::Locked);
    QVERIFY2(message.contains(QStringLiteral("başka bir masada")), qPrintable(message));
    QCOMPARE(namesStartingWith(*waiter, waiterName).value(waiterName), 0);

    QCOMPARE(::kill(pid_t(holder.processId()), SIGKILL), 0);
    QVERIFY(holder.waitForFinished(hangBoundMs));
    const QString alive = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ?");
    QTRY_VERIFY_WITH_TIMEOUT(waiter->OpenRecordset(Statement{alive, alive, {session}})->integer(0, 0) == 0,
                             hangBoundMs);
    addPlace(*waiter, waiterName);
    QCOMPARE(namesStartingWith(*waiter, waiterName).value(waiterName), 1);
    QCOMPARE(namesStartingWith(*waiter, holderName).value(holderName), 0);
}

void TestNetworkFaults::serverRestart() {
    // A server of this test's own, restarted under the desks: every desk works again once it is back, and
    // every add it was told of is there once, or not at all.
    const std::optional<QByteArray> started =
        serverScript(QStringLiteral("karvelo_pg_start_cluster >&2 && printf %s \"$KARVELO_PG_DIR\""), {});
    QVERIFY2(started && !started->isEmpty(), "a private server could not be started");
    const QString dir = QString::fromUtf8(*started);
    const auto stopped =
        qScopeGuard([&] { serverScript(QStringLiteral("karvelo_pg_stop_cluster \"$1\""), {dir}); });
    QString atlasConninfo;
    {
        // The atlas is made on the private server as on the shared one.
        const QByteArray shared = qgetenv("KARVELO_TEST_PG");
        const bool hadShared = qEnvironmentVariableIsSet("KARVELO_TEST_PG");
        qputenv("KARVELO_TEST_PG", QStringLiteral("host=%1 user=postgres dbname=postgres").arg(dir).toUtf8());
        atlasConninfo = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_yeniden"));
        if (hadShared)
            qputenv("KARVELO_TEST_PG", shared);
        else
            qunsetenv("KARVELO_TEST_PG");
    }
    QVERIFY(!atlasConninfo.isEmpty());
    const QString prefix = QStringLiteral("YENİDEN BAŞLAYAN");
    {
        Desks desks(atlasConninfo, 3, prefix);
        QVERIFY(desks.opened(3));
        desks.start();
        QVERIFY(desks.waitForEach(desks.counts(), 2, 0));
        const auto before = desks.counts();
        QVERIFY(serverScript(QStringLiteral("as=(); [ \"$(id -u)\" -eq 0 ] && as=(runuser -u postgres --); "
                                            "\"${as[@]}\" \"$KARVELO_PG_BIN/pg_ctl\" -D \"$1/data\" -l "
                                            "\"$1/server.log\" -m fast -w -t 60 restart >&2 </dev/null"),
                             {dir}));
        // Every desk saves again. It need not have been told of the restart first: a desk whose COMMIT
        // went unanswered finds out, once the server is back, that its add landed, and says so.
        QVERIFY(desks.waitForEach(before, 2, 0));
        desks.stop();
        auto atlas = Database::OpenServer(atlasConninfo, {});
        QString problem;
        checkOutcomes(*atlas, desks, prefix, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(TestNetworkFaults)
#include "test_networkfaults.moc"
