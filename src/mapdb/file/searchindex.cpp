#include "mapdb/file/searchindex.h"

#include "mapdb/forgiving.h"
#include "mapdb/searchruns.h"
#include "mapdb/turkish.h"

#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

namespace karvelo::mapdb::searchindex {

namespace {

// Raised whenever the stored form changes: the index is then built again. The comparison rule's own
// version is part of the stored number too, so that a new folding rebuilds it.
// 4: with the ladder's rungs split as they grow.
constexpr std::int64_t formatVersion = 4; // 2: with the name index's ladder; 3: with short runs
constexpr std::int64_t storedVersion = formatVersion * 1000 + comparisonRuleVersion;

// Row numbers are kept in blocks of 65,536: an edit rewrites one block's list per triple, not the
// whole list of a triple that half the names hold.
constexpr int blockBits = 16;
constexpr std::int64_t blockMask = (std::int64_t(1) << blockBits) - 1;

const char* const createSql = "CREATE TABLE konum_trigram ("
                              "  trigram INTEGER NOT NULL,"
                              "  block INTEGER NOT NULL,"
                              "  count INTEGER NOT NULL,"
                              "  rowids BLOB NOT NULL,"
                              "  PRIMARY KEY (trigram, block)) WITHOUT ROWID;"
                              "CREATE TABLE konum_trigram_info (version INTEGER NOT NULL);"
                              // The runs of one or two characters too common to list (see build), and
                              // how many names hold them.
                              "CREATE TABLE konum_trigram_yaygin (trigram INTEGER PRIMARY KEY,"
                              "  count INTEGER NOT NULL);"
                              // The name ladder (engine.h): rung 1, whose name is NULL, starts the order.
                              "CREATE TABLE konum_basamak (ad TEXT COLLATE TURKISH, sayi INTEGER NOT NULL);"
                              "CREATE INDEX konum_basamak_ad ON konum_basamak (ad);"
                              // The rungs grown past their bound in the writing transaction, to be split
                              // before it ends (splitCrowdedRungs).
                              "CREATE TABLE konum_basamak_kalabalik (rung INTEGER PRIMARY KEY);";

const char* const triggersSql =
    "CREATE TRIGGER konum_trigram_insert AFTER INSERT ON konum BEGIN"
    "  SELECT karvelo_trigram_change(NULL, NULL, new.rowid, new.konad); END;"
    "CREATE TRIGGER konum_trigram_delete AFTER DELETE ON konum BEGIN"
    "  SELECT karvelo_trigram_change(old.rowid, old.konad, NULL, NULL); END;"
    "CREATE TRIGGER konum_trigram_update AFTER UPDATE ON konum BEGIN"
    "  SELECT karvelo_trigram_change(old.rowid, old.konad, new.rowid, new.konad); END;";

// The ladder's triggers: a name's rung is the last whose first name is not above it; a NULL name, or one
// before every rung's name, falls in the first.
std::string ladderTriggersSql(std::int64_t bound) {
    const auto count = [](const char* change, const char* name) {
        return std::string("UPDATE konum_basamak SET sayi = sayi ") + change +
               " 1 WHERE _rowid_ = coalesce((SELECT _rowid_ FROM konum_basamak WHERE ad <= " + name +
               " ORDER BY ad DESC LIMIT 1), 1);";
    };
    return "CREATE TRIGGER konum_basamak_insert AFTER INSERT ON konum BEGIN " + count("+", "new.konad") +
           " END;"
           "CREATE TRIGGER konum_basamak_delete AFTER DELETE ON konum BEGIN " +
           count("-", "old.konad") +
           " END;"
           "CREATE TRIGGER konum_basamak_update AFTER UPDATE OF konad ON konum BEGIN " +
           count("-", "old.konad") + count("+", "new.konad") +
           " END;"
           "CREATE TRIGGER konum_basamak_buyume AFTER UPDATE OF sayi ON konum_basamak WHEN new.sayi > " +
           std::to_string(bound) +
           " BEGIN INSERT OR IGNORE INTO konum_basamak_kalabalik (rung) VALUES (new._rowid_); END;";
}

const char* const dropSql = "DROP TRIGGER IF EXISTS konum_trigram_insert;"
                            "DROP TRIGGER IF EXISTS konum_trigram_delete;"
                            "DROP TRIGGER IF EXISTS konum_trigram_update;"
                            "DROP TABLE IF EXISTS konum_trigram;"
                            "DROP TABLE IF EXISTS konum_trigram_info;"
                            "DROP TABLE IF EXISTS konum_trigram_yaygin;"
                            "DROP TRIGGER IF EXISTS konum_basamak_insert;"
                            "DROP TRIGGER IF EXISTS konum_basamak_delete;"
                            "DROP TRIGGER IF EXISTS konum_basamak_update;"
                            "DROP TRIGGER IF EXISTS konum_basamak_buyume;"
                            "DROP TABLE IF EXISTS konum_basamak;"
                            "DROP TABLE IF EXISTS konum_basamak_kalabalik;";

// The text as the LIKE comparison sees it: each character in its comparison form, as the matcher and the
// order take it.
void foldInto(std::string_view utf8, std::u32string& out) {
    out.clear();
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end)
        out.push_back(foldForComparison(nextCodePoint(p, end)));
}

std::uint64_t key(char32_t a, char32_t b, char32_t c) {
    return (std::uint64_t(a) << 42) | (std::uint64_t(b) << 21) | std::uint64_t(c);
}

void appendTrigrams(const std::u32string& text, std::vector<std::uint64_t>& out) {
    for (size_t i = 0; i + 3 <= text.size(); ++i)
        out.push_back(key(text[i], text[i + 1], text[i + 2]));
}

// Runs of one and two characters are listed too, under keys no triple has (a triple's key never has the
// top bit), so that a term of one or two characters that few names hold is narrowed like a longer one.
constexpr std::uint64_t shortMark = std::uint64_t(1) << 63;
constexpr std::uint64_t singleMark = std::uint64_t(1) << 62;
constexpr char32_t characterMask = 0x1FFFFF;

bool isShort(std::uint64_t key) {
    return (key & shortMark) != 0;
}

// The key of a run of one to three characters.
std::uint64_t keyOf(std::u32string_view run) {
    if (run.size() == 1)
        return shortMark | singleMark | run[0];
    if (run.size() == 2)
        return shortMark | (std::uint64_t(run[0]) << 21) | run[1];
    return key(run[0], run[1], run[2]);
}

std::u32string runOf(std::uint64_t key) {
    if (key & singleMark)
        return {char32_t(key & characterMask)};
    if (isShort(key))
        return {char32_t((key >> 21) & characterMask), char32_t(key & characterMask)};
    return {char32_t(key >> 42), char32_t((key >> 21) & characterMask), char32_t(key & characterMask)};
}

// Every key a name is listed under: its triples, its pairs and its characters.
void appendNameKeys(const std::u32string& text, std::vector<std::uint64_t>& out) {
    appendTrigrams(text, out);
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(keyOf(std::u32string_view(text).substr(i, 1)));
        if (i + 1 < text.size())
            out.push_back(keyOf(std::u32string_view(text).substr(i, 2)));
    }
}

