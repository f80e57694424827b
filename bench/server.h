// The benchmark's side of an atlas on a PostgreSQL server: the databases it measures on, filled once from
// the sample files, and the floors, read with libpq alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct pg_conn;

namespace karvelo::mapdb {
class Database;
class PgEngine;
} // namespace karvelo::mapdb

namespace karvelo::bench {

// The same server as conninfo (a libpq connection string without a password), but database name.
QString withDatabase(const QString& conninfo, const QString& name);

// A plain libpq connection, for the floors: the bare cost of the same work, without the program's layer.
class RawServer {
public:
    // A failed connection says why on the error stream; ok() is then false.
    explicit RawServer(const QString& conninfo);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    bool ok() const;

    struct Param {
        QByteArray value;
        bool bytes = false; // bound as bytea; else as text, typed by the server
    };
    // Steps every row of a statement whose first two columns are a name and a sheet number, reading both and
    // keeping nothing; the number of rows, or -1 when it failed.
    long readPlaces(const char* sql, const std::vector<Param>& params = {});
    // One column of hrt for a sheet; empty when there is none.
    QByteArray picture(int sheet, const char* field);
    // The same for several sheets in one statement, in no particular order.
    std::vector<QByteArray> pictures(const std::vector<int>& sheets, const char* field);
    // A statement without rows; false (said on the error stream) when it failed.
    bool execute(const QString& sql, const std::vector<Param>& params = {});
    // The first value of a statement's first row as text; empty without rows.
    QString scalar(const QString& sql, const std::vector<Param>& params = {});

private:
    pg_conn* m_conn = nullptr;
};

// Makes database name on the server of maintenance (a connection string to a database that exists, as
// CREATE DATABASE needs) and fills it once with fill, unless it is there already: a database of that name is
// only ever the result of a fill that finished, since the fill writes under another name and renames it
// last. progress lines go to the error stream. False when it could not.
bool ensureServerAtlas(const QString& maintenance, const QString& name, const QString& password,
                       const std::function<void(mapdb::PgEngine&, mapdb::Database&)>& fill);

// A fill that copies the places and sheets of the atlas file at path (read through mapdb::Database).
std::function<void(mapdb::PgEngine&, mapdb::Database&)> copyFromFile(const QString& path,
                                                                     const QString& password);

} // namespace karvelo::bench
