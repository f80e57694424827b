#pragma once

#include <QString>

#include <string_view>

namespace karvelo::mapdb {

// Turkish upper case of one code point: i -> İ, ı -> I, the rest by the ordinary rules.
char32_t turkishUpper(char32_t c);

// Turkish upper case of a whole text (the search box's key filter works per character elsewhere).
QString turkishUpper(const QString& text);

// Orders UTF-8 texts as a Turkish reader expects: A B C Ç D E F G Ğ H I İ J K L M N O Ö P R S Ş T U Ü V Y Z,
// letters compared without regard to case (the Turkish way), anything that is no letter before the letters.
// Texts that differ only in case or accents fall back to their bytes, so the order is total.
int compareTurkish(std::string_view a, std::string_view b);

// Decodes one UTF-8 code point and advances p; a malformed byte stands for itself (as 0xDC00 + byte),
// so that any text still compares and matches.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end);

} // namespace karvelo::mapdb
