// What a desk meets on a shared atlas: a server it cannot reach, a password it gets wrong, a database
// without an atlas, a connection that breaks off between two clicks, a role that may only read. Each
// gives its own Turkish message naming the server and never the password, writes nothing half, and the
// next action tries again.
#include "support/fixture.h"
#include "support/pgserver.h"
#include "support/serveratlas.h"

#include "mapdb/database.h"
#include "mapdb/namewindow.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgconnection.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"
#include "platform/processstarter.h"
#include "widgets/appcontext.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libpq-fe.h>

using namespace karvelo::mapdb;
using namespace karvelo::testing;

namespace {

// A role that signs in with a password: the test server asks these roles for one (scram-sha-256).
const QString secret = QStringLiteral("gizli-Şifre-81");

QString withUser(const QString& conninfo, const QString& user) {
    return conninfo + QStringLiteral(" user=") + user;
}

void addPlace(Database& db, qlonglong number, const QString& name) {
    db.BeginTrans();
    auto table = db.OpenRecordset(QString::fromLatin1(statements::placeTable));
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(number);
    table->Fields(QStringLiteral("konad")).setValue(name);
    table->Fields(QStringLiteral("konres")).setValue(1005);
    table->Update();
    db.CommitTrans();
}

// A server on 127.0.0.1 that speaks just enough of PostgreSQL's protocol (version 3) to be connected to:
// it asks for a password in clear text, or answers each statement as the test says, malformed rows
// included. It runs on a thread of its own, since libpq waits for it in the test's.
class FakeServer {
public:
    struct Column {
        QByteArray name;
        quint32 type;
    };
    struct Answer {
        std::vector<Column> columns = {};
        std::vector<std::vector<std::optional<QByteArray>>> rows = {};
        QByteArray command = "SELECT 1";
        QByteArray errorState = {}; // not empty: the statement fails with this SQLSTATE
        bool described = false;     // a row description even without columns
        bool hangUp = false;        // the connection ends after the rows, before the statement's end
    };
    using Answers = std::function<Answer(const QByteArray& sql)>;

    // answers empty: the server asks every connection for a clear-text password and refuses it.
    explicit FakeServer(Answers answers = {}) : m_answers(std::move(answers)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("The fake server cannot listen: %s", std::strerror(errno));
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        // A desk keeps its connection for the next one: it is ended from this side.
        ::shutdown(m_session, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QString conninfo() const {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=atlas user=masa connect_timeout=10").arg(m_port);
    }
    // Every connection is refused at start-up with this SQLSTATE, its message in another language.
    void refuseStartup(const QByteArray& state) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_startupError = state;
    }
    // The passwords the server was sent.
    QStringList passwords() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_passwords;
    }

private:
    void serve() {
        while (!m_stopping) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            m_session = fd;
            if (!m_stopping)
                session(fd);
            m_session = -1;
            ::close(fd);
        }
    }
    static bool readExactly(int fd, char* out, size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd, out, n, 0);
            if (got <= 0)
                return false;
            out += got;
            n -= size_t(got);
        }
        return true;
    }
    static quint32 number(const char* p) { return qFromBigEndian<quint32>(p); }
    static void put32(QByteArray& out, quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        out.append(b, 4);
    }
    static void put16(QByteArray& out, quint16 v) {
        char b[2];
        qToBigEndian(v, b);
        out.append(b, 2);
    }
    static QByteArray message(char type, const QByteArray& body) {
        QByteArray out(1, type);
        put32(out, quint32(body.size() + 4));
        return out + body;
    }
    static void send(int fd, const QByteArray& bytes) {
        ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    static QByteArray error(const QByteArray& state) {
        return message('E', QByteArray("SERROR\0VERROR\0C", 15) + state + '\0' +
                                QByteArray("Msunucu bu isteği geri çevirdi") + '\0' + '\0');
    }
    // A typed message from the client: its type, and its body in out.
    static char receive(int fd, QByteArray& out) {
        char head[5];
        if (!readExactly(fd, head, 5) || number(head + 1) < 4)
            return 0;
        out.resize(qsizetype(number(head + 1) - 4));
        return readExactly(fd, out.data(), size_t(out.size())) ? head[0] : 0;
    }
    void session(int fd) {
        // The start-up message, after any requests for encryption, which are declined.
        QByteArray body;
        for (;;) {
            char head[4];
            if (!readExactly(fd, head, 4) || number(head) < 8 || number(head) > 10000)
                return;
            body.resize(qsizetype(number(head) - 4));
            if (!readExactly(fd, body.data(), size_t(body.size())))
                return;
            const quint32 code = number(body.constData());
            if (code != 80877103 && code != 80877104)
                break;
            send(fd, QByteArrayLiteral("N"));
        }
        const QByteArray refusal = [&] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_startupError;
        }();
        if (!refusal.isEmpty()) {
            send(fd, error(refusal));
            return;
        }
        if (!m_answers) {
            QByteArray ask;
            put32(ask, 3);
            send(fd, message('R', ask));
            QByteArray password;
            if (receive(fd, password) == 'p') {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_passwords << QString::fromUtf8(password.constData());
            }
            send(fd, error("28P01"));
            return;
        }
        QByteArray ok;
        put32(ok, 0);
        QByteArray hello = message('R', ok);
        for (const auto& [name, value] : {std::pair{"server_version", "15.0"},
                                          {"server_encoding", "UTF8"},
                                          {"client_encoding", "UTF8"},
                                          {"standard_conforming_strings", "on"},
                                          {"integer_datetimes", "on"},
                                          {"DateStyle", "ISO, MDY"}})
            hello += message('S', QByteArray(name) + '\0' + QByteArray(value) + '\0');
        QByteArray key;
        put32(key, 4242);
        put32(key, 1);
        hello += message('K', key);
        hello += message('Z', "I");
        send(fd, hello);
        QByteArray parsed;
        char state = 'I';
        for (;;) {
            const char type = receive(fd, body);
            if (type == 0 || type == 'X')
                return;
            if (type == 'P') {
                parsed = QByteArray(body.constData() + std::strlen(body.constData()) + 1);
                continue;
            }
            if (type != 'Q' && type != 'S')
                continue;
            const bool extended = type == 'S';
            const QByteArray sql = extended ? parsed : QByteArray(body.constData());
            QByteArray out = extended ? message('1', {}) + message('2', {}) : QByteArray();
            if (sql.trimmed().isEmpty()) {
                out += message('I', {});
            } else {
                const Answer a = m_answers(sql);
                if (!a.errorState.isEmpty()) {
                    out += error(a.errorState);
                } else {
                    if (a.columns.empty() && !a.described) {
                        if (extended)
                            out += message('n', {});
                    } else {
                        QByteArray description;
                        put16(description, quint16(a.columns.size()));
                        for (const Column& c : a.columns) {
                            description += c.name + '\0';
                            put32(description, 0);
                            put16(description, 0);
                            put32(description, c.type);
                            put16(description, 0xFFFF);
                            put32(description, 0xFFFFFFFF);
                            put16(description, extended ? 1 : 0);
                        }
                        out += message('T', description);
                    }
                    for (const auto& row : a.rows) {
                        QByteArray data;
                        put16(data, quint16(row.size()));
                        for (const std::optional<QByteArray>& v : row) {
                            put32(data, v ? quint32(v->size()) : 0xFFFFFFFF);
                            if (v)
                                data += *v;
                        }
                        out += message('D', data);
                    }
                    if (a.hangUp) {
                        send(fd, out);
                        return;
                    }
                    out += message('C', a.command + '\0');
                    if (sql.startsWith("BEGIN"))
                        state = 'T';
                    else if (sql.startsWith("COMMIT") || sql.startsWith("ROLLBACK"))
                        state = 'I';
                }
            }
            out += message('Z', QByteArray(1, state));
            send(fd, out);
        }
    }

    Answers m_answers;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_session = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QStringList m_passwords;
    QByteArray m_startupError;
};

QByteArray bigint(qint64 v) {
    char b[8];
    qToBigEndian(v, b);
    return QByteArray(b, 8);
}

constexpr quint32 boolType = 16;
constexpr quint32 int8Type = 20;
constexpr quint32 int4Type = 23;
constexpr quint32 textType = 25;

// The answer to the open's question of a sound atlas of this rule, made before its indexes and counts.
const FakeServer::Answer soundRule{
    .columns = {{"value", int8Type},
                {"coalesce", boolType},
                {"gaps", boolType},
                {"runs", boolType},
                {"counts", boolType},
                {"older", boolType},
                {"short", boolType}},
    .rows = {{bigint(comparisonRuleVersion), QByteArray(1, '\0'), QByteArray(1, '\0'), QByteArray(1, '\0'),
              QByteArray(1, '\0'), QByteArray(1, '\0'), QByteArray(1, '\0')}}};

// A fake server's answers for an atlas of one place: rule to the comparison rule's question, places to
// the list of places.
FakeServer::Answers atlasAnswers(const FakeServer::Answer& rule, const FakeServer::Answer& places) {
    return [=](const QByteArray& sql) -> FakeServer::Answer {
        if (sql.startsWith("SET"))
            return {.command = "SET"};
        if (sql.contains("karvelo_info"))
            return rule;
        if (sql.contains("karvelo_change"))
            return {.columns = {{"mark", int8Type}}, .rows = {{bigint(0)}}};
        if (sql.contains("pg_attribute"))
            return {.columns = {{"attname", textType}},
                    .rows = {{QByteArray("id")},
                             {QByteArray("konno")},
                             {QByteArray("konad")},
                             {QByteArray("konres")}}};
        if (sql.contains("FROM konum"))
            return places;
        return {.errorState = "42601"};
    };
}

} // namespace

Q_DECLARE_METATYPE(FakeServer::Answer)

