#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace karvelo::mapdb {

// The values of one result column, kept by kind: a column of whole numbers or of texts -- nearly every
// column the atlas reads -- costs 8 or 24 bytes a row instead of a QVariant's 32, and grows without
// copying QVariants. Texts stay in the engine's UTF-8 until they are read as text. A column that mixes kinds,
// or holds pictures, keeps QVariants. A value may also be pending: a picture that is read only when it is
// first asked for.
class ColumnValues {
public:
    size_t size() const { return m_null.size(); }

    void appendNull();
    void appendInteger(std::int64_t value);
    void appendText(QByteArray utf8);
    void append(const QVariant& value); // by the value's own kind
    void appendPending();

    bool isPending(size_t row) const { return m_pending[row]; }
    QVariant get(size_t row) const;
    void set(size_t row, const QVariant& value);

    // Typed reads for walking many rows: no value gives "" and 0.
    QString text(size_t row) const;
    QByteArray utf8(size_t row) const;
    std::int64_t integer(size_t row) const;

    void reserve(size_t rows);

private:
    enum class Kind { Empty, Integer, Text, Variant };
    void becomeVariant();
    void push(bool null, bool pending);

    Kind m_kind = Kind::Empty;
    std::vector<std::int64_t> m_integers;
    std::vector<QByteArray> m_texts; // UTF-8
    std::vector<QVariant> m_variants;
    std::vector<bool> m_null;
    std::vector<bool> m_pending;
};

} // namespace karvelo::mapdb
