#pragma once

#include "mapdb/forgiving.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

namespace karvelo::mapdb::searchindex {

// What the index answers a search with: the rows its terms may be found in, or at most how many there
// are, from the stored lists alone. Every answer may name too many rows, never too few.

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

} // namespace karvelo::mapdb::searchindex