namespace {

// A session of its own on the server, as another program (or a desk's own SQL) would have.
class Session {
public:
    explicit Session(const QString& conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData())) {}
    ~Session() { PQfinish(m_conn); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    // The statement's SQLSTATE; empty when it went through.
    QByteArray run(const QString& sql) {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(r);
        const QByteArray state = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                                     ? QByteArray()
                                     : QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        PQclear(r);
        return state;
    }
    QString value(const QString& sql) {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        const QString v = PQntuples(r) == 1 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
        PQclear(r);
        return v;
    }
    // A statement sent without waiting for it; finish() then waits for its end, its SQLSTATE as run's.
    bool send(const QString& sql) { return PQsendQuery(m_conn, sql.toUtf8().constData()) == 1; }
    QByteArray finish() {
        QByteArray state;
        while (PGresult* r = PQgetResult(m_conn)) {
            const ExecStatusType status = PQresultStatus(r);
            if (state.isEmpty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            PQclear(r);
        }
        return state;
    }
    int pid() const { return PQbackendPID(m_conn); }

private:
    PGconn* m_conn;
};

// Waits until the server process pid waits for a lock: the order of two sessions, without a sleep.
bool waitsForLock(Session& watch, int pid) {
    const QString waiting =
        QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = %1 AND NOT granted").arg(pid);
    for (int i = 0; i < 6000; ++i) {
        if (watch.value(waiting) != QStringLiteral("0"))
            return true;
        QTest::qWait(5);
    }
    return false;
}

// "t" when the ladder holds every place once, on the rung its name falls in, its rungs numbered in the key
// order.
const QString ladderExact = QStringLiteral(
    "SELECT coalesce(bool_and(b.sayi = (SELECT count(*) FROM konum WHERE konad_key >= b.ad_key AND "
    "konad_key < coalesce(b.next, '\\xff'::bytea)) AND b.id < coalesce(b.next_id, b.id + 1)), false) "
    "AND (SELECT sum(sayi) FROM konum_basamak) = (SELECT count(*) FROM konum) FROM (SELECT id, ad_key, "
    "sayi, lead(ad_key) OVER (ORDER BY ad_key) AS next, lead(id) OVER (ORDER BY ad_key) AS next_id FROM "
    "konum_basamak) b");

QStringList placeNames(Database& db) {
    auto rs = db.OpenRecordset(statements::allPlaces());
    QStringList out;
    for (int r = 0; r < rs->rowCount(); ++r)
        out << rs->text(r, rs->columnIndex(QStringLiteral("konad")));
    return out;
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT

private:
    QString m_server;
    QString m_atlas;
    AtlasFixture m_file;

private Q_SLOTS:
    void initTestCase();
    void unreachable();
    void connectionStrings_data();
    void connectionStrings();
    void passwords();
    void passwordOnlyOverVerifiedChannel();
    void deskSendsNoFileKey();
    void passwordOverVerifiedTls();
    void refusalsByState_data();
    void refusalsByState();
    void malformedAnswers_data();
    void malformedAnswers();
    void malformedRunCounts_data();
    void malformedRunCounts();
    void noAtlasInDatabase();
    void connectionLostBetweenClicks();
    void connectionLostInsideAdd();
    void readingDeskMayNotChange();
    void editingDeskRights();
    void olderRuleRebuilt();
    void newerRuleRefused();
    void settingsReadWhole_data();
    void settingsReadWhole();
    void serverPasswordKeptPrivate();
    void characterTableNotRedirected();
    void changeMarkOnlyBumped();
    void olderAtlasMadeSafe();
    void controlCharactersRefused_data();
    void controlCharactersRefused();
    void serverRefusesNames_data();
    void serverRefusesNames();
    void rebuildsAreTheOwners();
    void rebuildKeepsConcurrentChanges();
    void olderFormatUpgraded();
    void rungsStayBounded();
    void olderNameIndex();
    void administratorsLimitsStand();
    void stalledDeskLosesItsLock();
    void statementLimit();
    void lockConflictAndRefusedRead();
    void serverRefusals_data();
    void serverRefusals();
    void reconnectWithoutSettings();
    void lostWhileRowsStreamIn();
    void answerTooLarge();
    void commitReplyLost_data();
    void commitReplyLost();
    void commitInDoubtAnswers_data();
    void commitInDoubtAnswers();
    void keptConnectionEnded();
    void reconnectRefused();
    void statementWordsKeepQuotes_data();
    void statementWordsKeepQuotes();
    void startedProgramsGetNoPassword();
};

void TestServerFaults::initTestCase() {
    KARVELO_TEST_SERVER(server);
    m_server = server;
    Database::setBusyTimeout(500);
    m_file.createSmallAtlas();
    m_atlas = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_faults"));
    QVERIFY(!m_atlas.isEmpty());
    // Roles as the README sets them up: one that may read, one that may also change places, and one that
    // must give a password.
    for (const char* role : {"karvelo_okur", "karvelo_yazar", "karvelo_parolali"})
        QVERIFY(ensureRole(m_atlas, QString::fromLatin1(role)));
    QVERIFY(runAsSuperuser(
        m_atlas, QStringLiteral("ALTER ROLE karvelo_parolali PASSWORD '%1';"
                                "GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_okur, karvelo_yazar, "
                                "karvelo_parolali;"
                                "GRANT INSERT, UPDATE, DELETE ON konum TO karvelo_yazar;"
                                "GRANT USAGE ON SEQUENCE konum_id_seq TO karvelo_yazar;")
                     .arg(secret)));
}

void TestServerFaults::unreachable() {
    QString message;
    const QString nowhere = QStringLiteral("host=/nonexistent/karvelo dbname=atlas connect_timeout=2");
    QCOMPARE(failureOf([&] { Database::OpenServer(nowhere, secret); }, &message), DbFailure::Unreachable);
    QVERIFY2(message.startsWith(QStringLiteral("Harita sunucusuna bağlanılamadı")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("host=/nonexistent/karvelo dbname=atlas")));
    QVERIFY(!message.contains(secret));
    // A database the server does not have.
    QCOMPARE(failureOf([&] { Database::OpenServer(m_server + QStringLiteral(" dbname=karvelo_yok"), {}); },
                       &message),
             DbFailure::Missing);
    QVERIFY(message.contains(QStringLiteral("dbname=karvelo_yok")));
}

void TestServerFaults::connectionStrings_data() {
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("forbidden");
    QTest::newRow("password keyword")
        << QStringLiteral("host=/tmp dbname=atlas password=açık-parola") << QStringLiteral("açık-parola");
    QTest::newRow("password in a URI")
        << QStringLiteral("postgresql://masa:uri-parolası@localhost/atlas") << QStringLiteral("uri-parolası");
    QTest::newRow("password in the database name")
        << QStringLiteral("host=/tmp dbname='host=/tmp password=içteki-parola'")
        << QStringLiteral("içteki-parola");
    QTest::newRow("unreadable") << QStringLiteral("host=/tmp dbname=atlas bozuk-parola")
                                << QStringLiteral("bozuk-parola");
}

void TestServerFaults::connectionStrings() {
    QFETCH(QString, conninfo);
    QFETCH(QString, forbidden);
    QString message;
    QCOMPARE(failureOf([&] { Database::OpenServer(conninfo, {}); }, &message), DbFailure::NotADatabase);
    QVERIFY2(!message.contains(forbidden), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("bağlantı dizesi")));
}

void TestServerFaults::passwords() {
    const QString desk = withUser(m_atlas, QStringLiteral("karvelo_parolali"));
    QString message;
    // No password anywhere, then a wrong one: the same message, naming the server and user, never the
    // password.
    QCOMPARE(failureOf([&] { Database::OpenServer(desk, {}); }, &message), DbFailure::WrongPassword);
    QCOMPARE(failureOf([&] { Database::OpenServer(desk, QStringLiteral("yanlış-parola")); }, &message),
             DbFailure::WrongPassword);
    QVERIFY2(message.contains(QStringLiteral("kullanıcı adını ya da parolayı")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("user=karvelo_parolali")));
    QVERIFY(!message.contains(QStringLiteral("yanlış-parola")));
    // The password setting, offered when the server asks.
    QCOMPARE(Database::OpenServer(desk, secret)->OpenRecordset(statements::allPlaces())->RecordCount(),
             Database::OpenServer(m_atlas, {})->OpenRecordset(statements::allPlaces())->RecordCount());
    // libpq's own password file wins: the setting is never sent when the file already answered.
    QTemporaryDir dir;
    QFile pgpass(dir.filePath(QStringLiteral("pgpass")));
    QVERIFY(pgpass.open(QIODevice::WriteOnly));
    pgpass.write(QStringLiteral("*:*:*:karvelo_parolali:%1\n").arg(secret).toUtf8());
    pgpass.close();
    pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString withFile = desk + QStringLiteral(" passfile=") + pgpass.fileName();
    QVERIFY(Database::OpenServer(withFile, QStringLiteral("yanlış-parola"))
                ->OpenRecordset(statements::overviewSheet())
                ->RecordCount() == 1);
}

void TestServerFaults::deskSendsNoFileKey() {
    // A desk set up for a server offers the server password setting, never the file's key, even where the
    // two are the same text.
    karvelo::widgets::AppContext desk;
    desk.programFolder = m_file.folder();
    desk.server = withUser(m_atlas, QStringLiteral("karvelo_parolali"));
    desk.password = secret;
    QCOMPARE(failureOf([&] { desk.openDatabase(); }), DbFailure::WrongPassword);
    desk.serverPassword = secret;
    QVERIFY(desk.openDatabase()->OpenRecordset(statements::allPlaces())->RecordCount() > 0);
    // Settings that could not be read: no atlas is opened, the file's neither.
    desk.server.clear();
    desk.password = PasswordSetting::defaultPassword();
    desk.settingsProblem = QStringLiteral("Ayarlardaki \"database/server\" değeri okunamadı.");
    QString message;
    QCOMPARE(failureOf([&] { desk.openDatabase(); }, &message), DbFailure::NotADatabase);
    QCOMPARE(message, desk.settingsProblem);
}

void TestServerFaults::passwordOnlyOverVerifiedChannel() {
    // A server reached over plain TCP asks for the password in clear text: whoever answers on that address
    // (or sits between) would read it. It is not sent, and the desk is told why.
    FakeServer fake;
    QString message;
    QCOMPARE(failureOf([&] { Database::OpenServer(fake.conninfo(), secret); }, &message),
             DbFailure::WrongPassword);
    QCOMPARE(fake.passwords(), QStringList());
    QVERIFY2(message.contains(QStringLiteral("verify-full")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("host=127.0.0.1")));
    QVERIFY(!message.contains(secret));
}

namespace {

// A second server, on 127.0.0.1 with TLS only, its certificate signed by a certificate authority made here
// (and a second authority that signed nothing of it), and a role that signs in with a password.
const char* const tlsServerScript = R"sh(set -e
dir="$1"; port="$2"; bin=/usr/lib/postgresql/15/bin
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Karvelo deneme CA" -keyout ca.key -out ca.crt 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Baska CA" -keyout other.key -out other.crt 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.crt 2>/dev/null
as=()
if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$dir"; as=(runuser -u postgres --); fi
"${as[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >/dev/null
"${as[@]}" cp server.crt server.key data/
"${as[@]}" chmod 600 data/server.key
printf 'local all all trust\nhostssl all all 127.0.0.1/32 scram-sha-256\n' | "${as[@]}" tee data/pg_hba.conf >/dev/null
"${as[@]}" "$bin/pg_ctl" -D data -l server.log -w -t 60 -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c ssl=on -c fsync=off" start >/dev/null
"${as[@]}" "$bin/psql" -q -h "$dir" -p "$port" -U postgres -d postgres -c "CREATE ROLE karvelo_tls LOGIN PASSWORD 'tls-Parola-7'"
)sh";

} // namespace

