#include "mapdb/server/pgconnection.h"

#include "mapdb/schema.h"
#include "mapdb/server/pgschema.h"

#include "mapdb/server/pgengine.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QThread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

namespace karvelo::mapdb {

namespace pg {

namespace {

// The connection string's parts as libpq reads them.
struct ConnInfo {
    QList<QByteArray> keys;
    QList<QByteArray> values;
    bool hasPassword = false;
};

ConnInfo parseConnInfo(const QString& conninfo, bool inner = false) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        // libpq's own text may quote the string, and with it a password: it is not shown.
        PQfreemem(error);
        throw DbError(DbFailure::NotADatabase,
                      QStringLiteral("Harita sunucusunun bağlantı dizesi (database/server ayarı) okunamadı; "
                                     "\"host=... dbname=...\" ya da \"service=...\" biçiminde olmalı."));
    }
    ConnInfo info;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (std::strcmp(o->keyword, "password") == 0) {
            info.hasPassword = true;
            continue;
        }
        // libpq reads a dbname that is itself a connection string as one, password and all.
        if (!inner && std::strcmp(o->keyword, "dbname") == 0 &&
            (std::strchr(o->val, '=') || std::strncmp(o->val, "postgres://", 11) == 0 ||
             std::strncmp(o->val, "postgresql://", 13) == 0)) {
            try {
                info.hasPassword |= parseConnInfo(QString::fromUtf8(o->val), true).hasPassword;
            } catch (...) {
                PQconninfoFree(options);
                throw;
            }
        }
        info.keys << QByteArray(o->keyword);
        info.values << QByteArray(o->val);
    }
    PQconninfoFree(options);
    return info;
}

// Whether a password may be sent over the connections conn's settings make: only to a Unix socket on
// this machine, or over TLS whose certificate is verified against the server's name. The settings as
// libpq took them, so that a service file or the environment count too; with several hosts, every one.
bool verifiedChannel(pg_conn* conn) {
    PQconninfoOption* options = PQconninfo(conn);
    QByteArray host, hostaddr, sslmode;
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (!o->val)
            continue;
        if (std::strcmp(o->keyword, "host") == 0)
            host = o->val;
        else if (std::strcmp(o->keyword, "hostaddr") == 0)
            hostaddr = o->val;
        else if (std::strcmp(o->keyword, "sslmode") == 0)
            sslmode = o->val;
    }
    PQconninfoFree(options);
    if (sslmode == "verify-full")
        return true;
    if (!hostaddr.isEmpty())
        return false;
    // No host at all: libpq's default, the server's socket in the usual folder.
    for (const QByteArray& h : host.split(',')) {
        if (!h.isEmpty() && !h.startsWith('/') && !h.startsWith('@'))
            return false;
    }
    return true;
}

// PQconnectdbParams, but with a refusal in libpq's verbose form, which alone carries the server's
// SQLSTATE (it must be asked for before connecting). The wait for each step is connect_timeout's; libpq
// moves on to a host's other addresses, and to the next host, when one refuses.
pg_conn* connectVerbosely(const char* const* keys, const char* const* values, const ConnInfo& info) {
    pg_conn* conn = PQconnectStartParams(keys, values, 0);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    const qsizetype at = info.keys.indexOf(QByteArray("connect_timeout"));
    const int seconds = at >= 0 ? std::max(2, info.values[at].toInt()) : 10;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        pollfd ready{PQsocket(conn), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
#ifdef _WIN32
        const int n = WSAPoll(&ready, 1, seconds * 1000);
#else
        const int n = ::poll(&ready, 1, seconds * 1000);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        if (n <= 0)
            break; // the failure stays without a SQLSTATE: the server cannot be reached
        state = PQconnectPoll(conn);
    }
    return conn;
}

QString serverMessage(const QString& detail) {
    return detail.trimmed().section(QLatin1Char('\n'), 0, 0);
}

