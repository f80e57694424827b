#include "mapdb/file/nameladder.h"

#include "mapdb/file/sqlitequery.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace karvelo::mapdb::searchindex {

// A name's rung is the last whose first name is not above it; a NULL name, or one before every rung's
// name, falls in the first.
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
