#pragma once

#include <QString>

#include <cstdint>

namespace karvelo::mapdb {

// The number a text begins with: leading blanks skipped, an optional sign, then decimal digits;
// 0 when the text begins with no number ("1500" -> 1500, "" -> 0, "005" -> 5, "-15" -> -15).
// Digits beyond the 64-bit range saturate.
std::int64_t leadingNumber(const QString& text);

// Plain decimal text: digits, a minus sign when negative, no blank and no leading zeros.
inline QString decimalText(std::int64_t n) {
    return QString::number(n);
}

} // namespace karvelo::mapdb
