#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

namespace karvelo::mapdb {

// The values of one result column, kept by kind: a column of whole numbers costs 4 bytes a row while its
// values fit in 32 bits (8 after), a column of texts its UTF-8 bytes in one block plus a 4-byte end offset
// a row -- a million place names are two allocations, not a million. A column that mixes kinds, or holds
// pictures, keeps QVariants. A value may also be pending: a picture that is read only when it is first
// asked for. The blocks grow in place where the system can (they are Qt's shared arrays), and can be
// handed on whole without a copy.
class ColumnValues {
public:
    // A column of texts without a null among them, as one block: row r is bytes[ends[r - 1], ends[r]).
    struct TextBlock {
        QByteArray bytes;
        QList<std::uint32_t> ends;
    };

    size_t size() const { return m_size; }

    void appendNull();
    void appendInteger(std::int64_t value);
    void appendText(QByteArrayView utf8);
    void append(const QVariant& value); // by the value's own kind
    void appendPending();

    bool isPending(size_t row) const { return flag(row) & pendingFlag; }
    QVariant get(size_t row) const;
    void set(size_t row, const QVariant& value);

    // Typed reads for walking many rows: no value gives "" and 0.
    QString text(size_t row) const;
    QByteArray utf8(size_t row) const;
    // The same without a copy: valid until the column changes or grows, or the next such read.
    QByteArrayView utf8View(size_t row) const;
    std::int64_t integer(size_t row) const;

    // The whole column, shared rather than copied, when it is one of texts (or of 32-bit numbers) with a
    // value in every row; nothing otherwise.
    std::optional<TextBlock> textBlock() const;
    std::optional<QList<std::int32_t>> narrowBlock() const;

private:
    enum class Kind { Empty, Integer, Text, Variant };
    void becomeVariant();
    void becomeWide();
    enum : std::uint8_t { nullFlag = 1, pendingFlag = 2 };
    std::uint8_t flag(size_t row) const { return m_flagged ? m_flags[row] : 0; }
    bool isNull(size_t row) const { return flag(row) & nullFlag; }
    void setFlag(size_t row, std::uint8_t flags);
    void push(std::uint8_t flags);
    QByteArrayView storedText(size_t row) const;

    Kind m_kind = Kind::Empty;
    bool m_wide = false;          // Integer: the values need 64 bits
    QList<std::int32_t> m_narrow; // Integer, while every value fits
    QList<std::int64_t> m_integers;
    QByteArray m_bytes;                  // Text: every row's UTF-8, one after the other
    QList<std::uint32_t> m_ends;         // Text: where each row's bytes end in m_bytes
    QHash<size_t, QByteArray> m_changed; // Text: rows given a new value after they were read
    std::vector<QVariant> m_variants;
    mutable QByteArray m_converted; // utf8View of a value that is not kept as UTF-8
    size_t m_size = 0;
    // Null and pending marks, one byte a row; left empty while every row holds a value, as the place
    // columns nearly always do.
    std::vector<std::uint8_t> m_flags;
    bool m_flagged = false;
};

} // namespace karvelo::mapdb
