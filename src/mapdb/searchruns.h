#pragma once

#include <QStringList>

#include <string>
#include <vector>

namespace karvelo::mapdb {

// The runs of characters that every name a search (statements::search) of these terms finds holds as
// they stand, in the comparison's folded form (foldForComparison): each stretch of a term between
// pattern characters, as its runs of three characters, or whole where it is shorter. Sorted and
// distinct; empty when no stretch is left (empty terms, or pattern characters alone). Both engines
// bound a search by the rarest of them, so that both choose the same way.
std::vector<std::u32string> runsEveryFoundNameHolds(const QStringList& terms);

} // namespace karvelo::mapdb
