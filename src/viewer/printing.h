#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class QPrinter;

namespace karvelo::viewer {

// The default printer of the system; a test hands a PDF printer instead.
class PrinterProvider {
public:
    virtual ~PrinterProvider() = default;
    // The default printer's device name; empty when the system has none.
    virtual QString defaultPrinterName() = 0;
    // A printer on the default printer; nullptr when there is none.
    virtual std::unique_ptr<QPrinter> defaultPrinter() = 0;
};

// QPrinterInfo::defaultPrinter(): through CUPS on Linux.
class SystemPrinterProvider : public PrinterProvider {
public:
    QString defaultPrinterName() override;
    std::unique_ptr<QPrinter> defaultPrinter() override;
};

// One landscape page: the header at 10/10 mm (16 pt bold), the place line at 10/20 mm (12 pt bold) and
// the picture at 10/27 mm at its own size, with the place's marker on its pixel of the picture when it
// has one. Text positions are the top-left of the text. false when the printer failed.
bool printSheet(QPrinter& printer, const QString& header, const QString& placeLine, const QPixmap& picture,
                std::optional<QPoint> marker = std::nullopt);

// The printed header line for the atlas's city.
QString printedHeader(const QString& cityName);

// Every sheet prints at one scale, its pixels at this many to the inch, whatever its format and
// whatever density its file states: sheets of one size print the same size.
inline constexpr double printedPixelsPerInch = 96;

} // namespace karvelo::viewer
