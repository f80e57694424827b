#pragma once

#include "mapdb/database.h"

#include <QPoint>
#include <QSize>
#include <QString>

namespace karvelo::viewer {

// A point of the earth in degrees (WGS 84).
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

// The centre of a pixel of a sheet's picture on the earth, from the sheet's extent in spherical
// Mercator metres (the top-left pixel lies at the extent's west and north edges).
GeoPoint pointOnEarth(const mapdb::SheetExtent& extent, QSize picture, QPoint pixel);

// As the map's menu copies it: "40.25512, 40.22731" (latitude, longitude; five decimals, about a metre).
QString coordinatesText(const GeoPoint& point);

} // namespace karvelo::viewer
