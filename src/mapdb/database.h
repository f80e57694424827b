#pragma once

#include "mapdb/statements.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace karvelo::mapdb {

class Recordset;

// An open connection to an encrypted map database (SQLCipher), in the manner of DAO:
// OpenDatabase, OpenRecordset, Execute. Every failure is thrown as a DbError.
class Database {
public:
    // Opens an existing file; never creates one. connect is ";pwd=" followed by the password.
    // exclusive keeps other connections out; readOnly opens the file for reading only.
    static std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive, bool readOnly,
                                                  const QString& connect);

    // Makes a new, empty map database with the atlas's tables, encrypted with password.
    // Refuses to touch an existing file.
    static std::unique_ptr<Database> Create(const QString& path, const QString& password);

    // How long an open or a statement waits for a file that another connection holds, in milliseconds.
    static void setBusyTimeout(int milliseconds);

    // For programs that measure the engine itself: the key a connection to the file is handed (derived
    // once per process, as every connection here does) and the settings every connection runs with.
    static QByteArray engineKey(const QString& path, const QString& password);
    static void applyEngineKey(sqlite3* db, const QByteArray& key);

    // How often a key derived once per process did not open a file and the password was tried instead.
    static int passwordFallbacks();
    // How many searches in this process read only the search index's candidate rows.
    static int narrowedSearches();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A statement (its query runs with its bound values), or a table by its name.
    std::unique_ptr<Recordset> OpenRecordset(const Statement& statement);
    std::unique_ptr<Recordset> OpenRecordset(const QString& tableName);

    // The search index over the place names (see searchindex.h): whether this file's is ready, and
    // building it, in a transaction of its own. progress(done, total) may answer false to stop the build,
    // which then leaves the file as it was; false when it stopped or could not write.
    bool searchIndexReady();
    bool buildSearchIndex(const std::function<bool(std::int64_t done, std::int64_t total)>& progress = {});

    // Runs a statement that returns no rows; gives the number of rows it changed.
    int Execute(const Statement& statement);

    // One write transaction: BEGIN IMMEDIATE takes the write lock at once, so a read-then-write
    // inside it cannot interleave with another connection's.
    void BeginTrans();
    void CommitTrans();
    void Rollback();

    // The engine's own check of the whole file (structure, and every page's authentication code):
    // one line for each problem it finds, none when the file is sound.
    QStringList IntegrityCheck();

    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    // A prepared statement for the query, kept for reuse; reset and with no values bound.
    sqlite3_stmt* prepare(const QString& query);
    void bind(sqlite3_stmt* stmt, const QVariantList& params);
    // Throws the failure of a statement; writing: the statement was to change the file.
    [[noreturn]] void fail(int code, const char* what, bool writing = false) const;

    // One field of one row, read when a recordset is first asked for it.
    QVariant readField(const QString& table, const QString& column, std::int64_t rowid);

private:
    std::unique_ptr<Recordset> readRows(const Statement& statement);
    // The rows of the last large result, handed out again (shared, not copied) while the file has not
    // changed since they were read; nothing otherwise.
    std::unique_ptr<Recordset> keptRows(const Statement& statement);
    void keepRows(const Statement& statement, const Recordset& rows, std::int64_t dataVersion, int changes);
    std::int64_t dataVersion();
    // The search answered from the search index's candidate rows; nothing when a scan is cheaper.
    std::optional<Statement> narrowedSearch(const Statement& search);
    struct TableInfo {
        QStringList names;
        std::vector<bool> blob;
    };
    Database(sqlite3* db, QString path);
    const TableInfo& tableInfo(const QString& table);

    sqlite3* m_db;
    QString m_path;
    QHash<QString, sqlite3_stmt*> m_prepared;
    QHash<QString, TableInfo> m_tables;
    struct Kept {
        QString query;
        QVariantList params;
        std::int64_t dataVersion; // the file's change mark from other connections when the rows were read
        int changes;              // this connection's own changes until then
        std::unique_ptr<Recordset> rows;
    };
    std::optional<Kept> m_kept;
};

} // namespace karvelo::mapdb
