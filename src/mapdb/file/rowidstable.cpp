/*
 * A blob of packed 64-bit row numbers is presented to SQLite as a virtual table with one row per
 * number. packRowids writes the layout that the cursor reads. While planning, rowidsBestIndex
 * claims the list argument and signals this through idxNum; rowidsFilter then copies the blob into
 * the cursor, and next, eof and column walk it by position.
 */
#include "mapdb/file/rowidstable.h"

#include <sqlite3.h>

#include <cstring>

namespace karvelo::mapdb::searchindex {

namespace {

// karvelo_rowids(list): a table of the row numbers packed into list (64-bit numbers in the machine's own
// order), so that a statement can read exactly the candidate rows: ... WHERE _rowid_ IN (SELECT id FROM
// karvelo_rowids(?)).
struct RowidsCursor {
    // Must stay the first member: SQLite holds only a pointer to base, and the callbacks cast it
    // back to the whole cursor.
    sqlite3_vtab_cursor base{};
    QByteArray list;
    qsizetype at = 0;
    // Copied with memcpy because the blob's bytes need not be aligned for a 64-bit read. Valid
    // only while at is below count().
    std::int64_t current() const {
        std::int64_t v;
        std::memcpy(&v, list.constData() + at * 8, 8);
        return v;
    }
    // Bytes left over after the last whole number are ignored: 20 bytes make 2 rows.
    qsizetype count() const { return list.size() / 8; }
};

int rowidsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    // A HIDDEN column serves as the argument of the table function, so karvelo_rowids(?) reaches
    // rowidsBestIndex as an equality on column 1.
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(id INTEGER, list HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    auto* vtab = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!vtab)
        return SQLITE_NOMEM;
    std::memset(vtab, 0, sizeof *vtab);
    *out = vtab;
    return SQLITE_OK;
}

int rowidsDisconnect(sqlite3_vtab* vtab) {
    sqlite3_free(vtab);
    return SQLITE_OK;
}

int rowidsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn == 1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.usable) {
            info->aConstraintUsage[i].argvIndex = 1;
            // Tells SQLite not to test the equality again; rowidsColumn gives NULL for list, so
            // such a test would reject the rows.
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 10;
            info->estimatedRows = 1000;
            return SQLITE_OK;
        }
    }
    // Without a usable list the huge cost steers the planner to another plan; if this one still
    // runs, rowidsFilter leaves the table empty.
    info->idxNum = 0;
    info->estimatedCost = 1e12;
    return SQLITE_OK;
}

int rowidsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new RowidsCursor)->base;
    return SQLITE_OK;
}

int rowidsClose(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<RowidsCursor*>(cursor);
    return SQLITE_OK;
}

int rowidsFilter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<RowidsCursor*>(base);
    // SQLite may filter one cursor repeatedly, for instance in a join, so position and list start
    // afresh.
    cursor->at = 0;
    cursor->list.clear();
    // Any value but a blob, NULL included, gives no rows instead of an error. The bytes are copied
    // because SQLite owns the argument's memory.
    if (idxNum == 1 && argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_BLOB)
        cursor->list =
            QByteArray(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
    return SQLITE_OK;
}

int rowidsNext(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<RowidsCursor*>(base)->at;
    return SQLITE_OK;
}

int rowidsEof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<RowidsCursor*>(base);
    return cursor->at >= cursor->count();
}

int rowidsColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
    const auto* cursor = reinterpret_cast<RowidsCursor*>(base);
    if (column == 0)
        sqlite3_result_int64(ctx, cursor->current());
    else
        sqlite3_result_null(ctx);
    return SQLITE_OK;
}

// The rowid is the position in the list, not the id, so a number packed twice still makes two
// distinct rows.
int rowidsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<RowidsCursor*>(base)->at;
    return SQLITE_OK;
}

sqlite3_module rowidsModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = nullptr; // eponymous only: it exists on every connection without a CREATE
    m.xConnect = rowidsConnect;
    m.xBestIndex = rowidsBestIndex;
    m.xDisconnect = rowidsDisconnect;
    m.xDestroy = rowidsDisconnect;
    m.xOpen = rowidsOpen;
    m.xClose = rowidsClose;
    m.xFilter = rowidsFilter;
    m.xNext = rowidsNext;
    m.xEof = rowidsEof;
    m.xColumn = rowidsColumn;
    m.xRowid = rowidsRowid;
    return m;
}

// SQLite keeps the pointer it is registered with, so the module must outlive the connections.
const sqlite3_module rowids = rowidsModule();

} // namespace

void registerRowidsTable(sqlite3* db) {
    sqlite3_create_module(db, "karvelo_rowids", &rowids, nullptr);
}

// Numbers are in native byte order, 8 bytes each, so the blob suits a bound parameter on this
// machine rather than a portable format.
QByteArray packRowids(const std::vector<std::int64_t>& rowids) {
    QByteArray out(qsizetype(rowids.size() * 8), Qt::Uninitialized);
    if (!rowids.empty())
        std::memcpy(out.data(), rowids.data(), rowids.size() * 8);
    return out;
}

} // namespace karvelo::mapdb::searchindex
