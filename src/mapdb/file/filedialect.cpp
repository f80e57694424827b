/*
 * Gives a SQLite connection its Turkish text order and its own LIKE matching. registerDialect
 * hands SQLite two callbacks: one passes both strings to compareTurkish, the other matches text
 * against a JetPattern.
 */
#include "mapdb/file/filedialect.h"

#include "mapdb/jetdialect.h"
#include "mapdb/turkish.h"

#include <sqlite3.h>

namespace karvelo::mapdb {

namespace {

int collateTurkish(void*, int na, const void* a, int nb, const void* b) {
    return compareTurkish({static_cast<const char*>(a), static_cast<size_t>(na)},
                          {static_cast<const char*>(b), static_cast<size_t>(nb)});
}

void deletePattern(void* p) {
    delete static_cast<JetPattern*>(p);
}

// like(pattern, text): the engine's LIKE operator calls this. The compiled pattern is kept with the
// statement, so a pattern is parsed once per statement, not once per row.
void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL on either side gives NULL, so a WHERE drops the row under LIKE and NOT LIKE alike.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto* pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        pattern = new JetPattern({p, static_cast<size_t>(sqlite3_value_bytes(argv[0]))});
        // SQLite owns the pattern from here and may delete it at once if it cannot keep it, so the
        // pointer is fetched again before use.
        sqlite3_set_auxdata(ctx, 0, pattern, deletePattern);
        pattern = static_cast<JetPattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!pattern) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    sqlite3_result_int(ctx, pattern->matches({t, static_cast<size_t>(sqlite3_value_bytes(argv[1]))}) ? 1 : 0);
}

} // namespace

void registerDialect(sqlite3* db) {
    sqlite3_create_collation(db, "TURKISH", SQLITE_UTF8, nullptr, collateTurkish);
    // Replaces only the two-argument form; LIKE with ESCAPE calls a three-argument like.
    sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                            nullptr);
}

} // namespace karvelo::mapdb
