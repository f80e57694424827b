#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct sqlite3;

namespace karvelo::mapdb::searchindex {

// karvelo_rowids(list): a table of the row numbers packed into list, so that a statement can read
// exactly the candidate rows: ... WHERE _rowid_ IN (SELECT id FROM karvelo_rowids(?)).

// Makes the table function known to the connection.
void registerRowidsTable(sqlite3* db);

// The row numbers as the row-list table function karvelo_rowids(?) takes them.
QByteArray packRowids(const std::vector<std::int64_t>& rowids);

} // namespace karvelo::mapdb::searchindex
