#include "mapdb/turkish.h"

#include <QChar>
#include <QList>

#include <array>
#include <cstdint>
#include <cstring>

namespace karvelo::mapdb {

char32_t turkishUpper(char32_t c) {
    if (c < 0x80) {
        if (c == U'i')
            return U'\u0130';
        return (c >= U'a' && c <= U'z') ? c - 32 : c;
    }
    switch (c) {
    case U'\u0131':
        return U'I';
    // The Turkish letters, and the capitals that are already upper case, without a table look-up.
    case U'\u00E7':
    case U'\u00F6':
    case U'\u00FC':
    case U'\u00E2':
    case U'\u00EE':
    case U'\u00FB':
        return c - 0x20;
    case U'\u011F':
    case U'\u015F':
        return c - 1;
    case U'\u00C7':
    case U'\u00D6':
    case U'\u00DC':
    case U'\u011E':
    case U'\u015E':
    case U'\u0130':
        return c;
    default:
        return QChar::toUpper(c);
    }
}

QString turkishUpper(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4())
        out.append(QString::fromUcs4(std::array<char32_t, 1>{turkishUpper(c)}.data(), 1));
    return out;
}

namespace {

// Primary weights: control and punctuation characters and digits keep their code point (below 0x80),
// letters follow from 0x100 in alphabet order, every other character comes after them.
constexpr std::uint32_t letterBase = 0x100;
constexpr std::uint32_t otherBase = 0x1000;

// The alphabet in order; Q, W and X are not Turkish letters but occur in names and sort where a
// Turkish reader looks for them.
constexpr char32_t alphabet[] = {U'A',      U'B', U'C',      U'\u00C7', U'D', U'E', U'F', U'G',
                                 U'\u011E', U'H', U'I',      U'\u0130', U'J', U'K', U'L', U'M',
                                 U'N',      U'O', U'\u00D6', U'P',      U'Q', U'R', U'S', U'\u015E',
                                 U'T',      U'U', U'\u00DC', U'V',      U'W', U'X', U'Y', U'Z'};

std::uint32_t letterWeight(char32_t upper) {
    for (std::uint32_t i = 0; i < std::size(alphabet); ++i) {
        if (alphabet[i] == upper)
            return letterBase + i;
    }
    return 0;
}

struct AsciiWeights {
    std::array<std::uint32_t, 128> w{};
    AsciiWeights() {
        for (char32_t c = 0; c < 128; ++c) {
            const std::uint32_t lw = letterWeight(turkishUpper(c));
            w[c] = lw ? lw : c;
        }
    }
};
const AsciiWeights asciiWeights;

// Letters with a circumflex, as in loanwords, weigh as their plain letter.
char32_t stripCircumflex(char32_t c) {
    switch (c) {
    case U'\u00C2':
        return U'A';
    case U'\u00CE':
        return U'\u0130';
    case U'\u00DB':
        return U'U';
    default:
        return c;
    }
}

std::uint32_t weight(char32_t c) {
    if (c < 0x80)
        return asciiWeights.w[c];
    const char32_t upper = stripCircumflex(turkishUpper(c));
    const std::uint32_t lw = letterWeight(upper);
    return lw ? lw : otherBase + upper;
}

} // namespace

char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int extra = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        return 0xDC00 + b;
    }
    if (end - p < extra)
        return 0xDC00 + b;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xDC00 + b;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}

int compareTurkish(std::string_view a, std::string_view b) {
    auto pa = reinterpret_cast<const unsigned char*>(a.data());
    auto pb = reinterpret_cast<const unsigned char*>(b.data());
    const auto ea = pa + a.size();
    const auto eb = pb + b.size();
    while (pa < ea && pb < eb) {
        // Upper-case ASCII bytes are the common case in place names.
        if (*pa < 0x80 && *pb < 0x80) {
            const std::uint32_t wa = asciiWeights.w[*pa++];
            const std::uint32_t wb = asciiWeights.w[*pb++];
            if (wa != wb)
                return wa < wb ? -1 : 1;
            continue;
        }
        const std::uint32_t wa = weight(nextCodePoint(pa, ea));
        const std::uint32_t wb = weight(nextCodePoint(pb, eb));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (pa < ea)
        return 1;
    if (pb < eb)
        return -1;
    const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (bytes != 0)
        return bytes < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace karvelo::mapdb
