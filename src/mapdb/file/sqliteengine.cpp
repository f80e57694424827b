#include "mapdb/file/sqliteengine.h"

#include "mapdb/dberror.h"
#include "mapdb/file/filedialect.h"
#include "mapdb/file/fileerror.h"
#include "mapdb/file/fileschema.h"
#include "mapdb/file/filewording.h"
#include "mapdb/file/searchindex.h"
#include "mapdb/file/sqlitequery.h"
#include "mapdb/forgiving.h"
#include "mapdb/jetdialect.h"
#include "mapdb/numbers.h"
#include "mapdb/placepoint.h"
#include "mapdb/schema.h"
#include "mapdb/turkish.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sqlite3.h>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace karvelo::mapdb {

namespace {

int fallbacks = 0;
int narrowed = 0;

// Tells apart what a file is before the engine sees it, so that a foreign or empty file gets
// its own message (and the engine never turns an empty file into a database).
DbFailure inspectFile(const QString& path, bool expectEncrypted, bool& ok, QByteArray& head) {
    ok = false;
    const QFileInfo info(path);
    if (!info.exists())
        return DbFailure::Missing;
    if (!info.isFile())
        return DbFailure::NotADatabase;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DbFailure::Unreadable;
    head = file.read(32);
    if (head.size() < 32)
        return DbFailure::NotADatabase;
    if (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB")
        return DbFailure::OldJetFormat;
    if (expectEncrypted && head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return DbFailure::NotADatabase;
    ok = true;
    return DbFailure::NotADatabase;
}

DbFailure failureOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_NOTADB:
        return DbFailure::WrongPassword;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbFailure::Locked;
    case SQLITE_READONLY:
        return DbFailure::ReadOnly;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return DbFailure::Unreadable;
    case SQLITE_CONSTRAINT:
        return DbFailure::TooLong;
    case SQLITE_CORRUPT:
        return DbFailure::NotADatabase;
    default:
        return DbFailure::Statement;
    }
}

// The engine's settings for every file: 4 KiB pages (a quarter of the decryption and checking work per
// byte read of the default 1 KiB) and a page cache large enough for the place indexes.
void applySettings(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
}

void applyKey(sqlite3* db, const QByteArray& key) {
    if (!key.isEmpty())
        sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    applySettings(db);
}

// The engine turns a password into the page key with PBKDF2-HMAC-SHA1 over the file's 16-byte salt,
// 64,000 rounds: about 35 ms for every connection. The key is derived here once per password and file
// salt in this process and handed over raw ("x'<hex>'"), so a second connection costs no derivation.
QByteArray rawKey(const QString& password, const QByteArray& salt) {
    static QHash<QByteArray, QByteArray> derived;
    const QByteArray secret = password.toUtf8();
    const QByteArray id = QCryptographicHash::hash(secret + '\0' + salt, QCryptographicHash::Sha256);
    auto it = derived.constFind(id);
    if (it != derived.cend())
        return *it;
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC_SHA1(secret.constData(), static_cast<int>(secret.size()),
                               reinterpret_cast<const unsigned char*>(salt.constData()),
                               static_cast<int>(salt.size()), 64000, sizeof key, key) != 1)
        return {};
    const QByteArray raw =
        QByteArrayLiteral("x'") + QByteArray(reinterpret_cast<const char*>(key), sizeof key).toHex() + '\'';
    OPENSSL_cleanse(key, sizeof key);
    derived.insert(id, raw);
    return raw;
}

int userVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    const int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return version;
}

const QByteArray markRuleVersion =
    QByteArrayLiteral("PRAGMA user_version = ") + QByteArray::number(comparisonRuleVersion);

