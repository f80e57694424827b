#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QFileDevice;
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
    // A JPEG the decoder keeps whole while it reads: progressive, or its colours in more than one scan
    // (or its frame too deep in the file to tell). It decodes only whole, with every coefficient kept.
    bool progressive = false;
    int components = 3;    // a JPEG's colour channels
    int bytesPerPixel = 4; // of the decoded picture: 8 for a 16-bit PNG
    // The picture is to be turned or mirrored as its EXIF orientation says (a photographed map): size is
    // the upright one, it decodes upright, and it is stored converted, upright, as JPEG.
    bool turned = false;

    PictureKind kind() const;
    // The file extension for the picture: bmp, jpg, gif, or the reader's name of its format.
    QString extension() const;
};

// Reads the header: a Turkish reason when the bytes are no picture that can be read, or far too few for
// the size the header declares (no format this program reads packs a real picture so tightly: such a
// file is cut short or forged, and would only decode to a flat grey).
std::optional<QString> inspectPicture(QIODevice* device, PictureInfo& info);
std::optional<QString> inspectPicture(const QByteArray& bytes, PictureInfo& info);

// What shows a stored picture: the sheet viewer at the picture's own size, the mosaic within a tile.
enum class Shown { Sheet, Tile };

// A reason when the program would refuse to show the picture so: its own limits, the same numbers.
std::optional<QString> viewerProblem(const PictureInfo& info, Shown shown);

// A file's failure in Turkish (the library's own text is English).
QString fileProblem(const QFileDevice& file);

// A reason when decoding the picture whole would take more memory than budget.
std::optional<QString> wholeDecodeProblem(const PictureInfo& info, qint64 budget = decodeBudget);

// Decodes the picture within decodeBudget; scaled to scaled when that is valid. A null picture, and the
// reason, when it cannot be decoded; a warning of the decoder (corrupt or missing data, which it would
// fill with grey) counts as a failure.
QImage decodeWithin(const QByteArray& bytes, QSize scaled = {}, QString* reason = nullptr);

// While it lives, collects the warnings that Qt's picture decoders give on this thread (libjpeg's
// "Corrupt JPEG data", libpng's warnings, ...) instead of printing them: a decoder that warned has filled
// what it could not read.
class DecoderWarnings {
public:
    DecoderWarnings();
    ~DecoderWarnings();
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;

    bool any() const { return m_count > 0; }
    void clear() { m_count = 0; }

private:
    friend struct DecoderWarningsAccess;
    DecoderWarnings* m_outer;
    int m_count = 0;
};

// The Turkish reason for a picture that could not be decoded; reader errors are named by their kind,
// never by the library's English text.
QString decodeFailure(int readerError, bool warned);

// The most pixels one byte of a picture file may stand for: well beyond the tightest real picture in
// any format read here (a flat baseline JPEG gives a few hundred, a blank one-bit PNG some thousands).
inline constexpr qint64 mostPixelsPerByte = 50'000;

// The picture as JPEG bytes: transparency on white, its dots per inch kept. Throws Failure.
QByteArray encodeJpeg(const QImage& image, int quality);

// The mosaic picture of a sheet: the sheet at tileSize, as JPEG. Throws Failure.
QByteArray tileFrom(const QImage& sheet);

} // namespace karvelo::atlas