// Set by a program before its desks start, read by each connection, perhaps in a thread of its own.
std::atomic<int> idleInTransactionLimitMs = 60'000;
std::atomic<std::int64_t> answerLimitBytes = std::int64_t(2) << 30;
std::atomic<int> statementLimitMs = 300'000;
// What a statement's answer may take beyond the statement limit before the desk stops waiting for it.
constexpr int answerMarginMs = 5'000;
// How long a desk whose COMMIT went unanswered keeps asking whether it was saved: long enough for a
// server restarted for an update, or a standby taking over, to come back.
constexpr int commitAnswerWaitMs = 15'000;

// What every session of a desk runs with: a change that waits for another desk's gives up as the file's
// busy timeout does; a desk that stops inside a transaction (a laptop put to sleep, a cable pulled) loses
// its session rather than hold the add's lock for everyone; a statement that does not end is stopped;
// the large ordered reads gain nothing from compiling their plans, which costs a start-up some 80 ms. A
// search's bitmap of the places an index names stays exact up to some 25 million places: past the
// server's default it turns lossy, and every place on a lossy page is tested again with the index's own
// function (a forgiving search of a short term at ten million places then took 190 s instead of 4).
//
// A limit the server's administrator gave the role or the database (ALTER ROLE ... SET, or the
// connection's options) stands where it is stricter than the program's: the program's applies where it
// is stricter or where none is set (0). The session's value at its start is reset_val, whatever a
// statement of an earlier engine on a kept connection has set since.
QString sessionSettings() {
    return QStringLiteral("SET jit = off; SET work_mem = '32MB'; "
                          "SELECT pg_catalog.set_config(s.name, CASE WHEN l.ms <= 0 THEN s.reset_val "
                          "WHEN s.reset_val::bigint > 0 AND s.reset_val::bigint < l.ms THEN s.reset_val "
                          "ELSE l.ms::text END, false) FROM pg_catalog.pg_settings s JOIN (VALUES "
                          "('lock_timeout', %1::bigint), ('idle_in_transaction_session_timeout', %2), "
                          "('statement_timeout', %3)) AS l(name, ms) ON l.name = s.name")
        .arg(busyTimeoutMs())
        .arg(idleInTransactionLimitMs.load())
        .arg(statementLimitMs.load());
}

} // namespace

// A transaction whose statements take as long as they take: the program's statement limit is lifted, the
// administrator's (sessionSettings) stands.
const char* const untimedTransaction = "SELECT pg_catalog.set_config(name, reset_val, true) FROM "
                                       "pg_catalog.pg_settings WHERE name = 'statement_timeout'";

namespace {

// Whether the session's limits were set: a server answers the last statement with its rows, one that
// only speaks the protocol may answer it as a command.
bool settled(const PGresult* r) {
    return PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
}

// The name rule's own words (mapdb/schema.h), as the desk says them before a write.
QString controlCharacterMessage() {
    return QStringLiteral("Yer adında bir denetim karakteri var; satır sonu, sekme gibi denetim karakterleri "
                          "bir adda olamaz. Kaydedilmedi.");
}

QString blankNameMessage() {
    return nameFault(QStringLiteral(" ")).value_or(QString()) + QStringLiteral(" Kaydedilmedi.");
}

// An atlas copied to the server before its name index left out the longest names' comparison forms: such
// a name does not fit an entry of the index.
QString indexLimitMessage(const QString& place) {
    return QStringLiteral(
               "Girilen ad, sunucudaki atlasın ad dizinine sığmayacak kadar uzun (çok baytlı "
               "karakterlerle); kaydedilmedi. Atlas sunucuya yeniden aktarıldığında (karvelo-import) "
               "bu sınır kalkar.\r\nSunucu: %1")
        .arg(place);
}

// A statement the server could not carry out for want of room: disk, memory, or one of its own limits.
QString resourceMessage(const QByteArray& state, const QString& place, bool writing) {
    QString why;
    if (state == "53100")
        why = QStringLiteral("Harita sunucusunun diskinde yer kalmadı");
    else if (state == "53200")
        why = QStringLiteral("Harita sunucusunun belleği yetmedi");
    else
        why = QStringLiteral("Harita sunucusu işlemi kendi sınırları içinde yapamadı");
    return why + (writing ? QStringLiteral("; değişiklik kaydedilmedi, atlasta yarım kalan bir şey yok. "
                                           "Sunucunun yöneticisine haber veriniz.\r\nSunucu: %1")
                          : QStringLiteral("; bilgiler okunamadı. Sunucunun yöneticisine haber veriniz.\r\n"
                                           "Sunucu: %1"))
                     .arg(place);
}

} // namespace