// The engine keeps the indexes on names in the order of the comparison rule they were built under
// (the file's user version). A file from under another rule has them rebuilt once, by the first
// connection that may write; until one can, lookups simply go on as before.
void keepNameIndexesInOrder(sqlite3* db, bool readOnly) {
    if (readOnly || userVersion(db) == comparisonRuleVersion)
        return;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    if (sqlite3_exec(db, "REINDEX TURKISH", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, markRuleVersion.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace

int SqliteEngine::passwordFallbacks() {
    return fallbacks;
}

int SqliteEngine::narrowedSearches() {
    return narrowed;
}
sqlite3* SqliteEngine::handleOf(Engine& engine) {
    auto* file = dynamic_cast<SqliteEngine*>(&engine);
    return file ? file->handle() : nullptr;
}

QByteArray SqliteEngine::engineKey(const QString& path, const QString& password) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return rawKey(password, file.read(16));
}
void SqliteEngine::applyEngineKey(sqlite3* db, const QByteArray& key) {
    applyKey(db, key);
}

SqliteEngine::SqliteEngine(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}

SqliteEngine::~SqliteEngine() {
    for (sqlite3_stmt* stmt : std::as_const(m_prepared))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

std::unique_ptr<SqliteEngine> SqliteEngine::open(const QString& path, bool exclusive, bool readOnly,
                                                 const QString& password) {
    bool fileOk = false;
    QByteArray head;
    const DbFailure before = inspectFile(path, !password.isEmpty(), fileOk, head);
    if (!fileOk)
        throw DbError(before, openFailureMessage(before, path));

    // A connection serves one thread, so the engine's per-connection lock (taken on every column read)
    // is left out.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    std::unique_ptr<SqliteEngine> db;
    // The key is only tried when the first page is read. A derived key that does not open the file
    // (one made with other engine settings) gives way to the password itself, on a fresh connection.
    const QByteArray derived = password.isEmpty() ? QByteArray() : rawKey(password, head.left(16));
    int check = SQLITE_OK;
    const QByteArray keys[] = {derived.isEmpty() ? password.toUtf8() : derived, password.toUtf8()};
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
        db.reset(new SqliteEngine(raw, path));
        if (rc != SQLITE_OK) {
            const DbFailure f =
                failureOf(rc) == DbFailure::Statement ? DbFailure::NotADatabase : failureOf(rc);
            throw DbError(f, openFailureMessage(f, path), rc);
        }
        applyKey(raw, keys[attempt]);
        registerDialect(raw);
        searchindex::registerFunctions(raw);
        sqlite3_busy_timeout(raw, busyTimeoutMs());
        if (exclusive)
            sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
        check = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (check != SQLITE_NOTADB || derived.isEmpty() || attempt == 1)
            break;
        ++fallbacks;
    }
    sqlite3* raw = db->handle();
    if (check != SQLITE_OK) {
        DbFailure f = failureOf(check);
        if (f == DbFailure::Statement)
            f = DbFailure::NotADatabase;
        throw DbError(f, openFailureMessage(f, path), check);
    }
    if (!searchindex::holdsTable(raw, "konum") || !searchindex::holdsTable(raw, "hrt"))
        throw DbError(DbFailure::NotADatabase, openFailureMessage(DbFailure::NotADatabase, path));
    keepNameIndexesInOrder(raw, readOnly);
    return db;
}

std::unique_ptr<SqliteEngine> SqliteEngine::create(const QString& path, const QString& password) {
    // The name is taken exclusively, never through a link (even a dangling one), before the engine
    // opens it: the engine itself would create the file through a link planted at the name. It opens its
    // file by name, so the claimed file is kept open until the schema is written: the schema must be in
    // that very file, not in one a swapped name led to.
#ifdef Q_OS_UNIX
    const int claim = ::open(QFile::encodeName(path).constData(),
                             O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (claim < 0) {
        const DbFailure f = errno == EEXIST ? DbFailure::Exists : DbFailure::Unreadable;
        throw DbError(f, openFailureMessage(f, path));
    }
    const auto claimHolds = [claim] {
        struct stat st {};
        return ::fstat(claim, &st) == 0 && st.st_size > 0;
    };
    struct Claim {
        int fd;
        ~Claim() { ::close(fd); }
    } const held{claim};
#else
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw DbError(DbFailure::Exists, openFailureMessage(DbFailure::Exists, path));
    const auto claimHolds = [] { return true; };
#endif
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<SqliteEngine> db(new SqliteEngine(raw, path));
    if (rc != SQLITE_OK) {
        db.reset();
        QFile::remove(path);
        throw DbError(DbFailure::Unreadable, openFailureMessage(DbFailure::Unreadable, path), rc);
    }
    applyKey(raw, password.toUtf8());
    // A new file is a scratch file until its writer puts it in place: its rollback journal stays in
    // memory, so that no second file appears beside it at a name one could foresee, and none is left
    // behind when the writer is killed.
    sqlite3_exec(raw, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr);
    registerDialect(raw);
    searchindex::registerFunctions(raw);
    sqlite3_busy_timeout(raw, busyTimeoutMs());
    int schema = sqlite3_exec(raw, schemaSql(), nullptr, nullptr, nullptr);
    if (schema == SQLITE_OK)
        schema = sqlite3_exec(raw, markRuleVersion.constData(), nullptr, nullptr, nullptr);
    if (schema != SQLITE_OK) {
        db.reset();
        QFile::remove(path);
        throw DbError(DbFailure::Statement, openFailureMessage(DbFailure::Statement, path), schema);
    }
    if (!claimHolds()) {
        db.reset();
        throw DbError(DbFailure::Unreadable, openFailureMessage(DbFailure::Unreadable, path));
    }
    return db;
}

void SqliteEngine::fail(int code, const char* what, bool writing) const {
    DbFailure f = failureOf(code);
    // A folder that refuses the journal file of a change shows as a file that cannot be opened.
    if (writing && (code & 0xFF) == SQLITE_CANTOPEN)
        f = DbFailure::ReadOnly;
    QString message = statementFailureMessage(f, m_path, writing, sqlite3_extended_errcode(m_db));
    if (f == DbFailure::Statement && what)
        message += QStringLiteral("\r\n") + QString::fromUtf8(what);
    throw DbError(f, message, code);
}

sqlite3_stmt* SqliteEngine::prepare(const QString& query) {
    auto it = m_prepared.constFind(query);
    if (it != m_prepared.cend()) {
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = query.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(rc, sqlite3_errmsg(m_db));
    }
    m_prepared.insert(query, stmt);
    return stmt;
}

void SqliteEngine::bind(sqlite3_stmt* stmt, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        const int at = i + 1;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            sqlite3_bind_null(stmt, at);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Bool:
            sqlite3_bind_int64(stmt, at, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(stmt, at, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            sqlite3_bind_blob64(stmt, at, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = v.toString().toUtf8();
            sqlite3_bind_text64(stmt, at, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
}

const SqliteEngine::TableInfo& SqliteEngine::tableInfo(const QString& table) {
    auto it = m_tables.find(table);
    if (it != m_tables.end())
        return *it;
    TableInfo info;
    sqlite3_stmt* stmt = prepare(QStringLiteral("PRAGMA table_info(") + table + u')');
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        info.names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        info.blob.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)))
                                .compare(QStringLiteral("BLOB"), Qt::CaseInsensitive) == 0);
    }
    sqlite3_reset(stmt);
    return *m_tables.insert(table, info);
}

bool SqliteEngine::searchIndexReady() {
    return searchindex::state(m_db) == searchindex::State::Ready;
}

std::optional<std::vector<NameRung>> SqliteEngine::nameLadder() {
    if (searchindex::state(m_db) != searchindex::State::Ready)
        return std::nullopt;
    RowData rows;
    readRows(filewording::statementOf(filewording::ladderRungs()), rows);
    std::vector<NameRung> ladder;
    ladder.reserve(rows.rowids.size());
    for (size_t r = 0; r < rows.rowids.size(); ++r)
        ladder.push_back({rows.data[0].integer(r), rows.data[1].get(r), rows.data[2].integer(r)});
    return ladder;
}

NameOnLadder SqliteEngine::locateName(const QString& name) {
    RowData rung;
    readRows(filewording::statementOf(filewording::rungOfName(name)), rung);
    if (rung.rowids.size() == 0) {
        // The first rung: its NULL names, and those before the name.
        RowData count;
        readRows(filewording::statementOf(filewording::placesBeforeInFirstRung(name)), count);
        return {1, count.data[0].integer(0)};
    }
    RowData count;
    readRows(filewording::statementOf(filewording::placesBetween(rung.data[1].get(0), name)), count);
    return {rung.data[0].integer(0), count.data[0].integer(0)};
}

std::int64_t SqliteEngine::countOnSheet(std::int64_t sheet, const std::optional<QString>& before) {
    RowData count;
    readRows(filewording::statementOf(filewording::placesOnSheet(sheet, before)), count);
    return count.data[0].integer(0);
}

std::optional<std::int64_t> SqliteEngine::searchFindsFewer(const Statement& search, std::int64_t limit) {
    // The rarest run of three characters bounds the places found from above, without reading a row.
    if (!searchIndexReady())
        return std::nullopt;
    const std::optional<std::int64_t> most = searchindex::mostFound(m_db, search.searchTerms);
    if (!most || *most >= limit)
        return std::nullopt;
    return most;
}

bool SqliteEngine::buildSearchIndex(const BuildProgress& progress) {
    return searchindex::build(m_db, busyTimeoutMs(), progress);
}

std::optional<Statement> SqliteEngine::narrowedSearch(const Statement& search) {
    if (!searchIndexReady())
        return std::nullopt;
    const std::optional<std::vector<std::int64_t>> rows = searchindex::candidates(m_db, search.searchTerms);
    if (!rows)
        return std::nullopt;
    if (!fewerThanScan(rows->size()))
        return std::nullopt;
    return filewording::searchAmong(search, *rows);
}

void SqliteEngine::readRows(const Statement& statement, RowData& rows) {
    // "SELECT * FROM table ..." reads the row ids too, so that its rows can be edited; its pictures
    // are read only when a field asks for them, so a statement never carries pictures it does not show.
    static const QRegularExpression singleTable(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\\w+)\\b(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = singleTable.match(statement.query);
    QString table;
    QString query = statement.query;
    std::vector<int> selected; // the statement's result column of each recordset column; -1: read later
    if (m.hasMatch()) {
        table = m.captured(1);
        const TableInfo& info = tableInfo(table);
        query = QStringLiteral("SELECT _rowid_");
        int at = 1;
        for (int c = 0; c < info.names.size(); ++c) {
            if (info.blob[size_t(c)]) {
                selected.push_back(-1);
            } else {
                query += QStringLiteral(", ") + info.names[c];
                selected.push_back(at++);
            }
        }
        query += QStringLiteral(" FROM ") + table + m.captured(2);
    }
    rows.table = table;
    sqlite3_stmt* stmt = prepare(query);
    bind(stmt, statement.params);
    if (table.isEmpty()) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            rows.columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
            selected.push_back(c);
        }
    } else {
        rows.columns = tableInfo(table).names;
    }
    rows.data.resize(selected.size());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        rows.rowids.appendInteger(table.isEmpty() ? 0 : sqlite3_column_int64(stmt, 0));
        for (size_t column = 0; column < selected.size(); ++column) {
            ColumnValues& values = rows.data[column];
            const int c = selected[column];
            if (c < 0) {
                values.appendPending();
                continue;
            }
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                values.appendInteger(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                values.append(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT:
                values.appendText(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                 sqlite3_column_bytes(stmt, c)));
                break;
            case SQLITE_BLOB:
                values.append(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                         sqlite3_column_bytes(stmt, c)));
                break;
            default:
                values.appendNull();
                break;
            }
        }
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sqlite3_errmsg(m_db));
}