// The keys a stretch of text that a name holds as it stands must be listed under: its triples, or the
// stretch itself when it is shorter.
void appendStretchKeys(const std::u32string& stretch, std::vector<std::uint64_t>& out) {
    if (stretch.size() >= 3)
        appendTrigrams(stretch, out);
    else if (!stretch.empty())
        out.push_back(keyOf(stretch));
}

std::atomic<std::int64_t> shortListedBelow = defaultShortListingLimit;

void sortUnique(std::vector<std::uint64_t>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// A block's row offsets, ascending, as LEB128 differences.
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
        while (p < end && (*p & 0x80) && shift < 21) {
            v |= std::uint32_t(*p++ & 0x7F) << shift;
            shift += 7;
        }
        if (p == end)
            break;
        v |= std::uint32_t(*p++) << shift;
        value = out.empty() ? v : value + v;
        out.push_back(static_cast<std::uint16_t>(value));
    }
}

// A prepared statement that finalizes itself.
class Query {
public:
    Query(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Query() { sqlite3_finalize(m_stmt); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* operator*() const { return m_stmt; }
    // Runs a statement that returns no rows, then makes it ready for the next values.
    int run() {
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
        }
        sqlite3_reset(m_stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The triggers' work: the keys of the old name leave the old row, those of the new name join the new
// row. Either side may be missing (an insert, a delete) or without a name. A short run too common to list
// is only counted.
class Change {
public:
    explicit Change(sqlite3* db)
        : m_db(db), m_select(db, "SELECT rowids FROM konum_trigram WHERE trigram=? AND block=?"),
          m_store(db,
                  "INSERT OR REPLACE INTO konum_trigram (trigram, block, count, rowids) VALUES (?, ?, ?, ?)"),
          m_remove(db, "DELETE FROM konum_trigram WHERE trigram=? AND block=?"),
          m_common(db, "UPDATE konum_trigram_yaygin SET count = count + ? WHERE trigram=?") {}
    bool ready() const { return m_select && m_store && m_remove && m_common; }

    int apply(std::uint64_t trigram, std::int64_t rowid, bool add) {
        if (isShort(trigram)) {
            sqlite3_bind_int(*m_common, 1, add ? 1 : -1);
            sqlite3_bind_int64(*m_common, 2, std::int64_t(trigram));
            if (const int rc = m_common.run(); rc != SQLITE_OK)
                return rc;
            if (sqlite3_changes(m_db) > 0)
                return SQLITE_OK;
        }
        const std::int64_t block = rowid >> blockBits;
        const auto offset = static_cast<std::uint16_t>(rowid & blockMask);
        sqlite3_bind_int64(*m_select, 1, std::int64_t(trigram));
        sqlite3_bind_int64(*m_select, 2, block);
        int rc = sqlite3_step(*m_select);
        if (rc == SQLITE_ROW)
            decode(static_cast<const unsigned char*>(sqlite3_column_blob(*m_select, 0)),
                   sqlite3_column_bytes(*m_select, 0), m_offsets);
        else
            m_offsets.clear();
        sqlite3_reset(*m_select);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return rc;
        const auto at = std::lower_bound(m_offsets.begin(), m_offsets.end(), offset);
        const bool present = at != m_offsets.end() && *at == offset;
        if (add == present)
            return SQLITE_OK;
        if (add)
            m_offsets.insert(at, offset);
        else
            m_offsets.erase(at);
        if (m_offsets.empty()) {
            sqlite3_bind_int64(*m_remove, 1, std::int64_t(trigram));
            sqlite3_bind_int64(*m_remove, 2, block);
            return m_remove.run();
        }
        const QByteArray bytes = encode(m_offsets);
        sqlite3_bind_int64(*m_store, 1, std::int64_t(trigram));
        sqlite3_bind_int64(*m_store, 2, block);
        sqlite3_bind_int64(*m_store, 3, std::int64_t(m_offsets.size()));
        sqlite3_bind_blob(*m_store, 4, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        return m_store.run();
    }

private:
    sqlite3* m_db;
    Query m_select;
    Query m_store;
    Query m_remove;
    Query m_common;
    std::vector<std::uint16_t> m_offsets;
};

std::vector<std::uint64_t> keysOfValue(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return nameKeysOf({text, static_cast<size_t>(sqlite3_value_bytes(v))});
}

// karvelo_trigram_change(old rowid, old name, new rowid, new name)
void changeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const bool hasOld = sqlite3_value_type(argv[0]) != SQLITE_NULL;
    const bool hasNew = sqlite3_value_type(argv[2]) != SQLITE_NULL;
    const std::int64_t oldRow = sqlite3_value_int64(argv[0]);
    const std::int64_t newRow = sqlite3_value_int64(argv[2]);
    std::vector<std::uint64_t> before = hasOld ? keysOfValue(argv[1]) : std::vector<std::uint64_t>{};
    std::vector<std::uint64_t> after = hasNew ? keysOfValue(argv[3]) : std::vector<std::uint64_t>{};
    if (hasOld && hasNew && oldRow == newRow) {
        // A rename touches only the keys that differ.
        std::vector<std::uint64_t> gone, come;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::back_inserter(gone));
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(come));
        before = std::move(gone);
        after = std::move(come);
    }
    if (before.empty() && after.empty()) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(ctx);
    Change change(db);
    if (!change.ready()) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        return;
    }
    for (const std::uint64_t t : before) {
        if (const int rc = change.apply(t, oldRow, false); rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
    }
    for (const std::uint64_t t : after) {
        if (const int rc = change.apply(t, newRow, true); rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
    }
    sqlite3_result_null(ctx);
}

// karvelo_rowids(list): a table of the row numbers packed into list (64-bit numbers in the machine's own
// order), so that a statement can read exactly the candidate rows: ... WHERE _rowid_ IN (SELECT id FROM
// karvelo_rowids(?)).
struct RowidsCursor {
    sqlite3_vtab_cursor base{};
    QByteArray list;
    qsizetype at = 0;
    std::int64_t current() const {
        std::int64_t v;
        std::memcpy(&v, list.constData() + at * 8, 8);
        return v;
    }
    qsizetype count() const { return list.size() / 8; }
};

int rowidsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(id INTEGER, list HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    auto* vtab = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!vtab)
        return SQLITE_NOMEM;
    std::memset(vtab, 0, sizeof *vtab);
    *out = vtab;
    return SQLITE_OK;
}

int rowidsDisconnect(sqlite3_vtab* vtab) {
    sqlite3_free(vtab);
    return SQLITE_OK;
}

int rowidsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn == 1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.usable) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 10;
            info->estimatedRows = 1000;
            return SQLITE_OK;
        }
    }
    info->idxNum = 0;
    info->estimatedCost = 1e12;
    return SQLITE_OK;
}

int rowidsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = &(new RowidsCursor)->base;
    return SQLITE_OK;
}

int rowidsClose(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<RowidsCursor*>(cursor);
    return SQLITE_OK;
}

int rowidsFilter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<RowidsCursor*>(base);
    cursor->at = 0;
    cursor->list.clear();
    if (idxNum == 1 && argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_BLOB)
        cursor->list =
            QByteArray(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
    return SQLITE_OK;
}

int rowidsNext(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<RowidsCursor*>(base)->at;
    return SQLITE_OK;
}

int rowidsEof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<RowidsCursor*>(base);
    return cursor->at >= cursor->count();
}

int rowidsColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
    const auto* cursor = reinterpret_cast<RowidsCursor*>(base);
    if (column == 0)
        sqlite3_result_int64(ctx, cursor->current());
    else
        sqlite3_result_null(ctx);
    return SQLITE_OK;
}

int rowidsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<RowidsCursor*>(base)->at;
    return SQLITE_OK;
}

sqlite3_module rowidsModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = nullptr; // eponymous only: it exists on every connection without a CREATE
    m.xConnect = rowidsConnect;
    m.xBestIndex = rowidsBestIndex;
    m.xDisconnect = rowidsDisconnect;
    m.xDestroy = rowidsDisconnect;
    m.xOpen = rowidsOpen;
    m.xClose = rowidsClose;
    m.xFilter = rowidsFilter;
    m.xNext = rowidsNext;
    m.xEof = rowidsEof;
    m.xColumn = rowidsColumn;
    m.xRowid = rowidsRowid;
    return m;
}

