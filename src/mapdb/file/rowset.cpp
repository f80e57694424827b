/*
 * A set of row numbers is held either as a sorted list or as a bitmap, with m_dense telling which
 * of the two vectors is in use. Intersecting gives a list unless both sides are bitmaps, while
 * uniting gives a bitmap as soon as one side is one or the joined list is dense enough. Lists must
 * be ascending and without repeats, since the merges and the final size check depend on it.
 */
#include "mapdb/file/rowset.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace karvelo::mapdb::searchindex {

namespace {

// Rounds up to whole words: 64 rows need 1 word, 65 need 2. A negative bound gives none.
size_t wordsFor(std::int64_t bound) {
    return size_t((std::max<std::int64_t>(bound, 0) + 63) / 64);
}

bool holds(const std::vector<std::uint64_t>& bits, std::int64_t row) {
    const size_t w = size_t(row >> 6);
    return row >= 0 && w < bits.size() && (bits[w] >> (row & 63) & 1);
}

} // namespace

// m_count is declared before m_list and so is initialised first, while rows still has its
// elements; swapping the members would count an emptied vector.
RowSet::RowSet(std::vector<std::int64_t> rows) : m_count(rows.size()), m_list(std::move(rows)) {}

RowSet RowSet::bitmap(std::int64_t bound) {
    RowSet set;
    set.m_dense = true;
    set.m_bits.assign(wordsFor(bound), 0);
    return set;
}

// Row 130 is bit 2 of word 2. m_count is left alone, so size() and empty() are out of date until
// recount().
void RowSet::addBit(std::int64_t row) {
    if (row < 0)
        return;
    const size_t w = size_t(row >> 6);
    if (w >= m_bits.size())
        m_bits.resize(w + 1, 0);
    m_bits[w] |= std::uint64_t(1) << (row & 63);
}

void RowSet::recount() {
    m_count = 0;
    for (const std::uint64_t w : m_bits)
        m_count += size_t(std::popcount(w));
}

void RowSet::toBitmap(std::int64_t bound) {
    std::vector<std::int64_t> list = std::move(m_list);
    m_list = {};
    m_dense = true;
    m_bits.assign(wordsFor(bound), 0);
    for (const std::int64_t row : list)
        addBit(row);
    recount();
}

void RowSet::intersect(const RowSet& other) {
    if (m_dense && other.m_dense) {
        // Rows past the end of the shorter bitmap cannot be in both sets, so those words are cut
        // off.
        m_bits.resize(std::min(m_bits.size(), other.m_bits.size()));
        for (size_t w = 0; w < m_bits.size(); ++w)
            m_bits[w] &= other.m_bits[w];
        recount();
        return;
    }
    std::vector<std::int64_t> kept;
    if (m_dense || other.m_dense) {
        // Only the list is walked, so the cost follows the smaller form, and kept inherits its
        // order.
        const std::vector<std::int64_t>& list = m_dense ? other.m_list : m_list;
        const std::vector<std::uint64_t>& bits = m_dense ? m_bits : other.m_bits;
        for (const std::int64_t row : list)
            if (holds(bits, row))
                kept.push_back(row);
    } else {
        std::set_intersection(m_list.begin(), m_list.end(), other.m_list.begin(), other.m_list.end(),
                              std::back_inserter(kept));
    }
    *this = RowSet(std::move(kept));
}

void RowSet::unite(const RowSet& other) {
    if (!m_dense && other.m_dense) {
        // Works on a copy, as other must not change, and adds this set's list to it.
        RowSet joined = other;
        for (const std::int64_t row : m_list)
            joined.addBit(row);
        joined.recount();
        *this = std::move(joined);
        return;
    }
    if (m_dense) {
        if (other.m_dense) {
            if (other.m_bits.size() > m_bits.size())
                m_bits.resize(other.m_bits.size(), 0);
            for (size_t w = 0; w < other.m_bits.size(); ++w)
                m_bits[w] |= other.m_bits[w];
        } else {
            for (const std::int64_t row : other.m_list)
                addBit(row);
        }
        recount();
        return;
    }
    // The merged list becomes a bitmap when it holds more than one row per 64 row numbers: 100
    // rows ending at 6000 convert (6400 > 6000), 100 ending at 7000 stay a list.
    std::vector<std::int64_t> joined;
    joined.reserve(m_list.size() + other.m_list.size());
    std::set_union(m_list.begin(), m_list.end(), other.m_list.begin(), other.m_list.end(),
                   std::back_inserter(joined));
    *this = RowSet(std::move(joined));
    // Joined lists of many rows are cheaper to join further as bits.
    if (!m_list.empty() && m_list.size() * 64 > size_t(m_list.back()))
        toBitmap(m_list.back() + 1);
}

std::vector<std::int64_t> RowSet::rows() const {
    if (!m_dense)
        return m_list;
    std::vector<std::int64_t> out;
    out.reserve(m_count);
    for (size_t w = 0; w < m_bits.size(); ++w) {
        // Each pass takes the lowest set bit and clears it, so rows come out ascending: bits 1 and
        // 3 of word 2 give 129 and 131.
        for (std::uint64_t bits = m_bits[w]; bits; bits &= bits - 1)
            out.push_back(std::int64_t(w * 64 + size_t(std::countr_zero(bits))));
    }
    return out;
}

} // namespace karvelo::mapdb::searchindex
