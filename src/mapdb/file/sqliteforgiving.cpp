#include "mapdb/file/sqliteengine.h"

#include "mapdb/file/filewording.h"
#include "mapdb/file/searchindex.h"
#include "mapdb/file/sqlitequery.h"
#include "mapdb/forgiving.h"
#include "mapdb/placepoint.h"
#include "mapdb/schema.h"

#include <sqlite3.h>

#include <algorithm>

// The file engine's forgiving search: how it chooses between the search index's candidate rows, a walk
// of the name order that stops once the first names listed are known, and the plain scan.
namespace karvelo::mapdb {

std::int64_t SqliteEngine::rowSpan() {
    sqlite3_stmt* top =
        prepare(QStringLiteral("SELECT (SELECT max(_rowid_) FROM konum) - (SELECT min(_rowid_) FROM konum)"));
    const std::int64_t span = sqlite3_step(top) == SQLITE_ROW ? sqlite3_column_int64(top, 0) + 1 : 0;
    sqlite3_reset(top);
    return span;
}

bool SqliteEngine::fewerThanScan(size_t rows) {
    // Reading a row by its number and sorting it costs about eight times a step along the name index:
    // past an eighth of the table the ordered scan is the cheaper road to the same answer.
    return rows == 0 || std::int64_t(rows) * 8 <= rowSpan();
}

bool SqliteEngine::walkFindsSooner(size_t candidates) {
    // Spread over the name order, the first of the candidates the list shows lie within about
    // mostListed * names / candidates steps of its start; reading every candidate costs eight steps each.
    const double listed = forgiving::mostListed;
    const double n = double(candidates);
    return n > 2 * listed && listed * double(rowSpan()) < 8 * n * n;
}

Statement SqliteEngine::forgivingStatement(const Statement& search) {
    if (!columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn)))
        return search;
    return filewording::forgivingSearchWithNeighbourhoods(search);
}

std::optional<Statement> SqliteEngine::narrowedForgivingSearch(const Statement& search) {
    if (!searchIndexReady())
        return std::nullopt;
    const forgiving::Matcher matcher(forgiving::termsOf(search), forgiving::stageOf(search));
    // The search index holds the names alone. A word that no neighbourhood holds must stand in the
    // name, and those words narrow the rows as ever; where every word stands in some neighbourhood, the
    // walk of the name order reads both. Where no word does, the names alone decide, as without them.
    if (columnsOf(QStringLiteral("konum")).contains(QLatin1String(neighbourhoodColumn))) {
        const std::vector<std::pair<QByteArray, std::u32string>> around = placeNeighbourhoods();
        QStringList inNames;
        std::vector<std::vector<QByteArray>> holding; // for each word, the neighbourhoods that hold it
        for (const QString& word : forgiving::termsOf(search)) {
            const forgiving::Term term = forgiving::termOf(forgiving::foldPlain(word));
            holding.emplace_back();
            for (const auto& [stored, plain] : around)
                if (forgiving::termFound(term, plain, matcher.stage()) >= 0)
                    holding.back().push_back(stored);
            if (holding.back().empty())
                inNames << word;
        }
        if (inNames.size() < forgiving::termsOf(search).size()) {
            std::optional<std::vector<std::int64_t>> rows;
            if (!inNames.isEmpty()) {
                rows = searchindex::forgivingCandidates(
                           m_db, forgiving::Matcher(inNames, matcher.stage()).terms(), matcher.stage())
                           .rows;
            } else {
                // Every word stands in some neighbourhood: a found place holds a word in its name or
                // lies in a neighbourhood that holds it. The fewest such places of any one word.
                const QStringList words = forgiving::termsOf(search);
                sqlite3_stmt* inAround =
                    prepare(QStringLiteral("SELECT _rowid_ FROM konum WHERE mahalle = ?"));
                for (qsizetype w = 0; w < words.size(); ++w) {
                    std::optional<std::vector<std::int64_t>> some =
                        searchindex::forgivingCandidates(
                            m_db, forgiving::Matcher({words[w]}, matcher.stage()).terms(), matcher.stage())
                            .rows;
                    if (!some)
                        continue;
                    for (const QByteArray& stored : holding[size_t(w)]) {
                        sqlite3_bind_text(inAround, 1, stored.constData(), int(stored.size()),
                                          SQLITE_TRANSIENT);
                        int rc;
                        while ((rc = sqlite3_step(inAround)) == SQLITE_ROW)
                            some->push_back(sqlite3_column_int64(inAround, 0));
                        sqlite3_reset(inAround);
                        if (rc != SQLITE_DONE)
                            fail(rc, sqlite3_errmsg(m_db));
                    }
                    std::sort(some->begin(), some->end());
                    some->erase(std::unique(some->begin(), some->end()), some->end());
                    if (!rows || some->size() < rows->size())
                        rows = std::move(some);
                }
            }
            if (!rows)
                rows = firstForgiven(matcher, -1, true);
            if (!rows || !fewerThanScan(rows->size()))
                return std::nullopt;
            return forgivenAmong(search, *rows, matcher, true);
        }
    }
    // Where the names found are so many that the first listed lie near the start of the name order, the
    // walk finds them sooner than the candidates' row lists are read. The counts tell how many names each
    // term finds, not how many find them all (each of SOKAK and SOKAĞI is in most names, both in few): the
    // walk goes no further than the lists of a couple of million rows would cost (a row of a list costs
    // about a thirtieth of a step), then asks them.
    constexpr std::int64_t firstWalkSteps = 65'536;
    std::optional<std::vector<std::int64_t>> walked;
    searchindex::ForgivingCandidates candidates =
        searchindex::forgivingCandidates(m_db, matcher.terms(), matcher.stage(), [&](std::int64_t most) {
            if (walkFindsSooner(size_t(most)))
                walked = firstForgiven(matcher, std::min(8 * most, firstWalkSteps));
            return !walked;
        });
    std::optional<std::vector<std::int64_t>> rows = walked ? std::move(walked) : std::move(candidates.rows);
    // Nothing narrows it, or too little: the walk reads what the scan would, and may stop early.
    if (!rows || !fewerThanScan(rows->size()))
        rows = firstForgiven(matcher, -1);
    return forgivenAmong(search, *rows, matcher, false);
}

