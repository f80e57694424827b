#include "mapdb/file/candidates.h"

#include "mapdb/file/postings.h"
#include "mapdb/file/rowset.h"
#include "mapdb/file/sqlitequery.h"
#include "mapdb/searchruns.h"

#include <QString>

#include <algorithm>
#include <map>
#include <tuple>

namespace karvelo::mapdb::searchindex {

namespace {

// A key a search wants, with how many names hold it. A short run too common to list has no rows to read.
struct Wanted {
    std::int64_t count;
    std::uint64_t key;
    bool listed;
    bool operator<(const Wanted& other) const {
        return std::tie(count, key) < std::tie(other.count, other.key);
    }
};

// How many names hold a short run that is not listed; -1 for a key that is listed, nothing when the
// index cannot be read.
class CommonRuns {
public:
    explicit CommonRuns(sqlite3* db)
        : m_count(db, "SELECT count FROM konum_trigram_yaygin WHERE trigram=?") {}
    bool ready() const { return bool(m_count); }
    std::optional<std::int64_t> holders(std::uint64_t key) {
        if (!isShort(key))
            return -1;
        sqlite3_bind_int64(*m_count, 1, std::int64_t(key));
        const int rc = sqlite3_step(*m_count);
        const std::int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(*m_count, 0) : -1;
        sqlite3_reset(*m_count);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return std::nullopt;
        return n;
    }

private:
    Query m_count;
};

// The rows of plain runs: each the union of the stored runs its letters stand for, read once.
class PlainPostings {
public:
    explicit PlainPostings(sqlite3* db)
        : m_count(db, "SELECT total(count) FROM konum_trigram WHERE trigram=?"),
          m_list(db, "SELECT block, rowids FROM konum_trigram WHERE trigram=? ORDER BY block"),
          m_range(db, "SELECT DISTINCT trigram FROM konum_trigram WHERE trigram BETWEEN ? AND ?"),
          m_commonRange(db, "SELECT trigram FROM konum_trigram_yaygin WHERE trigram BETWEEN ? AND ?"),
          m_common(db) {
        // Bits for every row number up to the highest, where they are not spread too far for that.
        constexpr std::int64_t mostBits = std::int64_t(1) << 28;
        const std::int64_t highest = singleInteger(db, "SELECT max(_rowid_) FROM konum", -1);
        if (highest >= 0 && highest < mostBits)
            m_bound = highest + 1;
    }
    bool ready() const { return m_count && m_list && m_range && m_commonRange && m_common.ready(); }

