/*
 * Paints a grid of flat-coloured cells and saves it as a picture, so a test can compare decoded
 * pixels with cellColour through near.
 */
#include "scans.h"

#include <QImageWriter>

#include <cstdlib>

namespace karvelo::testing {

QColor cellColour(int row, int column) {
    // For non-negative indices the remainders keep each channel within 0 to 255; row 1, column 2
    // gives 75, 114, 167.
    return QColor(30 + row * 45 % 200, 40 + column * 37 % 200, 220 - (row * 7 + column * 23) % 160);
}

QImage scanImage(QSize size, int rows, int columns) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int row = int(qint64(y) * rows / size.height());
        for (int c = 0; c < columns; ++c) {
            const QRgb colour = cellColour(row, c).rgb();
            // One cell's x1 is the next one's x0, so uneven widths leave no gap: 10 pixels in 3
            // columns split at 0, 3, 6, 10.
            const int x0 = int(qint64(c) * size.width() / columns),
                      x1 = int(qint64(c + 1) * size.width() / columns);
            std::fill(line + x0, line + x1, colour);
        }
    }
    return image;
}

bool writeScan(const QString& path, QSize size, int rows, int columns, const char* format, bool progressive) {
    QImageWriter writer(path, format);
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    return writer.write(scanImage(size, rows, columns));
}

bool near(QColor a, QColor b, int tolerance) {
    // Each channel must pass by itself; alpha is ignored.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace karvelo::testing
