#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace karvelo::mapdb {

// Turkish upper case of one code point: i -> İ, ı -> I, the rest by the ordinary rules.
char32_t turkishUpper(char32_t c);

// Turkish upper case of a whole text (the search box's key filter works per character elsewhere).
QString turkishUpper(const QString& text);

// A name as it is kept: in Unicode's composed form (NFC), so that a "Ç" written as C and a combining
// cedilla is the one letter Ç that the letter buttons and the search know; and a dot above (U+0307) that
// follows an i or an İ is dropped, being the letter's own (a non-Turkish lower-casing of İ gives i and
// that dot, whose Turkish upper case would show the dot twice). Names get it wherever they enter: a
// list of places, an old file, the window's add and rename, the search box.
QString normalizedName(const QString& name);

// The one rule by which place names are compared: a character's comparison form.
//
// The order of names (the TURKISH collation, compareTurkish), pattern matching (LIKE: the letter
// filters and the search) and any index built over names must all go through this function, so that
// a name sorts under the letters that find it. It
//  - upper-cases the Turkish way: i -> İ, ı -> I;
//  - keeps the Turkish letters apart from their neighbours: C Ç, G Ğ, I İ, O Ö, S Ş, U Ü;
//  - takes a circumflex letter as its plain letter: Â -> A, Î -> İ, Û -> U;
//  - takes any other Latin letter with marks as its plain letter (É -> E, Ä -> A, Ñ -> N, Ø -> O),
//    an I with marks as İ, like Î;
//  - takes typographic punctuation as its typewriter form: ’ ‘ ʼ -> ', “ ” -> ", the no-break and the
//    other fixed-width spaces -> blank, hyphens, dashes and the minus sign (‐ ‑ – — −) -> -.
// Every character gives exactly one character, and a folded character folds to itself. Cheap: a
// table look-up, no allocation.
char32_t foldForComparison(char32_t c);

// A whole UTF-8 text in its comparison form, as UTF-8, into out (cleared first; its capacity is reused,
// so a caller that folds row after row allocates nothing once out has grown).
void foldForComparison(std::string_view utf8, std::string& out);
QString foldForComparison(const QString& text);

// Raised whenever foldForComparison or the order of compareTurkish changes: whatever was stored in the
// old order or form (the engine's indexes on names, a search index) must then be built again.
inline constexpr int comparisonRuleVersion = 2;

// The place of a folded character in the order: the letters A B C Ç D E F G Ğ H I İ J K L M N O Ö P Q R
// S Ş T U Ü V W X Y Z in this order, after every character that is no letter (blanks, punctuation,
// digits), before the letters of other alphabets. Distinct folded characters weigh differently.
std::uint32_t collationWeight(char32_t folded);

// Orders UTF-8 texts by their characters' comparison forms (foldForComparison, then collationWeight).
// Texts with the same comparison form fall back to their bytes, so the order is total and only equal
// texts compare equal.
int compareTurkish(std::string_view a, std::string_view b);

// Decodes one UTF-8 code point and advances p; a malformed byte stands for itself (as 0xDC00 + byte),
// so that any text still compares and matches.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end);

// Appends one code point to out in UTF-8.
void appendUtf8(std::string& out, char32_t c);

} // namespace karvelo::mapdb