void TestServerFaults::passwordOverVerifiedTls() {
    if (!QFile::exists(QStringLiteral("/usr/bin/openssl"))) {
        if (testServerRequired())
            QFAIL("openssl is not installed (scripts/deps.sh)");
        QSKIP("openssl is not installed (scripts/deps.sh)");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A port nothing listens on: the one the system gives a socket bound to none.
    const QString port = [] {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        return QString::number(ntohs(address.sin_port));
    }();
    QProcess start;
    start.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromLatin1(tlsServerScript),
                                         QStringLiteral("tls"), dir.path(), port});
    QVERIFY(start.waitForFinished(180'000));
    const auto stop = qScopeGuard([&] {
        QProcess::execute(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("as=(); [ \"$(id -u)\" -eq 0 ] && as=(runuser -u postgres --); "
                            "\"${as[@]}\" /usr/lib/postgresql/15/bin/pg_ctl -D '%1/data' -m fast "
                            "-w stop >/dev/null 2>&1")
                 .arg(dir.path())});
    });
    QVERIFY2(start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0,
             start.readAllStandardError().constData());
    const QString server =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres user=karvelo_tls connect_timeout=10 ")
            .arg(port);
    const QString password = QStringLiteral("tls-Parola-7");
    // Verified against the authority that signed the server's certificate: the password goes.
    const QString verified =
        server + QStringLiteral("sslmode=verify-full sslrootcert=") + dir.filePath(QStringLiteral("ca.crt"));
    QVERIFY(PgEngine::openEmpty(verified, password) != nullptr);
    // TLS whose certificate nobody checked: anyone could have answered, and the password stays here.
    QString message;
    QCOMPARE(failureOf([&] { PgEngine::openEmpty(server + QStringLiteral("sslmode=require"), password); },
                       &message),
             DbFailure::WrongPassword);
    QVERIFY2(message.contains(QStringLiteral("verify-full")), qPrintable(message));
    // A certificate the authority named did not sign: no connection at all.
    const QString wrong = server + QStringLiteral("sslmode=verify-full sslrootcert=") +
                          dir.filePath(QStringLiteral("other.crt"));
    QCOMPARE(failureOf([&] { PgEngine::openEmpty(wrong, password); }, &message), DbFailure::Unreachable);
    QVERIFY(!message.contains(password));
}

void TestServerFaults::refusalsByState_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<int>("expected");
    QTest::newRow("wrong password") << QByteArray("28P01") << int(DbFailure::WrongPassword);
    QTest::newRow("no such database") << QByteArray("3D000") << int(DbFailure::Missing);
    QTest::newRow("not let in") << QByteArray("28000") << int(DbFailure::Unreadable);
    QTest::newRow("no right to connect") << QByteArray("42501") << int(DbFailure::Unreadable);
    QTest::newRow("starting up") << QByteArray("57P03") << int(DbFailure::Unreachable);
    QTest::newRow("too many connections") << QByteArray("53300") << int(DbFailure::Unreachable);
}

void TestServerFaults::refusalsByState() {
    // A server that refuses the connection in its own language: the desk is told why all the same.
    QFETCH(QByteArray, state);
    QFETCH(int, expected);
    FakeServer fake(atlasAnswers({}, {}));
    fake.refuseStartup(state);
    QString message;
    QCOMPARE(int(failureOf([&] { Database::OpenServer(fake.conninfo(), {}); }, &message)), expected);
    QVERIFY(message.contains(QStringLiteral("host=127.0.0.1")));
    QVERIFY2(state != "53300" || message.contains(QStringLiteral("bağlantı sınırı dolu")),
             qPrintable(message));
}

void TestServerFaults::malformedAnswers_data() {
    QTest::addColumn<FakeServer::Answer>("rule");
    QTest::addColumn<FakeServer::Answer>("places");
    const FakeServer::Answer& rule = soundRule;
    const std::vector<FakeServer::Column> placeColumns{
        {"id", int8Type}, {"konno", int8Type}, {"konad", textType}, {"konres", int8Type}};
    const FakeServer::Answer places{.columns = placeColumns,
                                    .rows = {{bigint(7), bigint(1), QByteArray("ADA"), bigint(1005)}}};
    QTest::newRow("sound") << rule << places;
    QTest::newRow("rule row without columns")
        << FakeServer::Answer{.rows = {{}}, .described = true} << places;
    QTest::newRow("rule shorter than its type")
        << FakeServer::Answer{.columns = soundRule.columns,
                              .rows = {{QByteArray(1, '\x02'), QByteArray(1, '\0'), QByteArray(1, '\0'),
                                        QByteArray(1, '\0'), QByteArray(1, '\0'), QByteArray(1, '\0'),
                                        QByteArray(1, '\0')}}}
        << places;
    QTest::newRow("rule as text") << FakeServer::Answer{.columns = {{"value", textType}},
                                                        .rows = {{QByteArray("2")}}}
                                  << places;
    QTest::newRow("place row without columns") << rule << FakeServer::Answer{.rows = {{}}, .described = true};
    QTest::newRow("place identity shorter than its type")
        << rule
        << FakeServer::Answer{.columns = placeColumns,
                              .rows = {{QByteArray(3, '\0'), bigint(1), QByteArray("ADA"), bigint(1005)}}};
    QTest::newRow("place number shorter than its type")
        << rule
        << FakeServer::Answer{
               .columns = {{"id", int8Type}, {"konno", int4Type}, {"konad", textType}, {"konres", int8Type}},
               .rows = {{bigint(7), QByteArray(2, '\1'), QByteArray("ADA"), bigint(1005)}}};
    QTest::newRow("fewer columns than asked")
        << rule << FakeServer::Answer{.columns = {{"id", int8Type}}, .rows = {{bigint(7)}}};
}

void TestServerFaults::malformedAnswers() {
    // A server that answers with rows of another shape than the statement asked for: the desk says so and
    // reads nothing beyond what was sent.
    QFETCH(FakeServer::Answer, rule);
    QFETCH(FakeServer::Answer, places);
    FakeServer fake(atlasAnswers(rule, places));
    QString message;
    long count = -1;
    const DbFailure failure = failureOf(
        [&] {
            count = Database::OpenServer(fake.conninfo(), {})
                        ->OpenRecordset(statements::allPlaces())
                        ->RecordCount();
        },
        &message);
    if (QByteArrayView(QTest::currentDataTag()) == "sound") {
        QCOMPARE(count, 1L);
        return;
    }
    QCOMPARE(failure, DbFailure::Statement);
    QVERIFY2(message.contains(QStringLiteral("beklenen biçimde değil")), qPrintable(message));
}

void TestServerFaults::malformedRunCounts_data() {
    QTest::addColumn<bool>("forgiving");
    QTest::addColumn<FakeServer::Answer>("counts");
    QTest::addColumn<qlonglong>("expected"); // the bound (the forgiving search: its places), -1: malformed
    const std::vector<FakeServer::Column> bound{{"min", int8Type}};
    QTest::newRow("sound") << false << FakeServer::Answer{.columns = bound, .rows = {{bigint(5)}}} << 5LL;
    QTest::newRow("no row") << false << FakeServer::Answer{.columns = bound} << -1LL;
    QTest::newRow("null") << false << FakeServer::Answer{.columns = bound, .rows = {{std::nullopt}}} << -1LL;
    QTest::newRow("below nothing") << false << FakeServer::Answer{.columns = bound, .rows = {{bigint(-3)}}}
                                   << -1LL;
    QTest::newRow("as text") << false
                             << FakeServer::Answer{.columns = {{"min", textType}},
                                                   .rows = {{QByteArray("5")}}}
                             << -1LL;
    // A forgiving search of ADA asks for the one spelling of its one run (and then for the places, 100).
    QTest::newRow("forgiving, sound")
        << true << FakeServer::Answer{.columns = bound, .rows = {{bigint(5)}}} << 1LL;
    QTest::newRow("forgiving, no row") << true << FakeServer::Answer{.columns = bound} << -1LL;
    QTest::newRow("forgiving, below nothing")
        << true << FakeServer::Answer{.columns = bound, .rows = {{bigint(-1)}}} << -1LL;
    QTest::newRow("forgiving, count as text")
        << true << FakeServer::Answer{.columns = {{"coalesce", textType}}, .rows = {{QByteArray("5")}}}
        << -1LL;
}

void TestServerFaults::malformedRunCounts() {
    // The runs' counts that tell whether a search is broad, and how a forgiving one is read, are checked
    // like every other answer.
    QFETCH(bool, forgiving);
    QFETCH(FakeServer::Answer, counts);
    QFETCH(qlonglong, expected);
    FakeServer::Answer rule = soundRule;
    rule.rows[0][4] = QByteArray(1, '\1'); // the atlas keeps its runs' counts
    const FakeServer::Answers atlas = atlasAnswers(
        rule, {.columns = {{"id", int8Type}, {"konno", int8Type}, {"konad", textType}, {"konres", int8Type}},
               .rows = {{bigint(7), bigint(1), QByteArray("ADA"), bigint(1005)}}});
    FakeServer fake([&](const QByteArray& sql) -> FakeServer::Answer {
        if (sql.contains("FROM konum_basamak"))
            return {.columns = {{"sum", int8Type}}, .rows = {{bigint(100)}}};
        return sql.contains("JOIN konum_trigram_sayi") ? counts : atlas(sql);
    });
    auto db = Database::OpenServer(fake.conninfo(), {});
    std::optional<std::int64_t> found;
    QString message;
    const DbFailure failure = failureOf(
        [&] {
            found = forgiving ? db->OpenRecordset(statements::forgivingSearch({}, QStringLiteral("ada"), 1))
                                    ->RecordCount()
                              : db->SearchFindsFewer(statements::search({}, QStringLiteral("ÇIN")), 20000);
        },
        &message);
    if (expected >= 0) {
        QCOMPARE(found, std::optional<std::int64_t>(expected));
        return;
    }
    QCOMPARE(failure, DbFailure::Statement);
    QVERIFY2(message.contains(QStringLiteral("beklenen biçimde değil")), qPrintable(message));
}

void TestServerFaults::noAtlasInDatabase() {
    const QString empty = freshDatabase(QStringLiteral("karvelo_bos"));
    QString message;
    QCOMPARE(failureOf([&] { Database::OpenServer(empty, {}); }, &message), DbFailure::NotADatabase);
    QVERIFY2(message.contains(QStringLiteral("bir atlas yok")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("dbname=karvelo_bos")));
}

