#pragma once

#include <QString>

namespace karvelo::places {

struct SearchTerms {
    QString first;
    QString second;
};

// Cuts the search box's text at its first space: everything up to that space is the first term,
// everything behind it the second; both trimmed. With no space the first term is empty and the
// second the whole text. A space found after the 255th character is taken where it is.
SearchTerms splitSearchTerms(const QString& text);

} // namespace karvelo::places
