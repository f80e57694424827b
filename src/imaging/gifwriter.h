#pragma once

#include <QByteArray>
#include <QImage>

namespace karvelo::imaging {

// Encodes a picture as a GIF 89a file (Qt reads GIF but cannot write it). The picture is reduced to
// at most 256 colours; the LZW stream is a real, compressing one.
QByteArray encodeGif(const QImage& image);

} // namespace karvelo::imaging