Statement SqliteEngine::forgivenAmong(const Statement& search, const std::vector<std::int64_t>& rows,
                                      const forgiving::Matcher& matcher, bool neighbourhoods) {
    return filewording::forgivingAmong(search, rows, matcher.stage(), neighbourhoods);
}

std::optional<std::vector<std::int64_t>>
SqliteEngine::firstForgiven(const forgiving::Matcher& matcher, std::int64_t budget, bool neighbourhoods) {
    // The list shows the best rank first, then the list's order. Walking that order, the names of each
    // rank come in the order listed, so the walk may stop once the names before the rest are known: those
    // of the best rank (every term a whole word, no slip), or, when the index shows that every name needs
    // a slip, those of the best rank with one.
    const int levels = forgiving::worstRank() + 1;
    const size_t listed = size_t(forgiving::mostListed);
    std::vector<std::vector<std::int64_t>> found(static_cast<size_t>(levels));
    // Whether the index shows that every name needs a slip: asked only once the walk has found enough
    // names of the best rank with one. (The index knows the names alone: a neighbourhood may yet hold a
    // word unslipped.)
    std::optional<bool> noneUnslipped;
    if (matcher.stage() < 2 || neighbourhoods)
        noneUnslipped = false;
    const size_t bestSlipped = size_t(forgiving::bestSlippedRank());
    const auto enough = [&] {
        if (found[size_t(forgiving::bestRank)].size() >= listed)
            return true;
        if (found[bestSlipped].size() < listed)
            return false;
        if (!noneUnslipped) {
            const std::optional<std::vector<std::int64_t>> unslipped =
                searchindex::forgivingCandidates(m_db, matcher.terms(), 1).rows;
            noneUnslipped = unslipped && unslipped->empty();
        }
        return *noneUnslipped;
    };
    sqlite3_stmt* walk = prepare(filewording::nameWalk(neighbourhoods));
    std::int64_t walked = 0;
    int rc;
    while ((rc = sqlite3_step(walk)) == SQLITE_ROW) {
        if (budget >= 0 && ++walked > budget) {
            sqlite3_reset(walk);
            return std::nullopt;
        }
        const std::int64_t rowid = sqlite3_column_int64(walk, 0);
        if (sqlite3_column_type(walk, 1) == SQLITE_NULL)
            continue;
        std::string_view around;
        if (neighbourhoods && sqlite3_column_type(walk, 2) != SQLITE_NULL)
            around = {reinterpret_cast<const char*>(sqlite3_column_text(walk, 2)),
                      size_t(sqlite3_column_bytes(walk, 2))};
        const int rank = matcher.rank({reinterpret_cast<const char*>(sqlite3_column_text(walk, 1)),
                                       size_t(sqlite3_column_bytes(walk, 1))},
                                      around);
        if (rank < 0 || rank >= levels || found[size_t(rank)].size() >= listed)
            continue;
        found[size_t(rank)].push_back(rowid);
        if (enough())
            break;
    }
    sqlite3_reset(walk);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(rc, sqlite3_errmsg(m_db));
    std::vector<std::int64_t> first;
    for (const std::vector<std::int64_t>& level : found)
        first.insert(first.end(), level.begin(),
                     level.begin() + std::ptrdiff_t(std::min(level.size(), listed - first.size())));
    std::sort(first.begin(), first.end());
    return first;
}

std::vector<std::pair<QByteArray, std::u32string>> SqliteEngine::placeNeighbourhoods() {
    const std::optional<QByteArray> mark = changeMark();
    if (mark && m_neighbourhoods && m_neighbourhoods->first == *mark)
        return m_neighbourhoods->second;
    // One step of the index a neighbourhood, where the index is there (a town has some hundreds).
    std::vector<std::pair<QByteArray, std::u32string>> found;
    const bool indexed = searchindex::holdsTable(m_db, "konum_mahalle", "index");
    sqlite3_stmt* next = prepare(indexed ? QStringLiteral("SELECT min(mahalle) FROM konum WHERE mahalle > ?")
                                         : QStringLiteral("SELECT DISTINCT mahalle FROM konum WHERE mahalle "
                                                          "IS NOT NULL AND mahalle > ?"));
    QByteArray after;
    for (;;) {
        sqlite3_bind_text(next, 1, after.constData(), int(after.size()), SQLITE_TRANSIENT);
        int rc;
        bool any = false;
        while ((rc = sqlite3_step(next)) == SQLITE_ROW) {
            if (sqlite3_column_type(next, 0) != SQLITE_TEXT)
                continue;
            const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(next, 0)),
                                        size_t(sqlite3_column_bytes(next, 0)));
            after = QByteArray(text.data(), qsizetype(text.size()));
            std::u32string plain;
            forgiving::foldPlain(text, plain);
            found.emplace_back(after, std::move(plain));
            any = true;
        }
        sqlite3_reset(next);
        if (rc != SQLITE_DONE)
            fail(rc, sqlite3_errmsg(m_db));
        if (!indexed || !any)
            break;
    }
    if (mark)
        m_neighbourhoods.emplace(*mark, found);
    return found;
}

} // namespace karvelo::mapdb
