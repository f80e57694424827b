#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;

namespace karvelo::atlas {

// The most memory one decode of a picture may take, in bytes: the bound the program's own picture
// loader keeps, so that every picture stored is one the program can show.
inline constexpr qint64 decodeBudget = 256LL << 20;
// The largest picture file read into memory.
inline constexpr qint64 largestPictureFile = 256LL << 20;
// Sheets cut or converted here print at 96 pixels per inch.
inline constexpr int printDotsPerMeter = 3780;
inline constexpr int sheetJpegQuality = 90;
inline constexpr int tileJpegQuality = 85;

enum class PictureKind { Bmp, Jpeg, Gif, Other };

// What a picture is, from its header alone.
struct PictureInfo {
    QByteArray format; // as the image reader names it: "bmp", "jpeg", "gif", "png", ...
    QSize size;
    bool progressive = false; // a progressive JPEG: it decodes only whole

    PictureKind kind() const;
    // The file extension for the picture: bmp, jpg, gif, or the reader's name of its format.
    QString extension() const;
};

// Reads the header: a Turkish reason when the bytes are no picture that can be read.
std::optional<QString> inspectPicture(QIODevice* device, PictureInfo& info);
std::optional<QString> inspectPicture(const QByteArray& bytes, PictureInfo& info);

// A reason when decoding the picture whole would take more memory than budget.
std::optional<QString> wholeDecodeProblem(const PictureInfo& info, qint64 budget = decodeBudget);

// Decodes the picture within decodeBudget; scaled to scaled when that is valid. A null picture, and the
// reason, when it cannot be decoded.
QImage decodeWithin(const QByteArray& bytes, QSize scaled = {}, QString* reason = nullptr);

// The picture as JPEG bytes: transparency on white, its dots per inch kept. Throws Failure.
QByteArray encodeJpeg(const QImage& image, int quality);

// The mosaic picture of a sheet: the sheet at tileSize, as JPEG. Throws Failure.
QByteArray tileFrom(const QImage& sheet);

} // namespace karvelo::atlas
