#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::mapdb::searchindex {

class Query;
class RowSet;

// The index's keys and its stored lists of rows. A key stands for a run of one to three characters of
// the folded name; a key's rows are kept in blocks, each a list of offsets within the block.

// Row numbers are kept in blocks of 65,536: an edit rewrites one block's list per triple, not the
// whole list of a triple that half the names hold.
inline constexpr int blockBits = 16;
inline constexpr std::int64_t blockMask = (std::int64_t(1) << blockBits) - 1;

// Runs of one and two characters are listed too, under keys no triple has (a triple's key never has the
// top bit), so that a term of one or two characters that few names hold is narrowed like a longer one.
inline constexpr std::uint64_t shortMark = std::uint64_t(1) << 63;
inline constexpr std::uint64_t singleMark = std::uint64_t(1) << 62;
inline constexpr char32_t characterMask = 0x1FFFFF;

inline std::uint64_t key(char32_t a, char32_t b, char32_t c) {
    return (std::uint64_t(a) << 42) | (std::uint64_t(b) << 21) | std::uint64_t(c);
}

inline bool isShort(std::uint64_t key) {
    return (key & shortMark) != 0;
}

// The key of a run of one to three characters.
inline std::uint64_t keyOf(std::u32string_view run) {
    if (run.size() == 1)
        return shortMark | singleMark | run[0];
    if (run.size() == 2)
        return shortMark | (std::uint64_t(run[0]) << 21) | run[1];
    return key(run[0], run[1], run[2]);
}

// The run a key stands for.
std::u32string runOf(std::uint64_t key);

// The text as the LIKE comparison sees it: each character in its comparison form, as the matcher and the
// order take it.
void foldInto(std::string_view utf8, std::u32string& out);

// Every key a name is listed under: its triples, its pairs and its characters.
void appendNameKeys(const std::u32string& text, std::vector<std::uint64_t>& out);

// The keys a stretch of text that a name holds as it stands must be listed under: its triples, or the
// stretch itself when it is shorter.
void appendStretchKeys(const std::u32string& stretch, std::vector<std::uint64_t>& out);

void sortUnique(std::vector<std::uint64_t>& keys);

// The keys a name is listed under, sorted and distinct: its runs of three, two and one characters of the
// folded text, each in one number.
std::vector<std::uint64_t> nameKeysOf(std::string_view utf8);

// A block's row offsets, ascending, as LEB128 differences, and back.
QByteArray encode(const std::vector<std::uint16_t>& offsets);
void decode(const unsigned char* p, int size, std::vector<std::uint16_t>& out);

// The rows of one key, ascending, read with q ("SELECT block, rowids ... WHERE trigram=? ORDER BY
// block"); false when they could not be read.
bool readPostings(Query& q, std::uint64_t key, std::vector<std::int64_t>& out);
// The same rows added to a bitmap (RowSet::bitmap); its count is left to the caller.
bool readPostingsInto(Query& q, std::uint64_t key, RowSet& bitmap);

} // namespace karvelo::mapdb::searchindex
