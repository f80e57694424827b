#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace karvelo::mapdb::searchindex {

// A set of row numbers as the forgiving search's candidates are made of: a sorted list while it is
// small, a bitmap of the table's row numbers once it is large. A word that most names hold has a list
// of millions of rows; as bits those are intersected and joined a machine word at a time, and a list
// is only made of the few that are left.
class RowSet {
public:
    RowSet() = default;
    explicit RowSet(std::vector<std::int64_t> rows);
    // An empty bitmap for rows below bound (it grows if a row beyond it is added).
    static RowSet bitmap(std::int64_t bound);

    bool dense() const { return m_dense; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // A row added to a bitmap (only to one: a list is made whole).
    void addBit(std::int64_t row);
    // The count of a bitmap, after its bits were added.
    void recount();

    void intersect(const RowSet& other);
    void unite(const RowSet& other);
    // The rows, ascending.
    std::vector<std::int64_t> rows() const;

private:
    void toBitmap(std::int64_t bound);

    bool m_dense = false;
    size_t m_count = 0;
    std::vector<std::int64_t> m_list;
    std::vector<std::uint64_t> m_bits;
};

} // namespace karvelo::mapdb::searchindex