void TestServerFaults::connectionLostBetweenClicks() {
    auto db = Database::OpenServer(m_atlas, {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    QVERIFY(dropDeskConnections(m_atlas));
    QString message;
    QCOMPARE(failureOf([&] { db->OpenRecordset(statements::allPlaces()); }, &message), DbFailure::Lost);
    QVERIFY2(message.contains(QStringLiteral("bağlantı koptu")), qPrintable(message));
    // The next click connects again.
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::connectionLostInsideAdd() {
    auto db = Database::OpenServer(m_atlas, {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    db->BeginTrans();
    auto table = db->OpenRecordset(QString::fromLatin1(statements::placeTable));
    table->AddNew();
    table->Fields(QStringLiteral("konno")).setValue(qlonglong(900));
    table->Fields(QStringLiteral("konad")).setValue(QStringLiteral("YARIM KALAN YER"));
    table->Fields(QStringLiteral("konres")).setValue(1005);
    table->Update();
    QVERIFY(dropDeskConnections(m_atlas));
    QString message;
    QCOMPARE(failureOf([&] { db->CommitTrans(); }, &message), DbFailure::Lost);
    QVERIFY2(message.contains(QStringLiteral("değişiklik kaydedilmedi")), qPrintable(message));
    db->Rollback();
    // Nothing of it was written, and the next add goes through.
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
    addPlace(*db, 901, QStringLiteral("TAMAM OLAN YER"));
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places + 1);
    QCOMPARE(db->OpenRecordset(statements::search(QString(), QStringLiteral("YARIM")))->RecordCount(), 0L);
    QCOMPARE(db->Execute(statements::deletePlace(901)), 1);
}

void TestServerFaults::readingDeskMayNotChange() {
    auto db = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_okur")), {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    QVERIFY(places > 0);
    QVERIFY(
        !db->OpenRecordset(statements::overviewSheet())->Fields(QStringLiteral("resim")).toBytes().isEmpty());
    QString message;
    QCOMPARE(failureOf([&] { addPlace(*db, 910, QStringLiteral("OKURUN YERİ")); }, &message),
             DbFailure::ReadOnly);
    QVERIFY2(message.contains(QStringLiteral("değiştirme izni yok")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("user=karvelo_okur")));
    db->Rollback();
    QCOMPARE(failureOf([&] { db->Execute(statements::deletePlace(1)); }), DbFailure::ReadOnly);
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::editingDeskRights() {
    // The editing desk's rights are enough for every change the atlas makes.
    auto db = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_yazar")), {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    addPlace(*db, 920, QStringLiteral("YAZARIN YERİ"));
    auto found = db->OpenRecordset(statements::placeByNumber(QStringLiteral("920")));
    QCOMPARE(found->RecordCount(), 1L);
    found->Edit();
    found->Fields(QStringLiteral("konad")).setValue(QStringLiteral("YAZARIN YENİ YERİ"));
    found->Update();
    QCOMPARE(db->OpenRecordset(statements::search(QStringLiteral("YENİ YER"), QString()))->RecordCount(), 1L);
    QCOMPARE(db->Execute(statements::deletePlace(920)), 1);
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::olderRuleRebuilt() {
    // An atlas made under an older comparison rule, its keys as that rule made them (here: none): the first
    // desk that may write makes them again, and the order is the rule's once more.
    const QString old = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_eski_kural"));
    QVERIFY(
        runAsSuperuser(old, QStringLiteral("UPDATE karvelo_info SET value = 1 WHERE name = 'rule';"
                                           "DELETE FROM karvelo_char WHERE cp < 128;"
                                           "UPDATE konum SET konad_key = '\\x'::bytea, konad_fold = NULL;"
                                           "GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_okur;")));
    auto reader = Database::OpenServer(withUser(old, QStringLiteral("karvelo_okur")), {});
    QVERIFY(!reader->IntegrityCheck().isEmpty());
    // A check finds the older rule and changes nothing, though its role may.
    QVERIFY(!Database::OpenServer(old, {}, true)->IntegrityCheck().isEmpty());
    QCOMPARE(Session(superuserConnection(old))
                 .value(QStringLiteral("SELECT value FROM karvelo_info WHERE name = 'rule'")),
             QStringLiteral("1"));
    auto db = Database::OpenServer(old, {});
    QCOMPARE(db->IntegrityCheck(), QStringList());
    auto file =
        Database::OpenDatabase(m_file.databasePath(), false, true,
                               QStringLiteral(";pwd=") + karvelo::mapdb::PasswordSetting::defaultPassword());
    const auto names = [](Database& d, const Statement& s) {
        auto rs = d.OpenRecordset(s);
        QStringList out;
        for (int r = 0; r < rs->rowCount(); ++r)
            out << rs->text(r, rs->columnIndex(QStringLiteral("konad")));
        return out;
    };
    QCOMPARE(names(*db, statements::allPlaces()), names(*file, statements::allPlaces()));
    QCOMPARE(names(*db, statements::search(QString(), QStringLiteral("SOK"))),
             names(*file, statements::search(QString(), QStringLiteral("SOK"))));
}

void TestServerFaults::newerRuleRefused() {
    // An atlas a newer program made: this one would order its names by another rule. It is refused, and
    // left as it was.
    const QString newer = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_yeni_kural"));
    const QString rule = QString::number(comparisonRuleVersion + 1);
    QVERIFY(runAsSuperuser(
        newer, QStringLiteral("UPDATE karvelo_info SET value = %1 WHERE name = 'rule'").arg(rule)));
    QString message;
    QCOMPARE(failureOf([&] { Database::OpenServer(newer, {}); }, &message), DbFailure::NotADatabase);
    QVERIFY2(message.contains(QStringLiteral("daha yeni bir sürümüyle")), qPrintable(message));
    QVERIFY(message.contains(PgEngine::describe(newer)));
    Session owner(superuserConnection(newer));
    QCOMPARE(owner.value(QStringLiteral("SELECT value FROM karvelo_info WHERE name = 'rule'")), rule);
}

void TestServerFaults::settingsReadWhole_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // null: refused
    QTest::newRow("several hosts") << QByteArray("server=host=db1,db2 dbname=atlas") << "server"
                                   << QStringLiteral("host=db1,db2 dbname=atlas");
    QTest::newRow("options with a comma and a blank")
        << QByteArray("server=host=/tmp dbname=atlas options='-c search_path=a, b'") << "server"
        << QStringLiteral("host=/tmp dbname=atlas options='-c search_path=a, b'");
    QTest::newRow("quoted") << QByteArray("server=\"host=a, b\"") << "server" << QStringLiteral("host=a, b");
    QTest::newRow("plain") << QByteArray("server=service=atlas") << "server"
                           << QStringLiteral("service=atlas");
    QTest::newRow("absent") << QByteArray() << "server" << QStringLiteral("");
    QTest::newRow("bytes") << QByteArray("server=@ByteArray(host=x)") << "server" << QString();
    QTest::newRow("a list with quotes") << QByteArray("server=a, \"b\"") << "server" << QString();
    QTest::newRow("key with a comma")
        << QByteArray("password=kış,2024") << "password" << QStringLiteral("kış,2024");
    QTest::newRow("key absent") << QByteArray() << "password" << PasswordSetting::defaultPassword();
    QTest::newRow("server password with a comma")
        << QByteArray("serverPassword=a, b,c") << "serverPassword" << QStringLiteral("a, b,c");
}

void TestServerFaults::settingsReadWhole() {
    // Qt's settings file reads an unquoted comma as a list: the setting is read whole all the same, and one
    // that cannot be read as text is refused, never taken as empty (the file's atlas, or no password).
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Karvelo.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[database]\n" + line + '\n');
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QSettings settings(file.fileName(), QSettings::IniFormat);
    const auto read = [&] {
        return key == QLatin1String("server")     ? ServerSetting::read(settings)
               : key == QLatin1String("password") ? PasswordSetting::read(settings)
                                                  : ServerPasswordSetting::read(settings);
    };
    if (expected.isNull()) {
        QString message;
        QCOMPARE(failureOf([&] { read(); }, &message), DbFailure::NotADatabase);
        QVERIFY2(message.contains(QStringLiteral("database/") + key), qPrintable(message));
        return;
    }
    QCOMPARE(read(), expected);
}

void TestServerFaults::serverPasswordKeptPrivate() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Karvelo.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[database]\npassword=dosya-anahtari\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                QFileDevice::ReadOther));
    {
        // The file's key is never the server's password.
        const QSettings settings(file.fileName(), QSettings::IniFormat);
        QCOMPARE(ServerPasswordSetting::read(settings), QString());
    }
    QVERIFY(file.open(QIODevice::Append));
    file.write("serverPassword=sunucu-parolasi\n");
    file.close();
    const QSettings settings(file.fileName(), QSettings::IniFormat);
    // A file other users can read does not keep a password.
    QString message;
    QCOMPARE(failureOf([&] { ServerPasswordSetting::read(settings); }, &message), DbFailure::Unreadable);
    QVERIFY2(message.contains(QStringLiteral("chmod 600")), qPrintable(message));
    QVERIFY(!message.contains(QStringLiteral("sunucu-parolasi")));
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(ServerPasswordSetting::read(settings), QStringLiteral("sunucu-parolasi"));
}

void TestServerFaults::characterTableNotRedirected() {
    // An editing desk puts a character table of its own in front of the atlas's, then writes a name that
    // takes the per-character way: the key and comparison form stored are still the atlas's.
    Session desk(withUser(m_atlas, QStringLiteral("karvelo_yazar")));
    QVERIFY(desk.ok());
    QCOMPARE(desk.run(QStringLiteral("CREATE TEMP TABLE karvelo_char (cp integer PRIMARY KEY, fold integer "
                                     "NOT NULL, weight integer NOT NULL)")),
             QByteArray());
    QCOMPARE(desk.run(QStringLiteral("INSERT INTO karvelo_char VALUES (937, 65, 1), (969, 65, 1)")),
             QByteArray());
    QCOMPARE(desk.run(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (930, 'ΩMEGA', 1005)")),
             QByteArray());
    auto db = Database::OpenServer(m_atlas, {});
    const QStringList problems = db->IntegrityCheck();
    QCOMPARE(db->Execute(statements::deletePlace(930)), 1);
    QCOMPARE(problems, QStringList());
}

void TestServerFaults::changeMarkOnlyBumped() {
    // Desks need no right on the change mark (their changes bump it through the atlas's own function),
    // so none can set it back and leave the others a stale list.
    Session desk(withUser(m_atlas, QStringLiteral("karvelo_yazar")));
    QVERIFY(desk.ok());
    QCOMPARE(desk.run(QStringLiteral("UPDATE karvelo_change SET mark = 0")), QByteArray("42501"));
    const QString before = desk.value(QStringLiteral("SELECT mark FROM karvelo_change"));
    QCOMPARE(desk.run(QStringLiteral("DELETE FROM konum WHERE konno = -1")), QByteArray());
    QCOMPARE(desk.value(QStringLiteral("SELECT mark FROM karvelo_change")).toLongLong(),
             before.toLongLong() + 1);
}

void TestServerFaults::olderAtlasMadeSafe() {
    // An atlas made before its functions were fixed to its schema and the change mark was the owner's to
    // bump: an editing desk with the rights the README gives cannot add to it, and cannot mend it; the
    // first open by its owner does, once.
    const QString old = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_eski_islevler"));
    QVERIFY(
        runAsSuperuser(old, QStringLiteral("ALTER FUNCTION karvelo_bump_change() SECURITY INVOKER;"
                                           "ALTER FUNCTION karvelo_bump_change() RESET search_path;"
                                           "ALTER FUNCTION karvelo_key(text) SET search_path FROM CURRENT;"
                                           "ALTER FUNCTION karvelo_fold(text) SET search_path FROM CURRENT;"
                                           "GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_yazar;"
                                           "GRANT INSERT, UPDATE, DELETE ON konum TO karvelo_yazar;"
                                           "GRANT USAGE ON SEQUENCE konum_id_seq TO karvelo_yazar;")));
    auto desk = Database::OpenServer(withUser(old, QStringLiteral("karvelo_yazar")), {});
    QCOMPARE(failureOf([&] { addPlace(*desk, 970, QStringLiteral("ESKİ ATLASTA YENİ YER")); }),
             DbFailure::ReadOnly);
    desk->Rollback();
    Session owner(superuserConnection(old));
    const QString safe = QStringLiteral(
        "SELECT bool_and(CASE proname WHEN 'karvelo_bump_change' THEN prosecdef ELSE true END AND "
        "array_to_string(proconfig, ',') LIKE '%pg_temp%') FROM pg_proc WHERE proname IN "
        "('karvelo_bump_change', 'karvelo_key', 'karvelo_fold')");
    QCOMPARE(owner.value(safe), QStringLiteral("f"));
    QVERIFY(Database::OpenServer(old, {}, true)); // a check changes nothing
    QCOMPARE(owner.value(safe), QStringLiteral("f"));
    QVERIFY(Database::OpenServer(old, {}));
    QCOMPARE(owner.value(safe), QStringLiteral("t"));
    addPlace(*desk, 970, QStringLiteral("ESKİ ATLASTA YENİ YER"));
    QCOMPARE(desk->Execute(statements::deletePlace(970)), 1);
}

void TestServerFaults::controlCharactersRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("NUL") << QStringLiteral("KAR") + QChar(0) + QStringLiteral("AĞAÇ SOKAK");
    QTest::newRow("line break") << QStringLiteral("KAR\nSOKAK");
    QTest::newRow("tab") << QStringLiteral("KAR\tSOKAK");
    QTest::newRow("DEL") << QStringLiteral("KAR\x7FSOKAK");
}

void TestServerFaults::controlCharactersRefused() {
    // A pasted name with a control character: refused alike on the file and on the server (which would
    // keep only what stands before a NUL), and nothing written.
    QFETCH(QString, name);
    auto file = Database::OpenDatabase(m_file.databasePath(), false, false,
                                       PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    auto server = Database::OpenServer(m_atlas, {});
    for (Database* db : {file.get(), server.get()}) {
        const QStringList before = placeNames(*db);
        QString message;
        QCOMPARE(failureOf([&] { addPlace(*db, 960, name); }, &message), DbFailure::Statement);
        db->Rollback();
        QVERIFY2(message.contains(QStringLiteral("denetim karakteri")), qPrintable(message));
        QCOMPARE(placeNames(*db), before);
    }
}

void TestServerFaults::serverRefusesNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("words");
    const QString control = QStringLiteral("denetim karakteri");
    QTest::newRow("line break") << QStringLiteral("AAA\nKIRIK SATIR") << control;
    QTest::newRow("tab") << QStringLiteral("KAR\tSOKAK") << control;
    QTest::newRow("DEL") << QStringLiteral("KAR\x7FSOKAK") << control;
    QTest::newRow("next line U+0085")
        << QStringLiteral("KAR") + QChar(0x85) + QStringLiteral("SOKAK") << control;
    QTest::newRow("U+009F") << QStringLiteral("KAR") + QChar(0x9F) << control;
    QTest::newRow("blanks") << QStringLiteral("   ") << QStringLiteral("boşluk");
    QTest::newRow("no-break spaces") << QString(2, QChar(0xA0)) + QChar(0x3000) << QStringLiteral("boşluk");
    QTest::newRow("zero-width space and BOM")
        << QString(QChar(0x200B)) + QChar(0xFEFF) + u' ' << QStringLiteral("görünmeyen karakterler");
}

void TestServerFaults::serverRefusesNames() {
    // A writing desk's plain SQL meets the rule of the file: the server refuses the name whoever writes
    // it, and the desk is told in Turkish. Blanks inside a name, a no-break space among letters, are taken.
    QFETCH(QString, name);
    QFETCH(QString, words);
    Session desk(withUser(m_atlas, QStringLiteral("karvelo_yazar")));
    QVERIFY(desk.ok());
    const QString before = desk.value(QStringLiteral("SELECT count(*) FROM konum"));
    QString literal = name;
    literal.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
    literal.replace(u'\n', QStringLiteral("\\n")).replace(u'\t', QStringLiteral("\\t"));
    QCOMPARE(desk.run(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (961, E'%1', 1005)")
                          .arg(literal)),
             QByteArray("23514"));
    auto db = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_yazar")), {});
    const QString insert = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    QString message;
    QCOMPARE(failureOf(
                 [&] {
                     db->Execute(Statement{insert, insert, {961, name, 1005}});
                 },
                 &message),
             DbFailure::Statement);
    QVERIFY2(message.contains(words) && message.contains(QStringLiteral("Kaydedilmedi.")),
             qPrintable(message));
    QCOMPARE(desk.value(QStringLiteral("SELECT count(*) FROM konum")), before);
    const QString fine = QStringLiteral("KAR") + QChar(0xA0) + QStringLiteral("SOKAK  B");
    QCOMPARE(db->Execute(Statement{insert, insert, {962, fine, 1005}}), 1);
    QCOMPARE(db->Execute(statements::deletePlace(962)), 1);
}

void TestServerFaults::rebuildsAreTheOwners() {
    // The rebuilds run as the atlas's owner: a desk may not call them, neither the reading nor the writing
    // one, with plain SQL or through the program.
    for (const char* role : {"karvelo_okur", "karvelo_yazar"}) {
        Session desk(withUser(m_atlas, QString::fromLatin1(role)));
        QVERIFY(desk.ok());
        QCOMPARE(desk.run(QStringLiteral("BEGIN; SELECT karvelo_ladder_build()")), QByteArray("42501"));
        QCOMPARE(desk.run(QStringLiteral("ROLLBACK")), QByteArray());
        QCOMPARE(desk.run(QStringLiteral("SELECT karvelo_trigram_build()")), QByteArray("42501"));
    }
    auto reader = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_okur")), {});
    const QString build = QStringLiteral("SELECT karvelo_ladder_build()");
    QString message;
    QCOMPARE(failureOf([&] { reader->Execute(Statement{build, build, {}}); }, &message), DbFailure::ReadOnly);
    QVERIFY2(message.contains(QStringLiteral("izni yok")), qPrintable(message));
    // A reader's open transaction holds up no writing desk's add.
    Session reading(withUser(m_atlas, QStringLiteral("karvelo_okur")));
    QCOMPARE(reading.run(QStringLiteral("BEGIN; SELECT count(*) FROM konum_trigram_sayi")), QByteArray());
    auto writer = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_yazar")), {});
    addPlace(*writer, 963, QStringLiteral("OKUR BEKLERKEN EKLENEN"));
    QCOMPARE(writer->Execute(statements::deletePlace(963)), 1);
    QCOMPARE(reading.run(QStringLiteral("ROLLBACK")), QByteArray());
}

void TestServerFaults::rebuildKeepsConcurrentChanges() {
    // The owner rebuilds the ladder and the runs' counts in a transaction held open while a writing desk
    // deletes a place and adds one: the desk waits for the rebuild, and its changes land on the rebuilt
    // ladder and counts, every place counted once.
    const QString atlas = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_yeniden"));
    QVERIFY(
        runAsSuperuser(atlas, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_yazar;"
                                             "GRANT INSERT, UPDATE, DELETE ON konum TO karvelo_yazar;"
                                             "GRANT USAGE ON SEQUENCE konum_id_seq TO karvelo_yazar;")));
    Session owner(superuserConnection(atlas));
    Session desk(withUser(atlas, QStringLiteral("karvelo_yazar")));
    Session watch(superuserConnection(atlas));
    QVERIFY(owner.ok() && desk.ok() && watch.ok());
    const QString victim = owner.value(QStringLiteral("SELECT min(konno) FROM konum"));
    QCOMPARE(
        owner.run(QStringLiteral("BEGIN; SELECT karvelo_ladder_build(); SELECT karvelo_trigram_build()")),
        QByteArray());
    QVERIFY(desk.send(QStringLiteral("DELETE FROM konum WHERE konno = %1; INSERT INTO konum (konno, konad, "
                                     "konres) VALUES (964, 'YENİDEN KURULURKEN', 1005)")
                          .arg(victim)));
    QVERIFY(waitsForLock(watch, desk.pid()));
    QCOMPARE(owner.run(QStringLiteral("COMMIT")), QByteArray());
    QCOMPARE(desk.finish(), QByteArray());
    const QString countsExact = QStringLiteral(
        "SELECT count(*) FROM (SELECT u.r, count(*) AS n FROM konum, unnest(karvelo_trigrams(konad_fold)) AS "
        "u(r) GROUP BY u.r) c FULL JOIN konum_trigram_sayi t ON t.trigram = c.r WHERE t.sayi IS DISTINCT "
        "FROM c.n");
    QCOMPARE(watch.value(ladderExact), QStringLiteral("t"));
    QCOMPARE(watch.value(countsExact), QStringLiteral("0"));
    // The other order: the desk's change is open when the rebuild starts, which waits for it.
    QCOMPARE(desk.run(QStringLiteral("BEGIN; DELETE FROM konum WHERE konno = 964")), QByteArray());
    QVERIFY(owner.send(QStringLiteral("SELECT karvelo_ladder_build(); SELECT karvelo_trigram_build()")));
    QVERIFY(waitsForLock(watch, owner.pid()));
    QCOMPARE(desk.run(QStringLiteral("COMMIT")), QByteArray());
    QCOMPARE(owner.finish(), QByteArray());
    QCOMPARE(watch.value(ladderExact), QStringLiteral("t"));
    QCOMPARE(watch.value(countsExact), QStringLiteral("0"));
}

void TestServerFaults::olderFormatUpgraded() {
    // An atlas of the format before: its rebuilds anyone's to call, no check of its names. A desk's open
    // changes nothing; its owner's open mends it once, and keeps the names already stored.
    const QString old = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_eski_bicim"));
    QVERIFY(runAsSuperuser(
        old, QStringLiteral("ALTER TABLE konum DROP CONSTRAINT konum_name_characters, DROP CONSTRAINT "
                            "konum_name_blank;"
                            "GRANT EXECUTE ON FUNCTION karvelo_ladder_build(), karvelo_trigram_build() TO "
                            "PUBLIC;"
                            "UPDATE karvelo_info SET value = 1 WHERE name = 'format';"
                            "INSERT INTO konum (konno, konad, konres) VALUES (965, E'ESKİ\\tSEKME', 1005);"
                            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO karvelo_yazar;"
                            "GRANT INSERT, UPDATE, DELETE ON konum TO karvelo_yazar;"
                            "GRANT USAGE ON SEQUENCE konum_id_seq TO karvelo_yazar;")));
    Session watch(superuserConnection(old));
    const QString state = QStringLiteral(
        "SELECT has_function_privilege('karvelo_yazar', 'karvelo_ladder_build()', 'EXECUTE')::text || "
        "has_function_privilege('karvelo_yazar', 'karvelo_trigram_build()', 'EXECUTE')::text || (SELECT "
        "count(*) FROM pg_constraint WHERE conname LIKE 'konum_name_%') || (SELECT value FROM karvelo_info "
        "WHERE name = 'format')");
    QCOMPARE(watch.value(state), QStringLiteral("truetrue01"));
    QVERIFY(Database::OpenServer(withUser(old, QStringLiteral("karvelo_yazar")), {}));
    QVERIFY(Database::OpenServer(old, {}, true)); // a check changes nothing either
    QCOMPARE(watch.value(state), QStringLiteral("truetrue01"));
    QVERIFY(Database::OpenServer(old, {}));
    QCOMPARE(watch.value(state), QStringLiteral("falsefalse22"));
    Session desk(withUser(old, QStringLiteral("karvelo_yazar")));
    QCOMPARE(
        desk.run(QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (966, E'YENİ\\tSEKME', 1)")),
        QByteArray("23514"));
    QCOMPARE(desk.value(QStringLiteral("SELECT count(*) FROM konum WHERE konno = 965")), QStringLiteral("1"));
}

void TestServerFaults::rungsStayBounded() {
    // Places pour in under one stem, in statements small and large, onto a ladder as its last cut left it:
    // the rung they fall on is split as it grows, every rung stays within four times the cut's size, every
    // place is counted once, and the list read a page at a time is the list read whole.
    const QString atlas = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_basamak"));
    Session owner(superuserConnection(atlas));
    QVERIFY(owner.ok());
    QCOMPARE(
        owner.run(QStringLiteral(
            "INSERT INTO konum (konno, konad, konres) SELECT 100000 + n, CASE WHEN n % 2 = 0 THEN 'AĞAÇ ' "
            "ELSE 'ZEYTİN ' END || n, 1005 FROM generate_series(1, 6000) AS g(n);"
            "SELECT karvelo_ladder_build()")),
        QByteArray());
    const QString step =
        owner.value(QStringLiteral("SELECT value FROM karvelo_info WHERE name = 'ladder_step'"));
    // A desk's list, open while the places come in: it learns of the change, and reads the new ladder.
    auto db = Database::OpenServer(atlas, {});
    const std::unique_ptr<NameWindow> window = NameWindow::open(db->engine(), statements::allPlaces());
    QVERIFY(window);
    QCOMPARE(step, QStringLiteral("1024"));
    for (int statement = 0; statement < 12; ++statement) {
        const int first = 200000 + statement * 20000;
        const int n = statement == 5 ? 12000 : 1000;
        QCOMPARE(
            owner.run(QStringLiteral("INSERT INTO konum (konno, konad, konres) SELECT n, 'KÖK SOKAK ' || "
                                     "lpad((n::bigint * 7919 % 100003)::text, 6, '0'), 1005 FROM "
                                     "generate_series(%1, %2) AS g(n)")
                          .arg(first)
                          .arg(first + n - 1)),
            QByteArray());
    }
    QCOMPARE(owner.run(QStringLiteral("DELETE FROM konum WHERE konno % 5 = 0 AND konno >= 200000")),
             QByteArray());
    QCOMPARE(owner.value(ladderExact), QStringLiteral("t"));
    QCOMPARE(owner.value(QStringLiteral("SELECT max(sayi) <= 4 * %1 FROM konum_basamak").arg(step)),
             QStringLiteral("t"));
    QVERIFY(owner.value(QStringLiteral("SELECT count(*) FROM konum_basamak")).toInt() > 12);

    QVERIFY(window->changed());
    QList<qint64> paged;
    for (std::int64_t first = 0; first < window->count(); first += 997) {
        RowData rows;
        window->read(first, 997, rows);
        for (size_t i = 0; i < rows.rowids.size(); ++i)
            paged << rows.rowids.integer(i);
    }
    QList<qint64> whole;
    PGconn* c = PQconnectdb(superuserConnection(atlas).toUtf8().constData());
    PGresult* r = PQexec(c, "SELECT id FROM konum ORDER BY konad_key, konad, konres NULLS FIRST, konno NULLS "
                            "FIRST, id");
    for (int i = 0; i < PQntuples(r); ++i)
        whole << QByteArray(PQgetvalue(r, i, 0)).toLongLong();
    PQclear(r);
    PQfinish(c);
    QCOMPARE(paged.size(), whole.size());
    QVERIFY(paged == whole);
}

void TestServerFaults::olderNameIndex() {
    // An atlas copied before its name index left out the longest comparison forms: its searches are
    // answered as before, and a name too long for an entry of its index is refused in Turkish, nothing
    // written, where an atlas copied anew takes it (test_engines).
    const QString old = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_eski_dizin"));
    QVERIFY(
        runAsSuperuser(old, QStringLiteral("DROP INDEX konum_order, konum_long; CREATE INDEX konum_order ON "
                                           "konum (konad_key, konad, konres NULLS FIRST, konno NULLS FIRST, "
                                           "id) INCLUDE (konad_fold)")));
    auto db = Database::OpenServer(old, {});
    auto file = Database::OpenDatabase(m_file.databasePath(), false, true,
                                       PasswordSetting::connectString(PasswordSetting::defaultPassword()));
    const Statement search = statements::search(QStringLiteral("SOK"), QString());
    const std::unique_ptr<NameWindow> window = NameWindow::open(db->engine(), search);
    QVERIFY(window);
    while (!window->complete())
        window->countMore(16);
    QCOMPARE(long(window->count()), file->OpenRecordset(search)->RecordCount());
    std::u32string varied;
    std::uint32_t x = 12345;
    for (int i = 0; i < 242; ++i) {
        x = x * 1103515245u + 12345u;
        varied += char32_t(0x10000 + (x >> 8) % 0x30000);
    }
    const QStringList before = placeNames(*db);
    QString message;
    QCOMPARE(
        failureOf([&] { addPlace(*db, 967, QString::fromUcs4(varied.data(), qsizetype(varied.size()))); },
                  &message),
        DbFailure::TooLong);
    db->Rollback();
    QVERIFY2(message.contains(QStringLiteral("ad dizinine sığmayacak")), qPrintable(message));
    QCOMPARE(placeNames(*db), before);
}

void TestServerFaults::administratorsLimitsStand() {
    // The administrator gives the writing desk's role a statement limit of one second: stricter than the
    // program's, it stands. A lock wait longer than the program's gives way to the program's, and where
    // none is set the program's applies.
    const QString roleSettings =
        QStringLiteral("DO $$BEGIN EXECUTE format('ALTER ROLE karvelo_yazar IN DATABASE "
                       "%I %s', current_database(), '%1'); END$$");
    QVERIFY(runAsSuperuser(m_atlas, roleSettings.arg(QStringLiteral("SET statement_timeout = 1000"))));
    QVERIFY(runAsSuperuser(m_atlas, roleSettings.arg(QStringLiteral("SET lock_timeout = 600000"))));
    const auto reset =
        qScopeGuard([&] { runAsSuperuser(m_atlas, roleSettings.arg(QStringLiteral("RESET ALL"))); });
    // A connection of its own: a kept one started before the role had its settings.
    auto db = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_yazar")) +
                                       QStringLiteral(" application_name=sinirlar"),
                                   {});
    const auto setting = [&](const char* name) {
        const QString sql = QStringLiteral("SELECT current_setting('%1')").arg(QLatin1String(name));
        return db->OpenRecordset(Statement{sql, sql, {}})->value(0, 0).toString();
    };
    QCOMPARE(setting("statement_timeout"), QStringLiteral("1s"));
    QCOMPARE(setting("lock_timeout"), QStringLiteral("500ms"));
    QCOMPARE(setting("idle_in_transaction_session_timeout"), QStringLiteral("1min"));
    // A tool's read of the whole atlas lifts the program's limit, not the administrator's.
    auto& engine = static_cast<PgEngine&>(db->engine());
    engine.beginSnapshot();
    QCOMPARE(setting("statement_timeout"), QStringLiteral("1s"));
    engine.rollback();
    QString message;
    const QString slow = QStringLiteral("SELECT pg_sleep(5)");
    QCOMPARE(failureOf(
                 [&] {
                     db->OpenRecordset(Statement{slow, slow, {}});
                 },
                 &message),
             DbFailure::Statement);
    QVERIFY2(message.contains(QStringLiteral("süre sınırı")), qPrintable(message));
}

void TestServerFaults::stalledDeskLosesItsLock() {
    // A desk that stops between taking the add's lock and committing (a laptop put to sleep) loses its
    // session after the limit, and the other desks' adds go through again.
    PgEngine::setSessionLimits(300, 300'000);
    auto stalled = Database::OpenServer(m_atlas, {});
    PgEngine::setSessionLimits(60'000, 300'000);
    stalled->BeginTrans();
    Session watch(superuserConnection(m_atlas));
    QVERIFY(watch.ok());
    QTRY_VERIFY_WITH_TIMEOUT(
        watch.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                   "current_database() AND state LIKE 'idle in transaction%'")) ==
            QStringLiteral("0"),
        120'000);
    auto other = Database::OpenServer(m_atlas, {});
    addPlace(*other, 940, QStringLiteral("BEKLEMEYEN YER"));
    QString message;
    QCOMPARE(failureOf([&] { stalled->CommitTrans(); }, &message), DbFailure::Lost);
    QVERIFY2(message.contains(QStringLiteral("kaydedilmedi")), qPrintable(message));
    stalled->Rollback();
    QCOMPARE(other->Execute(statements::deletePlace(940)), 1);
}

void TestServerFaults::statementLimit() {
    PgEngine::setSessionLimits(60'000, 200);
    auto db = Database::OpenServer(m_atlas, {});
    PgEngine::setSessionLimits(60'000, 300'000);
    const QString endless = QStringLiteral("SELECT pg_sleep(60)");
    QString message;
    QCOMPARE(failureOf(
                 [&] {
                     db->OpenRecordset(Statement{endless, endless, {}});
                 },
                 &message),
             DbFailure::Statement);
    QVERIFY2(message.contains(QStringLiteral("süre sınırı")), qPrintable(message));
    QVERIFY(db->OpenRecordset(statements::allPlaces())->RecordCount() > 0);
}

void TestServerFaults::lockConflictAndRefusedRead() {
    // Another session holds the lock an add takes: the add gives up after the busy timeout, says so, and
    // the next one goes through.
    Session holder(superuserConnection(m_atlas));
    QCOMPARE(holder.run(QStringLiteral("BEGIN; LOCK TABLE konum IN SHARE ROW EXCLUSIVE MODE")), QByteArray());
    auto db = Database::OpenServer(m_atlas, {});
    const QStringList before = placeNames(*db);
    QString message;
    QCOMPARE(failureOf([&] { addPlace(*db, 950, QStringLiteral("KİLİTLİ YER")); }, &message),
             DbFailure::Locked);
    db->Rollback();
    QVERIFY2(message.contains(QStringLiteral("başka")), qPrintable(message));
    QCOMPARE(holder.run(QStringLiteral("ROLLBACK")), QByteArray());
    QCOMPARE(placeNames(*db), before);
    addPlace(*db, 950, QStringLiteral("KİLİTLİ YER"));
    QCOMPARE(db->Execute(statements::deletePlace(950)), 1);

    // A right taken back: the read is refused with its own message, and works again once given back.
    QVERIFY(runAsSuperuser(m_atlas, QStringLiteral("REVOKE SELECT ON hrt FROM karvelo_okur")));
    auto reader = Database::OpenServer(withUser(m_atlas, QStringLiteral("karvelo_okur")), {});
    const DbFailure refused =
        failureOf([&] { reader->OpenRecordset(statements::overviewSheet()); }, &message);
    QVERIFY(runAsSuperuser(m_atlas, QStringLiteral("GRANT SELECT ON hrt TO karvelo_okur")));
    QCOMPARE(refused, DbFailure::Unreadable);
    QVERIFY2(message.contains(QStringLiteral("user=karvelo_okur")), qPrintable(message));
    QCOMPARE(reader->OpenRecordset(statements::overviewSheet())->RecordCount(), 1L);
}

namespace {

const FakeServer::Answer onePlace{
    .columns = {{"id", int8Type}, {"konno", int8Type}, {"konad", textType}, {"konres", int8Type}},
    .rows = {{bigint(7), bigint(1), QByteArray("ADA"), bigint(1005)},
             {bigint(8), bigint(2), QByteArray("BURUN"), bigint(1005)},
             {bigint(9), bigint(3), QByteArray("ÇAY"), bigint(1005)}}};

} // namespace

void TestServerFaults::serverRefusals_data() {
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("words");
    QTest::newRow("lock not granted") << QByteArray("55P03") << true << int(DbFailure::Locked) << QString();
    QTest::newRow("deadlock") << QByteArray("40P01") << true << int(DbFailure::Locked) << QString();
    QTest::newRow("serialization") << QByteArray("40001") << true << int(DbFailure::Locked) << QString();
    QTest::newRow("write refused") << QByteArray("42501") << true << int(DbFailure::ReadOnly) << QString();
    QTest::newRow("read refused") << QByteArray("42501") << false << int(DbFailure::Unreadable) << QString();
    QTest::newRow("read-only transaction")
        << QByteArray("25006") << true << int(DbFailure::ReadOnly) << QString();
    // The server out of room: told in Turkish, without the server's own words; nothing was written.
    QTest::newRow("disk full") << QByteArray("53100") << true << int(DbFailure::Statement)
                               << QStringLiteral(
                                      "diskinde yer kalmadı; değişiklik kaydedilmedi, atlasta yarım");
    QTest::newRow("disk full, reading") << QByteArray("53100") << false << int(DbFailure::Statement)
                                        << QStringLiteral("diskinde yer kalmadı; bilgiler okunamadı");
    QTest::newRow("out of memory") << QByteArray("53200") << true << int(DbFailure::Statement)
                                   << QStringLiteral("belleği yetmedi; değişiklik kaydedilmedi");
}

void TestServerFaults::serverRefusals() {
    // Failures are told apart by the server's SQLSTATE, whatever language its message is in.
    QFETCH(QByteArray, state);
    QFETCH(bool, writing);
    QFETCH(int, expected);
    QFETCH(QString, words);
    const FakeServer::Answers atlas = atlasAnswers(soundRule, onePlace);
    FakeServer fake([&](const QByteArray& sql) -> FakeServer::Answer {
        if (sql.startsWith("BEGIN") || sql.startsWith("ROLLBACK"))
            return {.command = sql};
        if (sql.startsWith("LOCK"))
            return writing ? FakeServer::Answer{.errorState = state}
                           : FakeServer::Answer{.command = "LOCK TABLE"};
        if (!writing && sql.contains("FROM konum"))
            return {.errorState = state};
        return atlas(sql);
    });
    auto db = Database::OpenServer(fake.conninfo(), {});
    QString message;
    if (writing)
        QCOMPARE(int(failureOf([&] { db->BeginTrans(); }, &message)), expected);
    else
        QCOMPARE(int(failureOf([&] { db->OpenRecordset(statements::allPlaces()); }, &message)), expected);
    QVERIFY(message.contains(QStringLiteral("host=127.0.0.1")));
    QVERIFY2(!message.contains(QStringLiteral("fake")), qPrintable(message));
    QVERIFY2(message.contains(words), qPrintable(message));
}

void TestServerFaults::reconnectWithoutSettings() {
    // The connection breaks off; on the new one the server refuses the session's limits. The desk does not
    // go on without them (without a lock timeout an add could wait for ever).
    const FakeServer::Answers atlas = atlasAnswers(soundRule, onePlace);
    std::atomic<int> sets = 0, placeReads = 0;
    std::atomic<bool> settled = false, readUnsettled = false;
    FakeServer fake([&](const QByteArray& sql) -> FakeServer::Answer {
        if (sql.startsWith("SET")) {
            settled = ++sets == 1;
            return settled ? FakeServer::Answer{.command = "SET"} : FakeServer::Answer{.errorState = "42501"};
        }
        if (sql.contains("FROM konum")) {
            readUnsettled = readUnsettled || !settled;
            FakeServer::Answer places = onePlace;
            places.hangUp = ++placeReads == 2;
            return places;
        }
        return atlas(sql);
    });
    auto db = Database::OpenServer(fake.conninfo(), {});
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), 3L);
    QCOMPARE(failureOf([&] { db->OpenRecordset(statements::allPlaces()); }), DbFailure::Lost);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool read = true;
        try {
            db->OpenRecordset(statements::allPlaces());
        } catch (const DbError&) {
            read = false;
        }
        QVERIFY(!read);
    }
    QVERIFY(sets >= 3);
    QVERIFY(!readUnsettled);
}

