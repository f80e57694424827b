#include "core/places/searchterms.h"

namespace karvelo::places {

namespace {

// Trimming removes blanks only, as the search box's terms are cut at blanks.
QString trimBlanks(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin] == u' ')
        ++begin;
    while (end > begin && s[end - 1] == u' ')
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

SearchTerms splitSearchTerms(const QString& text) {
    const qsizetype position = text.indexOf(u' ') + 1; // 1-based, 0 when there is none
    return {trimBlanks(text.left(position)), trimBlanks(text.right(text.size() - position))};
}

} // namespace karvelo::places