std::int64_t answerLimit() {
    return answerLimitBytes;
}

CommitOutcome inDoubtCommit(const std::function<QString(const QString& sql, const QVariantList& params)>& ask,
                            std::int64_t transaction, int backend, int waitMs) {
    QString status;
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        try {
            status = ask(QStringLiteral("SELECT txid_status($1)::text"), {qlonglong(transaction)});
            if (status != QLatin1String("in progress") || deadline.hasExpired())
                break;
            // The broken session has not ended on the server yet, and its transaction with it: ended
            // now (only while it still holds this transaction), the change is saved or rolled back,
            // never half, and the next question has its answer.
            try {
                ask(QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                   "WHERE pid = $1 AND backend_xid::text::bigint = $2::bigint % 4294967296"),
                    {backend, qlonglong(transaction)});
            } catch (const DbError&) {
                QThread::msleep(200);
            }
        } catch (const DbError& again) {
            const bool unreachable =
                again.failure() == DbFailure::Unreachable || again.failure() == DbFailure::Lost;
            if (!unreachable || deadline.hasExpired())
                break;
            QThread::msleep(200);
        }
    }
    if (status == QLatin1String("committed"))
        return CommitOutcome::Committed;
    if (status == QLatin1String("aborted"))
        return CommitOutcome::Aborted;
    return CommitOutcome::Unknown;
}

} // namespace pg

using namespace pg;

QString PgEngine::describe(const QString& conninfo) {
    const ConnInfo info = parseConnInfo(conninfo);
    if (info.hasPassword)
        throw DbError(DbFailure::NotADatabase,
                      QStringLiteral("Harita sunucusunun bağlantı dizesinde parola yer almamalı. Parola, "
                                     "PostgreSQL'in parola dosyasından (~/.pgpass), bir hizmet dosyasından "
                                     "ya da parola ayarından alınır."));
    static const char* const shown[] = {"service", "host", "hostaddr", "port", "dbname", "user"};
    QStringList parts;
    for (const char* key : shown) {
        const qsizetype at = info.keys.indexOf(QByteArray(key));
        if (at >= 0)
            parts << QString::fromLatin1(key) + u'=' + QString::fromUtf8(info.values[at]);
    }
    return parts.isEmpty() ? QStringLiteral("(varsayılan PostgreSQL sunucusu)") : parts.join(u' ');
}

