/*
 * Reduces stored place numbers of mixed types to 64-bit integers and derives the next one from the
 * highest. Texts go through the digit parser and reals are rounded down, both held at the ends of
 * the range instead of overflowing. An absent result means there is no number to compare, or no
 * next one left.
 */
#include "mapdb/numbers.h"

#include <cmath>
#include <limits>

namespace karvelo::mapdb {

std::int64_t leadingNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tested before multiplying, so the product cannot overflow: after 922337203685477580 a
        // digit 7 still fits, an 8 saturates.
        if (value > (limit - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> placeNumberValue(const QVariant& stored) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    switch (stored.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        return stored.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = std::floor(stored.toDouble());
        // NaN fails both comparisons below and would reach the cast, which is undefined for it.
        if (std::isnan(d))
            return std::nullopt;
        // 2^63 is the first double past the largest whole number.
        if (d >= 9223372036854775808.0)
            return largest;
        // -2^63 itself is representable, so only values below it are clamped.
        if (d < -9223372036854775808.0)
            return smallest;
        return static_cast<std::int64_t>(d);
    }
    case QMetaType::QString:
        return leadingNumber(stored.toString());
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> nextPlaceNumber(std::optional<std::int64_t> highest) {
    if (!highest)
        return 1;
    if (*highest == std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return *highest + 1;
}

} // namespace karvelo::mapdb
