#pragma once

#include "mapdb/engine.h"

#include <QHash>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace karvelo::mapdb {

namespace forgiving {
class Matcher;
}

// The embedded engine: an encrypted map database file (SQLCipher) on this desk.
class SqliteEngine final : public Engine {
public:
    // Opens an existing file; never creates one. exclusive keeps other connections out; readOnly opens
    // the file for reading only. An empty password opens a plain file.
    static std::unique_ptr<SqliteEngine> open(const QString& path, bool exclusive, bool readOnly,
                                              const QString& password);
    // Makes a new, empty file with the atlas's tables; refuses to touch an existing file.
    static std::unique_ptr<SqliteEngine> create(const QString& path, const QString& password);

    // The key a connection to the file is handed (derived once per process) and the settings every
    // connection runs with, for programs that measure the engine itself.
    static QByteArray engineKey(const QString& path, const QString& password);
    static void applyEngineKey(sqlite3* db, const QByteArray& key);
    static int passwordFallbacks();
    static int narrowedSearches();

    ~SqliteEngine() override;
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;

    sqlite3* handle() const { return m_db; }
    // The file's connection under an open atlas, for tests and tools that look at the file itself; null
    // when the atlas is on a server.
    static sqlite3* handleOf(Engine& engine);

    QString place() const override { return m_path; }
    void read(const Statement& statement, RowData& rows) override;
    QVariant readField(const QString& table, const QString& column, std::int64_t rowid) override;
    long countRows(const QString& table) override;
    std::optional<std::int64_t> highestPlaceNumber() override;
    QStringList columnsOf(const QString& table) override;
    bool hasTable(const QString& table) override;
    void addPlacePointColumns() override;
    void addNeighbourhoodColumn() override;
    // Every neighbourhood the places have, as stored and in the plain form (forgiving::foldPlain).
    std::vector<std::pair<QByteArray, std::u32string>> placeNeighbourhoods();
    int execute(const Statement& statement) override;
    void updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                   std::int64_t rowid) override;
    std::int64_t insertRow(const QString& table, const QStringList& names,
                           const QVariantList& values) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    std::optional<QByteArray> changeMark() override;
    std::optional<std::vector<NameRung>> nameLadder() override;
    NameOnLadder locateName(const QString& name) override;
    std::int64_t countOnSheet(std::int64_t sheet, const std::optional<QString>& before) override;
    std::optional<std::int64_t> searchFindsFewer(const Statement& search, std::int64_t limit) override;
    bool searchIndexReady() override;
    bool buildSearchIndex(const BuildProgress& progress) override;
    QStringList integrityCheck() override;

private:
    // The ladder's rungs that the last write made too long, split (searchindex::splitCrowdedRungs).
    void splitCrowdedRungs();
    struct TableInfo {
        QStringList names;
        std::vector<bool> blob;
    };
    SqliteEngine(sqlite3* db, QString path);
    const TableInfo& tableInfo(const QString& table);
    // A prepared statement for the query, kept for reuse; reset and with no values bound.
    sqlite3_stmt* prepare(const QString& query);
    void bind(sqlite3_stmt* stmt, const QVariantList& params);
    // Throws the failure of a statement; writing: the statement was to change the file.
    [[noreturn]] void fail(int code, const char* what, bool writing = false) const;
    // The search answered from the search index's candidate rows; nothing when a scan is cheaper.
    std::optional<Statement> narrowedSearch(const Statement& search);
    std::optional<Statement> narrowedForgivingSearch(const Statement& search);
    // The forgiving search as the statement words it, testing the neighbourhood too where the table has
    // the column.
    Statement forgivingStatement(const Statement& search);
    // The forgiving search over the rows given only.
    Statement forgivenAmong(const Statement& search, const std::vector<std::int64_t>& rows,
                            const forgiving::Matcher& matcher, bool neighbourhoods);
    // The rows a forgiving search lists, found by walking the name order from its start and testing every
    // name (and neighbourhood, with neighbourhoods); nothing once the walk has taken more steps than the
    // budget (none: -1).
    std::optional<std::vector<std::int64_t>> firstForgiven(const forgiving::Matcher& matcher,
                                                           std::int64_t budget, bool neighbourhoods = false);
    // Whether reading so many rows by their numbers costs less than the ordered scan.
    bool fewerThanScan(size_t rows);
    // Whether a forgiving search's first names are found sooner along the name order than by reading
    // every one of so many candidates.
    bool walkFindsSooner(size_t candidates);
    // The span of the place table's row numbers: at least its number of rows, and read at once.
    std::int64_t rowSpan();
    void readRows(const Statement& statement, RowData& rows);

    sqlite3* m_db;
    QString m_path;
    QHash<QString, sqlite3_stmt*> m_prepared;
    QHash<QString, TableInfo> m_tables;
    // The neighbourhoods, as of a change mark.
    std::optional<std::pair<QByteArray, std::vector<std::pair<QByteArray, std::u32string>>>> m_neighbourhoods;
};

} // namespace karvelo::mapdb