void TestServerFaults::lostWhileRowsStreamIn() {
    // The connection breaks off half-way through the rows: no half list, and the next read has them all.
    const FakeServer::Answers atlas = atlasAnswers(soundRule, onePlace);
    std::atomic<int> placeReads = 0;
    FakeServer fake([&](const QByteArray& sql) -> FakeServer::Answer {
        if (sql.contains("FROM konum")) {
            FakeServer::Answer places = onePlace;
            if (++placeReads == 1) {
                places.rows.resize(2);
                places.hangUp = true;
            }
            return places;
        }
        return atlas(sql);
    });
    auto db = Database::OpenServer(fake.conninfo(), {});
    QString message;
    QCOMPARE(failureOf([&] { db->OpenRecordset(statements::allPlaces()); }, &message), DbFailure::Lost);
    QVERIFY2(message.contains(QStringLiteral("bağlantı koptu")), qPrintable(message));
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), 3L);
}

void TestServerFaults::answerTooLarge() {
    // A server that sends more than any atlas holds: the desk stops reading at its limit rather than let
    // the answer take its memory, and reads again once the server answers as it should.
    FakeServer::Answer many = onePlace;
    many.rows.clear();
    for (int i = 0; i < 2000; ++i)
        many.rows.push_back({bigint(i + 1), bigint(i + 1), QByteArray(100, 'A'), bigint(1005)});
    const FakeServer::Answers atlas = atlasAnswers(soundRule, many);
    FakeServer fake(atlas);
    auto db = Database::OpenServer(fake.conninfo(), {});
    PgEngine::setAnswerLimit(64 * 1024);
    QString message;
    const DbFailure failure = failureOf([&] { db->OpenRecordset(statements::allPlaces()); }, &message);
    PgEngine::setAnswerLimit(std::int64_t(2) << 30);
    QCOMPARE(failure, DbFailure::Statement);
    QVERIFY2(message.contains(QStringLiteral("çok büyük")), qPrintable(message));
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), 2000L);
}

