/*
 * Builds a benchmark atlas on a PostgreSQL server and reads it back through bare libpq. A raw
 * connection serves the timed reads and the administrative commands, with parameters bound through
 * one shared helper and failures told on one error stream. Building happens in a database with a
 * temporary name: schema, the caller's fill, commit and analysis come first, and the rename to the
 * final name comes last. The fill for an atlas file sends places in chunks and sheets row by row.
 */
#include "server.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/server/pgengine.h"
#include "mapdb/statements.h"

#include <QTextStream>

#include <libpq-fe.h>

#include <cstdint>

namespace karvelo::bench {

namespace {

// Made at the first call and shared from then on, so messages keep their order in one buffer. The
// stream may hold text back, which is why progress lines are followed by flush().
QTextStream& errors() {
    static QTextStream stream(stderr);
    return stream;
}

// PostgreSQL's built-in types have fixed numbers, so this one needs no lookup in the catalogue.
constexpr Oid byteaOid = 17;

// Where the floors leave what they read, so that the reading is not optimised away.
volatile size_t sink = 0;

// Integers in libpq's binary format come in network byte order; shifting them in gives the same
// value on a host of either order. The bytes 03 84 give 3, then 3 * 256 + 132 = 900. Zero bytes
// give 0.
std::int64_t bigEndian(const char* p, int bytes) {
    std::uint64_t v = 0;
    // The cast to unsigned char matters: where char is signed, a byte from 0x80 up would be
    // sign-extended and overwrite the higher bits with ones.
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<std::int64_t>(v);
}

// A statement's values as libpq takes them.
struct Bound {
    // These pointers lead into the parameters' own buffers and nothing is copied, so the buffers
    // must live, unchanged, until libpq has been called. An empty value is bound as an empty
    // string, not as SQL NULL, because constData() gives no null pointer.
    std::vector<const char*> values;
    // libpq heeds the length for binary parameters only; text ones are read up to their closing
    // zero byte.
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    explicit Bound(const std::vector<RawServer::Param>& params) {
        for (const RawServer::Param& p : params) {
            values.push_back(p.value.constData());
            lengths.push_back(int(p.value.size()));
            // Format 1 sends the bytes raw, zero bytes included, with no escaping.
            formats.push_back(p.bytes ? 1 : 0);
            types.push_back(p.bytes ? byteaOid : 0);
        }
    }
};

// A name as a connection string's value: quoted, with its quotes and backslashes escaped.
QByteArray quotedValue(const QByteArray& value) {
    // For example a'b\c becomes 'a\'b\\c'. The quotes also hold together a value with blanks and
    // let an empty one be written as ''.
    QByteArray out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '\'';
}

// Database names the benchmark makes itself: letters, digits and underscores only.
QString quotedName(const QString& name) {
    // Without the quotes PostgreSQL would fold capitals to lower case, and the lookup in
    // pg_database, which compares the exact spelling, would miss the database.
    return u'"' + name + u'"';
}

} // namespace

// Parses the string and writes it anew, so a URI is taken as well as keyword=value pairs. With the
// name a, "host=db dbname=postgres" becomes "host='db' dbname='a'". A string that libpq can't
// parse gives a null string.
QString withDatabase(const QString& conninfo, const QString& name) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return {};
    }
    QByteArray out;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        // Options the string didn't set have a null value here; leaving them out lets libpq fill
        // them from the environment and its defaults when it connects.
        if (!o->val || qstrcmp(o->keyword, "dbname") == 0)
            continue;
        out += QByteArray(o->keyword) + '=' + quotedValue(o->val) + ' ';
    }
    PQconninfoFree(options);
    return QString::fromUtf8(out + "dbname=" + quotedValue(name.toUtf8()));
}

RawServer::RawServer(const QString& conninfo) {
    const QByteArray info = conninfo.toUtf8();
    const QByteArray password = mapdb::PasswordSetting::read().toUtf8();
    const auto attempt = [&](bool withPassword) {
        // The arrays end at the first null key, so without a password the third entry is simply
        // not reached. The 1 in the call below makes libpq expand the dbname entry as a whole
        // connection string; later entries override what it holds, so the encoding is UTF8
        // whatever the string says.
        const char* keys[] = {"dbname", "client_encoding", withPassword ? "password" : nullptr, nullptr};
        const char* values[] = {info.constData(), "UTF8", password.constData(), nullptr};
        return PQconnectdbParams(keys, values, 1);
    };
    m_conn = attempt(false);
    // The stored password is used only once the server has asked for one and libpq had none to
    // give. The first connection must be finished before its pointer is replaced, or it would
    // leak.
    if (PQstatus(m_conn) != CONNECTION_OK && PQconnectionNeedsPassword(m_conn) && !password.isEmpty()) {
        PQfinish(m_conn);
        m_conn = attempt(true);
    }
    // The server's notices ("does not exist, skipping") are no news here.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // A failed connection object is kept: it holds the message, and ok() asks it for its state.
    if (PQstatus(m_conn) != CONNECTION_OK)
        errors() << "Sunucuya bağlanılamadı: " << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() << '\n';
}

