#include "mapdb/server/pgengine.h"

#include "mapdb/dberror.h"
#include "mapdb/forgiving.h"
#include "mapdb/placepoint.h"
#include "mapdb/schema.h"
#include "mapdb/searchruns.h"
#include "mapdb/server/pgschema.h"
#include "mapdb/turkish.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace karvelo::mapdb {

namespace {

constexpr Oid boolOid = 16;
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid textOid = 25;
constexpr Oid float4Oid = 700;
constexpr Oid float8Oid = 701;
constexpr Oid bpcharOid = 1042;
constexpr Oid varcharOid = 1043;
constexpr Oid nameOid = 19;

// Columns the server keeps for itself: the row's identity and the name's order key and comparison form.
bool hiddenColumn(const QString& name) {
    return name == QLatin1String("id") || name == QLatin1String("konad_key") ||
           name == QLatin1String("konad_fold") || name == QLatin1String("konad_fold_short");
}

// The order of the name index on the file, in the server's words: the key orders as the comparison rule
// does, names with equal keys fall back to their bytes, then sheet, number and row; no value first.
const QString nameOrder = QStringLiteral("konad_key, konad, konres NULLS FIRST, konno NULLS FIRST, id");

std::int64_t bigEndian(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    if (bytes < 8 && (v >> (bytes * 8 - 1)) & 1)
        v |= ~std::uint64_t(0) << (bytes * 8);
    return static_cast<std::int64_t>(v);
}

// Values travel as text (the server takes their type from where they stand), pictures as bytes.
struct Params {
    std::vector<QByteArray> storage;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;

