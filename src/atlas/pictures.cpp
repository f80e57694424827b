/*
 * Inspects, decodes and encodes pictures within a memory bound, and words what goes wrong as
 * Turkish text for the user. inspectPicture fills a PictureInfo from the headers; viewerProblem
 * and wholeDecodeProblem judge that by arithmetic alone, which lets a caller refuse a huge picture
 * before decodeWithin spends memory on it. JPEG files get a marker walk of their own, because
 * their layout decides how much a decode holds. Decoder warnings count as damage: collectors
 * stacked per thread catch them through one message handler shared by the process.
 */
#include "atlas/pictures.h"

#include "atlas/progress.h"
#include "atlas/sheetgrid.h"

#include "mapdb/storedpicture.h"

#include <QBuffer>
#include <QFileDevice>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <mutex>
#include <thread>

namespace karvelo::atlas {

namespace {

// Rounds up, because the reader's limit is in whole megabytes: 1048577 bytes give 2. Rounding down
// would turn a budget below one megabyte into 0, which Qt takes as no limit at all.
int budgetMegabytes(qint64 budget) {
    return int((budget + (1 << 20) - 1) >> 20);
}

// The defaults are also the answer for a walk that breaks off: decoded whole, three channels,
// which wholeDecodeProblem counts as six extra bytes a pixel.
struct JpegLayout {
    bool wholeOnly = true; // until the walk shows otherwise
    int components = 3;
};

// Walks the JPEG's markers, however deep, up to its first scan. The decoder reads line by line only
// a baseline frame whose first scan holds every colour channel; SOF2, SOF6, SOF10 and SOF14 are
// progressive, and a first scan with fewer channels than the frame (the channels one after another)
// makes it keep the whole picture too. A file that ends or goes astray before the first scan is taken
// for one decoded whole.
JpegLayout jpegLayout(QIODevice* device) {
    JpegLayout layout;
    const qint64 start = device->pos();
    // Offsets count from where the device stood, so the picture need not begin at its byte 0. A
    // failed seek gives an empty array, which the size tests below treat like the end of the file.
    const auto readAt = [&](qint64 at, int count) {
        return device->seek(start + at) ? device->read(count) : QByteArray();
    };
    const auto byte = [](const QByteArray& bytes, int at) { return static_cast<unsigned char>(bytes[at]); };
    int frameComponents = 0;
    bool progressive = false;
    qint64 i = 2; // after SOI
    for (;;) {
        const QByteArray head = readAt(i, 4);
        if (head.size() < 4 || byte(head, 0) != 0xFF)
            break;
        const unsigned char marker = byte(head, 1);
        // Extra 0xFF bytes may pad the space before a marker; moving on by one finds the marker's
        // code after them.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // The length is big-endian and includes its own two bytes, so less than 2 is impossible. A
        // segment at 2 with length bytes 00 10 (16) puts the next marker at 2 + 2 + 16 = 20.
        const int length = (byte(head, 2) << 8) | byte(head, 3);
        if (length < 2)
            break;
        // C4, C8 and CC lie inside this range but do not start a frame; reading them as one would
        // give a false channel count.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            // After the length come one byte of precision, two of height and two of width, so the
            // channel count is at index 5.
            const QByteArray frame = readAt(i + 4, 6);
            if (frame.size() < 6)
                break;
            frameComponents = byte(frame, 5);
        } else if (marker == 0xDA) { // the first scan
            // The scan header begins with its number of channels. Without a frame before it there
            // is nothing to compare that with, so the defaults stand.
            const QByteArray scan = readAt(i + 4, 1);
            if (scan.size() < 1 || frameComponents == 0)
                break;
            layout.components = frameComponents;
            layout.wholeOnly = progressive || byte(scan, 0) < frameComponents;
            break;
        }
        i += 2 + length;
    }
    device->seek(start);
    return layout;
}

// The collector of this thread's decoder warnings, innermost first; the handler it replaced.
thread_local DecoderWarnings* currentWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;
// The thread that installed the handler; a default id means none is installed. It changes together
// with previousHandler, under handlerLock.
std::thread::id handlerThread;
std::mutex handlerLock;

} // namespace

struct DecoderWarningsAccess {
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // Only the innermost collector counts a message, and the message is then swallowed.
        // currentWarnings is per thread, so messages from a thread without a collector go on to
        // the handler that was there before, as do debug, info and fatal ones.
        if (currentWarnings && (type == QtWarningMsg || type == QtCriticalMsg)) {
            ++currentWarnings->m_count;
            return;
        }
        if (previousHandler)
            previousHandler(type, context, text);
        else
            qt_message_output(type, context, text);
    }
};