RawServer::~RawServer() {
    PQfinish(m_conn);
}

bool RawServer::ok() const {
    return PQstatus(m_conn) == CONNECTION_OK;
}

// Asks for binary results, so the second column must be an integer for bigEndian to read it. A
// failure part way gives -1 even when rows have already been counted.
long RawServer::readPlaces(const char* sql, const std::vector<Param>& params) {
    const Bound b(params);
    if (!PQsendQueryParams(m_conn, sql, int(b.values.size()), b.types.data(), b.values.data(),
                           b.lengths.data(), b.formats.data(), 1)) {
        errors() << "Sunucu sorgusu başarısız: " << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                 << '\n';
        return -1;
    }
    // Row by row, as libpq reads fastest: one result for a million rows costs more in its growth.
    PQsetSingleRowMode(m_conn);
    long rows = 0;
    size_t touched = 0;
    bool failed = false;
    // Results must be fetched until null comes, after an error too, or the connection stays busy
    // and refuses the next statement. Each row is a result of its own here; a last one without
    // rows, PGRES_TUPLES_OK, ends a good run.
    while (PGresult* r = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_SINGLE_TUPLE) {
            // Uses the name's length, its first byte and the sheet number: "Ab" on sheet 900 adds
            // 2 + 65 + 900 = 967. The sum may wrap, as it is unsigned and its value isn't used.
            touched += size_t(PQgetlength(r, 0, 0)) + size_t(*PQgetvalue(r, 0, 0)) +
                       size_t(bigEndian(PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1)));
            ++rows;
        } else if (status != PGRES_TUPLES_OK && !failed) {
            failed = true;
            errors() << "Sunucu sorgusu başarısız: " << QString::fromUtf8(PQresultErrorMessage(r)).trimmed()
                     << '\n';
        }
        PQclear(r);
    }
    // The sum depends on each row, so a single volatile store after the loop keeps all the reads
    // without a store per row.
    sink = touched;
    return failed ? -1 : rows;
}

QByteArray RawServer::picture(int sheet, const char* field) {
    const std::vector<QByteArray> found = pictures({sheet}, field);
    return found.empty() ? QByteArray() : found.front();
}

// The field is pasted into the statement, so it must be a column's name. Sheets 3 and 7 become
// "{3,7}"; an empty list becomes "{}" and matches nothing. Sheets not found are left out and
// repeated ones don't repeat their row, so the result can't be matched to the list by position.
std::vector<QByteArray> RawServer::pictures(const std::vector<int>& sheets, const char* field) {
    QByteArray list = "{";
    for (const int sheet : sheets)
        list += (list.size() > 1 ? "," : "") + QByteArray::number(sheet);
    list += '}';
    const QByteArray sql = QByteArray("SELECT ") + field + " FROM hrt WHERE sno = ANY($1::bigint[])";
    // The temporary parameter is gone after this statement, but the pointer in b still holds:
    // QByteArray shares its buffer and list keeps that buffer, so list must not change before the
    // call.
    const Bound b({{list}});
    PGresult* r = PQexecParams(m_conn, sql.constData(), 1, b.types.data(), b.values.data(), b.lengths.data(),
                               b.formats.data(), 1);
    // The bytes are copied out, since the result's memory goes with PQclear.
    std::vector<QByteArray> found;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); ++i)
            found.emplace_back(PQgetvalue(r, i, 0), PQgetlength(r, i, 0));
    } else {
        errors() << "Sunucu sorgusu başarısız: " << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                 << '\n';
    }
    PQclear(r);
    return found;
}

bool RawServer::execute(const QString& sql, const std::vector<Param>& params) {
    const Bound b(params);
    PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), int(b.values.size()), b.types.data(),
                               b.values.data(), b.lengths.data(), b.formats.data(), 0);
    const ExecStatusType status = PQresultStatus(r);
    // The result can be cleared before the error is told, as the message is read from the
    // connection.
    PQclear(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return true;
    errors() << "Sunucu komutu başarısız: " << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() << '\n';
    return false;
}

// No row, a failure and an SQL NULL all give an empty string; only the error stream tells a
// failure apart.
QString RawServer::scalar(const QString& sql, const std::vector<Param>& params) {
    const Bound b(params);
    PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), int(b.values.size()), b.types.data(),
                               b.values.data(), b.lengths.data(), b.formats.data(), 0);
    QString value;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        value = QString::fromUtf8(PQgetvalue(r, 0, 0));
    else if (PQresultStatus(r) != PGRES_TUPLES_OK)
        errors() << "Sunucu sorgusu başarısız: " << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                 << '\n';
    PQclear(r);
    return value;
}

