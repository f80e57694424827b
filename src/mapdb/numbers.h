#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace karvelo::mapdb {

// The number a text begins with: leading blanks skipped, an optional sign, then decimal digits;
// 0 when the text begins with no number ("1500" -> 1500, "" -> 0, "005" -> 5, "-15" -> -15).
// Digits beyond the 64-bit range saturate.
std::int64_t leadingNumber(const QString& text);

// Plain decimal text: digits, a minus sign when negative, no blank and no leading zeros.
inline QString decimalText(std::int64_t n) {
    return QString::number(n);
}

// What a stored place number counts as when the next number is chosen, in 64 bits: a whole number as
// it is, a fraction by the whole number below it, a text (old data hold some) by its leading number;
// nothing for no value or for bytes. A new number above all of these equals none of them.
std::optional<std::int64_t> placeNumberValue(const QVariant& stored);

// The number after the highest stored one, 1 when none is stored; nothing when the highest is already
// the largest 64-bit number and no next number exists.
std::optional<std::int64_t> nextPlaceNumber(std::optional<std::int64_t> highest);

} // namespace karvelo::mapdb
