#pragma once

#include "osm/extract.h"

#include <QSize>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karvelo::osm {

// The sheet the viewer and the printer take whole (96 pixels per inch on a landscape A4 page).
inline constexpr int sheetWidth = 1000;
inline constexpr int sheetHeight = 680;
// The sheet numbers the arrows and the mosaic know: rows 1 to 14, columns 1 to 99, top-left 101.
inline constexpr int mostRows = 14;
inline constexpr int mostColumns = 99;
inline constexpr std::int64_t firstSheet = 101;
inline constexpr std::int64_t overviewNumber = 1500;

struct SheetPlan {
    std::int64_t number = 0;
    Box extent; // in Mercator metres
    int width = sheetWidth;
    int height = sheetHeight;
    int row = 0;
    int column = 0;
};

struct Plan {
    int scale = 0; // 1 : scale at the extent's middle latitude, at 96 pixels per inch
    bool scaleChosen = false;
    int rows = 0;
    int columns = 0;
    double metresPerPixel = 0;     // Mercator metres
    Box extent;                    // the grid's whole extent
    std::vector<SheetPlan> sheets; // the sheets with something on them, row by row
    int blank = 0;                 // sheets of the grid with nothing on them, left out
    SheetPlan overview;
};

// The grid over the extract (or within, clipped to the extract), at scale or at the most detailed round
// scale that fits the sheet numbers. Throws ExtractError: an extent outside the data, no named street, a
// scale that does not fit (naming the largest that does).
Plan planSheets(const Extract& extract, const std::optional<Box>& within, std::optional<int> scale);

struct RawPlace {
    PlaceKind kind = PlaceKind::Street;
    std::string name; // as the extract gives it; the atlas normalises it
    std::int64_t sheet = 0;
    int x = 0; // a pixel of the sheet's picture
    int y = 0;
    // The neighbourhood around the place: the smallest neighbourhood area that holds its point, else
    // the nearest neighbourhood node within 2 km; empty where there is none.
    std::string neighbourhood;
};

// Every named street once on each sheet it crosses (at the middle of its longest stretch there), every
// named square, neighbourhood, building and amenity at its point; in sheet order, then by kind and name.
std::vector<RawPlace> placesOf(const Extract& extract, const Plan& plan);

// A point inside the area to set its name by: the centroid of its largest ring where that lies inside,
// else the middle of the widest stretch inside along the line through the centroid.
Point labelPoint(const Area& area);

// The sheets whose extent (plus margin, in pixels) a box touches.
std::vector<int> sheetsTouching(const Plan& plan, const Box& box, int marginPixels = 0);

} // namespace karvelo::osm