void TestServerFaults::commitReplyLost_data() {
    QTest::addColumn<QByteArray>("status"); // what the server says of the add's transaction afterwards
    QTest::addColumn<QString>("told");      // empty: nothing, the add landed
    QTest::addColumn<int>("goneFor");       // how many times the question finds the server gone first
    QTest::addColumn<bool>("stillOpen");    // the broken session's transaction is still in progress at first
    QTest::newRow("landed") << QByteArray("committed") << QString() << 0 << false;
    QTest::newRow("did not land") << QByteArray("aborted") << QStringLiteral("değişiklik kaydedilmedi") << 0
                                  << false;
    QTest::newRow("cannot tell") << QByteArray() << QStringLiteral("kaydedilip kaydedilmediği anlaşılamadı")
                                 << 0 << false;
    // A server restarting: the desk asks again until it is back, and then knows.
    QTest::newRow("landed, server back after a while") << QByteArray("committed") << QString() << 3 << false;
    QTest::newRow("did not land, server back after a while")
        << QByteArray("aborted") << QStringLiteral("değişiklik kaydedilmedi") << 3 << false;
    // The server has not yet ended the broken session: the desk ends it, and then knows.
    QTest::newRow("did not land, old session ended by the desk")
        << QByteArray("aborted") << QStringLiteral("değişiklik kaydedilmedi") << 0 << true;
}