const sqlite3_module rowids = rowidsModule();

std::int64_t singleInteger(sqlite3* db, const char* sql, std::int64_t otherwise) {
    Query q(db, sql);
    if (!q || sqlite3_step(*q) != SQLITE_ROW)
        return otherwise;
    return sqlite3_column_int64(*q, 0);
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The rows of one triple, ascending.
bool postings(Query& q, std::uint64_t trigram, std::vector<std::int64_t>& out) {
    out.clear();
    thread_local std::vector<std::uint16_t> offsets;
    sqlite3_bind_int64(*q, 1, std::int64_t(trigram));
    int rc;
    while ((rc = sqlite3_step(*q)) == SQLITE_ROW) {
        const std::int64_t base = sqlite3_column_int64(*q, 0) * (blockMask + 1);
        decode(static_cast<const unsigned char*>(sqlite3_column_blob(*q, 1)), sqlite3_column_bytes(*q, 1),
               offsets);
        for (const std::uint16_t o : offsets)
            out.push_back(base + o);
    }
    sqlite3_reset(*q);
    return rc == SQLITE_DONE;
}

// karvelo_forgives(name, stage, words[, neighbourhood]): the rank the forgiving search gives the name
// (its words are blank-separated), each word found in the name or in the place's neighbourhood, NULL when
// it does not find it. The words stay the same through a statement: the
// matcher is made once for them.
void forgivesFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    struct Kept {
        int stage = 0;
        QByteArray words;
        std::optional<forgiving::Matcher> matcher;
    };
    thread_local Kept kept;
    const int stage = sqlite3_value_int(argv[1]);
    const QByteArrayView words(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])),
                               sqlite3_value_bytes(argv[2]));
    if (!kept.matcher || kept.stage != stage || kept.words != words) {
        kept.stage = stage;
        kept.words = words.toByteArray();
        kept.matcher.emplace(QStringList{QString::fromUtf8(kept.words)}, stage);
    }
    const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view around;
    if (argc > 3 && sqlite3_value_type(argv[3]) != SQLITE_NULL) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[3]));
        around = {text, size_t(sqlite3_value_bytes(argv[3]))};
    }
    const int rank = kept.matcher->rank({name, size_t(sqlite3_value_bytes(argv[0]))}, around);
    if (rank < 0)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, rank);
}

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
          m_common(db) {}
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

    const std::vector<std::int64_t>* rows(std::uint64_t plain) {
        if (const auto it = m_rows.find(plain); it != m_rows.end())
            return &it->second;
        std::vector<std::int64_t> all, one, both;
        for (const std::uint64_t t : variants(plain)) {
            if (!postings(m_list, t, one))
                return nullptr;
            both.clear();
            std::set_union(all.begin(), all.end(), one.begin(), one.end(), std::back_inserter(both));
            all.swap(both);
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
    std::map<std::uint64_t, std::vector<std::int64_t>> m_rows;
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
    for (size_t i = 0; i < n; ++i) {
        const std::u32string before = term.substr(0, i);
        const std::u32string after = term.substr(i + 1);
        if (before.size() >= 3 || after.size() >= 3) {
            add({before, after});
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

std::vector<std::uint64_t> nameKeysOf(std::string_view utf8) {
    thread_local std::u32string text;
    foldInto(utf8, text);
    std::vector<std::uint64_t> keys;
    keys.reserve(text.size() * 3);
    appendNameKeys(text, keys);
    sortUnique(keys);
    return keys;
}

void setShortListingLimit(std::int64_t names) {
    shortListedBelow = names;
}

void registerFunctions(sqlite3* db) {
    sqlite3_create_function(db, "karvelo_trigram_change", 4, SQLITE_UTF8, nullptr, changeFunction, nullptr,
                            nullptr);
    sqlite3_create_module(db, "karvelo_rowids", &rowids, nullptr);
    for (const int args : {3, 4})
        sqlite3_create_function(db, "karvelo_forgives", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                forgivesFunction, nullptr, nullptr);
}

State state(sqlite3* db) {
    const std::int64_t version = singleInteger(db, "SELECT version FROM konum_trigram_info", -1);
    if (version < 0)
        return State::Missing;
    // The index and every trigger that keeps it: one missing, and the index is built again.
    const std::int64_t parts = singleInteger(
        db,
        "SELECT count(*) FROM sqlite_master WHERE name IN ('konum_trigram', "
        "'konum_trigram_yaygin', 'konum_trigram_insert', 'konum_trigram_delete', 'konum_trigram_update', "
        "'konum_basamak', 'konum_basamak_insert', 'konum_basamak_delete', "
        "'konum_basamak_update', 'konum_basamak_buyume', 'konum_basamak_kalabalik')",
        0);
    return version == storedVersion && parts == 11 ? State::Ready : State::Stale;
}

namespace {

// The ladder's rungs over the name index as it stands: a few thousand at most, whatever the atlas's size,
// so that the list's memory stays flat; a new rung only where a new name starts.
std::int64_t rungPlacesFor(std::int64_t total) {
    return std::max<std::int64_t>(ladderRungPlaces, (total + 4095) / 4096);
}

bool buildLadder(sqlite3* db, std::int64_t total) {
    const std::int64_t rungPlaces = rungPlacesFor(total);
    Query names(db, "SELECT konad FROM konum ORDER BY konad, konres, konno, _rowid_");
    Query store(db, "INSERT INTO konum_basamak (ad, sayi) VALUES (?, ?)");
    if (!names || !store)
        return false;
    QByteArray from; // the current rung's first name; null for the first rung
    QByteArray previous;
    std::int64_t places = 0;
    const auto flush = [&] {
        if (from.isNull())
            sqlite3_bind_null(*store, 1);
        else
            sqlite3_bind_text(*store, 1, from.constData(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_int64(*store, 2, places);
        return store.run() == SQLITE_OK;
    };
    int rc;
    while ((rc = sqlite3_step(*names)) == SQLITE_ROW) {
        if (sqlite3_column_type(*names, 0) != SQLITE_NULL) {
            const QByteArray name(reinterpret_cast<const char*>(sqlite3_column_text(*names, 0)),
                                  sqlite3_column_bytes(*names, 0));
            if (places >= rungPlaces && name != previous) {
                if (!flush())
                    return false;
                from = name;
                places = 0;
            }
            previous = name;
        }
        ++places;
    }
    return rc == SQLITE_DONE && flush();
}

} // namespace

bool build(sqlite3* db, int busyTimeoutMs, const std::function<bool(std::int64_t, std::int64_t)>& progress) {
    sqlite3_busy_timeout(db, 0);
    const bool begun = exec(db, "BEGIN IMMEDIATE");
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (!begun)
        return false;
    const auto fail = [db] {
        exec(db, "ROLLBACK");
        return false;
    };
    if (!exec(db, dropSql) || !exec(db, createSql))
        return fail();
    const std::int64_t total = singleInteger(db, "SELECT count(*) FROM konum", 0);
    if (progress && !progress(0, total))
        return fail();
    Query rows(db, "SELECT _rowid_, konad FROM konum ORDER BY _rowid_");
    Query store(db, "INSERT INTO konum_trigram (trigram, block, count, rowids) VALUES (?, ?, ?, ?)");
    Query strike(db, "DELETE FROM konum_trigram WHERE trigram=?");
    Query storeCommon(db, "INSERT INTO konum_trigram_yaygin (trigram, count) VALUES (?, ?)");
    if (!rows || !store || !strike || !storeCommon)
        return fail();

    // A run of one or two characters is listed until the names that hold it reach the limit: past it, it
    // narrows no search to fewer names than the list shows as a window, and listing the runs that most
    // names hold would double the index. What was listed of it is struck out; it is counted all the same.
    const std::int64_t shortLimit = shortListedBelow.load();
    std::unordered_map<std::uint64_t, std::int64_t> shortCounts;

    // One block of rows at a time: its keys and their offsets, in the order the rows come.
    std::unordered_map<std::uint64_t, std::vector<std::uint16_t>> block;
    std::int64_t blockNumber = 0;
    const auto flush = [&] {
        std::vector<std::uint64_t> keys;
        keys.reserve(block.size());
        for (const auto& [trigram, offsets] : block)
            keys.push_back(trigram);
        std::sort(keys.begin(), keys.end());
        for (const std::uint64_t trigram : keys) {
            const std::vector<std::uint16_t>& offsets = block[trigram];
            if (isShort(trigram)) {
                std::int64_t& holders = shortCounts[trigram];
                const bool wasCommon = holders >= shortLimit;
                holders += std::int64_t(offsets.size());
                if (wasCommon)
                    continue;
                if (holders >= shortLimit) {
                    sqlite3_bind_int64(*strike, 1, std::int64_t(trigram));
                    if (strike.run() != SQLITE_OK)
                        return false;
                    continue;
                }
            }
            const QByteArray bytes = encode(offsets);
            sqlite3_bind_int64(*store, 1, std::int64_t(trigram));
            sqlite3_bind_int64(*store, 2, blockNumber);
            sqlite3_bind_int64(*store, 3, std::int64_t(offsets.size()));
            sqlite3_bind_blob(*store, 4, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
            if (store.run() != SQLITE_OK)
                return false;
        }
        block.clear();
        return true;
    };
    std::u32string text;
    std::vector<std::uint64_t> keys;
    std::int64_t done = 0;
    int rc;
    while ((rc = sqlite3_step(*rows)) == SQLITE_ROW) {
        const std::int64_t rowid = sqlite3_column_int64(*rows, 0);
        if ((rowid >> blockBits) != blockNumber && !block.empty() && !flush())
            return fail();
        blockNumber = rowid >> blockBits;
        if (sqlite3_column_type(*rows, 1) != SQLITE_NULL) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(*rows, 1));
            foldInto({name, static_cast<size_t>(sqlite3_column_bytes(*rows, 1))}, text);
            keys.clear();
            appendNameKeys(text, keys);
            sortUnique(keys);
            const auto offset = static_cast<std::uint16_t>(rowid & blockMask);
            for (const std::uint64_t t : keys)
                block[t].push_back(offset);
        }
        if (++done % 8192 == 0 && progress && !progress(done, total))
            return fail();
    }
    if (rc != SQLITE_DONE || (!block.empty() && !flush()) || !buildLadder(db, total))
        return fail();
    for (const auto& [run, holders] : shortCounts) {
        if (holders < shortLimit)
            continue;
        sqlite3_bind_int64(*storeCommon, 1, std::int64_t(run));
        sqlite3_bind_int64(*storeCommon, 2, holders);
        if (storeCommon.run() != SQLITE_OK)
            return fail();
    }
    const QByteArray mark = QByteArrayLiteral("INSERT INTO konum_trigram_info (version) VALUES (") +
                            QByteArray::number(storedVersion) + ')';
    if (!exec(db, mark.constData()) || !exec(db, triggersSql) ||
        !exec(db, ladderTriggersSql(4 * rungPlacesFor(total)).c_str()))
        return fail();
    if (progress && !progress(total, total))
        return fail();
    if (!exec(db, "COMMIT"))
        return fail();
    return true;
}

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
    if (!postings(list, rarest.key, found))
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
        if (!postings(list, w.key, other))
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

    // The rows of one way: those of its rarest listed key, narrowed by the others worth reading; nothing
    // when no key of it is listed.
    std::vector<std::int64_t> wayRows, both;
    const auto readWay = [&](const std::vector<std::uint64_t>& way) -> std::optional<bool> {
        std::vector<Wanted> bySize;
        for (const std::uint64_t t : way)
            bySize.push_back(*plain.count(t));
        std::sort(bySize.begin(), bySize.end());
        wayRows.clear();
        if (bySize.front().count == 0)
            return true;
        const auto rarest =
            std::find_if(bySize.begin(), bySize.end(), [](const Wanted& w) { return w.listed; });
        if (rarest == bySize.end())
            return false;
        const std::vector<std::int64_t>* first = plain.rows(rarest->key);
        if (!first)
            return std::nullopt;
        wayRows = *first;
        for (const Wanted& w : bySize) {
            // As for the plain search: a list far longer than the rows left is not worth reading.
            if (wayRows.empty() || w.count > 32 * std::int64_t(wayRows.size()))
                break;
            if (!w.listed || w.key == rarest->key)
                continue;
            const std::vector<std::int64_t>* next = plain.rows(w.key);
            if (!next)
                return std::nullopt;
            both.clear();
            std::set_intersection(wayRows.begin(), wayRows.end(), next->begin(), next->end(),
                                  std::back_inserter(both));
            wayRows.swap(both);
        }
        return true;
    };

    std::optional<std::vector<std::int64_t>>& found = out.rows;
    std::vector<std::int64_t> termRows, other;
    for (const auto& [termMost, ways] : termWays) {
        if (found && termMost > 32 * std::int64_t(found->size()))
            break;
        termRows.clear();
        bool narrowed = true;
        for (const std::vector<std::uint64_t>& way : ways) {
            const std::optional<bool> read = readWay(way);
            if (!read)
                return {};
            if (!*read) {
                narrowed = false;
                break;
            }
            both.clear();
            std::set_union(termRows.begin(), termRows.end(), wayRows.begin(), wayRows.end(),
                           std::back_inserter(both));
            termRows.swap(both);
        }
        if (!narrowed)
            continue;
        if (!found) {
            found = termRows;
            continue;
        }
        other.clear();
        std::set_intersection(found->begin(), found->end(), termRows.begin(), termRows.end(),
                              std::back_inserter(other));
        found->swap(other);
    }
    return out;
}

QByteArray packRowids(const std::vector<std::int64_t>& rowids) {
    QByteArray out(qsizetype(rowids.size() * 8), Qt::Uninitialized);
    if (!rowids.empty())
        std::memcpy(out.data(), rowids.data(), rowids.size() * 8);
    return out;
}

namespace {

// The places of a stretch of the name order: from a rung's first name (null: the order's start, the
// places of no name with it) to below the next one's (null: the end). ?1 is from, ?2 below.
std::string stretchOf(bool fromStart, bool toEnd) {
    const std::string below = toEnd ? "1" : "konad < ?2";
    return fromStart ? "(konad IS NULL OR " + below + ')' : "konad >= ?1 AND " + below;
}

void bindName(sqlite3_stmt* stmt, int at, const QByteArray& name) {
    if (name.isNull())
        sqlite3_bind_null(stmt, at);
    else
        sqlite3_bind_text(stmt, at, name.constData(), int(name.size()), SQLITE_TRANSIENT);
}

QByteArray textOf(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return {};
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                      sqlite3_column_bytes(stmt, column));
}

// Numbers the rungs anew, far apart and in the same order, and the crowded ones with them. The first stays
// rung 1: the triggers and locateName name it so.
bool renumberRungs(sqlite3* db) {
    Query all(db, "SELECT _rowid_ FROM konum_basamak ORDER BY _rowid_");
    if (!all)
        return false;
    std::vector<std::int64_t> ids;
    while (sqlite3_step(*all) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(*all, 0));
    if (!exec(db, "UPDATE konum_basamak SET _rowid_ = -_rowid_") ||
        !exec(db, "UPDATE konum_basamak_kalabalik SET rung = -rung"))
        return false;
    Query move(db, "UPDATE konum_basamak SET _rowid_ = ?1 WHERE _rowid_ = -?2");
    Query moveCrowded(db, "UPDATE konum_basamak_kalabalik SET rung = ?1 WHERE rung = -?2");
    if (!move || !moveCrowded)
        return false;
    for (size_t i = 0; i < ids.size(); ++i) {
        for (Query* q : {&move, &moveCrowded}) {
            sqlite3_bind_int64(**q, 1, i == 0 ? 1 : std::int64_t(i) * 1024);
            sqlite3_bind_int64(**q, 2, ids[i]);
            if (q->run() != SQLITE_OK)
                return false;
        }
    }
    return true;
}

// Splits one rung at its middle name; true when it was split or cannot be (a rung of one name).
bool splitRung(sqlite3* db, std::int64_t rung) {
    Query forget(db, "DELETE FROM konum_basamak_kalabalik WHERE rung = ?");
    Query read(db, "SELECT ad, sayi FROM konum_basamak WHERE _rowid_ = ?");
    Query next(db, "SELECT _rowid_, ad FROM konum_basamak WHERE _rowid_ > ? ORDER BY _rowid_ LIMIT 1");
    if (!forget || !read || !next)
        return false;
    sqlite3_bind_int64(*forget, 1, rung);
    if (forget.run() != SQLITE_OK)
        return false;
    sqlite3_bind_int64(*read, 1, rung);
    if (sqlite3_step(*read) != SQLITE_ROW)
        return true;
    const QByteArray from = textOf(*read, 0);
    const std::int64_t places = sqlite3_column_int64(*read, 1);
    sqlite3_bind_int64(*next, 1, rung);
    std::optional<std::int64_t> nextId;
    QByteArray below;
    if (sqlite3_step(*next) == SQLITE_ROW) {
        nextId = sqlite3_column_int64(*next, 0);
        below = textOf(*next, 1);
    }
    const std::string stretch = stretchOf(from.isNull(), !nextId);
    Query median(db,
                 ("SELECT konad FROM konum WHERE " + stretch + " ORDER BY konad LIMIT 1 OFFSET ?3").c_str());
    Query after(db, ("SELECT min(konad) FROM konum WHERE " + stretch +
                     (from.isNull() ? std::string(" AND konad IS NOT NULL") : std::string(" AND konad > ?1")))
                        .c_str());
    if (!median || !after)
        return false;
    bindName(*median, 1, from);
    bindName(*median, 2, below);
    sqlite3_bind_int64(*median, 3, places / 2);
    QByteArray middle = sqlite3_step(*median) == SQLITE_ROW ? textOf(*median, 0) : QByteArray();
    if (middle.isNull() || middle == from) {
        bindName(*after, 1, from);
        bindName(*after, 2, below);
        middle = sqlite3_step(*after) == SQLITE_ROW ? textOf(*after, 0) : QByteArray();
    }
    if (middle.isNull())
        return true;
    Query lower(db, ("SELECT count(*) FROM konum WHERE " + stretchOf(from.isNull(), false)).c_str());
    if (!lower)
        return false;
    bindName(*lower, 1, from);
    bindName(*lower, 2, middle);
    const std::int64_t beforeMiddle =
        sqlite3_step(*lower) == SQLITE_ROW ? sqlite3_column_int64(*lower, 0) : -1;
    if (beforeMiddle < 0)
        return false;
    std::int64_t at = rung;
    if (nextId && *nextId - rung < 2) {
        if (!renumberRungs(db))
            return false;
        Query where(db, "SELECT _rowid_ FROM konum_basamak WHERE ad IS ?1 ORDER BY _rowid_ LIMIT 1");
        if (!where)
            return false;
        bindName(*where, 1, from);
        if (sqlite3_step(*where) != SQLITE_ROW)
            return false;
        at = sqlite3_column_int64(*where, 0);
        nextId = at + 1024;
    }
    const std::int64_t added = nextId ? at + (*nextId - at) / 2 : at + 1024;
    // The counts set through UPDATE, so that a piece still past the bound is marked again.
    Query setCount(db, "UPDATE konum_basamak SET sayi = ?2 WHERE _rowid_ = ?1");
    Query insert(db, "INSERT INTO konum_basamak (_rowid_, ad, sayi) VALUES (?1, ?2, 0)");
    if (!setCount || !insert)
        return false;
    sqlite3_bind_int64(*insert, 1, added);
    bindName(*insert, 2, middle);
    if (insert.run() != SQLITE_OK)
        return false;
    for (const auto& [id, count] : {std::pair{at, beforeMiddle}, std::pair{added, places - beforeMiddle}}) {
        sqlite3_bind_int64(*setCount, 1, id);
        sqlite3_bind_int64(*setCount, 2, count);
        if (setCount.run() != SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace

bool splitCrowdedRungs(sqlite3* db) {
    Query crowded(db, "SELECT rung FROM konum_basamak_kalabalik LIMIT 1");
    if (!crowded)
        return true; // no index, no ladder to keep
    // Each split halves a rung: a statement that added many places needs a few rounds, never more than
    // the rungs it can make.
    for (int round = 0; round < 1'000'000; ++round) {
        sqlite3_reset(*crowded);
        if (sqlite3_step(*crowded) != SQLITE_ROW)
            return true;
        const std::int64_t rung = sqlite3_column_int64(*crowded, 0);
        sqlite3_reset(*crowded);
        if (!splitRung(db, rung))
            return false;
    }
    return true;
}

} // namespace karvelo::mapdb::searchindex
