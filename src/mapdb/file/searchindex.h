#pragma once

#include "mapdb/file/candidates.h"
#include "mapdb/file/nameladder.h"
#include "mapdb/file/rowidstable.h"

#include <cstdint>
#include <functional>

struct sqlite3;

namespace karvelo::mapdb {

// The place names' search index: for every three consecutive characters of a name, as the LIKE
// comparison sees them (folded), the rows whose names hold them; the same for every one and two
// characters, as long as fewer names than a limit hold them (past it only their count is kept). A search
// reads the rows named by the rarest of its terms' runs and checks only those with the real LIKE; a term
// of one or two characters that most names hold narrows nothing. The index only ever names too many rows,
// never too few, so its answers are the plain scan's answers.
//
// The build also makes the name index's ladder (konum_basamak, engine.h), kept by triggers the same way.
//
// It lives in the database file (table konum_trigram) and is kept current by triggers on konum, inside
// the writing transaction, whichever program writes; a connection that cannot keep it (no functions
// registered) cannot write konum at all. Files without it, or with one from another folding rule, are
// answered by the plain scan until it is built.
namespace searchindex {

// How many names may hold a run of one or two characters for it to be listed; read when the index is
// built.
inline constexpr std::int64_t defaultShortListingLimit = 65'536;
void setShortListingLimit(std::int64_t names);

// Registers the functions the index's triggers call, the forgiving search's test and the row-list table
// function (rowidstable.h); every connection.
void registerFunctions(sqlite3* db);

enum class State { Ready, Missing, Stale };
State state(sqlite3* db);

// Builds (or rebuilds) the index in one transaction of its own. A file that another connection is
// writing is not waited for; once the build holds the file, it waits up to busyTimeoutMs for readers.
// progress(done, total) is told now and then; when it answers false the build stops and the file is left
// exactly as it was. false then, or when the file could not be written; true when the index is ready.
bool build(sqlite3* db, int busyTimeoutMs,
           const std::function<bool(std::int64_t done, std::int64_t total)>& progress = {});

} // namespace searchindex

} // namespace karvelo::mapdb
