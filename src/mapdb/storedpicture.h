#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace karvelo::mapdb {

// The scratch picture file: "3", no extension, in the program's folder.
QString scratchPicturePath(const QString& programFolder);

// Brings stored picture bytes onto the screen: writes all of them to the scratch file (truncating any
// earlier one), loads the picture from it by its content (BMP, JPEG or GIF), hands it to assign -- the
// caller's own steps run there, while the file still exists -- and deletes the file, also when loading
// fails. A folder that cannot be written is passed by: the picture is loaded from memory instead.
// Bytes that are no picture, or a picture larger than the image reader's allocation limit, give a null image.
void handOverStoredPicture(const QByteArray& bytes, const QString& programFolder,
                           const std::function<void(QImage&&)>& assign);

// Decodes picture bytes in memory, as the hand-over does once the file is written.
QImage decodePicture(const QByteArray& bytes);

} // namespace karvelo::mapdb
