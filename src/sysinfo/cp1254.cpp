#include "sysinfo/cp1254.h"

#include <array>

namespace karvelo::sysinfo {

namespace {

// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value, as Windows does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
};

// From 0xA0 on the code page is Latin-1 except for the six Turkish letters.
char16_t toUnicode(unsigned char byte) {
    if (byte < 0x80)
        return byte;
    if (byte < 0xA0)
        return kHigh[byte - 0x80];
    switch (byte) {
    case 0xD0:
        return u'Ğ';
    case 0xDD:
        return u'İ';
    case 0xDE:
        return u'Ş';
    case 0xF0:
        return u'ğ';
    case 0xFD:
        return u'ı';
    case 0xFE:
        return u'ş';
    default:
        return byte;
    }
}

} // namespace

QString decodeCp1254(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        text.append(QChar(toUnicode(static_cast<unsigned char>(byte))));
    return text;
}

QByteArray encodeCp1254(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char out = '?';
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // one character outside the code page, one '?'
        } else {
            for (int b = 0; b < 256; ++b) {
                if (toUnicode(static_cast<unsigned char>(b)) == c) {
                    out = static_cast<char>(b);
                    break;
                }
            }
        }
        bytes.append(out);
    }
    return bytes;
}

} // namespace karvelo::sysinfo
