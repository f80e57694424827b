#include "mapdb/initialrange.h"

#include "mapdb/turkish.h"

#include <QHash>

#include <string>

namespace karvelo::mapdb {

namespace {

std::string utf8Of(char32_t c) {
    return QString::fromUcs4(&c, 1).toStdString();
}

// How a character's place in the order compares with the letter's, as the first character of a name:
// the characters after it decide nothing.
int initialOrder(char32_t c, const std::string& letter) {
    const std::string one = utf8Of(c);
    if (compareTurkish(one + 'Z', letter + 'A') < 0)
        return -1;
    if (compareTurkish(one + 'A', letter + 'Z') > 0)
        return 1;
    return 0;
}

// Characters enough to find the letters' neighbours in the order; a neighbour missed only makes the
// stretch longer.
constexpr char32_t searched = 0x250;

InitialRange compute(char32_t letter) {
    const std::string l = utf8Of(letter);
    InitialRange range;
    // From: the first name of the stretch. Of the names that are one such character, the one with the
    // smallest bytes comes first (ties in the order fall back to the bytes), and a character above the
    // letter has larger bytes than the letter itself.
    for (char32_t c = 0; c <= letter; ++c) {
        if ((c < 0xD800 || c > 0xDFFF) && initialOrder(c, l) == 0) {
            range.from = QByteArray::fromStdString(utf8Of(c));
            break;
        }
    }
    // Below: the first character of the next stretch; any name of the stretch comes before it.
    std::string best;
    for (char32_t c = 0; c < searched; ++c) {
        if (initialOrder(c, l) <= 0)
            continue;
        const std::string one = utf8Of(c);
        if (best.empty() || compareTurkish(one, best) < 0)
            best = one;
    }
    range.below = QByteArray::fromStdString(best);
    return range;
}

} // namespace

std::optional<InitialRange> initialRange(const QString& letter) {
    const QList<uint> ucs4 = letter.toUcs4();
    if (ucs4.size() != 1)
        return std::nullopt;
    static QHash<uint, InitialRange> known;
    const auto it = known.constFind(ucs4.front());
    if (it != known.cend())
        return *it;
    return *known.insert(ucs4.front(), compute(char32_t(ucs4.front())));
}

} // namespace karvelo::mapdb
