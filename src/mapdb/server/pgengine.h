#pragma once

#include "mapdb/engine.h"

#include <QHash>

#include <memory>

struct pg_conn;

namespace karvelo::mapdb {

namespace pg {
class Result;
struct Query;
struct ForgivingQueries;
struct Condition;
} // namespace pg

// The server engine: the atlas as a shared catalogue in a PostgreSQL database, reached through libpq.
// Names are ordered and matched by the server from the keys and comparison forms it keeps beside each
// name (see pgschema.h), so that its answers are the embedded engine's.
class PgEngine final : public Engine {
public:
    // Connects with a libpq connection string. Credentials come from libpq's own places first (a password
    // file, a service file, the environment); only when the server asks for a password that none of them
    // gave is password (the user's password setting) offered. Refuses a database without an atlas.
    // A desk's open brings an atlas of an older comparison rule up to this one when its role may; a
    // tool's (check, export) leaves it as it is. An atlas of a newer rule is refused either way.
    enum class AtlasUse { Desk, Tool };
    static std::unique_ptr<PgEngine> open(const QString& conninfo, const QString& password,
                                          AtlasUse use = AtlasUse::Desk);
    // The same for a database that must not hold an atlas yet, into which createSchema() puts one.
    static std::unique_ptr<PgEngine> openEmpty(const QString& conninfo, const QString& password);

    // The server as messages name it: the connection string's host, port, database, user or service,
    // never a password. Throws a DbError for a string libpq cannot read or one that holds a password.
    static QString describe(const QString& conninfo);

    // Makes the atlas's tables in this (empty) database, in one transaction.
    void createSchema();
    // Whether the database holds any table of an atlas.
    bool holdsAtlas();
    // Writes many places or sheets at once (COPY), for moving an atlas to the server. The rows keep
    // their identities, so that names that compare equal keep their order.
    // xs and ys, when given, are the places' points (konx, kony); empty: the points stay empty. So are
    // neighbourhoods theirs (mahalle); given, the table takes the column first where it lacks it.
    void copyPlaces(const std::vector<std::int64_t>& ids, const std::vector<QVariant>& numbers,
                    const std::vector<QVariant>& names, const std::vector<QVariant>& sheets,
                    const std::vector<QVariant>& xs = {}, const std::vector<QVariant>& ys = {},
                    const std::vector<QVariant>& neighbourhoods = {});
    // After rows were written with their own identities: new rows number on from the highest, and the
    // name ladder is cut over them.
    void afterCopy();

    // Moving a whole atlas, in one transaction the caller owns and ends with commit() or rollback(), so
    // that a failure or a stop leaves the database as it was. beginCopy() opens it without the lock that
    // begin() takes (the tables may not exist yet); createTables() makes the atlas's tables inside it
    // and createIndexes() their indexes, best after the rows are in (createSchema() is the two in a
    // transaction of its own); copySheet() writes one sheet with its identity, its pictures byte for byte.
    void beginCopy();
    void createTables();
    void createIndexes();
    void copySheet(std::int64_t id, const QVariant& sheet, const QVariant& mosaic, const QVariant& picture);
    // Reading a whole atlas as it stood at one moment, while other desks go on writing: a read-only
    // transaction, ended with commit() or rollback().
    void beginSnapshot();

    // After a large copy: fresh statistics and a visibility map; a role that may not gets on without.
    void analyze();

    // How long a session may stay inside a transaction without a statement before the server ends it,
    // and how long one statement may run, in milliseconds; for sessions opened after the call.
    static void setSessionLimits(int idleInTransactionMs, int statementMs);
    // The most a list read from the server may take, in bytes (a million places take some 100 MB).
    static void setAnswerLimit(std::int64_t bytes);

    ~PgEngine() override;
    PgEngine(const PgEngine&) = delete;
    PgEngine& operator=(const PgEngine&) = delete;