pg_conn* PgEngine::connect(const QString& conninfo, const QString& password, const QString& place) {
    ConnInfo info = parseConnInfo(conninfo);
    const auto has = [&](const char* key) { return info.keys.contains(QByteArray(key)); };
    if (!has("connect_timeout")) {
        info.keys << "connect_timeout";
        info.values << "10";
    }
    // A server that falls silent (a cable pulled, a machine gone) is noticed within a minute or so rather
    // than when the operating system gives up, hours later; on a Unix socket these do nothing.
    for (const auto& [key, value] : {std::pair{"keepalives", "1"},
                                     {"keepalives_idle", "30"},
                                     {"keepalives_interval", "10"},
                                     {"keepalives_count", "3"},
                                     {"tcp_user_timeout", "60000"}}) {
        if (!has(key)) {
            info.keys << key;
            info.values << value;
        }
    }
    info.keys << "fallback_application_name"
              << "client_encoding";
    info.values << "karvelo"
                << "UTF8";
    const auto attempt = [&](bool withPassword) {
        std::vector<const char*> keys;
        std::vector<const char*> values;
        for (qsizetype i = 0; i < info.keys.size(); ++i) {
            keys.push_back(info.keys[i].constData());
            values.push_back(info.values[i].constData());
        }
        const QByteArray secret = password.toUtf8();
        if (withPassword) {
            keys.push_back("password");
            values.push_back(secret.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        return connectVerbosely(keys.data(), values.data(), info);
    };
    pg_conn* conn = attempt(false);
    if (PQstatus(conn) != CONNECTION_OK && PQconnectionNeedsPassword(conn) && !password.isEmpty()) {
        // The server asked for a password that libpq's own places did not give. The setting goes only
        // where nobody else can be listening or answering in the server's place.
        const bool verified = verifiedChannel(conn);
        PQfinish(conn);
        if (!verified)
            throw DbError(
                DbFailure::WrongPassword,
                QStringLiteral("Harita sunucusu (%1) parola istiyor, ama bağlantı doğrulanmış değil; "
                               "parola gönderilmedi. Parola yalnızca bir Unix soketi üzerinden ya da "
                               "sunucu sertifikası doğrulanan bir TLS bağlantısıyla (bağlantı "
                               "dizesinde sslmode=verify-full) gönderilir.")
                    .arg(place));
        conn = attempt(true);
    }
    if (PQstatus(conn) == CONNECTION_OK)
        return conn;
    // Why, from the server's SQLSTATE and libpq's state, never from the message's words (a server may
    // speak another language).
    static const QRegularExpression code(QStringLiteral(":  ([0-9A-Z]{5}): "));
    const QString state = code.match(QString::fromUtf8(PQerrorMessage(conn))).captured(1);
    DbFailure failure = DbFailure::Unreachable;
    if (PQconnectionNeedsPassword(conn) || state == QLatin1String("28P01"))
        failure = DbFailure::WrongPassword;
    else if (state == QLatin1String("3D000"))
        failure = DbFailure::Missing;
    else if (state == QLatin1String("28000") || state == QLatin1String("42501"))
        failure = DbFailure::Unreadable;
    PQfinish(conn);
    if (state == QLatin1String("53300") || state == QLatin1String("53400"))
        throw DbError(failure,
                      QStringLiteral("Harita sunucusuna bağlanılamadı: sunucu şu anda yeni bağlantı kabul "
                                     "etmiyor (bağlantı sınırı dolu). Biraz sonra yeniden deneyiniz.\r\n"
                                     "Sunucu: %1")
                          .arg(place));
    throw DbError(failure, serverOpenFailureMessage(failure, place));
}

PgEngine::PgEngine(pg_conn* conn, QString conninfo, QString password, QString place)
    : m_conn(conn), m_conninfo(std::move(conninfo)), m_password(std::move(password)),
      m_place(std::move(place)) {}

namespace {

// A connection a closed engine left in good order, kept for the next engine of the same server and
// credentials: a tile click opens a connection of its own, and a new server session costs it tens of
// milliseconds. One for each server and user, closed when the program ends.
class IdleConnections {
public:
    ~IdleConnections() {
        for (pg_conn* conn : std::as_const(m_idle))
            PQfinish(conn);
    }
    static QByteArray key(const QString& conninfo, const QString& password) {
        return QCryptographicHash::hash(conninfo.toUtf8() + '\0' + password.toUtf8(),
                                        QCryptographicHash::Sha256);
    }
    // Several connections of one process (a program that works for many desks at once) may open and
    // close in threads of their own.
    pg_conn* take(const QByteArray& key) {
        const QMutexLocker lock(&m_mutex);
        return m_idle.take(key);
    }
    void give(const QByteArray& key, pg_conn* conn) {
        QMutexLocker lock(&m_mutex);
        if (m_idle.contains(key)) {
            lock.unlock();
            PQfinish(conn);
            return;
        }
        m_idle.insert(key, conn);
    }

private:
    QMutex m_mutex;
    QHash<QByteArray, pg_conn*> m_idle;
};

IdleConnections& idleConnections() {
    static IdleConnections idle;
    return idle;
}

} // namespace

PgEngine::~PgEngine() {
    if (m_reusable && !m_unsettled && !m_shut && PQstatus(m_conn) == CONNECTION_OK &&
        PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        idleConnections().give(IdleConnections::key(m_conninfo, m_password), m_conn);
    else
        PQfinish(m_conn);
}

std::unique_ptr<PgEngine> PgEngine::openEmpty(const QString& conninfo, const QString& password) {
    const QString place = describe(conninfo);
    // A kept connection answers at once, or is dropped (the server restarted or ended it since).
    pg_conn* conn = idleConnections().take(IdleConnections::key(conninfo, password));
    if (conn && PQresultStatus(Result(PQexec(conn, "")).get()) != PGRES_EMPTY_QUERY) {
        PQfinish(conn);
        conn = nullptr;
    }
    std::unique_ptr<PgEngine> engine(
        new PgEngine(conn ? conn : connect(conninfo, password, place), conninfo, password, place));
    Result settings(PQexec(engine->m_conn, sessionSettings().toUtf8().constData()));
    if (!settled(settings.get()))
        engine->fail(PQresultErrorField(settings.get(), PG_DIAG_SQLSTATE),
                     QString::fromUtf8(PQerrorMessage(engine->m_conn)), false);
    return engine;
}

void PgEngine::ensureConnected() {
    if (PQstatus(m_conn) == CONNECTION_OK && !m_unsettled && !m_shut)
        return;
    if (PQstatus(m_conn) != CONNECTION_OK || m_shut) {
        // Inside a transaction the next statement must not go to a new session, outside it.
        if (m_inTransaction)
            fail(nullptr, {}, true);
        m_columns.clear();
        m_shut = false;
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw DbError(DbFailure::Unreachable, serverOpenFailureMessage(DbFailure::Unreachable, m_place));
        m_unsettled = true;
    }
    // A session without its limits would wait for a lock, or hold one, without end: it is not used until
    // they are set.
    const Result settings(PQexec(m_conn, sessionSettings().toUtf8().constData()));
    if (!settled(settings.get()))
        fail(PQresultErrorField(settings.get(), PG_DIAG_SQLSTATE), QString::fromUtf8(PQerrorMessage(m_conn)),
             false);
    m_unsettled = false;
}

void PgEngine::fail(const char* sqlState, const QString& detail, bool writing, const QByteArray& constraint) {
    const QByteArray state(sqlState ? sqlState : "");
    // Refusals the server makes of a name whoever writes it, told as the file tells them.
    if (state == "23514" && constraint == pg::nameControlsCheck)
        throw DbError(DbFailure::Statement, controlCharacterMessage());
    if (state == "23514" && constraint == pg::nameBlankCheck)
        throw DbError(DbFailure::Statement, blankNameMessage());
    // The server out of room: the statement failed whole, and its transaction with it.
    if (state == "54000" && writing)
        throw DbError(DbFailure::TooLong, indexLimitMessage(m_place));
    if (state == "53100" || state == "53200" || state == "53400" || state == "54000")
        throw DbError(DbFailure::Statement, resourceMessage(state, m_place, writing));
    DbFailure f = DbFailure::Statement;
    if (PQstatus(m_conn) != CONNECTION_OK || state.startsWith("08") || state.startsWith("57P")) {
        f = DbFailure::Lost;
        m_inTransaction = false;
    } else if (state == "42501" || state == "25006") {
        f = writing ? DbFailure::ReadOnly : DbFailure::Unreadable;
    } else if (state == "55P03" || state == "40P01" || state == "40001") {
        f = DbFailure::Locked;
    } else if (state == "57014") {
        // The statement limit, or a cancel from the server's side.
        throw DbError(DbFailure::Statement,
                      (writing ? QStringLiteral("Harita sunucusu (%1) işlemi süre sınırı içinde bitiremedi; "
                                                "değişiklik kaydedilmedi.")
                               : QStringLiteral("Harita sunucusu (%1) süre sınırı içinde yanıt vermedi; "
                                                "bilgiler okunamadı."))
                          .arg(m_place));
    } else if (state == "23514") {
        f = DbFailure::TooLong;
    } else if (state == "42P01" || state == "42703") {
        f = DbFailure::NotADatabase;
    }
    QString message = serverStatementFailureMessage(f, m_place, writing);
    if (f == DbFailure::Statement && !detail.isEmpty())
        message += QStringLiteral("\r\n") + serverMessage(detail);
    throw DbError(f, message);
}

void PgEngine::shutConnection() {
#ifdef _WIN32
    ::shutdown(PQsocket(m_conn), SD_BOTH);
#else
    ::shutdown(PQsocket(m_conn), SHUT_RDWR);
#endif
    // libpq may already hold the rest of the answer and so never see the end: the next statement makes
    // a new connection all the same.
    m_shut = true;
}

void PgEngine::awaitAnswer(bool writing) {
    // The server's statement limit never starts for a statement that never reached it, and keepalives
    // go on being answered by whatever holds the connection open (a frozen server, a stuck pooler or
    // middlebox): without a limit of its own the desk would wait for ever.
    const QDeadlineTimer deadline =
        m_unlimited || statementLimitMs <= 0
            ? QDeadlineTimer(QDeadlineTimer::Forever)
            : QDeadlineTimer(std::int64_t(statementLimitMs.load()) + answerMarginMs);
    // Only a result not yet whole is waited for: reading the socket again while rows lie ready would move
    // the rest of a large answer in libpq's buffer once for every row.
    while (PQisBusy(m_conn)) {
        const std::int64_t left = deadline.remainingTime();
        if (left == 0) {
            shutConnection();
            // Whatever was sent may have been done: a COMMIT goes on to ask whether it landed.
            PQconsumeInput(m_conn);
            m_inTransaction = false;
            throw DbError(DbFailure::Lost,
                          (writing
                               ? QStringLiteral("Harita sunucusundan (%1) süre sınırı içinde yanıt gelmedi; "
                                                "bağlantı kesildi.")
                               : QStringLiteral("Harita sunucusundan (%1) süre sınırı içinde yanıt gelmedi; "
                                                "bilgiler okunamadı, bağlantı kesildi."))
                              .arg(m_place));
        }
        const int waitMs = left < 0 ? 1000 : int(std::min<std::int64_t>(left, 1000));
        pollfd ready{PQsocket(m_conn), POLLIN, 0};
#ifdef _WIN32
        WSAPoll(&ready, 1, waitMs);
#else
        ::poll(&ready, 1, waitMs);
#endif
        if (!PQconsumeInput(m_conn))
            return; // a broken connection: the next result says so
    }
}

PgEngine::Result PgEngine::lastResult(bool writing) {
    Result last(nullptr, m_place);
    for (;;) {
        awaitAnswer(writing);
        PGresult* next = PQgetResult(m_conn);
        if (!next)
            break;
        const ExecStatusType status = PQresultStatus(next);
        const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
                            status != PGRES_EMPTY_QUERY && status != PGRES_SINGLE_TUPLE;
        const ExecStatusType kept = last.get() ? PQresultStatus(last.get()) : PGRES_COMMAND_OK;
        const bool keptFailed = last.get() && kept != PGRES_COMMAND_OK && kept != PGRES_TUPLES_OK &&
                                kept != PGRES_EMPTY_QUERY && kept != PGRES_SINGLE_TUPLE;
        if (keptFailed && !failed)
            PQclear(next);
        else
            last = Result(next, m_place);
        // COPY hands the connection to the caller: no result follows until it is done.
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT)
            break;
    }
    return last;
}

PgEngine::Result PgEngine::run(const QString& sql, const QVariantList& params, bool writing, bool binary) {
    ensureConnected();
    const Params p(params);
    const QByteArray text = sql.toUtf8();
    if (!PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(),
                           p.lengths.data(), p.formats.data(), binary ? 1 : 0))
        fail(nullptr, QString::fromUtf8(PQerrorMessage(m_conn)), writing);
    Result r = lastResult(writing);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(r.get() ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr,
             QString::fromUtf8(PQerrorMessage(m_conn)), writing,
             QByteArray(r.get() ? PQresultErrorField(r.get(), PG_DIAG_CONSTRAINT_NAME) : nullptr));
    return r;
}

void PgEngine::begin() {
    run(QStringLiteral("BEGIN"), {}, true);
    m_inTransaction = true;
    try {
        // Readers go on; every other desk's change waits until this transaction ends, so the highest
        // number read here is still the highest when the new place is written.
        run(QStringLiteral("LOCK TABLE konum IN SHARE ROW EXCLUSIVE MODE"), {}, true);
        // Its number, so that a COMMIT whose answer is lost can be looked up afterwards.
        m_transaction = run(QStringLiteral("SELECT txid_current()"), {}, true).integer(0, 0);
        m_transactionBackend = PQbackendPID(m_conn);
    } catch (...) {
        rollback();
        throw;
    }
}

void PgEngine::commit() {
    const std::optional<std::int64_t> transaction = std::exchange(m_transaction, std::nullopt);
    const int backend = std::exchange(m_transactionBackend, 0);
    m_unlimited = false;
    if (m_inTransaction && PQstatus(m_conn) != CONNECTION_OK)
        fail(nullptr, {}, true); // the transaction went with the connection; a new one would commit nothing
    m_inTransaction = false;
    try {
        run(QStringLiteral("COMMIT"), {}, true);
    } catch (const DbError& e) {
        if (e.failure() != DbFailure::Lost || !transaction)
            throw;
        // The connection broke off around the COMMIT: the change may or may not have been saved. Saying
        // "not saved" of a saved add makes the person add it twice, and "not known" leaves them to find out;
        // a new session is asked first, again while a restarting server or a standby taking over comes
        // back within the wait.
        const pg::CommitOutcome outcome = pg::inDoubtCommit(
            [this](const QString& sql, const QVariantList& params) {
                const Result r = run(sql, params, false);
                return r.rows() == 1 && !r.isNull(0, 0) ? r.text(0, 0) : QString();
            },
            *transaction, backend, commitAnswerWaitMs);
        if (outcome == pg::CommitOutcome::Committed)
            return;
        if (outcome == pg::CommitOutcome::Aborted)
            throw;
        throw DbError(DbFailure::Lost,
                      QStringLiteral("Harita sunucusuyla bağlantı değişiklik kaydedilirken koptu ve "
                                     "kaydedilip kaydedilmediği anlaşılamadı. Yeniden eklemeden önce "
                                     "listeyi yenileyip bakın.\r\nSunucu: %1")
                          .arg(m_place));
    }
}

void PgEngine::rollback() {
    // A column added in the transaction is gone again.
    m_columns.clear();
    m_unlimited = false;
    m_inTransaction = false;
    m_transaction.reset();
    m_transactionBackend = 0;
    if (PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        return;
    // Within the same limit as any statement: a silent server ends the connection instead, and with it
    // the transaction.
    try {
        if (PQsendQuery(m_conn, "ROLLBACK"))
            lastResult(false);
    } catch (const DbError&) {
    }
}

void PgEngine::setAnswerLimit(std::int64_t bytes) {
    answerLimitBytes = bytes;
}

void PgEngine::setSessionLimits(int idleInTransactionMs, int statementMs) {
    idleInTransactionLimitMs = idleInTransactionMs;
    statementLimitMs = statementMs;
}

} // namespace karvelo::mapdb
