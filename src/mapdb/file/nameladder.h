#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace karvelo::mapdb::searchindex {

// The name index's ladder (konum_basamak, engine.h): the name order cut into rungs, each with its first
// name and how many places it holds, kept by triggers on konum inside the writing transaction.

// The fewest places a rung of the name ladder is cut at; a larger atlas gets longer rungs, never more than
// about four thousand of them.
inline constexpr std::int64_t ladderRungPlaces = 1024;

// How many places a rung is cut at for an atlas of total places.
std::int64_t rungPlacesFor(std::int64_t total);

// Fills the (empty) ladder from the places as they stand; false when the file could not be written.
bool buildLadder(sqlite3* db, std::int64_t total);

// The triggers that keep the rungs' counts, and mark a rung whose count passes bound as crowded.
std::string ladderTriggersSql(std::int64_t bound);

// A rung of the ladder that a write made larger than four times the size the build cut it at is split
// at its middle name, within the writing transaction; the caller asks after each write. False when the
// file could not be written (the ladder then stays as it was, its counts right).
bool splitCrowdedRungs(sqlite3* db);

} // namespace karvelo::mapdb::searchindex