void SqliteEngine::read(const Statement& statement, RowData& rows) {
    if (statement.form == Form::ForgivingSearch) {
        const std::optional<Statement> candidates = narrowedForgivingSearch(statement);
        if (candidates)
            ++narrowed;
        readRows(candidates ? *candidates : forgivingStatement(statement), rows);
        return;
    }
    if (!statement.searchTerms.isEmpty()) {
        if (const std::optional<Statement> candidates = narrowedSearch(statement)) {
            ++narrowed;
            readRows(*candidates, rows);
            return;
        }
    }
    readRows(statement, rows);
}

long SqliteEngine::countRows(const QString& table) {
    sqlite3_stmt* count = prepare(QStringLiteral("SELECT count(*) FROM ") + table);
    const int rc = sqlite3_step(count);
    if (rc != SQLITE_ROW)
        fail(rc, sqlite3_errmsg(m_db));
    const long n = static_cast<long>(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    return n;
}

std::optional<std::int64_t> SqliteEngine::highestPlaceNumber() {
    // The engine sorts every number below every text and bytes: the last number of the number index, and
    // the texts and bytes above it, which old data hold a few of.
    std::optional<std::int64_t> highest;
    for (const char* query : {"SELECT konno FROM konum WHERE konno < '' ORDER BY konno DESC LIMIT 1",
                              "SELECT konno FROM konum WHERE konno >= ''"}) {
        RowData rows;
        const QString q = QString::fromLatin1(query);
        readRows(Statement{q, q, {}}, rows);
        for (size_t r = 0; r < rows.rowids.size(); ++r) {
            const std::optional<std::int64_t> n = placeNumberValue(rows.data[0].get(r));
            if (n && (!highest || *n > *highest))
                highest = n;
        }
    }
    return highest;
}

QStringList SqliteEngine::columnsOf(const QString& table) {
    return tableInfo(table).names;
}

bool SqliteEngine::hasTable(const QString& table) {
    return searchindex::holdsTable(m_db, table.toUtf8().constData());
}

void SqliteEngine::addPlacePointColumns() {
    const QStringList columns = columnsOf(QStringLiteral("konum"));
    for (const char* column : {"konx", "kony"}) {
        if (columns.contains(QLatin1String(column)))
            continue;
        const QString query =
            QStringLiteral("ALTER TABLE konum ADD COLUMN %1 INTEGER").arg(QLatin1String(column));
        execute(Statement{query, query, {}});
    }
    m_tables.remove(QStringLiteral("konum"));
}

void SqliteEngine::addNeighbourhoodColumn() {
    if (!columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn))) {
        const QString query = QStringLiteral("ALTER TABLE konum ADD COLUMN %1 TEXT CHECK (length(%1) <= %2)")
                                  .arg(QLatin1String(neighbourhoodColumn))
                                  .arg(maxPlaceNameLength);
        execute(Statement{query, query, {}});
    }
    // The forgiving search reads the few neighbourhoods from it.
    const QString index = QStringLiteral("CREATE INDEX IF NOT EXISTS konum_mahalle ON konum (mahalle)");
    execute(Statement{index, index, {}});
    m_tables.remove(QStringLiteral("konum"));
}

