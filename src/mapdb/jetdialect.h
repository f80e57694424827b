#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::mapdb {

// One element of a pattern of the statements' dialect, over the pattern's comparison form.
struct JetToken {
    enum Kind { Literal, AnyRun, AnyOne, Digit, Set };
    Kind kind = Literal;
    char32_t ch = 0;                                             // Literal: the folded character;
                                                                 // Set of one character: that character
    bool negated = false;                                        // Set
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // Set: inclusive, collation weights
};

// A pattern cut into its elements, as every engine's matching reads it (a run of stars is one).
std::vector<JetToken> jetTokens(std::string_view utf8Pattern);

// A LIKE pattern of the statements' dialect: * any run, ? one character, # one digit,
// [abc], [a-z] and [!abc] one character of (or not of) a set. Pattern and text are compared in their
// comparison form (foldForComparison), as the order compares them: case the Turkish way, Â as A, ’ as '.
// A range takes the letters between its ends in the alphabet's order ([C-D] holds Ç).
class JetPattern {
public:
    explicit JetPattern(std::string_view utf8Pattern);
    bool matches(std::string_view utf8Text) const;

private:
    using Kind = JetToken::Kind;
    using Token = JetToken;
    bool matchOne(const Token& t, char32_t c) const;
    std::vector<Token> m_tokens;
    // A pattern that is one literal run between two stars (the search's form) is matched as a plain
    // substring search over the folded text.
    bool m_contains = false;
    std::string m_needle;
};

bool jetLike(const QString& pattern, const QString& text);

// The text as a pattern that matches exactly itself: each pattern character is wrapped as [*], [?], [#], [[].
QString jetLiteral(const QString& text);

// The engine's form of a statement text written in the dialect ("DELETE * FROM" becomes "DELETE FROM").
QString toEngineSql(const QString& dialectSql);

} // namespace karvelo::mapdb