// Collectors form a stack through m_outer, so they must be destroyed in the reverse order of their
// creation, as local variables are. Only the outermost one of a thread tries to install the
// handler.
DecoderWarnings::DecoderWarnings() : m_outer(currentWarnings) {
    // The handler is the process's; only one thread of the atlas tools decodes. A collector on a
    // second thread would see nothing rather than steal the first one's handler.
    if (!m_outer) {
        const std::lock_guard guard(handlerLock);
        if (handlerThread == std::thread::id()) {
            handlerThread = std::this_thread::get_id();
            previousHandler = qInstallMessageHandler(&DecoderWarningsAccess::handle);
        }
    }
    currentWarnings = this;
}

DecoderWarnings::~DecoderWarnings() {
    currentWarnings = m_outer;
    if (m_outer)
        return;
    // Only the thread that installed the handler takes it out. Clearing the id afterwards lets a
    // later collector, on whichever thread, install it again.
    const std::lock_guard guard(handlerLock);
    if (handlerThread == std::this_thread::get_id()) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
        handlerThread = {};
    }
}

// The warning is looked at first, because a decoder may warn about missing data and still deliver
// an image, leaving no reader error to go by.
QString decodeFailure(int readerError, bool warned) {
    if (warned)
        return QStringLiteral("Resmin verisi bozuk ya da eksik; okunamayan yerleri gri kalırdı.");
    switch (QImageReader::ImageReaderError(readerError)) {
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
        return QStringLiteral("Resim okunamadı: dosya açılamadı ya da okunamadı.");
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("Resim okunamadı: biçimi tanınmıyor.");
    case QImageReader::InvalidDataError:
        return QStringLiteral("Resim okunamadı: verisi bozuk ya da eksik.");
    case QImageReader::UnknownError:
        break;
    }
    return QStringLiteral("Resim okunamadı: bellek sınırını aşıyor ya da verisi bozuk.");
}

// The comparisons are in lower case and rely on inspectPicture having lowered the format's name.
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

// Gives nullopt when the header is usable, and then puts a seekable device back where it stood.
// info is cleared first, but may be partly filled when a problem is returned, so read it only
// after nullopt.
std::optional<QString> inspectPicture(QIODevice* device, PictureInfo& info) {
    info = {};
    const qint64 start = device->pos();
    {
        const DecoderWarnings quiet; // a header that warns is refused below by what it gives
        QImageReader reader(device);
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            return QStringLiteral("Okunabilen bir resim değil.");
        info.format = reader.format().toLower();
        info.size = reader.size();
        const QImageIOHandler::Transformations turn = reader.transformation();
        info.turned = turn != QImageIOHandler::TransformationNone;
        // This bit is set in every quarter turn, the mirrored ones and 270 degrees included. A
        // picture stored as 4000 × 3000 is then reported as 3000 × 4000, the way it is shown.
        if (turn & QImageIOHandler::TransformationRotate90)
            info.size.transpose();
        const QImage::Format decoded = reader.imageFormat();
        // Counts at least four bytes a pixel: 8-bit grey still counts as 4, a 64-bit format as 8.
        // If the reader cannot tell the format, the default of PictureInfo stays.
        if (decoded != QImage::Format_Invalid)
            info.bytesPerPixel = std::max(4, QImage::toPixelFormat(decoded).bitsPerPixel() / 8);
    }
    if (!info.size.isValid() || info.size.isEmpty())
        return QStringLiteral("Resmin boyutu okunamadı.");
    // A sequential device has no known length; the 0 skips the test below and keeps it from
    // dividing by zero.
    const qint64 bytes = device->isSequential() ? 0 : device->size() - start;
    const qint64 pixels = qint64(info.size.width()) * info.size.height();
    if (bytes > 0 && pixels / bytes > mostPixelsPerByte)
        return QStringLiteral(
                   "Dosya, bildirdiği %1 × %2 piksellik resim için çok küçük (%3 bayt): eksik ya da "
                   "bozuk.")
            .arg(info.size.width())
            .arg(info.size.height())
            .arg(bytes);
    // The reader has moved the device, so it goes back to the start before the walk. Where it
    // cannot, progressive and components keep their defaults.
    if (info.kind() == PictureKind::Jpeg && !device->isSequential() && device->seek(start)) {
        const JpegLayout layout = jpegLayout(device);
        info.progressive = layout.wholeOnly;
        info.components = layout.components;
    }
    device->seek(start);
    return std::nullopt;
}

