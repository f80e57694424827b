#include "mapdb/turkish.h"

#include <QByteArray>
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

// Weights: everything that is no letter keeps its code point (blanks, punctuation and digits first, in
// code order); the alphabet follows from letterBase, the letters of other alphabets after it.
constexpr std::uint32_t letterBase = 0x200000; // above every code point, and above 0xDC00 + byte
constexpr std::uint32_t otherLetterBase = letterBase + 0x100;

// The alphabet in order; Q, W and X are not Turkish letters but occur in names and sort where a
// Turkish reader looks for them.
constexpr char32_t alphabet[] = {U'A',      U'B', U'C',      U'\u00C7', U'D', U'E', U'F', U'G',
                                 U'\u011E', U'H', U'I',      U'\u0130', U'J', U'K', U'L', U'M',
                                 U'N',      U'O', U'\u00D6', U'P',      U'Q', U'R', U'S', U'\u015E',
                                 U'T',      U'U', U'\u00DC', U'V',      U'W', U'X', U'Y', U'Z'};

constexpr std::uint32_t letterWeight(char32_t upper) {
    for (std::uint32_t i = 0; i < std::size(alphabet); ++i) {
        if (alphabet[i] == upper)
            return letterBase + i;
    }
    return 0;
}

template <char32_t letter> constexpr std::uint32_t weightOf = letterWeight(letter);

constexpr bool isTurkishLetter(char32_t upper) {
    return upper == U'\u00C7' || upper == U'\u011E' || upper == U'\u0130' || upper == U'\u00D6' ||
           upper == U'\u015E' || upper == U'\u00DC';
}

// Typewriter forms of typographic punctuation; 0 for any other character.
constexpr char32_t typewriterForm(char32_t c) {
    switch (c) {
    case U'\u00A0': // no-break space
    case U'\u2000':
    case U'\u2001':
    case U'\u2002':
    case U'\u2003':
    case U'\u2004':
    case U'\u2005':
    case U'\u2006':
    case U'\u2007':
    case U'\u2008':
    case U'\u2009':
    case U'\u200A':
    case U'\u202F': // narrow no-break space
    case U'\u205F':
    case U'\u3000':
        return U' ';
    case U'\u2010':
    case U'\u2011':
    case U'\u2012':
    case U'\u2013':
    case U'\u2014':
    case U'\u2015':
    case U'\u2212': // minus sign
        return U'-';
    case U'\u2018':
    case U'\u2019':
    case U'\u201A':
    case U'\u201B':
    case U'\u2032': // prime
    case U'\u02BC': // modifier letter apostrophe
        return U'\'';
    case U'\u201C':
    case U'\u201D':
    case U'\u201E':
    case U'\u201F':
    case U'\u2033':
        return U'"';
    default:
        return 0;
    }
}

// The comparison form of a Latin letter, worked out once per character from its decomposition.
char32_t foldLatin(char32_t c) {
    if (const char32_t typewriter = typewriterForm(c))
        return typewriter;
    char32_t upper = turkishUpper(c);
    bool marked = false;
    while (!isTurkishLetter(upper) && QChar::decompositionTag(upper) == QChar::Canonical) {
        const QString parts = QChar::decomposition(upper);
        if (parts.isEmpty() || parts.at(0).unicode() == upper)
            break;
        upper = turkishUpper(parts.at(0).unicode()); // ǰ has no capital of its own
        marked = true;
    }
    // A lower-case i keeps its dot under a mark (î, í, ï): the capital is the dotted one.
    if (marked && upper == U'I')
        return U'\u0130';
    switch (upper) { // letters with a stroke have no decomposition
    case U'\u00D8':
        return U'O';
    case U'\u0110':
        return U'D';
    case U'\u0141':
        return U'L';
    case U'\u0126':
        return U'H';
    case U'\u0166':
        return U'T';
    default:
        return upper;
    }
}

// Latin, Latin-1 Supplement, Latin Extended-A and -B, and Latin Extended Additional, looked up.
constexpr char32_t latinEnd = 0x250;
constexpr char32_t additionalBegin = 0x1E00;
constexpr char32_t additionalSize = 0x100;

struct FoldTables {
    std::array<char32_t, latinEnd> latin{};
    std::array<char32_t, additionalSize> additional{};
    FoldTables() {
        for (char32_t c = 0; c < latinEnd; ++c)
            latin[c] = foldLatin(c);
        for (char32_t c = 0; c < additionalSize; ++c)
            additional[c] = foldLatin(additionalBegin + c);
    }
};
const FoldTables foldTables;

std::uint32_t weightOfFolded(char32_t f) {
    if (f < 0x80) {
        const std::uint32_t lw = letterWeight(f);
        return lw ? lw : f;
    }
    switch (f) {
    case U'\u00C7':
        return weightOf<U'\u00C7'>;
    case U'\u011E':
        return weightOf<U'\u011E'>;
    case U'\u0130':
        return weightOf<U'\u0130'>;
    case U'\u00D6':
        return weightOf<U'\u00D6'>;
    case U'\u015E':
        return weightOf<U'\u015E'>;
    case U'\u00DC':
        return weightOf<U'\u00DC'>;
    default:
        return QChar::isLetter(f) ? otherLetterBase + f : f;
    }
}

// The weights of the ASCII characters as they come, folded first (i weighs as İ).
struct AsciiWeights {
    std::array<std::uint32_t, 128> w{};
    AsciiWeights() {
        for (char32_t c = 0; c < 128; ++c)
            w[c] = weightOfFolded(foldForComparison(c));
    }
};
const AsciiWeights asciiWeights;

} // namespace

char32_t foldForComparison(char32_t c) {
    if (c < latinEnd)
        return foldTables.latin[c];
    if (c - additionalBegin < additionalSize)
        return foldTables.additional[c - additionalBegin];
    if (const char32_t typewriter = typewriterForm(c))
        return typewriter;
    return QChar::toUpper(c);
}

void foldForComparison(std::string_view utf8, std::string& out) {
    out.clear();
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80 && *p != 'i') {
            out.push_back(static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p));
            ++p;
            continue;
        }
        appendUtf8(out, foldForComparison(nextCodePoint(p, end)));
    }
}

QString foldForComparison(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string folded;
    foldForComparison({utf8.constData(), static_cast<size_t>(utf8.size())}, folded);
    return QString::fromUtf8(folded.data(), static_cast<qsizetype>(folded.size()));
}

std::uint32_t collationWeight(char32_t c) {
    if (c < 0x80)
        return asciiWeights.w[c];
    // A folded character in ASCII is its own comparison form: the table holds its weight.
    const char32_t folded = foldForComparison(c);
    return folded < 0x80 ? asciiWeights.w[folded] : weightOfFolded(folded);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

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
        const std::uint32_t wa = collationWeight(nextCodePoint(pa, ea));
        const std::uint32_t wb = collationWeight(nextCodePoint(pb, eb));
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

QString normalizedName(const QString& name) {
    QString out = name.normalized(QString::NormalizationForm_C);
    for (qsizetype k = out.size() - 1; k > 0; --k)
        if (out[k] == QChar(0x0307) && (out[k - 1] == u'i' || out[k - 1] == QChar(0x0130)))
            out.remove(k, 1);
    return out;
}

} // namespace karvelo::mapdb