    QString place() const override { return m_place; }
    void read(const Statement& statement, RowData& rows) override;
    QVariant readField(const QString& table, const QString& column, std::int64_t rowid) override;
    long countRows(const QString& table) override;
    std::optional<std::int64_t> highestPlaceNumber() override;
    QStringList columnsOf(const QString& table) override;
    bool hasTable(const QString& table) override;
    void addPlacePointColumns() override;
    void addNeighbourhoodColumn() override;
    // Every neighbourhood the places have, as stored; none without the column.
    QStringList placeNeighbourhoods();
    int execute(const Statement& statement) override;
    void updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                   std::int64_t rowid) override;
    std::int64_t insertRow(const QString& table, const QStringList& names,
                           const QVariantList& values) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    std::optional<std::vector<NameRung>> nameLadder() override;
    NameOnLadder locateName(const QString& name) override;
    std::int64_t countOnSheet(std::int64_t sheet, const std::optional<QString>& before) override;
    std::optional<std::int64_t> searchFindsFewer(const Statement& search, std::int64_t limit) override;
    std::optional<QByteArray> changeMark() override;
    bool searchIndexReady() override { return true; }
    bool buildSearchIndex(const BuildProgress&) override { return true; }
    QStringList integrityCheck() override;

private:
    using Result = pg::Result;
    using Query = pg::Query;
    PgEngine(pg_conn* conn, QString conninfo, QString password, QString place);
    static pg_conn* connect(const QString& conninfo, const QString& password, const QString& place);
    // A connection that was lost is made again before the next statement; throws when it cannot be.
    void ensureConnected();
    Result run(const QString& sql, const QVariantList& params, bool writing, bool binary = true);
    // Waits until the answer the server is sending can be read without blocking, for at most the
    // statement limit and a margin; when the wait runs out the connection is shut (the next statement
    // makes a new one) and the desk is told, as for a lost connection.
    void awaitAnswer(bool writing);
    // Ends the connection from this side, in the middle of an answer; the next statement makes a new one.
    void shutConnection();
    // The results of the statement sent last, each waited for within that limit; the last one, or the
    // first that failed.
    Result lastResult(bool writing);
    // constraint: the check a refused write broke, which tells the desk what was wrong with it.
    [[noreturn]] void fail(const char* sqlState, const QString& detail, bool writing,
                           const QByteArray& constraint = {});
    Query worded(const Statement& statement);
    using ForgivingQueries = pg::ForgivingQueries;
    ForgivingQueries forgivingSearch(const Statement& statement);
    // Whether the runs' counts tell that the names holding every plain term as it stands are so few that
    // reading them all costs less than walking the name order for the first of them.
    bool plainTermsFewerThanWalk(const QStringList& plainTerms);
    // Whether every word (as it stands, or as a word it abbreviates) is held by so many names, by the
    // runs' counts, that the first names of the order hold a list of them; true when the atlas keeps no
    // counts.
    bool wordsHeldWidely(const QStringList& words);
    // The words of the last forgiving search whose first stage found nothing, with the change mark it
    // was read at: the second stage of the same words then knows that every name it finds takes a slip.
    std::optional<std::pair<QStringList, QByteArray>> m_unforgiven;
    // The distinct neighbourhoods of the places, as of a change mark.
    std::optional<std::pair<QByteArray, QStringList>> m_neighbourhoods;
    // How many names hold each of these runs of their comparison form, from the runs' counts.
    std::vector<std::int64_t> namesHolding(const std::vector<std::u32string>& runs);
    // A letter or a search; byShortRuns: with the condition the index of short runs serves.
    Query patternSearch(const Statement& statement, bool byShortRuns);
    pg::Condition patternWhere(const Statement& statement, bool byShortRuns);
    Query searchInRung(const Statement& statement);
    // Every column of table but its pictures, from table or from source (a subquery of it, as table).
    Query selectAll(const QString& table, const QString& rest, const QString& source = {});
    void readRows(const Query& query, RowData& rows);
    void checkAtlas(bool upgradeRule);
    void refreshRule();
    // An atlas made before its functions were fixed to its schema, opened by its owner: made safe once.
    void makeFunctionsSafe();
    // An atlas of an older format (pgschema.h atlasFormat), opened by its owner: brought up to this one.
    void upgradeFormat();
    // Sends rows to a COPY ... FROM STDIN statement.
    void copyIn(const char* statement, const QByteArray& rows);
    void endCopy(bool sent);

    pg_conn* m_conn;
    QString m_conninfo;
    QString m_password; // only ever handed to libpq
    QString m_place;
    bool m_inTransaction = false;
    bool m_unsettled = false; // a new session whose limits could not be set yet
    bool m_shut = false;      // ended from this side: made anew before the next statement
    bool m_unlimited = false; // a copy's transaction: its statements take as long as they take
    std::optional<std::int64_t> m_transaction; // the server's number of a desk's open change
    int m_transactionBackend = 0;              // and the server process that holds it
    bool m_middleSlipIndex = false;            // the atlas has the index of middle slips (pgschema)
    bool m_shortRunsIndex = false;             // the atlas has the index of short runs (pgschema)
    bool m_runCounts = false;                  // the atlas keeps its runs' counts (pgschema)
    bool m_shortFold = false; // konum_order holds konad_fold_short, not konad_fold (pgschema)
    bool m_reusable = false;  // the connection may serve the next engine of this server and user
    QHash<QString, QStringList> m_columns;
};

} // namespace karvelo::mapdb