std::optional<QString> inspectPicture(const QByteArray& bytes, PictureInfo& info) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return inspectPicture(&buffer, info);
}

// A picture exactly at the limit passes. The product is taken in 64 bits, since two int sides can
// overflow 32.
std::optional<QString> viewerProblem(const PictureInfo& info, Shown shown) {
    const qint64 limit = shown == Shown::Sheet ? mapdb::ownSizePixelLimit : mapdb::fittedPixelLimit;
    if (qint64(info.size.width()) * info.size.height() <= limit)
        return std::nullopt;
    return (shown == Shown::Sheet
                ? QStringLiteral("Resim (%1 × %2 piksel) program için çok büyük: bir pafta en çok %3 milyon "
                                 "piksel olabilir.")
                : QStringLiteral("Resim (%1 × %2 piksel) program için çok büyük: bir mozaik resmi en çok %3 "
                                 "milyon piksel olabilir."))
        .arg(info.size.width())
        .arg(info.size.height())
        .arg(QLocale(QLocale::Turkish, QLocale::Turkey).toString(double(limit) / 1e6, 'f', 1));
}

// Gives a fragment without capital or full stop, to go inside a caller's sentence. Ask before the
// file object is used again, as its error state may change; for a failed open the disk is looked
// at to tell a missing file from a closed one.
QString fileProblem(const QFileDevice& file) {
    switch (file.error()) {
    case QFileDevice::NoError:
        break;
    case QFileDevice::PermissionsError:
        return QStringLiteral("erişim izni yok");
    case QFileDevice::OpenError:
        return QFileInfo::exists(file.fileName()) ? QStringLiteral("açılamadı")
                                                  : QStringLiteral("böyle bir dosya yok");
    case QFileDevice::ReadError:
        return QStringLiteral("okuma hatası");
    case QFileDevice::WriteError:
    case QFileDevice::ResizeError:
        return QStringLiteral("yazma hatası (disk dolu olabilir)");
    default:
        break;
    }
    return QStringLiteral("dosya sistemi hatası");
}

std::optional<QString> wholeDecodeProblem(const PictureInfo& info, qint64 budget) {
    // A JPEG decoded whole keeps every coefficient of the whole picture as well: two bytes a pixel for
    // each colour channel (at most; fewer where colours are subsampled).
    // Turning it upright takes a second copy.
    const qint64 perPixel = info.bytesPerPixel * (info.turned ? 2 : 1) +
                            (info.progressive ? 2 * qint64(std::max(1, info.components)) : 0);
    // A turned, progressive picture of 10000 × 8000 with three channels and 4 bytes a pixel needs
    // 4 × 2 + 2 × 3 = 14 bytes a pixel, 1120000000 in all; upright and baseline it needs
    // 320000000.
    if (qint64(info.size.width()) * info.size.height() * perPixel <= budget)
        return std::nullopt;
    return QStringLiteral("Resim (%1 × %2 piksel) tek parça açılamayacak kadar büyük (sınır %3 MB).")
        .arg(info.size.width())
        .arg(info.size.height())
        .arg(budget >> 20);
}

// Returns either a complete image or a null one with the reason, never a partly decoded picture.
// The reader's own limit holds here even if the caller did not ask wholeDecodeProblem first.
QImage decodeWithin(const QByteArray& bytes, QSize scaled, QString* reason) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(budgetMegabytes(decodeBudget));
    // Upright, as its EXIF orientation says; the decoder scales before it turns.
    reader.setAutoTransform(true);
    // An invalid size means full size. For a quarter turn, a wanted 200 × 100 is passed as 100 ×
    // 200 and comes out of the turn as 200 × 100.
    if (scaled.isValid())
        reader.setScaledSize(
            reader.transformation() & QImageIOHandler::TransformationRotate90 ? scaled.transposed() : scaled);
    // Has to exist before read(), or the warnings of the decode would go uncounted.
    const DecoderWarnings warnings;
    QImage image = reader.read();
    if (image.isNull() || warnings.any()) {
        if (reason)
            *reason = decodeFailure(reader.error(), warnings.any());
        return {};
    }
    return image;
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    QImage flat = image;
    // JPEG has no transparency, so see-through parts are laid over white here instead of being
    // left to the encoder. The new image starts with its own resolution, hence the copied dots per
    // metre.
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

// The tile gets exactly tileSize whatever the sheet's shape, so a sheet of other proportions is
// stretched, not cropped or padded.
QByteArray tileFrom(const QImage& sheet) {
    return encodeJpeg(sheet.scaled(tileSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                      tileJpegQuality);
}

} // namespace karvelo::atlas
