/*
 * Turns values, row counts and failures into frames of a type byte, a length and a payload, and
 * turns them back again. The sending functions each build a payload and wrap it with framed. On
 * the receiving side FrameReader gathers raw bytes and cuts out whole frames, whose payloads then
 * go to the decode function for their type. Decoders answer with nothing when a payload does not
 * hold together. Both ends must agree on the tags, the order of the fields and the little-endian
 * numbers, since nothing in the stream names a version.
 */
#include "jetimport/readerprotocol.h"

#include <QtEndian>

#include <limits>

namespace karvelo::jetimport::protocol {

namespace {

// These numbers travel in the stream, so renumbering one makes a reader and a converting program
// built apart misread each other.
enum Tag : quint8 { None = 0, Whole = 1, Real = 2, Text = 3, Bytes = 4 };

void putByte(QByteArray& out, quint8 byte) {
    out.append(static_cast<char>(byte));
}

template <typename T> void putNumber(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, sizeof(T));
}

// The text "ab" becomes seven bytes: tag 3, the length 2 0 0 0, then the two letters.
void putBlock(QByteArray& out, Tag tag, const QByteArray& bytes) {
    putByte(out, tag);
    putNumber<quint32>(out, static_cast<quint32>(bytes.size()));
    out.append(bytes);
}

QByteArray framed(Frame type, const QByteArray& payload) {
    QByteArray out;
    out.reserve(headerSize + payload.size());
    putByte(out, static_cast<quint8>(type));
    putNumber<quint32>(out, static_cast<quint32>(payload.size()));
    out.append(payload);
    return out;
}

// Reads a payload front to back; any read past its end leaves it failed.
class Cursor {
public:
    explicit Cursor(QByteArrayView bytes) : m_bytes(bytes) {}

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_pos == m_bytes.size(); }

    QByteArrayView take(qint64 count) {
        // The count is held against what is left instead of being added to m_pos, so a huge length
        // cannot overflow the sum. A failure sticks: later reads fail too, which lets a decoder
        // read several fields and check once.
        if (m_failed || count < 0 || count > m_bytes.size() - m_pos) {
            m_failed = true;
            return {};
        }
        const QByteArrayView part = m_bytes.sliced(m_pos, static_cast<qsizetype>(count));
        m_pos += static_cast<qsizetype>(count);
        return part;
    }
    template <typename T> T number() {
        const QByteArrayView bytes = take(sizeof(T));
        return m_failed ? T() : qFromLittleEndian<T>(bytes.data());
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

} // namespace

QByteArray values(Frame type, const QVariantList& values) {
    QByteArray payload;
    for (const QVariant& value : values) {
        // A null is looked for before the type, because a null variant can still carry one and
        // would otherwise go out as 0 or an empty text.
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            putByte(payload, None);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            putByte(payload, Whole);
            putNumber<qint64>(payload, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            putByte(payload, Real);
            putNumber<double>(payload, value.toDouble());
            break;
        case QMetaType::QByteArray:
            putBlock(payload, Bytes, value.toByteArray());
            break;
        default:
            putBlock(payload, Text, value.toString().toUtf8());
            break;
        }
    }
    return framed(type, payload);
}

QByteArray tables(qint64 places, qint64 sheets) {
    QByteArray payload;
    putNumber<qint64>(payload, places);
    putNumber<qint64>(payload, sheets);
    return framed(Frame::Tables, payload);
}

QByteArray end() {
    return framed(Frame::End, QByteArray());
}

// The detail needs no length of its own: it runs to the end of the frame, and an empty one leaves
// a payload of one byte.
QByteArray failure(quint8 failure, const QString& detail) {
    QByteArray payload;
    putByte(payload, failure);
    payload.append(detail.toUtf8());
    return framed(Frame::Failure, payload);
}

// An empty payload gives an empty list, not a refusal. Every pass takes at least the tag byte or
// fails, so the loop ends. A value cut short is still appended as a zero or an empty one, which is
// why the check after the loop must throw the whole list away.
std::optional<QVariantList> decodeValues(QByteArrayView payload) {
    Cursor in(payload);
    QVariantList decoded;
    while (!in.atEnd() && !in.failed()) {
        switch (in.number<quint8>()) {
        case None:
            decoded.append(QVariant());
            break;
        case Whole:
            decoded.append(QVariant(static_cast<qlonglong>(in.number<qint64>())));
            break;
        case Real:
            decoded.append(QVariant(in.number<double>()));
            break;
        case Text: {
            // The inner length is checked against the rest of this payload before anything is
            // copied: a length of 10 with 4 bytes left fails the cursor.
            const QByteArrayView text = in.take(in.number<quint32>());
            decoded.append(QString::fromUtf8(text));
            break;
        }
        case Bytes: {
            const QByteArrayView bytes = in.take(in.number<quint32>());
            decoded.append(bytes.toByteArray());
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (in.failed())
        return std::nullopt;
    return decoded;
}

// Accepts exactly 16 bytes, two counts of 8; a shorter or longer payload or a negative count gives
// nothing.
std::optional<std::pair<qint64, qint64>> decodeTables(QByteArrayView payload) {
    Cursor in(payload);
    const auto places = in.number<qint64>();
    const auto sheets = in.number<qint64>();
    if (in.failed() || !in.atEnd() || places < 0 || sheets < 0)
        return std::nullopt;
    return std::make_pair(places, sheets);
}

// The failure byte is passed on unchecked, so the caller has to decide whether it knows that
// number.
std::optional<std::pair<quint8, QString>> decodeFailure(QByteArrayView payload) {
    if (payload.isEmpty())
        return std::nullopt;
    return std::make_pair(static_cast<quint8>(payload[0]), QString::fromUtf8(payload.sliced(1)));
}

// With 100 bytes buffered and 50 of them handed out, the 50 are dropped; with 40 handed out they
// stay, which saves moving the rest down on every call.
void FrameReader::append(const QByteArray& bytes) {
    // What was handed out already goes once it is the larger part, so the buffer never holds more
    // than about twice the longest frame.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

// One append can complete several frames, so call this until it stops answering Frame. NeedMore
// and Refused consume nothing and leave type and payload untouched; after Refused the same header
// is still in front, so further calls refuse again.
FrameReader::Result FrameReader::next(Frame& type, QByteArray& payload) {
    const qsizetype available = m_buffer.size() - m_start;
    if (available < headerSize)
        return Result::NeedMore;
    const char* head = m_buffer.constData() + m_start;
    const auto kind = static_cast<Frame>(static_cast<quint8>(head[0]));
    switch (kind) {
    case Frame::Tables:
    case Frame::Place:
    case Frame::Sheet:
    case Frame::End:
    case Frame::Failure:
    case Frame::Info:
        break;
    default:
        return Result::Refused;
    }
    const quint32 length = qFromLittleEndian<quint32>(head + 1);
    // The second bound holds whatever limit the constructor was given.
    if (length > m_maxPayload || length > quint32(std::numeric_limits<int>::max()))
        return Result::Refused;
    // With 12 bytes waiting and a length of 16, only 7 bytes of payload are in, so the frame stays
    // in the buffer until more is appended.
    if (available - headerSize < static_cast<qsizetype>(length))
        return Result::NeedMore;
    type = kind;
    // A copy, so the payload stays valid when append later shifts the buffer.
    payload = m_buffer.mid(m_start + headerSize, static_cast<qsizetype>(length));
    m_start += headerSize + static_cast<qsizetype>(length);
    return Result::Frame;
}

} // namespace karvelo::jetimport::protocol
