#pragma once

#include <QString>

namespace karvelo::places {

// The character a typed character becomes in the place-name and search boxes: "i" -> "İ", "ı" -> "I",
// everything else through ordinary upper-casing; control characters (Backspace, Ctrl+V) unchanged.
QString upperCaseTyped(const QString& typed);

// A whole text as if it had been typed into those boxes character by character.
QString upperCaseTypedText(const QString& text);

} // namespace karvelo::places