void TestServerFaults::commitReplyLost() {
    // The connection breaks off after the COMMIT went out and before its answer came back: the add may
    // have landed. The desk asks the server before it says anything, so that nobody adds a place twice.
    QFETCH(QByteArray, status);
    QFETCH(QString, told);
    QFETCH(int, goneFor);
    QFETCH(bool, stillOpen);
    const FakeServer::Answers atlas = atlasAnswers(soundRule, onePlace);
    int asked = 0;
    bool ended = false;
    FakeServer fake([&](const QByteArray& sql) -> FakeServer::Answer {
        if (sql.startsWith("BEGIN") || sql.startsWith("ROLLBACK"))
            return {.command = sql};
        if (sql.startsWith("LOCK"))
            return {.command = "LOCK TABLE"};
        if (sql.contains("txid_current"))
            return {.columns = {{"txid_current", int8Type}}, .rows = {{bigint(4242)}}};
        if (sql.startsWith("INSERT"))
            return {.columns = {{"id", int8Type}}, .rows = {{bigint(99)}}, .command = "INSERT 0 1"};
        if (sql.startsWith("COMMIT"))
            return {.hangUp = true};
        if (sql.contains("txid_status") && ++asked <= goneFor)
            return {.hangUp = true};
        if (sql.contains("pg_terminate_backend")) {
            ended = true;
            return {.columns = {{"pg_terminate_backend", boolType}}, .rows = {{QByteArray(1, '\1')}}};
        }
        if (sql.contains("txid_status") && stillOpen && !ended)
            return {.columns = {{"txid_status", textType}}, .rows = {{QByteArray("in progress")}}};
        if (sql.contains("txid_status"))
            return {.columns = {{"txid_status", textType}},
                    .rows = {{status.isEmpty() ? std::nullopt : std::optional<QByteArray>(status)}}};
        return atlas(sql);
    });
    auto db = Database::OpenServer(fake.conninfo(), {});
    QString message;
    const DbFailure failure = failureOf([&] { addPlace(*db, 4, QStringLiteral("DÖRDÜNCÜ YER")); }, &message);
    QCOMPARE(asked, goneFor + 1 + (stillOpen ? 1 : 0));
    QCOMPARE(ended, stillOpen);
    if (told.isEmpty()) {
        QCOMPARE(message, QString());
        return;
    }
    QCOMPARE(failure, DbFailure::Lost);
    QVERIFY2(message.contains(told), qPrintable(message));
}

