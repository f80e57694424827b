#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace karvelo::mapdb {

// The names that begin with one letter are one stretch of the Turkish order: every name whose first
// character compares as the letter does lies at or after from and (when there is an end) before below.
// The stretch may hold a few names the letter's pattern does not match (a character the order takes as
// the letter but matching does not); it never misses one the pattern matches.
struct InitialRange {
    QByteArray from;  // UTF-8
    QByteArray below; // UTF-8; empty: to the end of the order
};

// Nothing for a text that is not exactly one character.
std::optional<InitialRange> initialRange(const QString& letter);

} // namespace karvelo::mapdb
