/*
 * Plans how a scanned map is cut into a numbered grid of sheets, without touching pixels. The
 * numbers must pass gridProblem first, as planGrid divides by rows and columns unchecked. planGrid
 * then sets one stored size for all the sheets, one for the overview, and the part of the scan
 * behind each sheet; fitWithin does the scaling for both sizes.
 */
#include "atlas/sheetgrid.h"

#include "core/viewer/sheetnumber.h"
#include "mapdb/storedpicture.h"

#include <algorithm>
#include <cmath>

namespace karvelo::atlas {

QSize fitWithin(QSize size, QSize bound) {
    // A size that already fits is kept, but a side below 1 becomes 1.
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size.expandedTo({1, 1});
    // The tighter side decides: 3000 x 1000 into 1000 x 680 takes min(0.333, 0.68) and gives 1000
    // x 333.
    const double factor =
        std::min(double(bound.width()) / size.width(), double(bound.height()) / size.height());
    return QSize(std::clamp(int(std::lround(size.width() * factor)), 1, bound.width()),
                 std::clamp(int(std::lround(size.height() * factor)), 1, bound.height()));
}

std::optional<QString> gridProblem(QSize scan, int rows, int columns, std::int64_t first,
                                   QSize largestSheet) {
    // Tested first because the scan check at the end divides by both.
    if (rows < 1 || columns < 1)
        return QStringLiteral("Satır ve sütun sayısı en az 1 olmalı.");
    if (first < 100 || first > 9999)
        return QStringLiteral("İlk pafta numarası üç ya da dört basamaklı olmalı (100–9999).");
    // From 195, five columns end at 199; a sixth would need column part 100 and is refused.
    if (first % 100 + columns - 1 > 99)
        return QStringLiteral("%1 sütun, %2 ile başlayan bir satıra sığmaz: bir satırın sütun kısmı 00 ile "
                              "99 arasındadır.")
            .arg(columns)
            .arg(first);
    const std::int64_t last = first + std::int64_t(rows - 1) * 100 + columns - 1;
    if (last > 9999)
        return QStringLiteral(
                   "%1 satır ve %2 sütun, %3 ile başlayınca dört basamağı aşar (son pafta %4 olurdu).")
            .arg(rows)
            .arg(columns)
            .arg(first)
            .arg(last);
    // The distance splits into row and column steps: from 1400 it is 100, so row 1, column 0,
    // which a grid of two rows contains. A first number above 1500 makes it negative and cannot
    // collide.
    const std::int64_t toOverview = viewer::overviewSheet - first;
    if (toOverview >= 0 && toOverview / 100 < rows && toOverview % 100 < columns)
        return QStringLiteral("Paftalardan biri %1 numarasını alırdı; bu numara genel bakış paftasınındır. "
                              "--first-sheet ile başka bir ilk numara seçin.")
            .arg(viewer::overviewSheet);
    if (largestSheet.width() < 1 || largestSheet.height() < 1 || largestSheet.width() > largestSheetSide ||
        largestSheet.height() > largestSheetSide)
        return QStringLiteral("Pafta boyutu her kenarda 1 ile %1 piksel arasında olmalı.")
            .arg(largestSheetSide);
    if (qint64(largestSheet.width()) * largestSheet.height() > mapdb::ownSizePixelLimit)
        return QStringLiteral("Pafta boyutu en çok %1 piksel olabilir; program daha büyük bir paftayı "
                              "göstermez.")
            .arg(mapdb::ownSizePixelLimit);
    // Whole-number division gives the smallest cell, so an empty scan is refused too.
    if (scan.width() / columns < smallestCell || scan.height() / rows < smallestCell)
        return QStringLiteral("Tarama (%1 × %2 piksel) %3 satır ve %4 sütuna bölünemeyecek kadar küçük: "
                              "her pafta en az %5 × %5 piksel olmalı.")
            .arg(scan.width())
            .arg(scan.height())
            .arg(rows)
            .arg(columns)
            .arg(smallestCell);
    return std::nullopt;
}

SheetGrid planGrid(QSize scan, int rows, int columns, std::int64_t first, QSize largestSheet) {
    SheetGrid grid;
    grid.scan = scan;
    grid.rows = rows;
    grid.columns = columns;
    grid.first = first;
    // Taken from the rounded-down cell, so the stored size is the same even where a source is a
    // pixel larger.
    grid.sheetSize = fitWithin(QSize(scan.width() / columns, scan.height() / rows), largestSheet);
    grid.overviewSize = fitWithin(scan, printableSheet);
    // Cell edges at the whole pixel below k/n of the way: the cells cover the scan and differ by a pixel at
    // most.
    const auto edge = [](int length, int k, int n) { return int(std::int64_t(length) * k / n); };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A width of 1000 in 3 columns has edges 0, 333, 666 and 1000; one cell's right edge
            // is the next one's left, so no pixel is lost or shown twice.
            const int x0 = edge(scan.width(), c, columns), x1 = edge(scan.width(), c + 1, columns);
            const int y0 = edge(scan.height(), r, rows), y1 = edge(scan.height(), r + 1, rows);
            grid.sheets.append({grid.numberAt(r, c), r, c, QRect(x0, y0, x1 - x0, y1 - y0)});
        }
    }
    return grid;
}

} // namespace karvelo::atlas
