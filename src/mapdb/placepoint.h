#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>

#include <optional>

namespace karvelo::mapdb {

class Recordset;

// Where a place lies on its sheet: a pixel of the sheet's stored picture, counted from its top-left
// corner. The place table keeps it in konx and kony, both empty for a place without one.
inline constexpr const char* pointXColumn = "konx";
inline constexpr const char* pointYColumn = "kony";
// The place's neighbourhood (mahalle), a name as the name rule has it; empty for none. An older atlas
// has no such column until a neighbourhood is first written into it.
inline constexpr const char* neighbourhoodColumn = "mahalle";

// The point two stored values make: both whole numbers from 0 up; nothing otherwise (a half-given or
// negative point is no point, and check reports it).
std::optional<QPoint> placePoint(const QVariant& x, const QVariant& y);
// The point of the current row of a recordset over the place table; nothing where the table has no
// such columns (an atlas made before places had points).
std::optional<QPoint> placePoint(Recordset& places);
// The neighbourhood of the current row of such a recordset; empty without one or without the column.
QString placeNeighbourhood(Recordset& places);

} // namespace karvelo::mapdb
