#include "viewer/printing.h"

#include "shell/fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace karvelo::viewer {

QString SystemPrinterProvider::defaultPrinterName() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    return info.isNull() ? QString() : info.printerName();
}

std::unique_ptr<QPrinter> SystemPrinterProvider::defaultPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

bool printSheet(QPrinter& printer, const QString& placeLine, const QPixmap& picture) {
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
        painter.drawText(QPointF(at(x), at(y) + QFontMetricsF(font, &printer).ascent()), text);
    };
    textAt(10, 10, shell::timesNewRoman(16, true), QStringLiteral("MIRSOLVAN/TELMORA"));
    textAt(10, 20, shell::timesNewRoman(12, true), placeLine);
    const QSizeF sizeMm(picture.width() * 25.4 / printedPixelsPerInch,
                        picture.height() * 25.4 / printedPixelsPerInch);
    painter.drawPixmap(QRectF(at(10), at(27), at(sizeMm.width()), at(sizeMm.height())), picture,
                       picture.rect());
    const bool ended = painter.end();
    return ended && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

} // namespace karvelo::viewer
