#pragma once

#include "mapdb/statements.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <memory>

namespace karvelo::mapdb {

class Engine;
class NameWindow;
class Recordset;

// The city an atlas was built for: its name and its start picture's stored bytes (either may be empty).
struct AtlasCity {
    QString name;
    QByteArray picture;
};

// Where a sheet lies on the earth: its extent in spherical Mercator metres (the projection of the sheets
// drawn from OpenStreetMap), in the optional table pafta_kapsam.
struct SheetExtent {
    std::int64_t sheet = 0;
    double west = 0, south = 0, east = 0, north = 0;
    bool operator==(const SheetExtent&) const = default;
};

// The optional table of sheet extents: made by a build from an extract, kept by copies and exports.
inline constexpr const char* sheetExtentTable = "pafta_kapsam";
inline constexpr const char* sheetExtentTableSql =
    "CREATE TABLE pafta_kapsam (sno INTEGER PRIMARY KEY, bati REAL NOT NULL, guney REAL NOT NULL, "
    "dogu REAL NOT NULL, kuzey REAL NOT NULL)";
// The same on a server, whose REAL would be four bytes.
inline constexpr const char* sheetExtentTableServerSql =
    "CREATE TABLE pafta_kapsam (sno bigint PRIMARY KEY, bati double precision NOT NULL, guney double "
    "precision "
    "NOT NULL, dogu double precision NOT NULL, kuzey double precision NOT NULL)";

// When a recordset reads its rows: as it opens (so that RecordCount is exact at once), or only when
// something first asks for a row or the count.
enum class RowsRead { AtOpen, WhenAsked };

// An open connection to a map database, in the manner of DAO: OpenDatabase, OpenRecordset, Execute.
// The engine behind it is the encrypted file on this desk (SQLCipher) or a shared catalogue on a
// PostgreSQL server; the statements, their rows and order, and the failures are the same on both.
// Every failure is thrown as a DbError.
class Database {
public:
    // Opens an existing file; never creates one. connect is ";pwd=" followed by the password.
    // exclusive keeps other connections out; readOnly opens the file for reading only.
    static std::unique_ptr<Database> OpenDatabase(const QString& path, bool exclusive, bool readOnly,
                                                  const QString& connect);

    // Makes a new, empty map database with the atlas's tables, encrypted with password.
    // Refuses to touch an existing file.
    static std::unique_ptr<Database> Create(const QString& path, const QString& password);

    // Opens the atlas on a PostgreSQL server named by a libpq connection string (which must hold no
    // password). password, the user's password setting, is offered only when the server asks for one that
    // libpq's own places (a password file, a service file) did not give.
    // forChecking: for a tool that only reads the atlas (check, export), which never changes it, not even
    // to bring an older comparison rule up to date.
    static std::unique_ptr<Database> OpenServer(const QString& conninfo, const QString& password,
                                                bool forChecking = false);

    // The atlas a desk is set up for: the server when server (the database/server setting) is not empty,
    // with serverPassword, else the file at filePath with its key fileKey (for reading only when
    // fileReadOnly). The file's key never goes to a server.
    static std::unique_ptr<Database> OpenAtlas(const QString& filePath, const QString& fileKey,
                                               const QString& server, const QString& serverPassword,
                                               bool fileReadOnly = false);

    // A connection over an engine already open (the server engine, a test's own).
    explicit Database(std::unique_ptr<Engine> engine);

    // How long an open or a statement waits for data that another connection holds, in milliseconds.
    static void setBusyTimeout(int milliseconds);

    // How often a key derived once per process did not open a file and the password was tried instead.
    static int passwordFallbacks();
    // How many searches in this process read only the search index's candidate rows.
    static int narrowedSearches();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A statement (its query runs with its bound values), or a table by its name.
    std::unique_ptr<Recordset> OpenRecordset(const Statement& statement, RowsRead when = RowsRead::AtOpen);
    std::unique_ptr<Recordset> OpenRecordset(const QString& tableName);
    // A statement whose count is known already (a name window's): its rows are read only when asked for.
    std::unique_ptr<Recordset> OpenRecordset(const Statement& statement, long knownCount);

    // A list statement's window onto the name index (namewindow.h); nothing when it cannot have one, and
    // its rows are then read whole.
    std::unique_ptr<NameWindow> OpenNameWindow(const Statement& statement);
    // How many places a search finds at most, when the engine tells cheaply that they are fewer than limit;
    // nothing when they may be more (see Engine::searchFindsFewer).
    std::optional<std::int64_t> SearchFindsFewer(const Statement& search, std::int64_t limit);

    // The search index over the place names: whether this database's is ready, and building it, in a
    // transaction of its own. progress(done, total) may answer false to stop the build, which then leaves
    // the database as it was; false when it stopped or could not write.
    bool searchIndexReady();
    bool buildSearchIndex(const std::function<bool(std::int64_t done, std::int64_t total)>& progress = {});

    // What the highest stored place number counts as (placeNumberValue), read through the number index;
    // nothing when no place has a number.
    std::optional<std::int64_t> highestPlaceNumber();

    // The city the atlas names; nothing when it names none (an older atlas, or one of the sample city).
    std::optional<AtlasCity> atlasCity();
    // The extent of a sheet; nothing when the atlas has no extents (as most have not) or none for it.
    std::optional<SheetExtent> sheetExtent(std::int64_t sheet);
    // Every extent, in sheet order; empty without the table.
    QList<SheetExtent> sheetExtents();
    // Whether the place table has the columns of a place's point (konx, kony).
    bool holdsPlacePoints();
    // Gives the place table those columns where it lacks them; inside the caller's write transaction, so
    // that an older atlas changes only together with the point written into it.
    void addPlacePoints();
    // Whether the place table has the neighbourhood column (mahalle), and gives it the column where it
    // lacks it, as for the point: only together with the first neighbourhood written.
    bool holdsNeighbourhoods();
    void addNeighbourhoods();

    // Runs a statement that returns no rows; gives the number of rows it changed.
    int Execute(const Statement& statement);

    // One write transaction: a read-then-write inside it cannot interleave with another connection's.
    void BeginTrans();
    void CommitTrans();
    void Rollback();

    // The engine's own check of the whole database: one line for each problem it finds, none when it is
    // sound.
    QStringList IntegrityCheck();

    // The file's path, or the server as its connection string names it (never with a password).
    const QString& path() const { return m_path; }

    Engine& engine() { return *m_engine; }

private:
    friend class Recordset;
    // The rows of the last large result, handed out again (shared, not copied) while the data have not
    // changed since they were read; nothing otherwise.
    std::unique_ptr<Recordset> keptRows(const Statement& statement);
    void keepRows(const Statement& statement, const Recordset& rows, const QByteArray& mark);

    std::unique_ptr<Engine> m_engine;
    QString m_path;
    struct Kept {
        QString query;
        QVariantList params;
        QByteArray mark; // the engine's change mark when the rows were read
        std::unique_ptr<Recordset> rows;
    };
    std::optional<Kept> m_kept;
};

} // namespace karvelo::mapdb
