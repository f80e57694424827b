/*
 * Turns the two stored coordinates of a place into a pixel point and reads its neighbourhood. The
 * recordset readers look for the column first, so a table without it gives an empty result, and
 * the point goes through the same check as loose values.
 */
#include "mapdb/placepoint.h"

#include "mapdb/recordset.h"

#include <cmath>
#include <limits>

namespace karvelo::mapdb {

namespace {

std::optional<int> coordinate(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The range is tested before the cast, because converting a double beyond int is undefined;
    // 12.0 passes as 12, 12.5 does not.
    if (!ok || !std::isfinite(d) || d != std::floor(d) || d < 0 || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace

std::optional<QPoint> placePoint(const QVariant& x, const QVariant& y) {
    const std::optional<int> px = coordinate(x);
    const std::optional<int> py = coordinate(y);
    if (!px || !py)
        return std::nullopt;
    return QPoint(*px, *py);
}

std::optional<QPoint> placePoint(Recordset& places) {
    if (places.columnIndex(QLatin1String(pointXColumn)) < 0 ||
        places.columnIndex(QLatin1String(pointYColumn)) < 0)
        return std::nullopt;
    return placePoint(places.Fields(QLatin1String(pointXColumn)).Value(),
                      places.Fields(QLatin1String(pointYColumn)).Value());
}

QString placeNeighbourhood(Recordset& places) {
    if (places.columnIndex(QLatin1String(neighbourhoodColumn)) < 0)
        return QString();
    return places.Fields(QLatin1String(neighbourhoodColumn)).Value().toString();
}

} // namespace karvelo::mapdb
