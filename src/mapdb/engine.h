#pragma once

#include "mapdb/columnvalues.h"
#include "mapdb/statements.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace karvelo::mapdb {

// The rows of one statement as an engine hands them to a recordset.
struct RowData {
    QString table; // the one table a "SELECT * FROM table ..." reads (its rows can be changed); else empty
    QStringList columns;
    std::vector<ColumnValues> data; // one per column; a picture column of a table stays pending
    ColumnValues rowids;            // each row's identity in table; 0 when there is no table
};

using BuildProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// One rung of the name index's ladder. The ladder cuts the name order into stretches of a few thousand
// places, each starting at a name (every place of that name is in it), and keeps each stretch's count
// current inside every writing transaction, whichever desk writes. A position in the order is then one
// rung's count away from a keyset read: no read ever walks the order from its start.
struct NameRung {
    std::int64_t id;     // ascending with the order
    QVariant from;       // the stretch's first name in the engine's own form; null: the order's start
    std::int64_t places; // how many places the stretch holds
};

// Where a name falls on the ladder: its rung, and how many places of that rung come before it.
struct NameOnLadder {
    std::int64_t rung;
    std::int64_t before;
};

// What the map database layer needs of a storage engine. Database and Recordset speak only to this, so
// that the windows never know whether the atlas is a file on this desk or a catalogue on a server.
// Every failure is thrown as a DbError whose message names the place (the file, or the server) and never
// holds a password.
class Engine {
public:
    virtual ~Engine() = default;

    // The file's path, or the server as its connection string shows it without any password.
    virtual QString place() const = 0;

    // The rows of a statement in its order. A statement of the known forms (Statement::form) may be run
    // in the engine's own words; the rows are the same.
    virtual void read(const Statement& statement, RowData& rows) = 0;
    // One field of one row of a table, for the pictures a recordset reads only when asked.
    virtual QVariant readField(const QString& table, const QString& column, std::int64_t rowid) = 0;
    virtual long countRows(const QString& table) = 0;
    // What the highest stored place number counts as (placeNumberValue), without reading every place.
    virtual std::optional<std::int64_t> highestPlaceNumber() = 0;
    virtual QStringList columnsOf(const QString& table) = 0;
    // Whether the atlas holds a table of this name (an older atlas lacks the newer ones).
    virtual bool hasTable(const QString& table) = 0;
    // Gives the place table the columns of a place's point on its sheet (konx, kony) where it lacks
    // them; within the caller's write transaction.
    virtual void addPlacePointColumns() = 0;
    // Gives the place table the neighbourhood column (mahalle) where it lacks it; within the caller's
    // write transaction.
    virtual void addNeighbourhoodColumn() = 0;

    // A statement that returns no rows; the number of rows it changed.
    virtual int execute(const Statement& statement) = 0;
    virtual void updateRow(const QString& table, const QStringList& names, const QVariantList& values,
                           std::int64_t rowid) = 0;
    // The new row's identity.
    virtual std::int64_t insertRow(const QString& table, const QStringList& names,
                                   const QVariantList& values) = 0;

    // One write transaction that no other connection's change can interleave with: a read of the highest
    // place number and the insert after it are one step for every desk.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // A mark that differs whenever the stored places or sheets may have changed, by this connection or
    // another; nothing while a transaction is open or when the engine cannot tell.
    virtual std::optional<QByteArray> changeMark() = 0;

    // The name index's ladder, every rung in order; nothing when the atlas keeps none (one made before it,
    // or a file whose search index is not built), and the lists are then read whole.
    virtual std::optional<std::vector<NameRung>> nameLadder() = 0;
    // Where a name would stand in the order: before every place of that name.
    virtual NameOnLadder locateName(const QString& name) = 0;
    // The places of one sheet, counted through the sheet index; with a name, only those before it in the
    // order (a place of no name comes first).
    virtual std::int64_t countOnSheet(std::int64_t sheet, const std::optional<QString>& before) = 0;

    // How many places a search (statements::search) finds at most, when the engine tells cheaply that they
    // are fewer than limit; nothing when they may be more (a broad search) or it cannot tell, and the list
    // then shows the search as a window onto the name order.
    virtual std::optional<std::int64_t> searchFindsFewer(const Statement& search, std::int64_t limit) = 0;

    virtual bool searchIndexReady() = 0;
    virtual bool buildSearchIndex(const BuildProgress& progress) = 0;
    virtual QStringList integrityCheck() = 0;
};

// How long an open or a statement waits for data that another connection holds, in milliseconds.
int busyTimeoutMs();
void setBusyTimeoutMs(int milliseconds);

} // namespace karvelo::mapdb
