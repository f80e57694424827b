#include "mapdb/storedpicture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

namespace karvelo::mapdb {

QString scratchPicturePath(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("3"));
}

namespace {

QImage readFrom(QIODevice* device) {
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

QImage decodePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readFrom(&buffer);
}

void handOverStoredPicture(const QByteArray& bytes, const QString& programFolder,
                           const std::function<void(QImage&&)>& assign) {
    const QString path = scratchPicturePath(programFolder);
    QFile file(path);
    bool written = false;
    if (file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
    }
    struct RemoveScratch {
        const QString& path;
        ~RemoveScratch() { QFile::remove(path); }
    } removeAtEnd{path};

    QImage image;
    if (written) {
        QFile scratch(path);
        if (scratch.open(QIODevice::ReadOnly))
            image = readFrom(&scratch);
    } else {
        image = decodePicture(bytes);
    }
    assign(std::move(image));
}

} // namespace karvelo::mapdb
