#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace karvelo::mapdb {

// Why a stored picture could not be shown.
enum class PictureFault {
    None,
    Empty,      // the field holds no bytes
    Unreadable, // the bytes are no picture the reader knows, or a damaged one
    TooLarge,   // the picture declares more pixels than its control may hold
};

// The largest pictures decoded, checked against the size a picture declares before any pixel is
// decoded. A picture shown at its own size (the map viewport) may take 32 megapixels, as much as the
// image reader's own allocation limit of 128 MB allows; one shown within a mosaic tile may declare
// 4 megapixels, so that decoding it never costs more than 16 MB at a time however the format decodes.
inline constexpr qint64 ownSizePixelLimit = 32LL * 1024 * 1024;
inline constexpr qint64 fittedPixelLimit = 4LL * 1000 * 1000;

struct DecodedPicture {
    QImage image; // null unless fault is None
    PictureFault fault = PictureFault::None;
    QSize declaredSize; // as the picture's header gives it; invalid when it gives none
};

// The stored-picture hand-over: decodes the stored bytes in memory, telling the format (BMP, JPEG,
// GIF, and the other formats of the image reader) from the content. Nothing is written to any file.
// fitWithin empty: the picture at its own size. Otherwise the picture is decoded straight to at most
// that size, each side brought down to the box's and never enlarged (JPEG and PNG decode so without
// ever holding the full picture), for a control that draws it scaled.
DecodedPicture decodeStoredPicture(const QByteArray& bytes, QSize fitWithin = {});

// The stored picture at its own size; a null image when it cannot be shown.
QImage decodePicture(const QByteArray& bytes);

// Why the picture was not shown, as the end of a Turkish sentence ("resim kayıtlı değil").
QString pictureFaultReason(const DecodedPicture& picture);

} // namespace karvelo::mapdb
