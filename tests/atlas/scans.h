#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace karvelo::testing {

// A scanned map for the atlas tool's tests: rows x columns cells, each filled with its own colour, so that
// any sheet cut from it tells by its colour which part of the scan it shows.
QColor cellColour(int row, int column);
QImage scanImage(QSize size, int rows, int columns);
// Writes the scan as a file of the format; false when it could not be written.
bool writeScan(const QString& path, QSize size, int rows, int columns, const char* format = "JPEG",
               bool progressive = false);
// Whether two colours are the same but for what JPEG coding changes.
bool near(QColor a, QColor b, int tolerance = 14);

} // namespace karvelo::testing
