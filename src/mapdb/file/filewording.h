#pragma once

#include "mapdb/statements.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>
#include <vector>

namespace karvelo::mapdb::filewording {

// How the file engine words what it asks of the file beyond the statements' own text: the searches over
// the index's candidate rows, the forgiving search with the places' neighbourhoods, the name ladder's
// questions. A part of a statement comes with the values of its placeholders, in order, so that whoever
// joins parts joins their values with them and no statement's text is ever taken apart again.
struct Wording {
    QString sql;
    QVariantList params;
};

// The statement that reads a wording.
Statement statementOf(const Wording& wording);

// The rows whose numbers are given (packed for karvelo_rowids, rowidstable.h).
Wording amongRows(const std::vector<std::int64_t>& rows);

// The rank the forgiving search gives a row's name, and its neighbourhood with neighbourhoods: NULL when
// it does not find the terms.
Wording forgivingRank(int stage, const QStringList& terms, bool neighbourhoods);

// The search over the rows given only: the same patterns, the order the name index's, spelled out.
Statement searchAmong(const Statement& search, const std::vector<std::int64_t>& rows);

// The forgiving search over every row, testing the neighbourhood too.
Statement forgivingSearchWithNeighbourhoods(const Statement& search);

// The forgiving search over the rows given only, in the order it lists.
Statement forgivingAmong(const Statement& search, const std::vector<std::int64_t>& rows, int stage,
                         bool neighbourhoods);

// Every place's row and name (and neighbourhood), along the name order.
QString nameWalk(bool neighbourhoods);

// The name ladder's rungs: number, first name, places.
Wording ladderRungs();
// The rung a name falls in (number, first name): none when it comes before every rung's name.
Wording rungOfName(const QString& name);
// How many places of the first rung stand before the name: those with no name and those below it.
Wording placesBeforeInFirstRung(const QString& name);
// How many places stand from a rung's first name to below the name.
Wording placesBetween(const QVariant& from, const QString& name);
// How many places the sheet holds, of those only the ones before a name when it is given.
Wording placesOnSheet(std::int64_t sheet, const std::optional<QString>& before);

} // namespace karvelo::mapdb::filewording