void SqliteEngine::updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                             std::int64_t rowid) {
    QString query = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ");
    for (int i = 0; i < names.size(); ++i)
        query += (i ? QStringLiteral(", ") : QString()) + names[i] + QStringLiteral("=?");
    query += QStringLiteral(" WHERE _rowid_=?");
    QVariantList params = values;
    params << qlonglong(rowid);
    execute(Statement{query, query, params});
}

std::int64_t SqliteEngine::insertRow(const QString& table, const QStringList& names,
                                     const QVariantList& values) {
    const QString query = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                          names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                          QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')';
    execute(Statement{query, query, values});
    return sqlite3_last_insert_rowid(m_db);
}

std::optional<QByteArray> SqliteEngine::changeMark() {
    // Rows read inside a transaction may yet be rolled back, which no change mark would tell.
    if (!sqlite3_get_autocommit(m_db))
        return std::nullopt;
    // The file's change count from other connections, and this connection's own changes.
    sqlite3_stmt* stmt = prepare(QStringLiteral("PRAGMA data_version"));
    const std::int64_t version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    if (version < 0)
        return std::nullopt;
    return QByteArray::number(qlonglong(version)) + ':' + QByteArray::number(sqlite3_total_changes(m_db));
}

QVariant SqliteEngine::readField(const QString& table, const QString& column, std::int64_t rowid) {
    sqlite3_stmt* stmt = prepare(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table +
                                 QStringLiteral(" WHERE _rowid_=?"));
    sqlite3_bind_int64(stmt, 1, rowid);
    QVariant value;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
        value = sqlite3_column_type(stmt, 0) == SQLITE_BLOB
                    ? QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                                          sqlite3_column_bytes(stmt, 0)))
                    : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                                 sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc, sqlite3_errmsg(m_db));
    return value;
}

