/*
 * Builds the SQL text for candidate-row searches, forgiving searches and name ladder counts, and
 * keeps each text's placeholder values beside it. Small wordings such as amongRows and
 * forgivingRank are joined into whole statements, their values appended in the same order as their
 * text. Nothing here runs a statement or touches the database.
 */
#include "mapdb/file/filewording.h"

#include "mapdb/file/rowidstable.h"
#include "mapdb/forgiving.h"

namespace karvelo::mapdb::filewording {

Statement statementOf(const Wording& wording) {
    return Statement{wording.sql, wording.sql, wording.params};
}

// The whole list travels as one value, so the text has a single placeholder however many rows
// there are.
Wording amongRows(const std::vector<std::int64_t>& rows) {
    return {QStringLiteral("_rowid_ IN (SELECT id FROM karvelo_rowids(?))"), {searchindex::packRowids(rows)}};
}

// Both forms take two values, the stage and then the terms joined by spaces; mahalle is a column,
// not a placeholder.
Wording forgivingRank(int stage, const QStringList& terms, bool neighbourhoods) {
    return {neighbourhoods ? QStringLiteral("karvelo_forgives(konad, ?, ?, mahalle)")
                           : QStringLiteral("karvelo_forgives(konad, ?, ?)"),
            {stage, terms.join(u' ')}};
}

namespace {

// The forgiving search's statement over the rows the condition leaves (none: every row): the best rank
// first, then the order given, no further than the list shows.
Statement forgivingOver(const Statement& search, const std::optional<Wording>& among, const Wording& rank,
                        const QString& order) {
    Statement s = search;
    s.query = QStringLiteral("SELECT * FROM konum WHERE ");
    s.params.clear();
    if (among) {
        s.query += among->sql + QStringLiteral(" AND ");
        s.params += among->params;
    }
    s.query += rank.sql + QStringLiteral(" IS NOT NULL ORDER BY ") + rank.sql + QStringLiteral(", ") + order +
               QStringLiteral(" LIMIT ") + QString::number(forgiving::mostListed);
    // The rank stands in the filter and again in the order, so its values are bound twice, after
    // those of the row condition: rows, stage, terms, stage, terms.
    s.params += rank.params + rank.params;
    return s;
}

} // namespace

Statement searchAmong(const Statement& search, const std::vector<std::int64_t>& rows) {
    // The candidates still pass the same patterns; the order is the name index's, spelled out.
    const Wording among = amongRows(rows);
    Statement narrowed = search;
    narrowed.query = QStringLiteral("SELECT * FROM konum WHERE ") + among.sql;
    // Adds one LIKE for each value, so the search's values must all be name patterns: two patterns
    // give two LIKEs and, with the packed rows first, three values.
    for (qsizetype i = 0; i < search.params.size(); ++i)
        narrowed.query += QStringLiteral(" AND konad LIKE ?");
    // The unary plus keeps SQLite from walking an index for this order, so it can start from the
    // candidate rows and sort those.
    narrowed.query += QStringLiteral(" ORDER BY +") + statements::nameOrder;
    narrowed.params = among.params + search.params;
    return narrowed;
}

// Takes the stage from the search itself, where forgivingAmong is told it by the caller.
Statement forgivingSearchWithNeighbourhoods(const Statement& search) {
    return forgivingOver(search, std::nullopt,
                         forgivingRank(forgiving::stageOf(search), forgiving::termsOf(search), true),
                         statements::nameOrder);
}

Statement forgivingAmong(const Statement& search, const std::vector<std::int64_t>& rows, int stage,
                         bool neighbourhoods) {
    // The same statement over the candidate rows only; the order is the name index's, spelled out.
    return forgivingOver(search, amongRows(rows),
                         forgivingRank(stage, forgiving::termsOf(search), neighbourhoods),
                         QStringLiteral("+") + statements::nameOrder);
}

QString nameWalk(bool neighbourhoods) {
    return QStringLiteral("SELECT _rowid_, konad%1 FROM konum ORDER BY ")
               .arg(neighbourhoods ? QStringLiteral(", mahalle") : QString()) +
           statements::nameOrder;
}

Wording ladderRungs() {
    return {QStringLiteral("SELECT _rowid_, ad, sayi FROM konum_basamak ORDER BY _rowid_"), {}};
}

// With rungs starting at NULL, D and M, the name K finds D. A finds none, because NULL <= 'A' is
// not true; the caller then has to count in the first rung.
Wording rungOfName(const QString& name) {
    return {QStringLiteral("SELECT _rowid_, ad FROM konum_basamak WHERE ad <= ? ORDER BY ad DESC LIMIT 1"),
            {name}};
}

// A comparison with NULL is never true, so places without a name need their own count; they sort
// before every name.
Wording placesBeforeInFirstRung(const QString& name) {
    return {QStringLiteral("SELECT (SELECT count(*) FROM konum WHERE konad IS NULL) + "
                           "(SELECT count(*) FROM konum WHERE konad < ?)"),
            {name}};
}

// The start is included and the end is not, so places sharing the given name are left out. A NULL
// start would count nothing, which is why the first rung has its own wording.
Wording placesBetween(const QVariant& from, const QString& name) {
    return {QStringLiteral("SELECT count(*) FROM konum WHERE konad >= ? AND konad < ?"), {from, name}};
}

Wording placesOnSheet(std::int64_t sheet, const std::optional<QString>& before) {
    Wording w{QStringLiteral("SELECT count(*) FROM konum WHERE konres = ?"), {qlonglong(sheet)}};
    if (before) {
        // The condition and its value are added together, keeping placeholders and values in step;
        // nameless places count as before any name.
        w.sql += QStringLiteral(" AND (konad IS NULL OR konad < ?)");
        w.params << *before;
    }
    return w;
}

} // namespace karvelo::mapdb::filewording
