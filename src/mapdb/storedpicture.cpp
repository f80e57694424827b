#include "mapdb/storedpicture.h"

#include <QBuffer>
#include <QImageReader>

namespace karvelo::mapdb {

// The stored bytes are already in memory and the image reader takes them from there: a file step
// would add nothing but a name in the program folder that another copy of the program, a link or a
// FIFO could stand on, and a decrypted copy of the picture on the disk.
DecodedPicture decodeStoredPicture(const QByteArray& bytes, QSize fitWithin) {
    DecodedPicture out;
    if (bytes.isEmpty()) {
        out.fault = PictureFault::Empty;
        return out;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    out.declaredSize = reader.size();
    const QSize& declared = out.declaredSize;
    if (declared.isValid()) {
        const qint64 pixels = qint64(declared.width()) * declared.height();
        if (pixels > (fitWithin.isEmpty() ? ownSizePixelLimit : fittedPixelLimit)) {
            out.fault = PictureFault::TooLarge;
            return out;
        }
        if (!fitWithin.isEmpty() &&
            (declared.width() > fitWithin.width() || declared.height() > fitWithin.height()))
            reader.setScaledSize(declared.boundedTo(fitWithin));
    }
    out.image = reader.read();
    if (out.image.isNull())
        out.fault = PictureFault::Unreadable;
    return out;
}

QImage decodePicture(const QByteArray& bytes) {
    return decodeStoredPicture(bytes).image;
}

QString pictureFaultReason(const DecodedPicture& picture) {
    switch (picture.fault) {
    case PictureFault::None:
        break;
    case PictureFault::Empty:
        return QStringLiteral("resim kayıtlı değil");
    case PictureFault::Unreadable:
        return QStringLiteral("kayıtlı resim bozuk ya da tanınmayan bir biçimde");
    case PictureFault::TooLarge:
        return QStringLiteral("resim çok büyük (%1 x %2 piksel)")
            .arg(picture.declaredSize.width())
            .arg(picture.declaredSize.height());
    }
    return {};
}

} // namespace karvelo::mapdb
