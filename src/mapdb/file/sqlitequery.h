#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace karvelo::mapdb::searchindex {

// A prepared statement that finalizes itself.
class Query {
public:
    Query(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* operator*() const { return m_stmt; }
    // Runs a statement that returns no rows, then makes it ready for the next values.
    int run() {
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        }
        sqlite3_reset(m_stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The first column of the first row, or otherwise when there is none or the statement fails.
inline std::int64_t singleInteger(sqlite3* db, const char* sql, std::int64_t otherwise) {
    Query q(db, sql);
    if (!q || sqlite3_step(*q) != SQLITE_ROW)
        return otherwise;
    return sqlite3_column_int64(*q, 0);
}

// Whether the file holds a table (or an index, or whatever type names) of that name.
inline bool holdsTable(sqlite3* db, const char* name, const char* type = "table") {
    Query q(db, "SELECT 1 FROM sqlite_master WHERE type=? AND name=?");
    if (!q)
        return false;
    sqlite3_bind_text(*q, 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(*q, 2, name, -1, SQLITE_STATIC);
    return sqlite3_step(*q) == SQLITE_ROW;
}

inline bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace karvelo::mapdb::searchindex
