/*
 * Names are folded to comparison characters and cut into runs packed in 64-bit keys, and row lists
 * are turned into compact blobs and back. On the way in, nameKeysOf folds, collects and
 * deduplicates a name's keys, and encode packs one block's offsets. On the way out, eachPosting
 * steps a prepared query, decodes each block and rebuilds full row numbers, which go to a vector
 * or a bitmap. The encoding relies on ascending offsets.
 */
#include "mapdb/file/postings.h"

#include "mapdb/file/rowset.h"
#include "mapdb/file/sqlitequery.h"
#include "mapdb/turkish.h"

#include <algorithm>

namespace karvelo::mapdb::searchindex {

namespace {

void appendTrigrams(const std::u32string& text, std::vector<std::uint64_t>& out) {
    // Written as i + 3 because size() - 3 would wrap for texts under three characters, which yield
    // no triple.
    for (size_t i = 0; i + 3 <= text.size(); ++i)
        out.push_back(key(text[i], text[i + 1], text[i + 2]));
}

} // namespace

void foldInto(std::string_view utf8, std::u32string& out) {
    out.clear();
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end)
        out.push_back(foldForComparison(nextCodePoint(p, end)));
}

std::u32string runOf(std::uint64_t key) {
    if (key & singleMark)
        return {char32_t(key & characterMask)};
    if (isShort(key))
        return {char32_t((key >> 21) & characterMask), char32_t(key & characterMask)};
    return {char32_t(key >> 42), char32_t((key >> 21) & characterMask), char32_t(key & characterMask)};
}

void appendNameKeys(const std::u32string& text, std::vector<std::uint64_t>& out) {
    appendTrigrams(text, out);
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(keyOf(std::u32string_view(text).substr(i, 1)));
        if (i + 1 < text.size())
            out.push_back(keyOf(std::u32string_view(text).substr(i, 2)));
    }
}

void appendStretchKeys(const std::u32string& stretch, std::vector<std::uint64_t>& out) {
    if (stretch.size() >= 3)
        appendTrigrams(stretch, out);
    else if (!stretch.empty())
        out.push_back(keyOf(stretch));
}

// std::unique drops only neighbouring repeats, hence the sort first. The index's triggers also
// rely on this order when they compare old and new keys with set_difference.
void sortUnique(std::vector<std::uint64_t>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

std::vector<std::uint64_t> nameKeysOf(std::string_view utf8) {
    thread_local std::u32string text;
    foldInto(utf8, text);
    std::vector<std::uint64_t> keys;
    // A name of n characters, n at least 2, gives n - 2 triples, n - 1 pairs and n singles, so 3n
    // - 3 keys before repeats go: "abc" gives 6.
    keys.reserve(text.size() * 3);
    appendNameKeys(text, keys);
    sortUnique(keys);
    return keys;
}

// Offsets 5 and 300 are stored as 5 and 295, in bytes 05 A7 02. Offsets must ascend: a smaller one
// after a larger would wrap to a five-byte difference that decode cannot read back.
QByteArray encode(const std::vector<std::uint16_t>& offsets) {
    QByteArray out;
    out.reserve(qsizetype(offsets.size()) + 8);
    std::uint32_t previous = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        std::uint32_t v = i == 0 ? offsets[i] : offsets[i] - previous;
        previous = offsets[i];
        while (v >= 0x80) {
            out.append(char(0x80 | (v & 0x7F)));
            v >>= 7;
        }
        out.append(char(v));
    }
    return out;
}

void decode(const unsigned char* p, int size, std::vector<std::uint16_t>& out) {
    out.clear();
    const unsigned char* end = p + size;
    std::uint32_t value = 0;
    while (p < end) {
        std::uint32_t v = 0;
        int shift = 0;
        // At most three continuation bytes are taken, which bounds the shift at 21; a difference
        // within a block needs no more than three bytes in all.
        while (p < end && (*p & 0x80) && shift < 21) {
            v |= std::uint32_t(*p++ & 0x7F) << shift;
            shift += 7;
        }
        // The blob ended inside a number, so the partial value is dropped and the offsets before
        // it are kept.
        if (p == end)
            break;
        v |= std::uint32_t(*p++) << shift;
        value = out.empty() ? v : value + v;
        out.push_back(static_cast<std::uint16_t>(value));
    }
}

namespace {

// Every row of the key's blocks, in order, handed to each.
template <typename Each> bool eachPosting(Query& q, std::uint64_t trigram, Each each) {
    thread_local std::vector<std::uint16_t> offsets;
    sqlite3_bind_int64(*q, 1, std::int64_t(trigram));
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
        // Block 2 with offset 7 is row 2 * 65536 + 7 = 131079.
        const std::int64_t base = sqlite3_column_int64(*q, 0) * (blockMask + 1);
        decode(static_cast<const unsigned char*>(sqlite3_column_blob(*q, 1)), sqlite3_column_bytes(*q, 1),
               offsets);
        for (const std::uint16_t o : offsets)
            each(base + o);
    }
    // SQLite refuses new bindings on a statement that was stepped and not reset, so this lets q
    // serve the next key.
    sqlite3_reset(*q);
    return rc == SQLITE_DONE;
}

} // namespace

// On failure out may still hold the rows read before the error.
bool readPostings(Query& q, std::uint64_t trigram, std::vector<std::int64_t>& out) {
    out.clear();
    return eachPosting(q, trigram, [&out](std::int64_t row) { out.push_back(row); });
}

// The bitmap is not cleared, so the rows of several keys can be gathered in one.
bool readPostingsInto(Query& q, std::uint64_t trigram, RowSet& bitmap) {
    return eachPosting(q, trigram, [&bitmap](std::int64_t row) { bitmap.addBit(row); });
}

} // namespace karvelo::mapdb::searchindex
