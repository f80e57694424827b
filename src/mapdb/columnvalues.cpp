#include "mapdb/columnvalues.h"

namespace karvelo::mapdb {

namespace {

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

} // namespace

void ColumnValues::push(bool null, bool pending) {
    m_null.push_back(null);
    m_pending.push_back(pending);
}

void ColumnValues::reserve(size_t rows) {
    m_null.reserve(rows);
    m_pending.reserve(rows);
}

void ColumnValues::appendNull() {
    switch (m_kind) {
    case Kind::Integer:
        m_integers.push_back(0);
        break;
    case Kind::Text:
        m_texts.emplace_back();
        break;
    case Kind::Variant:
        m_variants.emplace_back();
        break;
    case Kind::Empty:
        break;
    }
    push(true, false);
}

void ColumnValues::appendPending() {
    appendNull();
    m_pending.back() = true;
}

void ColumnValues::appendInteger(std::int64_t value) {
    if (m_kind == Kind::Empty) {
        m_kind = Kind::Integer;
        m_integers.assign(size(), 0);
    }
    if (m_kind == Kind::Integer) {
        m_integers.push_back(value);
    } else {
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants.emplace_back(static_cast<qlonglong>(value));
    }
    push(false, false);
}

void ColumnValues::appendText(QByteArray utf8) {
    if (m_kind == Kind::Empty) {
        m_kind = Kind::Text;
        m_texts.assign(size(), QByteArray());
    }
    if (m_kind == Kind::Text) {
        m_texts.push_back(std::move(utf8));
    } else {
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants.emplace_back(QString::fromUtf8(utf8));
    }
    push(false, false);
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
        push(false, false);
    }
}

QVariant ColumnValues::get(size_t row) const {
    if (m_null[row])
        return {};
    switch (m_kind) {
    case Kind::Integer:
        return static_cast<qlonglong>(m_integers[row]);
    case Kind::Text:
        return QString::fromUtf8(m_texts[row]);
    case Kind::Variant:
        return m_variants[row];
    case Kind::Empty:
        break;
    }
    return {};
}

void ColumnValues::set(size_t row, const QVariant& value) {
    m_pending[row] = false;
    m_null[row] = value.isNull();
    if (value.isNull())
        return;
    if (m_kind == Kind::Integer && isInteger(value)) {
        m_integers[row] = value.toLongLong();
    } else if (m_kind == Kind::Text && value.typeId() == QMetaType::QString) {
        m_texts[row] = value.toString().toUtf8();
    } else {
        if (m_kind != Kind::Variant)
            becomeVariant();
        m_variants[row] = value;
    }
}

QString ColumnValues::text(size_t row) const {
    if (m_null[row])
        return {};
    return m_kind == Kind::Text ? QString::fromUtf8(m_texts[row]) : get(row).toString();
}

QByteArray ColumnValues::utf8(size_t row) const {
    if (m_null[row])
        return {};
    return m_kind == Kind::Text ? m_texts[row] : get(row).toString().toUtf8();
}

std::int64_t ColumnValues::integer(size_t row) const {
    if (m_null[row])
        return 0;
    return m_kind == Kind::Integer ? m_integers[row] : get(row).toLongLong();
}

void ColumnValues::becomeVariant() {
    std::vector<QVariant> variants;
    variants.reserve(size() + 1);
    for (size_t row = 0; row < size(); ++row)
        variants.push_back(get(row));
    m_variants = std::move(variants);
    m_integers = {};
    m_texts = {};
    m_kind = Kind::Variant;
}

} // namespace karvelo::mapdb
