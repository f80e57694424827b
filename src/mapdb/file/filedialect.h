#pragma once

struct sqlite3;

namespace karvelo::mapdb {

// Registers the TURKISH collation and the dialect's LIKE on a connection; every connection needs both.
void registerDialect(sqlite3* db);

} // namespace karvelo::mapdb
