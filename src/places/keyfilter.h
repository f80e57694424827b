#pragma once

#include <QString>

namespace karvelo::places {

// The character a typed character becomes in the place-name and search boxes: "i" -> "İ", "ı" -> "I",
// everything else through ordinary upper-casing; control characters (Backspace, Ctrl+V) unchanged.
QString upperCaseTyped(const QString& typed);

} // namespace karvelo::places
