/*
 * Finds the default printer and prints one sheet on it: two heading lines, the picture and an
 * optional place marker. printSheet lays everything out in millimetres and converts to printer
 * dots, so the layout keeps its size at any resolution.
 */
#include "viewer/printing.h"

#include "widgets/fonts.h"
#include "widgets/placemarker.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace karvelo::viewer {

using widgets::drawPlaceMarker;

QString SystemPrinterProvider::defaultPrinterName() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    return info.isNull() ? QString() : info.printerName();
}

std::unique_ptr<QPrinter> SystemPrinterProvider::defaultPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // Callers must be ready for a null pointer when the system has no default printer.
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

QString printedHeader(const QString& cityName) {
    return QStringLiteral("MIRSOLVAN/") + cityName;
}

bool printSheet(QPrinter& printer, const QString& header, const QString& placeLine, const QPixmap& picture,
                std::optional<QPoint> marker) {
    // Page settings come before begin(), so that the first page already has them.
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Millimetres from the top-left of the printable area.
    const double dotsPerMm = printer.resolution() / 25.4;
    const auto at = [&](double mm) { return mm * dotsPerMm; };
    const auto textAt = [&](double x, double y, const QFont& font, const QString& text) {
        painter.setFont(font);
        // drawText expects the baseline; adding the ascent, measured for this printer, lets y mean
        // the top of the line.
        painter.drawText(QPointF(at(x), at(y) + QFontMetricsF(font, &printer).ascent()), text);
    };
    textAt(10, 10, widgets::timesNewRoman(16, true), header);
    textAt(10, 20, widgets::timesNewRoman(12, true), placeLine);
    // A picture printedPixelsPerInch pixels wide comes out 25.4 mm wide.
    const QSizeF sizeMm(picture.width() * 25.4 / printedPixelsPerInch,
                        picture.height() * 25.4 / printedPixelsPerInch);
    const QRectF placed(at(10), at(27), at(sizeMm.width()), at(sizeMm.height()));
    painter.drawPixmap(placed, picture, picture.rect());
    // A marker outside the picture is left out; passing this test also means the width divided by
    // below is not zero.
    if (marker && picture.rect().contains(*marker)) {
        // The marker's size on paper as on the screen at the sheet's own size.
        const double dotsPerPixel = placed.width() / picture.width();
        // The half pixel aims at the pixel's centre: at 4 dots per pixel, pixel 10 lies 42 dots
        // from the edge.
        drawPlaceMarker(painter, placed.topLeft() + (QPointF(*marker) + QPointF(0.5, 0.5)) * dotsPerPixel,
                        widgets::placeMarkerSize * dotsPerPixel);
    }
    // The printer's state is read after end(), so that errors in finishing the job count too.
    const bool ended = painter.end();
    return ended && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

} // namespace karvelo::viewer
