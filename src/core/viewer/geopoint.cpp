/*
 * Places a pixel linearly within a sheet's extent, undoes the spherical Mercator projection to get
 * degrees, and formats such a point as text.
 */
#include "core/viewer/geopoint.h"

#include <cmath>
#include <numbers>

namespace karvelo::viewer {

namespace {

constexpr double earthRadius = 6378137.0;

} // namespace

GeoPoint pointOnEarth(const mapdb::SheetExtent& e, QSize picture, QPoint pixel) {
    const double x = e.west + (pixel.x() + 0.5) * (e.east - e.west) / picture.width();
    // Pixel rows count downwards while y grows northwards, so the offset is subtracted.
    const double y = e.north - (pixel.y() + 0.5) * (e.north - e.south) / picture.height();
    const double degrees = 180 / std::numbers::pi;
    return {(2 * std::atan(std::exp(y / earthRadius)) - std::numbers::pi / 2) * degrees,
            x / earthRadius * degrees};
}

QString coordinatesText(const GeoPoint& point) {
    return QStringLiteral("%1, %2").arg(point.latitude, 0, 'f', 5).arg(point.longitude, 0, 'f', 5);
}

} // namespace karvelo::viewer