bool ensureServerAtlas(const QString& maintenance, const QString& name, const QString& password,
                       const std::function<void(mapdb::PgEngine&, mapdb::Database&)>& fill) {
    RawServer admin(maintenance);
    if (!admin.ok())
        return false;
    // Only the name is looked up: a changed fill takes effect once the old database has been
    // dropped.
    if (admin.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), {{name.toUtf8()}}) ==
        QStringLiteral("1"))
        return true;
    // Filled under another name and renamed last: an interrupted fill never passes for a finished one.
    const QString filling = name + QStringLiteral("_dolum");
    // Clears what an interrupted fill left behind. The two commands go separately because
    // PostgreSQL runs neither inside a transaction block; template0 accepts an encoding other than
    // the template's own.
    if (!admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + quotedName(filling)) ||
        !admin.execute(QStringLiteral("CREATE DATABASE ") + quotedName(filling) +
                       QStringLiteral(" ENCODING 'UTF8' TEMPLATE template0")))
        return false;
    errors() << "Sunucuda atlas kuruluyor: " << name << '\n';
    errors().flush();
    // The engine passes to db, and db ends with this block. That has to come before the rename,
    // which PostgreSQL refuses while sessions are open on the database.
    try {
        std::unique_ptr<mapdb::PgEngine> engine =
            mapdb::PgEngine::openEmpty(withDatabase(maintenance, filling), password);
        // Taken before the move below empties the pointer; it is good for as long as db lives.
        mapdb::PgEngine& pg = *engine;
        pg.createSchema();
        mapdb::Database db(std::move(engine));
        // Without a desk's statement limit: at ten million places the rungs alone are counted for longer.
        pg.beginCopy();
        fill(pg, db);
        pg.afterCopy();
        db.CommitTrans();
        // The planner's figures and the visibility map for the new rows, before the first statement is
        // timed, as a copy leaves them: the broad searches are counted by index-only scans.
        pg.analyze();
    } catch (const mapdb::DbError& e) {
        errors() << e.message() << '\n';
        return false;
    }
    return admin.execute(QStringLiteral("ALTER DATABASE ") + quotedName(filling) +
                         QStringLiteral(" RENAME TO ") + quotedName(name));
}

// Path and password are captured by value, as the fill runs later. The file is opened only then,
// so it isn't read by this fill when the database already exists.
std::function<void(mapdb::PgEngine&, mapdb::Database&)> copyFromFile(const QString& path,
                                                                     const QString& password) {
    return [path, password](mapdb::PgEngine& pg, mapdb::Database& db) {
        const auto file =
            mapdb::Database::OpenDatabase(path, false, true, mapdb::PasswordSetting::connectString(password));
        const QString allPlaces = QStringLiteral("SELECT * FROM konum");
        const auto places =
            file->OpenRecordset({allPlaces, allPlaces + QStringLiteral(" ORDER BY _rowid_"), {}});
        const int number = places->columnIndex(QStringLiteral("konno"));
        const int name = places->columnIndex(QStringLiteral("konad"));
        const int sheet = places->columnIndex(QStringLiteral("konres"));
        const int total = places->rowCount();
        // Parallel lists: the same index in all four is one place, so they are filled and cleared
        // together.
        std::vector<std::int64_t> ids;
        std::vector<QVariant> numbers, names, sheets;
        constexpr size_t chunk = 50000;
        if (total > 0)
            places->MoveFirst();
        for (int row = 0; row < total; ++row, places->MoveNext()) {
            // Bookmark() follows the recordset's cursor while value() is given a row number, so
            // MoveNext and row must advance in step.
            ids.push_back(places->Bookmark());
            numbers.push_back(places->value(row, number));
            names.push_back(places->value(row, name));
            sheets.push_back(places->value(row, sheet));
            // The second test sends the remainder: 120000 places go as 50000, 50000 and 20000, and
            // 100000 as two chunks with no empty third.
            if (ids.size() == chunk || row + 1 == total) {
                pg.copyPlaces(ids, numbers, names, sheets);
                ids.clear();
                numbers.clear();
                names.clear();
                sheets.clear();
                errors() << "Yerler sunucuya yazılıyor: " << row + 1 << '/' << total << '\n';
                errors().flush();
            }
        }
        const QString allSheets = QStringLiteral("SELECT * FROM hrt");
        const auto pictures =
            file->OpenRecordset({allSheets, allSheets + QStringLiteral(" ORDER BY _rowid_"), {}});
        const QString insert = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
        int written = 0;
        if (pictures->rowCount() > 0)
            pictures->MoveFirst();
        for (; pictures->rowCount() > 0 && !pictures->isEOF(); pictures->MoveNext(), ++written) {
            // The values stand in the order of the insert's columns. These rows go through db,
            // ahead of the CommitTrans that follows the fill.
            db.Execute({insert,
                        insert,
                        {pictures->Fields(QStringLiteral("sno")).Value(),
                         pictures->Fields(QStringLiteral("resim")).Value(),
                         pictures->Fields(QStringLiteral("resim1")).Value()}});
        }
        errors() << "Paftalar sunucuya yazıldı: " << written << '\n';
        errors().flush();
    };
}

} // namespace karvelo::bench
