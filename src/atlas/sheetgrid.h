#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace karvelo::atlas {

// Sizes in pixels. A sheet prints at 96 pixels per inch from 10 mm left and 27 mm down on a landscape
// A4 page (297 x 210 mm): 1000 x 680 pixels are 265 x 180 mm and fit.
inline constexpr QSize printableSheet{1000, 680};
// The mosaic shows each tile at this size.
inline constexpr QSize tileSize{193, 181};
inline constexpr std::int64_t defaultFirstSheet = 101;
// The largest sheet a build makes when asked (each side).
inline constexpr int largestSheetSide = 8000;
// The smallest part of a scan that becomes a sheet (each side).
inline constexpr int smallestCell = 16;

// size scaled down, keeping its proportions, until it fits within bound; never scaled up; at least 1 x 1.
QSize fitWithin(QSize size, QSize bound);

// One sheet cut from a scanned map: its number, the part of the scan it shows, the size it is stored at.
struct GridSheet {
    std::int64_t number = 0;
    int row = 0;
    int column = 0;
    QRect source;
};

// A scan of size scan cut into rows x columns equal sheets, numbered as the program steps between them:
// the top-left sheet is first, its right neighbour one more, the sheet below it 100 more.
struct SheetGrid {
    QSize scan;
    int rows = 0;
    int columns = 0;
    std::int64_t first = defaultFirstSheet;
    QSize sheetSize;    // every sheet's stored size: a part of the scan fitted within the largest sheet asked
    QSize overviewSize; // the overview sheet: the whole scan fitted within the printable sheet
    QList<GridSheet> sheets; // row by row, left to right

    std::int64_t numberAt(int row, int column) const { return first + row * 100 + column; }
};

// Why these numbers give no grid (a Turkish sentence), or nothing when they do.
std::optional<QString> gridProblem(QSize scan, int rows, int columns, std::int64_t first, QSize largestSheet);

// The grid; the numbers must have passed gridProblem.
SheetGrid planGrid(QSize scan, int rows, int columns, std::int64_t first, QSize largestSheet);

} // namespace karvelo::atlas
