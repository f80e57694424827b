#include "mapdb/file/searchindex.h"

#include "mapdb/file/postings.h"
#include "mapdb/file/sqlitequery.h"
#include "mapdb/forgiving.h"
#include "mapdb/turkish.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>

namespace karvelo::mapdb::searchindex {

namespace {

// Raised whenever the stored form changes: the index is then built again. The comparison rule's own
// version is part of the stored number too, so that a new folding rebuilds it.
// 4: with the ladder's rungs split as they grow; 5: with the blocks' counts indexed apart from their rows.
constexpr std::int64_t formatVersion = 5; // 2: with the name index's ladder; 3: with short runs
constexpr std::int64_t storedVersion = formatVersion * 1000 + comparisonRuleVersion;

const char* const createSql = "CREATE TABLE konum_trigram ("
                              "  trigram INTEGER NOT NULL,"
                              "  block INTEGER NOT NULL,"
                              "  count INTEGER NOT NULL,"
                              "  rowids BLOB NOT NULL,"
                              "  PRIMARY KEY (trigram, block)) WITHOUT ROWID;"
                              // A block of a run that most names hold is tens of kilobytes: its count
                              // and the runs stored are read from here without them.
                              "CREATE INDEX konum_trigram_sayim ON konum_trigram (trigram, block, count);"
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

std::atomic<std::int64_t> shortListedBelow = defaultShortListingLimit;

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

} // namespace

void setShortListingLimit(std::int64_t names) {
    shortListedBelow = names;
}

void registerFunctions(sqlite3* db) {
    sqlite3_create_function(db, "karvelo_trigram_change", 4, SQLITE_UTF8, nullptr, changeFunction, nullptr,
                            nullptr);
    registerRowidsTable(db);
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

} // namespace karvelo::mapdb::searchindex
