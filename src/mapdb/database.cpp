#include "mapdb/database.h"

#include "mapdb/dberror.h"
#include "mapdb/jetdialect.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace karvelo::mapdb {

namespace {

int busyTimeoutMs = 3000;

QString passwordFromConnect(const QString& connect) {
    const qsizetype at = connect.indexOf(QStringLiteral("pwd="), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : connect.mid(at + 4);
}

// Tells apart what a file is before the engine sees it, so that a foreign or empty file gets
// its own message (and the engine never turns an empty file into a database).
DbFailure inspectFile(const QString& path, bool expectEncrypted, bool& ok) {
    ok = false;
    const QFileInfo info(path);
    if (!info.exists())
        return DbFailure::Missing;
    if (!info.isFile())
        return DbFailure::NotADatabase;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DbFailure::Unreadable;
    const QByteArray head = file.read(32);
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

void applyKey(sqlite3* db, const QString& password) {
    const QByteArray key = password.toUtf8();
    if (!key.isEmpty())
        sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
}

bool hasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1, &stmt, nullptr) !=
        SQLITE_OK)
        return false;
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

} // namespace

void Database::setBusyTimeout(int milliseconds) { busyTimeoutMs = milliseconds; }

Database::Database(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}

Database::~Database() {
    for (sqlite3_stmt* stmt : std::as_const(m_prepared))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Database> Database::OpenDatabase(const QString& path, bool exclusive, bool readOnly,
                                                 const QString& connect) {
    const QString password = passwordFromConnect(connect);
    bool fileOk = false;
    const DbFailure before = inspectFile(path, !password.isEmpty(), fileOk);
    if (!fileOk)
        throw DbError(before, openFailureMessage(before, path));

    sqlite3* raw = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    std::unique_ptr<Database> db(new Database(raw, path));
    if (rc != SQLITE_OK) {
        const DbFailure f = failureOf(rc) == DbFailure::Statement ? DbFailure::NotADatabase : failureOf(rc);
        throw DbError(f, openFailureMessage(f, path), rc);
    }
    applyKey(raw, password);
    registerDialect(raw);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    if (exclusive)
        sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);

    // The key is only tried when the first page is read.
    const int check = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        DbFailure f = failureOf(check);
        if (f == DbFailure::Statement)
            f = DbFailure::NotADatabase;
        throw DbError(f, openFailureMessage(f, path), check);
    }
    if (!hasTable(raw, "konum") || !hasTable(raw, "hrt"))
        throw DbError(DbFailure::NotADatabase, openFailureMessage(DbFailure::NotADatabase, path));
    return db;
}

std::unique_ptr<Database> Database::Create(const QString& path, const QString& password) {
    if (QFileInfo::exists(path))
        throw DbError(DbFailure::Exists, openFailureMessage(DbFailure::Exists, path));
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr);
    std::unique_ptr<Database> db(new Database(raw, path));
    if (rc != SQLITE_OK)
        throw DbError(DbFailure::Unreadable, openFailureMessage(DbFailure::Unreadable, path), rc);
    applyKey(raw, password);
    registerDialect(raw);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    const int schema = sqlite3_exec(raw, schemaSql(), nullptr, nullptr, nullptr);
    if (schema != SQLITE_OK) {
        db.reset();
        QFile::remove(path);
        throw DbError(DbFailure::Statement, openFailureMessage(DbFailure::Statement, path), schema);
    }
    return db;
}

void Database::fail(int code, const char* what) const {
    const DbFailure f = failureOf(code);
    QString message = openFailureMessage(f, m_path);
    if (f == DbFailure::Statement && what)
        message += QStringLiteral("\r\n") + QString::fromUtf8(what);
    throw DbError(f, message, code);
}

sqlite3_stmt* Database::prepare(const QString& query) {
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

void Database::bind(sqlite3_stmt* stmt, const QVariantList& params) {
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

std::unique_ptr<Recordset> Database::OpenRecordset(const Statement& statement) {
    // "SELECT * FROM table ..." reads the row ids too, so that its rows can be edited.
    static const QRegularExpression singleTable(QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\\w+)\\b(.*)$"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
    const auto m = singleTable.match(statement.query);
    QString table;
    QString query = statement.query;
    if (m.hasMatch()) {
        table = m.captured(1);
        query = QStringLiteral("SELECT _rowid_, * FROM ") + table + m.captured(2);
    }
    std::unique_ptr<Recordset> rs(new Recordset(this, table));
    sqlite3_stmt* stmt = prepare(query);
    bind(stmt, statement.params);
    const int columns = sqlite3_column_count(stmt);
    const int first = table.isEmpty() ? 0 : 1;
    for (int c = first; c < columns; ++c)
        rs->m_columns << QString::fromUtf8(sqlite3_column_name(stmt, c));
    const size_t width = static_cast<size_t>(columns - first);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        rs->m_rowids.push_back(first ? sqlite3_column_int64(stmt, 0) : 0);
        for (int c = first; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                rs->m_values.emplace_back(static_cast<qlonglong>(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                rs->m_values.emplace_back(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT:
                rs->m_values.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                            sqlite3_column_bytes(stmt, c)));
                break;
            case SQLITE_BLOB:
                rs->m_values.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                                     sqlite3_column_bytes(stmt, c)));
                break;
            default:
                rs->m_values.emplace_back();
                break;
            }
        }
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sqlite3_errmsg(m_db));
    Q_ASSERT(rs->m_values.size() == rs->m_rowids.size() * width);
    (void)width;
    return rs;
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString& tableName) {
    static const QRegularExpression name(QStringLiteral("^\\w+$"));
    if (!name.match(tableName).hasMatch())
        return OpenRecordset(Statement{tableName, toEngineSql(tableName), {}});
    std::unique_ptr<Recordset> rs(new Recordset(this, tableName));
    sqlite3_stmt* info = prepare(QStringLiteral("SELECT * FROM ") + tableName + QStringLiteral(" LIMIT 0"));
    for (int c = 0; c < sqlite3_column_count(info); ++c)
        rs->m_columns << QString::fromUtf8(sqlite3_column_name(info, c));
    sqlite3_reset(info);
    sqlite3_stmt* count = prepare(QStringLiteral("SELECT count(*) FROM ") + tableName);
    const int rc = sqlite3_step(count);
    if (rc != SQLITE_ROW)
        fail(rc, sqlite3_errmsg(m_db));
    rs->m_tableCount = static_cast<long>(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
    rs->m_loaded = false;
    rs->m_loadQuery = QStringLiteral("SELECT * FROM ") + tableName;
    return rs;
}

int Database::Execute(const Statement& statement) {
    sqlite3_stmt* stmt = prepare(statement.query);
    bind(stmt, statement.params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, sqlite3_errmsg(m_db));
    return sqlite3_changes(m_db);
}

void Database::BeginTrans() {
    const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sqlite3_errmsg(m_db));
}

void Database::CommitTrans() {
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, sqlite3_errmsg(m_db));
}

void Database::Rollback() {
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace karvelo::mapdb
