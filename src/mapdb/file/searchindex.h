#pragma once

#include "mapdb/forgiving.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The fewest places a rung of the name ladder is cut at; a larger atlas gets longer rungs, never more than
// about four thousand of them.
inline constexpr std::int64_t ladderRungPlaces = 1024;

// The keys a name is listed under, sorted and distinct: its runs of three, two and one characters of the
// folded text, each in one number.
std::vector<std::uint64_t> nameKeysOf(std::string_view utf8);

// How many names may hold a run of one or two characters for it to be listed; read when the index is
// built.
inline constexpr std::int64_t defaultShortListingLimit = 65'536;
void setShortListingLimit(std::int64_t names);

// Registers the functions the index's triggers call and the row-list table function; every connection.
void registerFunctions(sqlite3* db);

// A rung of the ladder that a write made larger than four times the size the build cut it at is split
// at its middle name, within the writing transaction; the caller asks after each write. False when the
// file could not be written (the ladder then stays as it was, its counts right).
bool splitCrowdedRungs(sqlite3* db);

enum class State { Ready, Missing, Stale };
State state(sqlite3* db);

// Builds (or rebuilds) the index in one transaction of its own. A file that another connection is
// writing is not waited for; once the build holds the file, it waits up to busyTimeoutMs for readers.
// progress(done, total) is told now and then; when it answers false the build stops and the file is left
// exactly as it was. false then, or when the file could not be written; true when the index is ready.
bool build(sqlite3* db, int busyTimeoutMs,
           const std::function<bool(std::int64_t done, std::int64_t total)>& progress = {});

// The rows that may hold every term, sorted; nothing when the terms narrow nothing (or the index cannot
// be read), so that the caller scans.
std::optional<std::vector<std::int64_t>> candidates(sqlite3* db, const QStringList& terms);

// At most how many rows every term holds, from the count of the rarest listed run in them (counted no
// further than about a million): nothing when the terms narrow nothing (or the index cannot be read).
std::optional<std::int64_t> mostFound(sqlite3* db, const QStringList& terms);

// The rows whose names a forgiving search (forgiving.h) of these terms may find in its stage (each form
// of a term, the words it abbreviates as they stand):
// every stretch of a term that a slip leaves whole is looked up under its plain letters (a plain C
// stands for the stored C and Ç, and so on).
struct ForgivingCandidates {
    // At most how many names the terms find, from the index's counts alone; nothing when no term narrows
    // anything (every stretch of it too common to list), or the index cannot be read.
    std::optional<std::int64_t> most;
    // The rows, sorted; nothing when no term narrows anything, or they were not wanted.
    std::optional<std::vector<std::int64_t>> rows;
};
// The rows are read only when readRows, told the most, answers true (or is empty).
ForgivingCandidates forgivingCandidates(sqlite3* db, const std::vector<forgiving::Term>& terms, int stage,
                                        const std::function<bool(std::int64_t most)>& readRows = {});

// The row numbers as the row-list table function karvelo_rowids(?) takes them.
QByteArray packRowids(const std::vector<std::int64_t>& rowids);

} // namespace searchindex

} // namespace karvelo::mapdb