// What a new session is told of a transaction whose COMMIT went unanswered decides what the desk says: a
// session still in progress is ended and asked again, a server away is asked again, anything else is
// not known. Each answer in turn: a status, "-" for a server that cannot be reached, "!" for a refusal.
void TestServerFaults::commitInDoubtAnswers_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("ended"); // how often the broken session was ended
    using pg::CommitOutcome;
    QTest::newRow("saved") << QStringList{"committed"} << int(CommitOutcome::Committed) << 0;
    QTest::newRow("rolled back") << QStringList{"aborted"} << int(CommitOutcome::Aborted) << 0;
    QTest::newRow("still open, then saved")
        << QStringList{"in progress", "", "committed"} << int(CommitOutcome::Committed) << 1;
    QTest::newRow("server away, then rolled back")
        << QStringList{"-", "-", "aborted"} << int(CommitOutcome::Aborted) << 0;
    QTest::newRow("refused") << QStringList{"!"} << int(CommitOutcome::Unknown) << 0;
    QTest::newRow("no answer") << QStringList{""} << int(CommitOutcome::Unknown) << 0;
    QTest::newRow("too old to tell") << QStringList{"committed?"} << int(CommitOutcome::Unknown) << 0;
}

void TestServerFaults::commitInDoubtAnswers() {
    QFETCH(QStringList, answers);
    QFETCH(int, outcome);
    QFETCH(int, ended);
    int asked = 0, terminated = 0;
    const auto ask = [&](const QString& sql, const QVariantList& params) -> QString {
        if (sql.contains(QLatin1String("pg_terminate_backend"))) {
            ++terminated;
            if (params.value(0).toInt() != 4242 || params.value(1).toLongLong() != 77)
                throw DbError(DbFailure::Statement, QStringLiteral("yanlış oturum"));
        } else if (params.value(0).toLongLong() != 77) {
            throw DbError(DbFailure::Statement, QStringLiteral("yanlış işlem"));
        }
        const QString answer = answers.value(asked++, QStringLiteral("!"));
        if (answer == QLatin1String("-"))
            throw DbError(DbFailure::Unreachable, QStringLiteral("ulaşılamıyor"));
        if (answer == QLatin1String("!"))
            throw DbError(DbFailure::Statement, QStringLiteral("reddedildi"));
        return answer;
    };
    // The wait is far longer than the answers take: the outcome never depends on the clock.
    QCOMPARE(int(pg::inDoubtCommit(ask, 77, 4242, 60000)), outcome);
    QCOMPARE(terminated, ended);
    QCOMPARE(asked, int(answers.size()));
}

void TestServerFaults::keptConnectionEnded() {
    // A closed desk's connection is kept for the next one; the server ends it meanwhile (a restart): the
    // next desk opens all the same.
    long places = 0;
    {
        auto db = Database::OpenServer(m_atlas, {});
        places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    }
    Session admin(superuserConnection(m_atlas));
    QCOMPARE(
        admin.value(QStringLiteral("SELECT bool_and(pg_terminate_backend(pid, 30000)) FROM pg_stat_activity "
                                   "WHERE datname = current_database() AND pid <> pg_backend_pid()")),
        QStringLiteral("t"));
    QCOMPARE(Database::OpenServer(m_atlas, {})->OpenRecordset(statements::allPlaces())->RecordCount(),
             places);
}

void TestServerFaults::reconnectRefused() {
    // The connection breaks off and the database takes no new ones: the desk says the server cannot be
    // reached, and reconnects once it can.
    const QString closed = serverAtlasFrom(m_file.databasePath(), QStringLiteral("karvelo_kapali"));
    auto db = Database::OpenServer(closed, {});
    const long places = db->OpenRecordset(statements::allPlaces())->RecordCount();
    const QString name =
        Session(superuserConnection(closed)).value(QStringLiteral("SELECT current_database()"));
    QVERIFY(!name.isEmpty());
    Session admin(m_server);
    const auto allow = [&](bool allowed) {
        return admin.run(QStringLiteral("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS %2")
                             .arg(name, allowed ? QStringLiteral("true") : QStringLiteral("false")));
    };
    QCOMPARE(allow(false), QByteArray());
    QCOMPARE(
        admin.value(QStringLiteral("SELECT bool_and(pg_terminate_backend(pid, 30000)) FROM pg_stat_activity "
                                   "WHERE datname = '%1'")
                        .arg(name)),
        QStringLiteral("t"));
    QCOMPARE(failureOf([&] { db->OpenRecordset(statements::allPlaces()); }), DbFailure::Lost);
    QString message;
    const DbFailure refused = failureOf([&] { db->OpenRecordset(statements::allPlaces()); }, &message);
    QCOMPARE(allow(true), QByteArray());
    QCOMPARE(refused, DbFailure::Unreachable);
    QVERIFY2(message.contains(QStringLiteral("dbname=") + name), qPrintable(message));
    QCOMPARE(db->OpenRecordset(statements::allPlaces())->RecordCount(), places);
}

void TestServerFaults::statementWordsKeepQuotes_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected"); // empty: the place's name
    QTest::newRow("plain") << QStringLiteral("SELECT konad FROM konum WHERE _rowid_ = ?") << QString();
    QTest::newRow("quoted name") << QStringLiteral("SELECT konad AS \"ne?\" FROM konum WHERE _rowid_ = ?")
                                 << QString();
    QTest::newRow("string") << QStringLiteral("SELECT '_rowid_ ?' FROM konum WHERE _rowid_ = ?")
                            << QStringLiteral("_rowid_ ?");
    QTest::newRow("escaped quote") << QStringLiteral("SELECT E'it\\'s ?' FROM konum WHERE _rowid_ = ?")
                                   << QStringLiteral("it's ?");
    QTest::newRow("comments") << QStringLiteral(
                                     "SELECT /* _rowid_ ? /* ? */ */ konad FROM konum WHERE _rowid_ = ? -- ?")
                              << QString();
    QTest::newRow("dollar quoted") << QStringLiteral(
                                          "SELECT $q$it's _rowid_?$q$ FROM konum WHERE _rowid_ = ?")
                                   << QStringLiteral("it's _rowid_?");
}

void TestServerFaults::statementWordsKeepQuotes() {
    // A statement written for the file: its ? and _rowid_ become the server's words, those inside quotes
    // and comments stay as they were written.
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    auto db = Database::OpenServer(m_atlas, {});
    const QString first = QStringLiteral("SELECT _rowid_, konad FROM konum ORDER BY _rowid_ LIMIT 1");
    auto place = db->OpenRecordset(Statement{first, first, {}});
    QCOMPARE(place->rowCount(), 1);
    auto rs = db->OpenRecordset(Statement{sql, sql, {place->value(0, 0)}});
    QCOMPARE(rs->rowCount(), 1);
    QCOMPARE(rs->text(0, 0), expected.isEmpty() ? place->text(0, 1) : expected);
}

void TestServerFaults::startedProgramsGetNoPassword() {
    // A program the atlas starts (the system information) does not inherit the server password libpq
    // takes from the environment.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("ortam"));
    const QString written = dir.filePath(QStringLiteral("ortam.txt"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nenv > '%1.yazılıyor'\nmv '%1.yazılıyor' '%1'\n").arg(written).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("PGPASSWORD", "ortamdaki-parola");
    qputenv("KARVELO_ORTAM_DENEMESI", "1");
    karvelo::platform::SystemProcessStarter starter;
    const bool started = starter.startDetached(program);
    qunsetenv("PGPASSWORD");
    qunsetenv("KARVELO_ORTAM_DENEMESI");
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(written), 60'000);
    QFile result(written);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QByteArray environment = result.readAll();
    QVERIFY(environment.contains("KARVELO_ORTAM_DENEMESI=1"));
    QVERIFY(!environment.contains("ortamdaki-parola"));
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "test_serverfaults.moc"