int SqliteEngine::execute(const Statement& statement) {
    sqlite3_stmt* stmt = prepare(statement.query);
    bind(stmt, statement.params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    const bool writing = !sqlite3_stmt_readonly(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sqlite3_errmsg(m_db), writing);
    const int changed = sqlite3_changes(m_db);
    if (writing && changed > 0)
        splitCrowdedRungs();
    return changed;
}

void SqliteEngine::splitCrowdedRungs() {
    // Inside the writer's transaction; after a write of its own, in one of its own. A split that cannot be
    // made leaves a longer rung, its counts right, and is made with a later write.
    if (!sqlite3_get_autocommit(m_db)) {
        if (!searchindex::splitCrowdedRungs(m_db))
            fail(sqlite3_errcode(m_db), sqlite3_errmsg(m_db), true);
        return;
    }
    if (sqlite3_exec(m_db, "SAVEPOINT karvelo_basamak", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    const bool split = searchindex::splitCrowdedRungs(m_db);
    sqlite3_exec(m_db,
                 split ? "RELEASE karvelo_basamak" : "ROLLBACK TO karvelo_basamak; RELEASE karvelo_basamak",
                 nullptr, nullptr, nullptr);
}

void SqliteEngine::begin() {
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sqlite3_errmsg(m_db), true);
}

void SqliteEngine::commit() {
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sqlite3_errmsg(m_db), true);
}

void SqliteEngine::rollback() {
    // A column added in the transaction is gone again.
    m_tables.clear();
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

QStringList SqliteEngine::integrityCheck() {
    QStringList problems;
    const auto collect = [&](const char* pragma, bool okLine) {
        sqlite3_stmt* stmt = prepare(QString::fromLatin1(pragma));
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const QString line =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            if (!(okLine && line == QLatin1String("ok")))
                problems << line;
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            problems << QString::fromUtf8(sqlite3_errmsg(m_db));
    };
    // The page check first: a page that fails it would only confuse the structure check.
    collect("PRAGMA cipher_integrity_check", false);
    if (problems.isEmpty())
        collect("PRAGMA integrity_check", true);
    return problems;
}

} // namespace karvelo::mapdb
