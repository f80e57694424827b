/*
 * Holds one column's values in a compact form and changes that form as values arrive. A column
 * starts Empty, becomes Integer or Text at its first such value, and turns to QVariants when a
 * value does not fit its kind; it never goes back. An append first adds a slot to the current
 * storage, if there is one, and then calls push, which marks and counts the row. Reads test the
 * row's flag before its slot, since a null row's slot holds filler or an old value.
 */
#include "mapdb/columnvalues.h"

#include <limits>

namespace karvelo::mapdb {

namespace {

// Picks the values that may go into the integer blocks; other types, such as bool and double, are
// kept as QVariants.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool fitsNarrow(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

void ColumnValues::push(std::uint8_t flags) {
    if (flags != 0 && !m_flagged) {
        // m_size still counts only the rows before this one, so a null after two values gives the
        // flags 0, 0, 1.
        m_flags.assign(m_size, 0);
        m_flagged = true;
    }
    if (m_flagged)
        m_flags.push_back(flags);
    ++m_size;
}

// For a row that exists already. Once made, the flag array stays, even when its last mark is
// cleared.
void ColumnValues::setFlag(size_t row, std::uint8_t flags) {
    if (flags == flag(row))
        return;
    if (!m_flagged) {
        m_flags.assign(m_size, 0);
        m_flagged = true;
    }
    m_flags[row] = flags;
}

void ColumnValues::appendNull() {
    switch (m_kind) {
    case Kind::Integer:
        if (m_wide)
            m_integers.push_back(0);
        else
            m_narrow.push_back(0);
        break;
    case Kind::Text:
        // A null repeats the last end, so its slice is empty: "Ab", null, "C" give the bytes "AbC"
        // and the ends 2, 2, 3.
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
        break;
    case Kind::Variant:
        m_variants.emplace_back();
        break;
    case Kind::Empty:
        break;
    }
    push(nullFlag);
}

void ColumnValues::appendPending() {
    appendNull();
    // appendNull has just made sure that the flag array exists. With both marks the row reads as
    // null until set gives it a value.
    m_flags.back() = nullFlag | pendingFlag;
}

void ColumnValues::appendInteger(std::int64_t value) {
    if (m_kind == Kind::Empty) {
        m_kind = Kind::Integer;
        // The rows before the first number are all null; a zero for each keeps slots and row
        // numbers in step.
        m_narrow = QList<std::int32_t>(qsizetype(size()), 0);
    }
    if (m_kind == Kind::Integer) {
        // 2147483647 still fits; 2147483648 moves the earlier rows to 64 bits before it is added.
        if (!m_wide && !fitsNarrow(value))
            becomeWide();
        if (m_wide)
            m_integers.push_back(value);
        else
            m_narrow.push_back(static_cast<std::int32_t>(value));
    } else {
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants.emplace_back(static_cast<qlonglong>(value));
    }
    push(0);
}

void ColumnValues::appendText(QByteArrayView utf8) {
    if (m_kind == Kind::Empty) {
        m_kind = Kind::Text;
        m_ends = QList<std::uint32_t>(qsizetype(size()), 0);
    }
    // The ends are 32-bit, so a block that would pass 4294967295 bytes is given up for QVariants
    // before the new text is added.
    if (m_kind == Kind::Text &&
        size_t(m_bytes.size()) + size_t(utf8.size()) > std::numeric_limits<std::uint32_t>::max())
        becomeVariant();
    if (m_kind == Kind::Text) {
        m_bytes.append(utf8);
        m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size()));
    } else {
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants.emplace_back(QString::fromUtf8(utf8));
    }
    push(0);
}

void ColumnValues::append(const QVariant& value) {
    if (value.isNull()) {
        appendNull();
    } else if (isInteger(value)) {
        appendInteger(value.toLongLong());
    } else if (value.typeId() == QMetaType::QString) {
        appendText(value.toString().toUtf8());
    } else {
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants.push_back(value);
        push(0);
    }
}

