/*
 * Turns a name into bytes whose plain byte order is the collation order. sortKey walks the UTF-8
 * text by code point, takes each one's collation weight and has appendCode add its code after a
 * leading 0x01. The ranges and offsets must stay equal to the server's, or keys bound from here
 * would no longer match the stored ones.
 */
#include "mapdb/server/pgsortkey.h"

#include "mapdb/turkish.h"

namespace karvelo::mapdb::pg {

namespace {

char continuation(std::uint32_t bits) {
    // The mask lets callers pass a shifted weight with its higher bits still set.
    return static_cast<char>(0xC0 | (bits & 0x3F));
}

} // namespace

// The code of one collation weight; see the table in the header. karvelo_code on the server.
void appendCode(QByteArray& out, std::uint32_t w) {
    if (w < 0x20) {
        out += '\x02';
        out += continuation(w);
    } else if (w <= 0x40) {
        out += static_cast<char>(w);
    } else if (w >= 0x5B && w <= 0x60) {
        out += static_cast<char>(w - 0x1A);
    } else if (w >= 0x7B && w <= 0x7F) {
        out += static_cast<char>(w - 0x34);
    } else if (w < 0x10000) {
        // For w = 0x2019 the bytes are 0x4E, 0xC0, 0xD9.
        out += static_cast<char>(0x4C + (w >> 12));
        out += continuation(w >> 6);
        out += continuation(w);
    } else if (w < alphabetBase) {
        const std::uint32_t v = w - 0x10000;
        out += static_cast<char>(0x5C + (v >> 18));
        out += continuation(v >> 12);
        out += continuation(v >> 6);
        out += continuation(v);
    } else if (w < alphabetBase + alphabetSize) {
        out += static_cast<char>(0x60 + (w - alphabetBase));
    } else {
        const std::uint32_t c = w - otherLetterBase;
        if (c < 0x800) {
            out += static_cast<char>(0x80 + (c >> 6));
            out += continuation(c);
        } else if (c < 0x10000) {
            out += static_cast<char>(0xA0 + (c >> 12));
            out += continuation(c >> 6);
            out += continuation(c);
        } else {
            // With c up to 0x10FFFF, v stays within 20 bits and the lead byte within 0xB0 - 0xB3.
            const std::uint32_t v = c - 0x10000;
            out += static_cast<char>(0xB0 + (v >> 18));
            out += continuation(v >> 12);
            out += continuation(v >> 6);
            out += continuation(v);
        }
    }
}

QString fromCodePoint(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

QByteArray sortKey(std::string_view utf8) {
    QByteArray key;
    key.reserve(static_cast<qsizetype>(utf8.size()) + 8);
    // An empty name gets this byte alone, so it sorts after NULL, whose key is empty.
    key += '\x01';
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end)
        appendCode(key, collationWeight(nextCodePoint(p, end)));
    return key;
}

std::string folded(std::string_view utf8) {
    std::string out;
    foldForComparison(utf8, out);
    return out;
}

} // namespace karvelo::mapdb::pg