    explicit Params(const QVariantList& params) {
        storage.reserve(size_t(params.size()));
        for (const QVariant& v : params) {
            Oid type = 0;
            int format = 0;
            bool null = v.isNull();
            switch (v.typeId()) {
            case QMetaType::UnknownType:
                null = true;
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
                storage.push_back(QByteArray::number(v.toLongLong()));
                break;
            case QMetaType::Bool:
                storage.push_back(v.toBool() ? "1" : "0");
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                storage.push_back(QByteArray::number(v.toDouble(), 'g', 17));
                break;
            case QMetaType::QByteArray:
                storage.push_back(v.toByteArray());
                type = byteaOid;
                format = 1;
                break;
            default:
                storage.push_back(v.toString().toUtf8());
                break;
            }
            if (null)
                storage.emplace_back();
            values.push_back(null ? nullptr : storage.back().constData());
            lengths.push_back(int(storage.back().size()));
            formats.push_back(format);
            types.push_back(type);
        }
    }
    int count() const { return int(values.size()); }
};

// The width in bytes of a fixed-size type in binary form; 0 for a type of any length.
int fixedWidth(Oid type) {
    switch (type) {
    case int8Oid:
    case float8Oid:
        return 8;
    case int4Oid:
    case float4Oid:
        return 4;
    case int2Oid:
        return 2;
    case boolOid:
        return 1;
    default:
        return 0;
    }
}

// Whether a field of a result can be read as its type says: the cell exists, the value is in binary
// form, and a fixed-size value has its size. A server that answers otherwise (a fault, or something
// that only speaks the protocol) must not make the desk read past a value.
bool readableField(const PGresult* r, int row, int column) {
    if (row < 0 || row >= PQntuples(r) || column < 0 || column >= PQnfields(r))
        return false;
    if (PQgetisnull(r, row, column))
        return true;
    if (PQfformat(r, column) != 1 || !PQgetvalue(r, row, column))
        return false;
    const int width = fixedWidth(PQftype(r, column));
    return width == 0 || PQgetlength(r, row, column) == width;
}

// A value of a binary result as the recordsets keep it; false for a type the atlas never stores or a
// value that is not what its type says.
bool appendValue(ColumnValues& out, const PGresult* r, int row, int column) {
    if (!readableField(r, row, column)) {
        out.appendNull();
        return false;
    }
    if (PQgetisnull(r, row, column)) {
        out.appendNull();
        return true;
    }
    const char* p = PQgetvalue(r, row, column);
    const int n = PQgetlength(r, row, column);
    switch (PQftype(r, column)) {
    case int8Oid:
        out.appendInteger(bigEndian(p, 8));
        break;
    case int4Oid:
        out.appendInteger(bigEndian(p, 4));
        break;
    case int2Oid:
        out.appendInteger(bigEndian(p, 2));
        break;
    case boolOid:
        out.appendInteger(*p ? 1 : 0);
        break;
    case float8Oid: {
        const std::int64_t bits = bigEndian(p, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        out.append(d);
        break;
    }
    case float4Oid: {
        const auto bits = static_cast<std::uint32_t>(bigEndian(p, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        out.append(double(f));
        break;
    }
    case byteaOid:
        out.append(QByteArray(p, n));
        break;
    case textOid:
    case varcharOid:
    case bpcharOid:
    case nameOid:
        out.appendText(QByteArrayView(p, n));
        break;
    default:
        out.appendNull();
        return false;
    }
    return true;
}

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

// A transaction whose statements take as long as they take: the program's statement limit is lifted, the
// administrator's (sessionSettings) stands.
constexpr const char* untimedTransaction = "SELECT pg_catalog.set_config(name, reset_val, true) FROM "
                                           "pg_catalog.pg_settings WHERE name = 'statement_timeout'";

// Whether the session's limits were set: a server answers the last statement with its rows, one that
// only speaks the protocol may answer it as a command.
bool settled(const PGresult* r) {
    return PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
}

} // namespace

namespace {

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

// What a desk is told when a server's answer is not of the shape its statement asks for.
DbError malformedAnswer(const QString& place) {
    return DbError(DbFailure::Statement,
                   QStringLiteral("Harita sunucusunun (%1) yanıtı beklenen biçimde değil; bağlanılan "
                                  "sunucu bir PostgreSQL sunucusu olmayabilir.")
                       .arg(place));
}

class PgEngine::Result {
public:
    explicit Result(PGresult* r = nullptr, QString place = {}) : m_r(r), m_place(std::move(place)) {}
    ~Result() { PQclear(m_r); }
    Result(Result&& other) noexcept
        : m_r(std::exchange(other.m_r, nullptr)), m_place(std::move(other.m_place)) {}
    Result& operator=(Result&& other) noexcept {
        std::swap(m_r, other.m_r);
        std::swap(m_place, other.m_place);
        return *this;
    }
    PGresult* get() const { return m_r; }
    int rows() const { return PQntuples(m_r); }
    // Every reader checks the cell before it reads it: a malformed answer is a DbError, never a read
    // beyond what the server sent.
    bool isNull(int row, int column) const {
        check(row, column);
        return PQgetisnull(m_r, row, column);
    }
    std::int64_t integer(int row, int column) const {
        check(row, column);
        if (PQgetisnull(m_r, row, column))
            return 0;
        const Oid type = PQftype(m_r, column);
        if (type != int8Oid && type != int4Oid && type != int2Oid)
            throw malformedAnswer(m_place);
        return bigEndian(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
    }
    bool boolean(int row, int column) const {
        check(row, column);
        if (PQgetisnull(m_r, row, column) || PQftype(m_r, column) != boolOid)
            throw malformedAnswer(m_place);
        return *PQgetvalue(m_r, row, column) != 0;
    }
    QByteArray bytes(int row, int column) const {
        check(row, column);
        if (PQftype(m_r, column) != byteaOid || PQfformat(m_r, column) != 1)
            throw malformedAnswer(m_place);
        return QByteArray(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
    }
    QString text(int row, int column) const {
        check(row, column);
        const Oid type = PQftype(m_r, column);
        if (type != textOid && type != varcharOid && type != bpcharOid && type != nameOid)
            throw malformedAnswer(m_place);
        return QString::fromUtf8(PQgetvalue(m_r, row, column), PQgetlength(m_r, row, column));
    }

private:
    void check(int row, int column) const {
        if (!m_r || !readableField(m_r, row, column))
            throw malformedAnswer(m_place);
    }

    PGresult* m_r;
    QString m_place;
};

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

std::unique_ptr<PgEngine> PgEngine::open(const QString& conninfo, const QString& password, AtlasUse use) {
    std::unique_ptr<PgEngine> engine = openEmpty(conninfo, password);
    engine->checkAtlas(use == AtlasUse::Desk);
    // A desk's connection is kept for its next one; a copy's or a tool's closes with it, so that nothing
    // holds the database when its owner renames or drops it.
    engine->m_reusable = true;
    return engine;
}

void PgEngine::checkAtlas(bool upgradeRule) {
    const Result r = [&] {
        try {
            // With it, whether the atlas was made before its functions were fixed to its schema and the
            // change mark was bumped by its owner, and this role may make up for that.
            return run(
                QStringLiteral(
                    "SELECT value, coalesce((SELECT NOT prosecdef AND pg_has_role(proowner, "
                    "'USAGE') FROM pg_proc WHERE oid = to_regprocedure('karvelo_bump_change()')), "
                    "false), to_regprocedure('karvelo_gaps(text)') IS NOT NULL, "
                    "to_regprocedure('karvelo_runs(text)') IS NOT NULL, "
                    "coalesce(has_table_privilege(to_regclass('konum_trigram_sayi')::oid, 'SELECT'), "
                    "false), coalesce((SELECT f.value < $1 FROM karvelo_info f WHERE f.name = "
                    "'format'), true) AND coalesce(pg_has_role((SELECT relowner FROM pg_class WHERE "
                    "oid = to_regclass('konum')), 'USAGE'), false), EXISTS (SELECT FROM pg_index i JOIN "
                    "pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) WHERE "
                    "i.indexrelid = to_regclass('konum_order') AND a.attname = 'konad_fold_short') "
                    "FROM karvelo_info WHERE name = 'rule'"),
                {pg::atlasFormat}, false);
        } catch (const DbError& e) {
            if (e.failure() == DbFailure::NotADatabase || e.failure() == DbFailure::Statement)
                throw DbError(DbFailure::NotADatabase,
                              serverOpenFailureMessage(DbFailure::NotADatabase, m_place));
            throw;
        }
    }();
    if (r.rows() != 1)
        throw DbError(DbFailure::NotADatabase, serverOpenFailureMessage(DbFailure::NotADatabase, m_place));
    const std::int64_t rule = r.integer(0, 0);
    if (rule > comparisonRuleVersion)
        throw DbError(DbFailure::NotADatabase,
                      QStringLiteral("Harita sunucusundaki (%1) atlas programın daha yeni bir sürümüyle "
                                     "yapılmış; adları bu sürümden başka sıralıyor. Atlas değiştirilmedi; "
                                     "programın yeni sürümünü kurun.")
                          .arg(m_place));
    m_middleSlipIndex = r.boolean(0, 2);
    m_shortRunsIndex = r.boolean(0, 3);
    m_runCounts = r.boolean(0, 4);
    m_shortFold = r.boolean(0, 6);
    if (upgradeRule && r.boolean(0, 1))
        makeFunctionsSafe();
    if (rule < comparisonRuleVersion && upgradeRule)
        refreshRule();
    if (upgradeRule && r.boolean(0, 5))
        upgradeFormat();
}

void PgEngine::upgradeFormat() {
    // An atlas of an older format, opened by its owner: its rebuilds become the owner's alone and take the
    // writers' lock, its rungs split as they grow, and the server checks every name written from now on
    // (the names already stored stay as they are: checks NOT VALID). Once, in one transaction; when a desk
    // holds the table too long, the next open tries again.
    try {
        beginCopy();
        const Result has = run(QStringLiteral("SELECT to_regclass('konum_basamak') IS NOT NULL, "
                                              "to_regprocedure('karvelo_trigram_build()') IS NOT NULL"),
                               {}, true);
        QStringList statements;
        const auto functionsOf = [&statements](const QStringList& all) {
            for (const QString& statement : all) {
                if (!statement.startsWith(QLatin1String("CREATE TRIGGER")) &&
                    !statement.startsWith(QLatin1String("CREATE FUNCTION")))
                    statements << statement;
            }
        };
        if (has.boolean(0, 0))
            functionsOf(pg::nameLadderStatements());
        if (has.boolean(0, 1))
            functionsOf(pg::runCountStatements());
        for (const QString& statement : std::as_const(statements))
            run(statement, {}, true);
        const Result checks = run(QStringLiteral("SELECT conname::text FROM pg_constraint WHERE conrelid = "
                                                 "to_regclass('konum')"),
                                  {}, true);
        QStringList present;
        for (int i = 0; i < checks.rows(); ++i)
            present << checks.text(i, 0);
        for (const QString& check : pg::nameChecks()) {
            if (!present.contains(check.section(u' ', 1, 1)))
                run(QStringLiteral("ALTER TABLE konum ADD ") + check + QStringLiteral(" NOT VALID"), {},
                    true);
        }
        run(QStringLiteral("INSERT INTO karvelo_info (name, value) VALUES ('format', $1) ON CONFLICT (name) "
                           "DO UPDATE SET value = excluded.value"),
            {pg::atlasFormat}, true);
        commit();
    } catch (const DbError&) {
        rollback();
    }
}

void PgEngine::makeFunctionsSafe() {
    try {
        beginCopy();
        run(QStringLiteral("ALTER FUNCTION karvelo_bump_change() SECURITY DEFINER"), {}, true);
        run(pg::fixedSearchPaths(), {}, true);
        commit();
    } catch (const DbError&) {
        rollback();
    }
}

bool PgEngine::holdsAtlas() {
    const Result r =
        run(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND "
                           "tablename IN ('konum', 'hrt', 'karvelo_info', 'karvelo_char')"),
            {}, false);
    return r.integer(0, 0) > 0;
}

void PgEngine::createSchema() {
    beginCopy();
    try {
        createTables();
        createIndexes();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

namespace {

// COPY's text form of one value.
void appendCopyValue(QByteArray& out, const QVariant& v) {
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    const QByteArray text =
        v.typeId() == QMetaType::QString ? v.toString().toUtf8() : QByteArray::number(v.toLongLong());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

void PgEngine::copyPlaces(const std::vector<std::int64_t>& ids, const std::vector<QVariant>& numbers,
                          const std::vector<QVariant>& names, const std::vector<QVariant>& sheets,
                          const std::vector<QVariant>& xs, const std::vector<QVariant>& ys,
                          const std::vector<QVariant>& neighbourhoods) {
    const bool pointed = xs.size() == ids.size() && ys.size() == ids.size() && !ids.empty();
    const bool withNeighbourhoods = neighbourhoods.size() == ids.size() && !ids.empty();
    if (withNeighbourhoods &&
        !columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn)))
        addNeighbourhoodColumn();
    ensureConnected();
    const QByteArray copy = QByteArray("COPY konum (id, konno, konad, konres") +
                            (pointed ? ", konx, kony" : "") + (withNeighbourhoods ? ", mahalle" : "") +
                            ") FROM STDIN";
    Result start(PQexec(m_conn, copy.constData()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN)
        fail(PQresultErrorField(start.get(), PG_DIAG_SQLSTATE), QString::fromUtf8(PQerrorMessage(m_conn)),
             true);
    QByteArray chunk;
    bool sent = true;
    for (size_t i = 0; i < ids.size() && sent; ++i) {
        chunk += QByteArray::number(qlonglong(ids[i]));
        chunk += '\t';
        appendCopyValue(chunk, numbers[i]);
        chunk += '\t';
        appendCopyValue(chunk, names[i]);
        chunk += '\t';
        appendCopyValue(chunk, sheets[i]);
        if (pointed) {
            chunk += '\t';
            appendCopyValue(chunk, xs[i]);
            chunk += '\t';
            appendCopyValue(chunk, ys[i]);
        }
        if (withNeighbourhoods) {
            chunk += '\t';
            appendCopyValue(chunk, neighbourhoods[i]);
        }
        chunk += '\n';
        if (chunk.size() > (1 << 20) || i + 1 == ids.size()) {
            sent = PQputCopyData(m_conn, chunk.constData(), int(chunk.size())) == 1;
            chunk.clear();
        }
    }
    if (!sent || PQputCopyEnd(m_conn, nullptr) != 1)
        fail(nullptr, QString::fromUtf8(PQerrorMessage(m_conn)), true);
    Result done(PQgetResult(m_conn));
    const bool ok = PQresultStatus(done.get()) == PGRES_COMMAND_OK;
    const QByteArray state = ok ? QByteArray() : QByteArray(PQresultErrorField(done.get(), PG_DIAG_SQLSTATE));
    const QByteArray constraint(ok ? nullptr : PQresultErrorField(done.get(), PG_DIAG_CONSTRAINT_NAME));
    const QString why = QString::fromUtf8(PQerrorMessage(m_conn));
    while (PGresult* rest = PQgetResult(m_conn))
        PQclear(rest);
    if (!ok)
        fail(state.isEmpty() ? nullptr : state.constData(), why, true, constraint);
}

void PgEngine::afterCopy() {
    for (const char* table : {"konum", "hrt"})
        run(QStringLiteral(
                // Rows of a file may have identities of 0 and below; new ones start at 1 all the same.
                "SELECT setval(pg_get_serial_sequence('%1', 'id'), greatest(max(id), 0) + 1, false) FROM %1")
                .arg(QLatin1String(table)),
            {}, true);
    // The rungs over the places just copied: until now they all stood on the first.
    run(QStringLiteral("SELECT karvelo_ladder_build()"), {}, true);
    run(QStringLiteral("SELECT karvelo_trigram_build()"), {}, true);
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

QStringList PgEngine::columnsOf(const QString& table) {
    const auto known = m_columns.constFind(table);
    if (known != m_columns.cend())
        return *known;
    QStringList names;
    const Result r =
        run(QStringLiteral(
                "SELECT attname::text FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 "
                "AND NOT attisdropped ORDER BY attnum"),
            {table}, false);
    for (int i = 0; i < r.rows(); ++i) {
        const QString name = r.text(i, 0);
        if (!hiddenColumn(name))
            names << name;
    }
    if (names.isEmpty())
        throw DbError(DbFailure::NotADatabase,
                      serverStatementFailureMessage(DbFailure::NotADatabase, m_place, false));
    m_columns.insert(table, names);
    return names;
}

bool PgEngine::hasTable(const QString& table) {
    const Result r = run(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {table}, false);
    return r.rows() == 1 && r.boolean(0, 0);
}

void PgEngine::addPlacePointColumns() {
    run(QStringLiteral(
            "ALTER TABLE konum ADD COLUMN IF NOT EXISTS konx integer, ADD COLUMN IF NOT EXISTS kony integer"),
        {}, true);
    m_columns.remove(QStringLiteral("konum"));
}

void PgEngine::addNeighbourhoodColumn() {
    run(QStringLiteral("ALTER TABLE konum ADD COLUMN IF NOT EXISTS mahalle text COLLATE \"C\" CHECK "
                       "(char_length(mahalle) <= %1)")
            .arg(maxPlaceNameLength),
        {}, true);
    // The forgiving search reads the few neighbourhoods from it, and finds their places through it.
    run(QStringLiteral("CREATE INDEX IF NOT EXISTS konum_mahalle ON konum (mahalle)"), {}, true);
    m_columns.remove(QStringLiteral("konum"));
}

QStringList PgEngine::placeNeighbourhoods() {
    if (!columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn)))
        return {};
    const std::optional<QByteArray> mark = changeMark();
    if (mark && m_neighbourhoods && m_neighbourhoods->first == *mark)
        return m_neighbourhoods->second;
    // One step of the index a neighbourhood (a town has some hundreds), where the index is there; a
    // column added by hand without it is read whole.
    const bool indexed = hasTable(QStringLiteral("konum_mahalle"));
    const Result r =
        run(indexed ? QStringLiteral("WITH RECURSIVE n(m) AS (SELECT min(mahalle) FROM konum UNION ALL "
                                     "SELECT (SELECT min(mahalle) FROM konum WHERE mahalle > n.m) FROM n "
                                     "WHERE n.m IS NOT NULL) SELECT m FROM n WHERE m IS NOT NULL")
                    : QStringLiteral("SELECT DISTINCT mahalle FROM konum WHERE mahalle IS NOT NULL"),
            {}, false);
    QStringList found;
    for (int row = 0; row < r.rows(); ++row)
        found << r.text(row, 0);
    if (mark)
        m_neighbourhoods.emplace(*mark, found);
    return found;
}

PgEngine::Query PgEngine::selectAll(const QString& table, const QString& rest, const QString& source) {
    // Pictures are read only when a field asks for them, as on the file.
    static const QHash<QString, QStringList> pictures{
        {QStringLiteral("hrt"), {QStringLiteral("resim1"), QStringLiteral("resim")}}};
    Query q;
    q.table = table;
    q.sql = QStringLiteral("SELECT id");
    int at = 1;
    q.columns = columnsOf(table);
    for (const QString& column : std::as_const(q.columns)) {
        if (pictures.value(table).contains(column)) {
            q.picked.push_back(-1);
        } else {
            q.sql += QStringLiteral(", ") + column;
            q.picked.push_back(at++);
        }
    }
    q.sql += QStringLiteral(" FROM ") + (source.isEmpty() ? table : source + u' ' + table) + rest;
    return q;
}

namespace {

bool identifierCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Where the quoted text, comment or dollar-quoted string that starts at `at` ends (one past its last
// character); `at` itself when none starts there.
qsizetype skipQuoted(const QString& s, qsizetype at) {
    const qsizetype size = s.size();
    const QChar c = s[at];
    const auto next = [&](qsizetype i) { return i + 1 < size ? s[i + 1] : QChar(); };
    if (c == u'\'' || c == u'"') {
        // E'...' strings take backslash escapes; in every other, a doubled quote is one quote.
        const bool escapes = c == u'\'' && at > 0 && (s[at - 1] == u'E' || s[at - 1] == u'e') &&
                             (at < 2 || !identifierCharacter(s[at - 2]));
        qsizetype i = at + 1;
        while (i < size) {
            if (escapes && s[i] == u'\\') {
                i += 2;
            } else if (s[i] == c) {
                if (next(i) != c)
                    return i + 1;
                i += 2;
            } else {
                ++i;
            }
        }
        return size;
    }
    if (c == u'-' && next(at) == u'-') {
        const qsizetype end = s.indexOf(u'\n', at);
        return end < 0 ? size : end;
    }
    if (c == u'/' && next(at) == u'*') {
        int depth = 0; // the server's block comments nest
        for (qsizetype i = at; i < size; ++i) {
            if (s[i] == u'/' && next(i) == u'*') {
                ++depth;
                ++i;
            } else if (s[i] == u'*' && next(i) == u'/') {
                ++i;
                if (--depth == 0)
                    return i + 1;
            }
        }
        return size;
    }
    if (c == u'$' && (at == 0 || !identifierCharacter(s[at - 1]))) {
        // $tag$ ... $tag$, the tag empty or an identifier that does not start with a digit.
        qsizetype i = at + 1;
        while (i < size && s[i] != u'$' &&
               (s[i].isLetter() || s[i] == u'_' || (i > at + 1 && s[i].isDigit())))
            ++i;
        if (i >= size || s[i] != u'$')
            return at;
        const QString tag = s.mid(at, i - at + 1);
        const qsizetype end = s.indexOf(tag, i + 1);
        return end < 0 ? size : end + tag.size();
    }
    return at;
}

// A statement written for the file, in the server's words: the row identity is id and values are $1,
// $2... Only in the statement's own words: not inside quoted names, strings or comments.
QString serverWords(const QString& query) {
    QString out;
    out.reserve(query.size() + 8);
    int n = 0;
    qsizetype i = 0;
    while (i < query.size()) {
        const qsizetype quotedEnd = skipQuoted(query, i);
        if (quotedEnd > i) {
            out += QStringView(query).mid(i, quotedEnd - i);
            i = quotedEnd;
            continue;
        }
        const QChar c = query[i];
        if (identifierCharacter(c) && c != u'$') {
            qsizetype end = i;
            while (end < query.size() && identifierCharacter(query[end]))
                ++end;
            const QStringView word = QStringView(query).mid(i, end - i);
            if (word.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0)
                out += QLatin1String("id");
            else
                out += word;
            i = end;
        } else if (c == u'?') {
            out += u'$' + QString::number(++n);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The place number a text stands for as the file's number column reads it: a whole number, or a
// number with a fraction of zero; nothing for any other text.
std::optional<std::int64_t> wholeNumber(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        return n;
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
        return static_cast<std::int64_t>(d);
    return std::nullopt;
}

} // namespace

PgEngine::Query PgEngine::worded(const Statement& s) {
    const QString ordered = QStringLiteral(" ORDER BY ") + nameOrder;
    switch (s.form) {
    case Form::AllPlaces:
        return selectAll(QStringLiteral("konum"), ordered);
    case Form::PlacesOnSheet: {
        Query q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE konres = $1") + ordered);
        q.params = {s.args.value(0)};
        return q;
    }
    case Form::PlacesByLetter:
    case Form::Search:
        return patternSearch(s, true);
    case Form::ForgivingSearch:
        return forgivingSearch(s);
    case Form::PlacesOnSheetFrom: {
        Query q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE konres = $1") + ordered +
                                                         QStringLiteral(" LIMIT $2 OFFSET $3"));
        q.params = {s.args.value(0), s.args.value(2), s.args.value(1)};
        return q;
    }
    case Form::PlacesFromRung: {
        const QVariant from = s.args.value(0);
        Query q = selectAll(QStringLiteral("konum"),
                            (from.isNull() ? QString() : QStringLiteral(" WHERE konad_key >= $3::bytea")) +
                                ordered + QStringLiteral(" LIMIT $1 OFFSET $2"));
        q.params = {s.args.value(2), s.args.value(1)};
        if (!from.isNull())
            q.params << from.toByteArray();
        return q;
    }
    case Form::SearchCountInRung:
    case Form::SearchFromRung:
        return searchInRung(s);
    case Form::Sheet: {
        Query q = selectAll(QStringLiteral("hrt"), QStringLiteral(" WHERE sno = $1 ORDER BY id"));
        q.params = {s.args.value(0)};
        return q;
    }
    case Form::PlaceLookup: {
        Query q =
            selectAll(QStringLiteral("konum"),
                      QStringLiteral(" WHERE konres = $1 AND konad = $2 ORDER BY konno NULLS FIRST, id"));
        q.params = s.args;
        return q;
    }
    case Form::PlaceByNumber: {
        const std::optional<std::int64_t> number = wholeNumber(s.args.value(0).toString());
        if (!number)
            return selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE false"));
        Query q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE konno = $1 ORDER BY id"));
        q.params = {qlonglong(*number)};
        return q;
    }
    case Form::PlacesByNumberDescending:
        return selectAll(QStringLiteral("konum"), QStringLiteral(" ORDER BY konno DESC NULLS LAST, id DESC"));
    case Form::DeletePlace:
        return {QStringLiteral("DELETE FROM konum WHERE konno = $1"), {s.args.value(0)}, {}, {}};
    case Form::DeletePlaceRow:
        return {
            QStringLiteral("DELETE FROM konum WHERE id = $1 AND konno IS NOT DISTINCT FROM $2::bigint AND "
                           "konad IS NOT DISTINCT FROM $3::text"),
            s.args,
            {},
            {}};
    case Form::Custom:
        break;
    }
    static const QRegularExpression singleTable(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\\w+)\\b(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QString words = serverWords(s.query);
    const auto m = singleTable.match(words);
    Query q = m.hasMatch() ? selectAll(m.captured(1), m.captured(2)) : Query{words, {}, {}, {}};
    q.params = s.params;
    return q;
}

PgEngine::Query PgEngine::patternSearch(const Statement& s, bool byShortRuns) {
    const QVariantList patterns =
        s.form == Form::Search ? s.params : QVariantList{s.args.value(0).toString() + u'*'};
    QString where;
    QVariantList params;
    for (const QVariant& pattern : patterns) {
        const std::optional<pg::ServerPattern> c =
            pg::patternCondition(pattern.toString(), int(params.size()) + 1);
        where += (where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                 (c ? u'(' + c->condition + u')' : QStringLiteral("false"));
        if (c)
            params += c->params;
        // A search term of one or two characters: the triples' index cannot narrow it, the runs' can.
        const QStringList runs = byShortRuns && m_shortRunsIndex && c && s.form == Form::Search
                                     ? pg::shortRunsOf(pattern.toString())
                                     : QStringList();
        if (!runs.isEmpty()) {
            params << pg::textArray(runs);
            where +=
                QStringLiteral(" AND ") + pg::shortRunsCondition(QStringLiteral("$%1").arg(params.size()));
        }
    }
    Query q = selectAll(QStringLiteral("konum"), where + QStringLiteral(" ORDER BY ") + nameOrder);
    q.params = params;
    return q;
}

PgEngine::Query PgEngine::searchInRung(const Statement& s) {
    // The stretch of the stored sort key the rungs are cut on, and the search's own conditions in it.
    const bool counting = s.form == Form::SearchCountInRung;
    QVariantList params;
    const auto bound = [&params](const QVariant& value, const char* type) {
        params << value;
        return u'$' + QString::number(params.size()) + QLatin1String(type);
    };
    QString where = QStringLiteral(" WHERE konad IS NOT NULL");
    if (const QVariant from = s.args.value(0); !from.isNull())
        where += QStringLiteral(" AND konad_key >= ") + bound(from.toByteArray(), "::bytea");
    if (const QVariant below = s.args.value(1); !below.isNull())
        where += QStringLiteral(" AND konad_key < ") + bound(below.toByteArray(), "::bytea");
    if (const QVariant before = s.args.value(2); counting && !before.isNull()) {
        const QString name = before.toString();
        const QString key = bound(pg::sortKey(name.toUtf8().toStdString()), "::bytea");
        where += QStringLiteral(" AND (konad_key, konad) < (") + key + QStringLiteral(", ") +
                 bound(name, "::text") + u')';
    }
    QStringList patterns;
    for (const QVariant& pattern : s.args.mid(counting ? 3 : 4)) {
        const std::optional<pg::ServerPattern> c =
            pg::patternCondition(pattern.toString(), int(params.size()) + 1);
        patterns << (c ? u'(' + c->condition + u')' : QStringLiteral("false"));
        if (c)
            params += c->params;
    }
    if (!m_shortFold) {
        for (const QString& pattern : std::as_const(patterns))
            where += QStringLiteral(" AND ") + pattern;
    } else if (!patterns.isEmpty()) {
        // The name index holds the comparison forms that fit beside the key (pgschema.h): the search is
        // answered from it alone, and the few names whose form is longer are found apart (konum_long), in
        // the count as a second count and for a page first, then taken by their rows. Either costs a look
        // into an index that is nearly empty.
        const QString matching = patterns.join(QStringLiteral(" AND "));
        QString indexed = matching;
        indexed.replace(QStringLiteral("konad_fold "), QStringLiteral("konad_fold_short "));
        if (counting)
            return {QStringLiteral("SELECT (SELECT count(*) FROM konum") + where + QStringLiteral(" AND ") +
                        indexed + QStringLiteral(") + (SELECT count(*) FROM konum") + where +
                        QStringLiteral(" AND konad_fold_short IS NULL AND ") + matching + u')',
                    params,
                    {},
                    {}};
        const Result longNames = run(QStringLiteral("SELECT id FROM konum") + where +
                                         QStringLiteral(" AND konad_fold_short IS NULL AND ") + matching,
                                     params, false);
        QStringList ids;
        for (int i = 0; i < longNames.rows(); ++i)
            ids << QString::number(longNames.integer(i, 0));
        where += ids.isEmpty() ? QStringLiteral(" AND ") + indexed
                               : QStringLiteral(" AND (") + indexed + QStringLiteral(" OR id = ANY (") +
                                     bound(u'{' + ids.join(u',') + u'}', "::bigint[]") + QStringLiteral("))");
    }
    if (counting)
        return {QStringLiteral("SELECT count(*) FROM konum") + where, params, {}, {}};
    // The page's places are found in the name order index alone, which holds the comparison form; only
    // they are then fetched from the table, not every place the page's rungs hold.
    const QString limit = bound(s.args.value(3), "");
    const QString skip = bound(s.args.value(2), "");
    Query q = selectAll(QStringLiteral("konum"),
                        QStringLiteral(" WHERE id IN (SELECT id FROM konum") + where +
                            QStringLiteral(" ORDER BY ") + nameOrder + QStringLiteral(" LIMIT ") + limit +
                            QStringLiteral(" OFFSET ") + skip + QStringLiteral(") ORDER BY ") + nameOrder);
    q.params = params;
    return q;
}

namespace {

// The names at the start of the order that a forgiving search of many names walks first.
constexpr int forgivingWalk = 2048;

} // namespace

PgEngine::Query PgEngine::forgivingSearch(const Statement& s) {
    // The rule decides on the server too (pgschema); the answer then passes the same keepBest as the file's.
    const int stage = forgiving::stageOf(s);
    const QStringList words = forgiving::termsOf(s);
    const std::optional<pg::ServerForgiving> f =
        pg::forgivingCondition(words, stage, 1, m_middleSlipIndex, m_shortRunsIndex, placeNeighbourhoods());
    if (!f)
        return selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE false"));
    const QString limit = QStringLiteral(" LIMIT %1").arg(forgiving::mostListed);
    const QString order = QStringLiteral(" ORDER BY ") + f->rank + QStringLiteral(", ") + nameOrder + limit;
    // The words that stand for nothing else must each stand in a found name (with a slip, in part).
    QStringList required;
    for (const QString& w : words) {
        const std::u32string plain = forgiving::foldPlain(w);
        if (forgiving::termOf(plain).forms.size() == 1 && (stage < 2 || !forgiving::slipAllowed(plain)))
            required << w;
    }
    Query q;
    if (!required.isEmpty() && plainTermsFewerThanWalk(required)) {
        // Read whole through the plain form's indexes, then ordered: the planner, guessing from a sample
        // how many names hold the terms, may otherwise walk the whole order for them.
        q = selectAll(QStringLiteral("konum"), order,
                      QStringLiteral("(SELECT * FROM konum WHERE ") + f->condition +
                          QStringLiteral(" OFFSET 0)"));
    } else {
        // Where the names found are many, the first of the best rank they can have lie near the start of
        // the name order: a walk of its first names answers when it holds a whole list of them (they are
        // then the list, in the name order). Every name the second stage finds takes a slip when its first
        // stage found nothing.
        if (!wordsHeldWidely(words)) {
            q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE ") + f->condition + order);
            q.params = f->params;
            return q;
        }
        const bool slipped =
            stage > 1 && m_unforgiven && m_unforgiven->first == words && m_unforgiven->second == changeMark();
        const int best = slipped ? forgiving::bestSlippedRank() : forgiving::bestRank;
        Query first = selectAll(QStringLiteral("konum"),
                                QStringLiteral(" WHERE ") + f->condition + QStringLiteral(" AND ") + f->rank +
                                    QStringLiteral(" = ") + QString::number(best) +
                                    QStringLiteral(" ORDER BY ") + nameOrder + limit,
                                QStringLiteral("(SELECT * FROM konum ORDER BY ") + nameOrder +
                                    QStringLiteral(" LIMIT %1)").arg(forgivingWalk));
        first.params = f->params;
        const Result found = run(QStringLiteral("SELECT count(*) FROM (") + first.sql + QStringLiteral(") f"),
                                 first.params, false);
        if (found.rows() != 1)
            throw malformedAnswer(m_place);
        if (found.integer(0, 0) == forgiving::mostListed)
            return first;
        q = selectAll(QStringLiteral("konum"), QStringLiteral(" WHERE ") + f->condition + order);
    }
    q.params = f->params;
    return q;
}

bool PgEngine::wordsHeldWidely(const QStringList& words) {
    if (!m_runCounts)
        return true;
    // Each word as it stands or as a word it abbreviates, each form by its rarest run (a run by all its
    // spellings): held by enough names that the walk's first names hold a list of them.
    struct Form {
        size_t word;
        std::vector<std::pair<size_t, size_t>> runs; // each run's spellings in asked
    };
    std::vector<Form> forms;
    std::vector<std::u32string> asked;
    for (qsizetype w = 0; w < words.size(); ++w) {
        for (const std::u32string& form : forgiving::termOf(forgiving::foldPlain(words[w])).forms) {
            Form f{size_t(w), {}};
            for (const std::u32string& run :
                 runsEveryFoundNameHolds({QString::fromUcs4(form.data(), qsizetype(form.size()))})) {
                const size_t from = asked.size();
                for (std::u32string& spelling : forgiving::spellings(run))
                    asked.push_back(std::move(spelling));
                f.runs.emplace_back(from, asked.size());
            }
            forms.push_back(std::move(f));
        }
    }
    const std::vector<std::int64_t> holding = namesHolding(asked);
    const Result total =
        run(QStringLiteral("SELECT coalesce(sum(sayi), 0)::bigint FROM konum_basamak"), {}, false);
    if (total.rows() != 1 || total.integer(0, 0) < 0)
        throw malformedAnswer(m_place);
    const std::int64_t places = total.integer(0, 0);
    std::vector<std::int64_t> heldBy(size_t(words.size()), 0);
    for (const Form& f : forms) {
        std::int64_t most = places;
        for (const auto& [from, to] : f.runs)
            most = std::min(most, std::accumulate(holding.begin() + std::ptrdiff_t(from),
                                                  holding.begin() + std::ptrdiff_t(to), std::int64_t(0)));
        heldBy[f.word] += most;
    }
    const double needed = double(forgiving::mostListed) * double(places) / forgivingWalk;
    return std::all_of(heldBy.begin(), heldBy.end(), [&](std::int64_t n) { return double(n) >= needed; });
}

bool PgEngine::plainTermsFewerThanWalk(const QStringList& plainTerms) {
    if (!m_runCounts)
        return false;
    // Every run of a plain term stands in the name's comparison form with each of its plain letters as
    // the letter or as its Turkish twin: the sum of those forms' counts bounds the names holding it.
    const std::vector<std::u32string> plainRuns = runsEveryFoundNameHolds(plainTerms);
    if (plainRuns.empty())
        return false;
    std::vector<std::u32string> forms;
    std::vector<size_t> formsOfRun; // where each run's forms end
    for (const std::u32string& run : plainRuns) {
        for (std::u32string& form : forgiving::spellings(run))
            forms.push_back(std::move(form));
        formsOfRun.push_back(forms.size());
    }
    const std::vector<std::int64_t> holding = namesHolding(forms);
    const Result total =
        run(QStringLiteral("SELECT coalesce(sum(sayi), 0)::bigint FROM konum_basamak"), {}, false);
    if (total.rows() != 1 || total.integer(0, 0) < 0)
        throw malformedAnswer(m_place);
    const std::int64_t places = total.integer(0, 0);
    std::int64_t most = places;
    size_t from = 0;
    for (const size_t to : formsOfRun) {
        most = std::min(most, std::accumulate(holding.begin() + std::ptrdiff_t(from),
                                              holding.begin() + std::ptrdiff_t(to), std::int64_t(0)));
        from = to;
    }
    // Walking the order reads about mostListed * places / most names for the first of them.
    return double(most) * double(most) < double(forgiving::mostListed) * double(places);
}

std::vector<std::int64_t> PgEngine::namesHolding(const std::vector<std::u32string>& runs) {
    // No name on the server holds a NUL, and no text parameter could carry one: such a run is not asked.
    QStringList asked;
    for (const std::u32string& r : runs) {
        if (r.find(U'\0') == std::u32string::npos)
            asked << QString::fromUcs4(r.data(), qsizetype(r.size()));
    }
    std::vector<std::int64_t> holding(runs.size(), 0);
    if (asked.isEmpty())
        return holding;
    const Result r =
        run(QStringLiteral("SELECT coalesce(t.sayi, 0) FROM unnest($1::text[]) WITH ORDINALITY "
                           "AS u(r, n) LEFT JOIN konum_trigram_sayi t ON t.trigram = u.r COLLATE "
                           "\"C\" ORDER BY u.n"),
            {pg::textArray(asked)}, false);
    if (r.rows() != asked.size())
        throw malformedAnswer(m_place);
    int row = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].find(U'\0') != std::u32string::npos)
            continue;
        if (r.isNull(row, 0) || r.integer(row, 0) < 0)
            throw malformedAnswer(m_place);
        holding[i] = r.integer(row++, 0);
    }
    return holding;
}

void PgEngine::read(const Statement& statement, RowData& rows) {
    readRows(worded(statement), rows);
    if (statement.form == Form::ForgivingSearch && forgiving::stageOf(statement) == 1) {
        m_unforgiven.reset();
        if (rows.rowids.size() == 0) {
            if (const std::optional<QByteArray> mark = changeMark())
                m_unforgiven.emplace(forgiving::termsOf(statement), *mark);
        }
    }
}

void PgEngine::readRows(const Query& query, RowData& rows) {
    ensureConnected();
    const Params p(query.params);
    const QByteArray text = query.sql.toUtf8();
    if (!PQsendQueryParams(m_conn, text.constData(), p.count(), p.types.data(), p.values.data(),
                           p.lengths.data(), p.formats.data(), 1))
        fail(nullptr, QString::fromUtf8(PQerrorMessage(m_conn)), false);
    // Row by row: a million places never stand twice in memory, once as the server's answer and once as
    // the recordset's.
    PQsetSingleRowMode(m_conn);
    rows.table = query.table;
    bool described = false;
    QByteArray failedState;
    QString failure;
    bool failed = false;
    bool unreadable = false;
    bool malformed = false;
    int neededColumn = 0; // the last result column a recordset column reads
    for (const int c : query.picked)
        neededColumn = std::max(neededColumn, c);
    // What the answer has taken so far: a server that sends without end must not take the desk's memory.
    std::int64_t received = 0;
    bool tooLarge = false;
    for (;;) {
        if (!tooLarge)
            awaitAnswer(false);
        PGresult* r = PQgetResult(m_conn);
        if (!r)
            break;
        const Result result(r);
        const ExecStatusType status = PQresultStatus(r);
        if (malformed || tooLarge)
            continue;
        if (failed || (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)) {
            if (!failed && status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
                failed = true;
                failedState = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                failure = QString::fromUtf8(PQresultErrorMessage(r));
            }
            continue;
        }
        if (!described) {
            described = true;
            if (query.table.isEmpty()) {
                for (int c = 0; c < PQnfields(r); ++c)
                    rows.columns << QString::fromUtf8(PQfname(r, c));
                rows.data.resize(size_t(PQnfields(r)));
            } else {
                rows.columns = query.columns;
                rows.data.resize(query.picked.size());
            }
        }
        for (int row = 0; row < PQntuples(r); ++row) {
            for (int c = 0; c < PQnfields(r); ++c)
                received += PQgetlength(r, row, c) + 16;
            if (received > answerLimitBytes) {
                // The rest is not waited for: the connection is ended here, and made anew next time.
                tooLarge = true;
                shutConnection();
                break;
            }
            if (query.table.isEmpty()) {
                if (size_t(PQnfields(r)) != rows.data.size()) {
                    malformed = true;
                    break;
                }
                rows.rowids.appendInteger(0);
                for (int c = 0; c < PQnfields(r); ++c) {
                    malformed |= !readableField(r, row, c);
                    unreadable |= !appendValue(rows.data[size_t(c)], r, row, c);
                }
                continue;
            }
            if (!readableField(r, row, 0) || PQgetisnull(r, row, 0) || PQftype(r, 0) != int8Oid ||
                PQnfields(r) <= neededColumn) {
                malformed = true;
                break;
            }
            rows.rowids.appendInteger(bigEndian(PQgetvalue(r, row, 0), 8));
            for (size_t c = 0; c < query.picked.size(); ++c) {
                if (query.picked[c] < 0)
                    rows.data[c].appendPending();
                else if (!readableField(r, row, query.picked[c]))
                    malformed = true;
                else
                    unreadable |= !appendValue(rows.data[c], r, row, query.picked[c]);
            }
        }
    }
    if (!tooLarge && (failed || PQstatus(m_conn) != CONNECTION_OK))
        fail(failedState.isEmpty() ? nullptr : failedState.constData(), failure, false);
    if (tooLarge) {
        throw DbError(DbFailure::Statement,
                      QStringLiteral("Harita sunucusunun (%1) yanıtı çok büyük (%2 MB'tan fazla); okunmadı.")
                          .arg(m_place)
                          .arg(answerLimitBytes.load() >> 20));
    }
    if (malformed)
        throw malformedAnswer(m_place);
    if (unreadable)
        throw DbError(DbFailure::Statement, QStringLiteral("Sunucudan gelen bir sütunun türü okunamıyor."));
}

QVariant PgEngine::readField(const QString& table, const QString& column, std::int64_t rowid) {
    if (!columnsOf(table).contains(column))
        throw DbError(DbFailure::Statement,
                      QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(column));
    const Result r = run(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table +
                             QStringLiteral(" WHERE id = $1"),
                         {qlonglong(rowid)}, false);
    if (r.rows() == 0)
        return {};
    ColumnValues value;
    if (!appendValue(value, r.get(), 0, 0))
        throw malformedAnswer(m_place);
    return value.get(0);
}

long PgEngine::countRows(const QString& table) {
    columnsOf(table); // a table the atlas knows, never a text made into a statement
    const Result r = run(QStringLiteral("SELECT count(*) FROM ") + table, {}, false);
    return long(r.integer(0, 0));
}

std::optional<std::int64_t> PgEngine::highestPlaceNumber() {
    // The server keeps place numbers as whole numbers only.
    const Result r = run(QStringLiteral("SELECT max(konno) FROM konum"), {}, false);
    if (r.isNull(0, 0))
        return std::nullopt;
    return r.integer(0, 0);
}

int PgEngine::execute(const Statement& statement) {
    const Query q = worded(statement);
    const Result r = run(q.sql, q.params, true);
    return QByteArray(PQcmdTuples(r.get())).toInt();
}

void PgEngine::updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                         std::int64_t rowid) {
    const QStringList known = columnsOf(table);
    QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
    for (int i = 0; i < names.size(); ++i) {
        if (!known.contains(names[i]))
            throw DbError(DbFailure::Statement,
                          QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(names[i]));
        sql += (i ? QStringLiteral(", ") : QString()) + names[i] + QStringLiteral(" = $") +
               QString::number(i + 1);
    }
    sql += QStringLiteral(" WHERE id = $") + QString::number(names.size() + 1);
    QVariantList params = values;
    params << qlonglong(rowid);
    run(sql, params, true);
}

std::int64_t PgEngine::insertRow(const QString& table, const QStringList& names, const QVariantList& values) {
    const QStringList known = columnsOf(table);
    QStringList placeholders;
    for (int i = 0; i < names.size(); ++i) {
        if (!known.contains(names[i]))
            throw DbError(DbFailure::Statement,
                          QStringLiteral("Bu kayıt kümesinde \"%1\" alanı yok.").arg(names[i]));
        placeholders << u'$' + QString::number(i + 1);
    }
    const Result r = run(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                             names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                             placeholders.join(QStringLiteral(", ")) + QStringLiteral(") RETURNING id"),
                         values, true);
    return r.integer(0, 0);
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
        QString status;
        const QDeadlineTimer deadline(commitAnswerWaitMs);
        for (;;) {
            try {
                const Result r =
                    run(QStringLiteral("SELECT txid_status($1)::text"), {qlonglong(*transaction)}, false);
                status = r.rows() == 1 && !r.isNull(0, 0) ? r.text(0, 0) : QString();
                if (status != QLatin1String("in progress") || deadline.hasExpired())
                    break;
                // The broken session has not ended on the server yet, and its transaction with it: ended
                // now (only while it still holds this transaction), the change is saved or rolled back,
                // never half, and the next question has its answer.
                try {
                    run(QStringLiteral(
                            "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                            "WHERE pid = $1 AND backend_xid::text::bigint = $2::bigint % 4294967296"),
                        {backend, qlonglong(*transaction)}, false);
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
            return;
        if (status == QLatin1String("aborted"))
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

std::optional<std::vector<NameRung>> PgEngine::nameLadder() {
    // An atlas made before the ladder, or a desk that may not read it, reads its lists whole.
    const Result has = run(QStringLiteral("SELECT to_regclass('konum_basamak') IS NOT NULL AND "
                                          "has_table_privilege('konum_basamak', 'SELECT')"),
                           {}, false);
    if (has.rows() != 1 || !has.boolean(0, 0))
        return std::nullopt;
    const Result r =
        run(QStringLiteral("SELECT id, ad_key, sayi FROM konum_basamak ORDER BY ad_key"), {}, false);
    std::vector<NameRung> ladder;
    ladder.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        const std::int64_t id = r.integer(i, 0);
        const std::int64_t places = r.integer(i, 2);
        // The rungs come in the key order, and their numbers with it.
        if (!ladder.empty() && id <= ladder.back().id)
            throw malformedAnswer(m_place);
        // The first rung, at the empty key, holds the order's start: it is read without a bound.
        ladder.push_back({id, i == 0 ? QVariant() : QVariant(r.bytes(i, 1)), places});
    }
    if (ladder.empty())
        return std::nullopt;
    return ladder;
}

NameOnLadder PgEngine::locateName(const QString& name) {
    const QByteArray key = pg::sortKey(name.toUtf8().toStdString());
    // "konad_key <= $1" follows from the pair's bound but tells the planner the stretch is one rung: with
    // the rung's key unknown at planning it otherwise guesses a third of the order from a late letter on
    // and counts the whole table (a tenth of a second at a million places).
    const Result r =
        run(QStringLiteral(
                "SELECT r.id, (SELECT count(*) FROM konum WHERE konad_key >= r.ad_key AND konad_key <= "
                "$1::bytea AND (konad_key, konad) < ($1::bytea, $2::text)) FROM (SELECT id, ad_key FROM "
                "konum_basamak "
                "WHERE ad_key <= $1::bytea ORDER BY ad_key DESC LIMIT 1) r"),
            {key, name}, false);
    if (r.rows() != 1)
        throw malformedAnswer(m_place);
    return {r.integer(0, 0), r.integer(0, 1)};
}

std::int64_t PgEngine::countOnSheet(std::int64_t sheet, const std::optional<QString>& before) {
    // A place of no name has the empty key, before every name's.
    const Result r =
        before
            ? run(QStringLiteral("SELECT count(*) FROM konum WHERE konres = $1 AND (konad_key, konad) < "
                                 "($2::bytea, $3::text)"),
                  {qlonglong(sheet), pg::sortKey(before->toUtf8().toStdString()), *before}, false)
            : run(QStringLiteral("SELECT count(*) FROM konum WHERE konres = $1"), {qlonglong(sheet)}, false);
    if (r.rows() != 1)
        throw malformedAnswer(m_place);
    return r.integer(0, 0);
}

std::optional<std::int64_t> PgEngine::searchFindsFewer(const Statement& search, std::int64_t limit) {
    if (m_runCounts && search.form == Form::Search) {
        // The rarest run of the terms bounds the places found from above, without reading a place.
        const std::vector<std::u32string> runs = runsEveryFoundNameHolds(search.searchTerms);
        if (runs.empty())
            return std::nullopt;
        const std::vector<std::int64_t> holding = namesHolding(runs);
        const std::int64_t most = *std::min_element(holding.begin(), holding.end());
        if (most >= limit)
            return std::nullopt;
        return most;
    }
    // An atlas made before it kept its runs' counts: the search counted, up to the limit only (a broad one
    // stops early in the name order, a narrow one is served by the search index). Without the short runs'
    // condition: where most names hold the run, the server would test it on every place it counts, and
    // where few do, the read that follows has it.
    const Query found = search.form == Form::Search ? patternSearch(search, false) : worded(search);
    const qsizetype from = found.sql.indexOf(QStringLiteral(" FROM konum"));
    const qsizetype order = found.sql.lastIndexOf(QStringLiteral(" ORDER BY "));
    if (from < 0 || order < from)
        return std::nullopt;
    QVariantList params = found.params;
    params << qlonglong(limit);
    const Result r =
        run(QStringLiteral("SELECT count(*) FROM (SELECT 1") + found.sql.mid(from, order - from) +
                QStringLiteral(" LIMIT $%1) f").arg(params.size()),
            params, false);
    if (r.rows() != 1)
        throw malformedAnswer(m_place);
    const std::int64_t n = r.integer(0, 0);
    if (n < 0 || n >= limit)
        return std::nullopt;
    return n;
}

std::optional<QByteArray> PgEngine::changeMark() {
    if (m_inTransaction || PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return std::nullopt;
    const Result r = run(QStringLiteral("SELECT mark FROM karvelo_change"), {}, false);
    if (r.rows() != 1)
        return std::nullopt;
    return QByteArray::number(qlonglong(r.integer(0, 0)));
}

QStringList PgEngine::integrityCheck() {
    QStringList problems;
    const Result rule = run(QStringLiteral("SELECT value FROM karvelo_info WHERE name = 'rule'"), {}, false);
    if (rule.rows() != 1 || rule.integer(0, 0) != comparisonRuleVersion)
        problems << QStringLiteral("Atlasın ad karşılaştırma kuralı bu sürümünkinden farklı.");
    const Result keys =
        run(QStringLiteral("SELECT count(*) FROM konum WHERE konad_key IS DISTINCT FROM "
                           "coalesce(karvelo_key(konad), '\\x'::bytea) OR konad_fold IS DISTINCT "
                           "FROM karvelo_fold(konad)") +
                (m_shortFold ? QStringLiteral(" OR konad_fold_short IS DISTINCT FROM CASE WHEN "
                                              "octet_length(konad_fold) <= %1 THEN konad_fold END")
                                   .arg(pg::shortFoldBytes)
                             : QString()),
            {}, false);
    if (keys.integer(0, 0) > 0)
        problems << QStringLiteral("%1 yerin sıralama anahtarı ya da karşılaştırma biçimi adıyla uyuşmuyor.")
                        .arg(keys.integer(0, 0));
    return problems;
}

void PgEngine::copyIn(const char* statement, const QByteArray& rows) {
    ensureConnected();
    Result copy(PQexec(m_conn, statement));
    if (PQresultStatus(copy.get()) != PGRES_COPY_IN)
        fail(PQresultErrorField(copy.get(), PG_DIAG_SQLSTATE), QString::fromUtf8(PQerrorMessage(m_conn)),
             true);
    const bool sent =
        PQputCopyData(m_conn, rows.constData(), int(rows.size())) == 1 && PQputCopyEnd(m_conn, nullptr) == 1;
    Result done(PQgetResult(m_conn));
    const bool ok = sent && PQresultStatus(done.get()) == PGRES_COMMAND_OK;
    const QByteArray state(ok ? "" : PQresultErrorField(done.get(), PG_DIAG_SQLSTATE));
    const QByteArray constraint(ok ? nullptr : PQresultErrorField(done.get(), PG_DIAG_CONSTRAINT_NAME));
    const QString why = QString::fromUtf8(PQerrorMessage(m_conn));
    while (PGresult* rest = PQgetResult(m_conn))
        PQclear(rest);
    if (!ok)
        fail(state.isEmpty() ? nullptr : state.constData(), why, true, constraint);
}

void PgEngine::beginCopy() {
    run(QStringLiteral("BEGIN"), {}, true);
    m_inTransaction = true;
    // A whole atlas takes longer than a desk's statement; the copy's own steps and stop are its limit.
    run(QString::fromLatin1(untimedTransaction), {}, true);
    m_unlimited = true;
}

void PgEngine::beginSnapshot() {
    run(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), {}, false);
    m_inTransaction = true;
    run(QString::fromLatin1(untimedTransaction), {}, false);
    m_unlimited = true;
}

void PgEngine::setAnswerLimit(std::int64_t bytes) {
    answerLimitBytes = bytes;
}

void PgEngine::setSessionLimits(int idleInTransactionMs, int statementMs) {
    idleInTransactionLimitMs = idleInTransactionMs;
    statementLimitMs = statementMs;
}

namespace {

// The schema's statements that make an index: after a copy they are made over all its rows at once,
// which takes a third less time than keeping them up to date row by row.
bool makesIndex(const QString& statement) {
    static const QRegularExpression index(QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    return index.match(statement).hasMatch();
}

} // namespace

void PgEngine::createTables() {
    for (const QString& statement : pg::schemaStatements()) {
        if (!makesIndex(statement))
            run(statement, {}, true);
    }
    m_columns.clear();
    copyIn(pg::characterTableCopyStatement, pg::characterTableCopy());
}

void PgEngine::refreshRule() {
    // An atlas made under an older comparison rule: its character table, and with it every name's key and
    // comparison form, are made again under this one, once, by the first desk that may. Until one can,
    // the lists keep the order they were stored in, as on the file. A desk that may not never asks for
    // the add's lock to find out.
    const Result may = run(
        QStringLiteral("SELECT has_table_privilege('karvelo_char', 'DELETE') AND "
                       "has_table_privilege('karvelo_char', 'INSERT') AND "
                       "has_table_privilege('karvelo_info', 'UPDATE') AND "
                       "has_table_privilege('konum', 'UPDATE') AND has_table_privilege('konum', 'SELECT')"),
        {}, false);
    if (may.rows() != 1 || !may.boolean(0, 0))
        return;
    try {
        begin();
        run(QStringLiteral("DELETE FROM karvelo_char"), {}, true);
        copyIn(pg::characterTableCopyStatement, pg::characterTableCopy());
        run(QStringLiteral("UPDATE konum SET konad = konad"), {}, true);
        // Only from the rule read at the open: a desk that made it newer meanwhile is not undone.
        run(QStringLiteral("UPDATE karvelo_info SET value = $1 WHERE name = 'rule' AND value < $1"),
            {comparisonRuleVersion}, true);
        commit();
    } catch (const DbError&) {
        rollback();
    }
}

void PgEngine::createIndexes() {
    for (const QString& statement : pg::schemaStatements()) {
        if (makesIndex(statement))
            run(statement, {}, true);
    }
    for (const QStringList& statements : {pg::nameLadderStatements(), pg::runCountStatements()}) {
        for (const QString& statement : statements)
            run(statement, {}, true);
    }
}

void PgEngine::copySheet(std::int64_t id, const QVariant& sheet, const QVariant& mosaic,
                         const QVariant& picture) {
    run(QStringLiteral("INSERT INTO hrt (id, sno, resim1, resim) VALUES ($1, $2, $3, $4)"),
        {qlonglong(id), sheet, mosaic, picture}, true);
}

void PgEngine::analyze() {
    // Statistics and a visibility map at once, rather than when the server's own cleaner comes by: the
    // lists are index-only scans, and the first desk after a copy would otherwise read the whole table.
    if (PQstatus(m_conn) == CONNECTION_OK) {
        Result(PQexec(m_conn,
                      "SELECT pg_catalog.set_config(name, reset_val, false) FROM pg_catalog.pg_settings "
                      "WHERE name = 'statement_timeout'"));
        Result(PQexec(m_conn, "VACUUM (ANALYZE) konum, hrt"));
    }
}

} // namespace karvelo::mapdb