// Only for a Text column. A changed row is looked up first, because its slice of the block still
// holds the old text.
QByteArrayView ColumnValues::storedText(size_t row) const {
    if (!m_changed.isEmpty()) {
        const auto it = m_changed.constFind(row);
        if (it != m_changed.cend())
            return *it;
    }
    const std::uint32_t begin = row == 0 ? 0 : m_ends.at(qsizetype(row) - 1);
    return QByteArrayView(m_bytes.constData() + begin, qsizetype(m_ends.at(qsizetype(row)) - begin));
}

QVariant ColumnValues::get(size_t row) const {
    if (isNull(row))
        return {};
    switch (m_kind) {
    case Kind::Integer:
        return static_cast<qlonglong>(m_wide ? m_integers.at(qsizetype(row)) : m_narrow.at(qsizetype(row)));
    case Kind::Text:
        return QString::fromUtf8(storedText(row));
    case Kind::Variant:
        return m_variants[row];
    case Kind::Empty:
        break;
    }
    return {};
}

void ColumnValues::set(size_t row, const QVariant& value) {
    // Clears a pending mark as well as a null one. A row set to null keeps its old slot, hidden by
    // the flag.
    setFlag(row, value.isNull() ? nullFlag : 0);
    if (value.isNull())
        return;
    if (m_kind == Kind::Integer && isInteger(value)) {
        const std::int64_t v = value.toLongLong();
        if (!m_wide && !fitsNarrow(v))
            becomeWide();
        if (m_wide)
            m_integers[qsizetype(row)] = v;
        else
            m_narrow[qsizetype(row)] = static_cast<std::int32_t>(v);
    } else if (m_kind == Kind::Text && value.typeId() == QMetaType::QString) {
        // Writing into the block would shift the bytes and ends of the rows after it, so the new
        // text is kept beside it.
        m_changed.insert(row, value.toString().toUtf8());
    } else {
        // An Empty column comes here too: a value set in it, even a number, makes it Variant.
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants[row] = value;
    }
}

QString ColumnValues::text(size_t row) const {
    if (isNull(row))
        return {};
    return m_kind == Kind::Text ? QString::fromUtf8(storedText(row)) : get(row).toString();
}

QByteArray ColumnValues::utf8(size_t row) const {
    if (isNull(row))
        return {};
    return m_kind == Kind::Text ? storedText(row).toByteArray() : get(row).toString().toUtf8();
}

QByteArrayView ColumnValues::utf8View(size_t row) const {
    if (isNull(row))
        return {};
    if (m_kind == Kind::Text)
        return storedText(row);
    // The converted bytes must outlive this call for the view to point at them.
    m_converted = get(row).toString().toUtf8();
    return m_converted;
}

std::int64_t ColumnValues::integer(size_t row) const {
    if (isNull(row))
        return 0;
    if (m_kind == Kind::Integer)
        return m_wide ? m_integers.at(qsizetype(row)) : m_narrow.at(qsizetype(row));
    return get(row).toLongLong();
}

// In the bare block a null would look like an empty text, and a changed row would show its old
// one; either rules the block out.
std::optional<ColumnValues::TextBlock> ColumnValues::textBlock() const {
    if (m_kind != Kind::Text || m_flagged || !m_changed.isEmpty())
        return std::nullopt;
    return TextBlock{m_bytes, m_ends};
}

// A null would pass for a stored 0 here.
std::optional<QList<std::int32_t>> ColumnValues::narrowBlock() const {
    if (m_kind != Kind::Integer || m_wide || m_flagged)
        return std::nullopt;
    return m_narrow;
}

void ColumnValues::becomeWide() {
    m_integers = QList<std::int64_t>(m_narrow.cbegin(), m_narrow.cend());
    m_narrow = {};
    m_wide = true;
}

// get needs the old kind and blocks, so the copy is finished before anything is cleared. The flags
// are left alone: a pending row becomes an empty QVariant and is still pending. The extra place
// reserved is for the value an append adds next.
void ColumnValues::becomeVariant() {
    std::vector<QVariant> variants;
    variants.reserve(size() + 1);
    for (size_t row = 0; row < size(); ++row)
        variants.push_back(get(row));
    m_variants = std::move(variants);
    m_narrow = {};
    m_integers = {};
    m_bytes = {};
    m_ends = {};
    m_changed = {};
    m_kind = Kind::Variant;
}

} // namespace karvelo::mapdb
