#include "atlas/pictures.h"

#include "atlas/progress.h"
#include "atlas/sheetgrid.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace karvelo::atlas {

namespace {

int budgetMegabytes(qint64 budget) {
    return int((budget + (1 << 20) - 1) >> 20);
}

// Walks the JPEG markers up to the first frame header: SOF2, SOF6, SOF10 and SOF14 are progressive.
bool isProgressiveJpeg(const QByteArray& head) {
    qsizetype i = 2; // after SOI
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(head[at]); };
    while (i + 4 <= head.size()) {
        if (byte(i) != 0xFF)
            return false;
        const unsigned char marker = byte(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        i += 2 + length;
    }
    return false;
}

} // namespace

PictureKind PictureInfo::kind() const {
    if (format == "bmp")
        return PictureKind::Bmp;
    if (format == "jpeg" || format == "jpg")
        return PictureKind::Jpeg;
    if (format == "gif")
        return PictureKind::Gif;
    return PictureKind::Other;
}

QString PictureInfo::extension() const {
    switch (kind()) {
    case PictureKind::Bmp:
        return QStringLiteral("bmp");
    case PictureKind::Jpeg:
        return QStringLiteral("jpg");
    case PictureKind::Gif:
        return QStringLiteral("gif");
    case PictureKind::Other:
        break;
    }
    return format.isEmpty() ? QStringLiteral("bin") : QString::fromLatin1(format);
}

std::optional<QString> inspectPicture(QIODevice* device, PictureInfo& info) {
    info = {};
    // Large headers (camera data) come before a JPEG's frame header; 1 MB is far beyond them.
    const QByteArray head = device->peek(1 << 20);
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return QStringLiteral("Okunabilen bir resim değil.");
    info.format = reader.format().toLower();
    info.size = reader.size();
    if (!info.size.isValid() || info.size.isEmpty())
        return QStringLiteral("Resmin boyutu okunamadı.");
    info.progressive = info.kind() == PictureKind::Jpeg && isProgressiveJpeg(head);
    return std::nullopt;
}

std::optional<QString> inspectPicture(const QByteArray& bytes, PictureInfo& info) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return inspectPicture(&buffer, info);
}

std::optional<QString> wholeDecodeProblem(const PictureInfo& info, qint64 budget) {
    // A progressive JPEG keeps every coefficient of the whole picture as well: six bytes a pixel more.
    const qint64 perPixel = info.progressive ? 10 : 4;
    if (qint64(info.size.width()) * info.size.height() * perPixel <= budget)
        return std::nullopt;
    return QStringLiteral("Resim (%1 × %2 piksel) tek parça açılamayacak kadar büyük (sınır %3 MB).")
        .arg(info.size.width())
        .arg(info.size.height())
        .arg(budget >> 20);
}

QImage decodeWithin(const QByteArray& bytes, QSize scaled, QString* reason) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(budgetMegabytes(decodeBudget));
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull() && reason)
        *reason = QStringLiteral("Resim okunamadı (%1).").arg(reader.errorString());
    return image;
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        flat.setDotsPerMeterX(image.dotsPerMeterX());
        flat.setDotsPerMeterY(image.dotsPerMeterY());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(flat))
        throw Failure(QStringLiteral("Resim JPEG olarak kodlanamadı (%1).").arg(writer.errorString()));
    return bytes;
}

QByteArray tileFrom(const QImage& sheet) {
    return encodeJpeg(sheet.scaled(tileSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                      tileJpegQuality);
}

} // namespace karvelo::atlas
