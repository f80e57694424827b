#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

// How karvelo-jetread hands the atlas tables of an old file to the converting program: frames on its
// standard output, each a type byte, the payload's length (32 bits, little-endian) and the payload.
// The converting program trusts nothing in them: every frame is checked before it is used.
namespace karvelo::jetimport::protocol {

enum class Frame : quint8 {
    Tables = 'T',  // the rows konum and hrt declare: two 64-bit counts
    Place = 'P',   // konno, konad, konres
    Sheet = 'S',   // sno, resim, resim1
    End = 'E',     // every row was read
    Failure = 'F', // why the file could not be read: a failure byte, then the detail as UTF-8
    Info = 'I',    // a reader's own news, as values whose first is a text naming what they tell
};

inline constexpr qsizetype headerSize = 5;

// The failure byte of a reader that ran out of memory; otherwise it is an ImportFailure.
inline constexpr quint8 outOfMemory = 0xFF;

// A value is a tag byte and then nothing (none), 8 bytes (a whole number or a double) or a 32-bit
// length and as many bytes (text in UTF-8, bytes). Other kinds of value are sent as text.
QByteArray values(Frame type, const QVariantList& values);
QByteArray tables(qint64 places, qint64 sheets);
QByteArray end();
QByteArray failure(quint8 failure, const QString& detail);

std::optional<QVariantList> decodeValues(QByteArrayView payload);
std::optional<std::pair<qint64, qint64>> decodeTables(QByteArrayView payload);
std::optional<std::pair<quint8, QString>> decodeFailure(QByteArrayView payload);

// Cuts a byte stream into frames. A frame longer than the limit, or of a type it does not know, is
// refused as soon as its header is in, before any of its payload is kept.
class FrameReader {
public:
    explicit FrameReader(qint64 maxPayload) : m_maxPayload(maxPayload) {}

    void append(const QByteArray& bytes);

    enum class Result { Frame, NeedMore, Refused };
    // On Frame, type and payload hold the next frame.
    Result next(Frame& type, QByteArray& payload);

private:
    qint64 m_maxPayload;
    QByteArray m_buffer;
    qsizetype m_start = 0;
};

} // namespace karvelo::jetimport::protocol