    // The plain characters that follow the plain pair a b in some stored triple, or follow a alone when b
    // is 0; nothing when the index cannot be read.
    std::optional<std::vector<char32_t>> followers(char32_t a, char32_t b) {
        std::vector<char32_t> out;
        const auto read = [&out](Query& range, std::uint64_t from, std::uint64_t to) {
            sqlite3_bind_int64(*range, 1, std::int64_t(from));
            sqlite3_bind_int64(*range, 2, std::int64_t(to));
            int rc;
            while ((rc = sqlite3_step(*range)) == SQLITE_ROW)
                out.push_back(
                    forgiving::plainLetter(char32_t(sqlite3_column_int64(*range, 0) & characterMask)));
            sqlite3_reset(*range);
            return rc == SQLITE_DONE;
        };
        std::vector<char32_t> seconds{b};
        if (const char32_t twin = forgiving::turkishTwin(b))
            seconds.push_back(twin);
        for (const char32_t first : {a, forgiving::turkishTwin(a)}) {
            if (!first)
                continue;
            // After one character, from its pairs, listed or only counted: far fewer than its triples.
            if (!b) {
                const std::uint64_t from = keyOf(std::u32string{first, 0});
                const std::uint64_t to = keyOf(std::u32string{first, characterMask});
                if (!read(m_range, from, to) || !read(m_commonRange, from, to))
                    return std::nullopt;
                continue;
            }
            for (const char32_t second : seconds) {
                if (!read(m_range, key(first, second, 0), key(first, second, characterMask)))
                    return std::nullopt;
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // How many names hold the run (a name holding two of its forms is counted twice), and whether its
    // rows can be read: not when a form of it is too common to list.
    std::optional<Wanted> count(std::uint64_t plain) {
        if (const auto it = m_counts.find(plain); it != m_counts.end())
            return it->second;
        Wanted w{0, plain, true};
        for (const std::uint64_t t : variants(plain)) {
            const std::optional<std::int64_t> unlisted = m_common.holders(t);
            if (!unlisted)
                return std::nullopt;
            if (*unlisted >= 0) {
                w.count += *unlisted;
                w.listed = false;
                continue;
            }
            sqlite3_bind_int64(*m_count, 1, std::int64_t(t));
            const bool ok = sqlite3_step(*m_count) == SQLITE_ROW;
            if (ok)
                w.count += static_cast<std::int64_t>(sqlite3_column_double(*m_count, 0));
            sqlite3_reset(*m_count);
            if (!ok)
                return std::nullopt;
        }
        m_counts.emplace(plain, w);
        return w;
    }

    // The run's rows: as a list when few names hold it, as bits past one name in 64 of the table.
    const RowSet* rows(std::uint64_t plain) {
        if (const auto it = m_rows.find(plain); it != m_rows.end())
            return &it->second;
        const std::optional<Wanted> counted = count(plain);
        if (!counted)
            return nullptr;
        RowSet all;
        if (m_bound > 0 && std::int64_t(counted->count) * 64 > m_bound) {
            all = RowSet::bitmap(m_bound);
            for (const std::uint64_t t : variants(plain))
                if (!readPostingsInto(m_list, t, all))
                    return nullptr;
            all.recount();
        } else {
            std::vector<std::int64_t> one;
            for (const std::uint64_t t : variants(plain)) {
                if (!readPostings(m_list, t, one))
                    return nullptr;
                all.unite(RowSet(std::move(one)));
                one = {};
            }
        }
        return &m_rows.emplace(plain, std::move(all)).first->second;
    }

private:
    static std::vector<std::uint64_t> variants(std::uint64_t plain) {
        std::vector<std::uint64_t> out;
        for (const std::u32string& form : forgiving::spellings(runOf(plain)))
            out.push_back(keyOf(form));
        return out;
    }

    Query m_count;
    Query m_list;
    Query m_range;
    Query m_commonRange;
    CommonRuns m_common;
    std::map<std::uint64_t, Wanted> m_counts;
    std::map<std::uint64_t, RowSet> m_rows;
    // One past the highest row number, for the bitmaps (0: none, the rows' numbers being too far apart).
    std::int64_t m_bound = 0;
};

// The plain keys that must all stand in a name for each way a term can be found in it; an empty list: a
// way that no key narrows. Nothing when the index cannot be read.
std::optional<std::vector<std::vector<std::uint64_t>>> waysOf(const std::u32string& term, int stage,
                                                              PlainPostings& plain) {
    std::vector<std::vector<std::uint64_t>> ways;
    const auto add = [&ways](std::initializer_list<std::u32string> parts) {
        std::vector<std::uint64_t> keys;
        for (const std::u32string& part : parts)
            appendStretchKeys(part, keys);
        sortUnique(keys);
        ways.push_back(std::move(keys));
    };
    if (stage < 2 || !forgiving::slipAllowed(term)) {
        add({term});
        return ways;
    }
    // A character left out, one too many or one wrong at i leaves what stands before and after it whole
    // (one too many before i is the weaker case of one wrong at i, which covers it); two neighbours
    // swapped leave the whole term with those two swapped.
    const size_t n = term.size();
    constexpr size_t strongWaysUpTo = 10;
    for (size_t i = 0; i < n; ++i) {
        const std::u32string before = term.substr(0, i);
        const std::u32string after = term.substr(i + 1);
        if (before.size() >= 3 || after.size() >= 3) {
            // Where both stretches are short, names holding each somewhere are many more than those
            // holding the term with one slip: each way apart then, the left-out character (before and
            // after joined), and the character wrong at i or one too many before it read from the index
            // as every one that follows what stands before it.
            if (before.size() < 2 || n > strongWaysUpTo) {
                add({before, after});
                continue;
            }
            add({before + after});
            const std::optional<std::vector<char32_t>> next =
                plain.followers(before[before.size() - 2], before.back());
            if (!next)
                return std::nullopt;
            for (const char32_t x : *next) {
                add({before + x + after});
                add({before + x + term.substr(i)});
            }
            continue;
        }
        // A term of four or five characters with the slip in its middle: each way apart, the unknown
        // character read from the index as every one that follows what stands before it.
        add({before + after});
        for (const std::u32string& rest : {after, term.substr(i)}) {
            if (rest.size() >= 3) {
                add({rest});
                continue;
            }
            const std::optional<std::vector<char32_t>> next =
                before.size() >= 2 ? plain.followers(before[before.size() - 2], before.back())
                                   : plain.followers(before.back(), 0);
            if (!next)
                return std::nullopt;
            for (const char32_t x : *next)
                add({before + x + rest});
        }
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        if (term[i] == term[i + 1])
            continue;
        std::u32string swapped = term;
        std::swap(swapped[i], swapped[i + 1]);
        add({swapped});
    }
    std::sort(ways.begin(), ways.end());
    ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
    return ways;
}

} // namespace

namespace {

// The keys a name must hold to match every term, each with how many rows hold it, rarest first; nothing
// when no key can narrow anything (terms too short or too common) or the index cannot be read.
std::optional<std::vector<Wanted>> wantedBySize(sqlite3* db, const QStringList& terms) {
    std::vector<std::uint64_t> wanted;
    for (const std::u32string& run : runsEveryFoundNameHolds(terms))
        wanted.push_back(keyOf(run));
    sortUnique(wanted);
    // Counted block by block, and no further than a size past which a triple's exact count changes no
    // choice: summing every block of a triple that most names hold would cost more than the search.
    constexpr std::int64_t countedUpTo = std::int64_t(1) << 20;
    Query count(db, "SELECT count FROM konum_trigram WHERE trigram=? ORDER BY block");
    CommonRuns common(db);
    if (!count || !common.ready())
        return std::nullopt;
    std::vector<Wanted> bySize;
    for (const std::uint64_t t : wanted) {
        const std::optional<std::int64_t> unlisted = common.holders(t);
        if (!unlisted)
            return std::nullopt;
        if (*unlisted >= 0) {
            bySize.push_back({*unlisted, t, false});
            continue;
        }
        sqlite3_bind_int64(*count, 1, std::int64_t(t));
        std::int64_t n = 0;
        int rc = SQLITE_DONE;
        while (n < countedUpTo && (rc = sqlite3_step(*count)) == SQLITE_ROW)
            n += sqlite3_column_int64(*count, 0);
        sqlite3_reset(*count);
        if (n < countedUpTo && rc != SQLITE_DONE)
            return std::nullopt;
        bySize.push_back({n, t, true});
    }
    std::sort(bySize.begin(), bySize.end());
    if (std::none_of(bySize.begin(), bySize.end(), [](const Wanted& w) { return w.listed; }))
        return std::nullopt;
    return bySize;
}

const Wanted& rarestListed(const std::vector<Wanted>& bySize) {
    return *std::find_if(bySize.begin(), bySize.end(), [](const Wanted& w) { return w.listed; });
}

} // namespace

std::optional<std::int64_t> mostFound(sqlite3* db, const QStringList& terms) {
    const auto bySize = wantedBySize(db, terms);
    if (!bySize)
        return std::nullopt;
    return rarestListed(*bySize).count;
}

std::optional<std::vector<std::int64_t>> candidates(sqlite3* db, const QStringList& terms) {
    const auto wanted = wantedBySize(db, terms);
    if (!wanted)
        return std::nullopt;
    const Wanted& rarest = rarestListed(*wanted);
    if (rarest.count == 0)
        return std::vector<std::int64_t>{};
    Query list(db, "SELECT block, rowids FROM konum_trigram WHERE trigram=? ORDER BY block");
    if (!list)
        return std::nullopt;

    std::vector<std::int64_t> found;
    if (!readPostings(list, rarest.key, found))
        return std::nullopt;
    std::vector<std::int64_t> other, both;
    for (const Wanted& w : *wanted) {
        if (found.empty())
            break;
        // A list far longer than the rows left costs more to read than the rows it could strike out.
        if (w.count > 32 * std::int64_t(found.size()))
            break;
        if (!w.listed || w.key == rarest.key)
            continue;
        if (!readPostings(list, w.key, other))
            return std::nullopt;
        both.clear();
        std::set_intersection(found.begin(), found.end(), other.begin(), other.end(),
                              std::back_inserter(both));
        found.swap(both);
    }
    return found;
}

ForgivingCandidates forgivingCandidates(sqlite3* db, const std::vector<forgiving::Term>& terms, int stage,
                                        const std::function<bool(std::int64_t most)>& readRows) {
    PlainPostings plain(db);
    if (!plain.ready())
        return {};
    // Each term's ways, and from their counts alone at most how many names the terms find: a way finds no
    // more names than its rarest key is held by, listed or only counted.
    std::vector<std::pair<std::int64_t, std::vector<std::vector<std::uint64_t>>>> termWays; // most, ways
    ForgivingCandidates out;
    for (const forgiving::Term& term : terms) {
        // The term's own ways, and each word it abbreviates as it stands.
        auto ways = waysOf(term.forms.front(), stage, plain);
        if (!ways)
            return {};
        for (size_t f = 1; f < term.forms.size(); ++f) {
            const auto more = waysOf(term.forms[f], 1, plain);
            if (!more)
                return {};
            ways->insert(ways->end(), more->begin(), more->end());
        }
        // A term with a way that no key narrows narrows nothing: another term may.
        if (std::any_of(ways->begin(), ways->end(), [](const auto& w) { return w.empty(); }))
            continue;
        std::int64_t termMost = 0;
        for (const std::vector<std::uint64_t>& way : *ways) {
            std::optional<std::int64_t> least;
            for (const std::uint64_t t : way) {
                const std::optional<Wanted> w = plain.count(t);
                if (!w)
                    return {};
                least = std::min(least.value_or(w->count), w->count);
            }
            termMost += *least;
        }
        out.most = std::min(out.most.value_or(termMost), termMost);
        termWays.emplace_back(termMost, std::move(*ways));
    }
    if (!out.most || (readRows && !readRows(*out.most)))
        return out;
    // The rarest term first: once few rows are left, a term whose lists are far longer is not worth
    // reading (the rows are candidates, which the matcher tests again).
    std::stable_sort(termWays.begin(), termWays.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // A candidate is read by its row number to be tested, a page decrypted for it: that costs about as
    // much as a thousand rows of a list (read as bits). A list is worth reading while it is no longer
    // than that for each row it may strike out.
    constexpr std::int64_t worthReading = 1024;

    // The rows of one way: those of its rarest listed key, narrowed by the others worth reading; nothing
    // when no key of it is listed.
    RowSet wayRows;
    const auto readWay = [&](const std::vector<std::uint64_t>& way) -> std::optional<bool> {
        std::vector<Wanted> bySize;
        for (const std::uint64_t t : way)
            bySize.push_back(*plain.count(t));
        std::sort(bySize.begin(), bySize.end());
        wayRows = RowSet();
        if (bySize.front().count == 0)
            return true;
        const auto rarest =
            std::find_if(bySize.begin(), bySize.end(), [](const Wanted& w) { return w.listed; });
        if (rarest == bySize.end())
            return false;
        const RowSet* first = plain.rows(rarest->key);
        if (!first)
            return std::nullopt;
        wayRows = *first;
        for (const Wanted& w : bySize) {
            if (wayRows.empty() || w.count > worthReading * std::int64_t(wayRows.size()))
                break;
            if (!w.listed || w.key == rarest->key)
                continue;
            const RowSet* next = plain.rows(w.key);
            if (!next)
                return std::nullopt;
            wayRows.intersect(*next);
        }
        return true;
    };

    std::optional<RowSet> found;
    // The terms found one way only (no slip, or too short for one) all ask for every key of theirs
    // together: read rarest first across the terms, two words that most names hold each but few hold
    // both (SOKAK, SOKAĞI) are told apart by their two rarest keys, not by every key of each.
    std::vector<std::uint64_t> together;
    for (const auto& [termMost, ways] : termWays)
        if (ways.size() == 1)
            together.insert(together.end(), ways.front().begin(), ways.front().end());
    if (!together.empty()) {
        sortUnique(together);
        const std::optional<bool> read = readWay(together);
        if (!read)
            return {};
        if (*read)
            found = std::move(wayRows);
    }

    RowSet termRows;
    for (const auto& [termMost, ways] : termWays) {
        if (ways.size() == 1)
            continue;
        if (found && termMost > worthReading * std::int64_t(found->size()))
            break;
        termRows = RowSet();
        bool narrowed = true;
        for (const std::vector<std::uint64_t>& way : ways) {
            const std::optional<bool> read = readWay(way);
            if (!read)
                return {};
            if (!*read) {
                narrowed = false;
                break;
            }
            termRows.unite(wayRows);
        }
        if (!narrowed)
            continue;
        if (found)
            found->intersect(termRows);
        else
            found = std::move(termRows);
    }
    if (found)
        out.rows = found->rows();
    return out;
}

} // namespace karvelo::mapdb::searchindex
