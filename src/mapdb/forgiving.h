#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace karvelo::mapdb {

struct RowData;
struct Statement;

// The search that forgives: asked only when the search as typed found nothing. Names and terms are
// compared in a second form, the plain one: the comparison form (foldForComparison) with the Turkish
// letters taken as the plain Latin letters a keyboard without them types (Ç C, Ğ G, İ I, Ö O, Ş S, Ü U).
// Each term is still found anywhere in the name, every term in any order, and the pattern characters
// * ? # [ are plain characters here.
//
//  - Stage 1: every term is found in the plain form of the name as it stands.
//  - Stage 2: a term of slipFrom to slipUpTo characters may be found with one slip: a character left
//    out, one too many, one wrong, or two neighbours swapped (an optimal string alignment distance of at
//    most 1 between the term and some stretch of the name). Shorter terms are still found as they stand.
//
// The answer is the names with the fewest slips first, then in the list's own order, at most mostListed.
// Every engine answers from this one rule: the file runs the matcher on its rows, the server words the
// same rule as a regular expression over the plain form, and both answers pass keepBest below.
namespace forgiving {

inline constexpr int slipFrom = 4;
inline constexpr int slipUpTo = 48; // no one types longer words; it keeps the server's expression small
inline constexpr int mostListed = 300;

// The plain form of one folded character (foldForComparison's result).
char32_t plainLetter(char32_t folded);
// The Turkish letter a plain letter also stands for (C: Ç); 0 for none.
char32_t turkishTwin(char32_t plain);
// Every way a plain text may stand in a name's comparison form: each of its plain letters as itself or as
// its Turkish twin (CIN: CIN, ÇIN, CİN, ÇİN), the text itself first.
std::vector<std::u32string> spellings(std::u32string_view plain);
// The plain form of a whole UTF-8 text, one code point per character, into out (cleared first).
void foldPlain(std::string_view utf8, std::u32string& out);
std::u32string foldPlain(const QString& text);
// The same as text (the form in which the terms travel to an engine).
QString plainText(const QString& text);

// Whether a term of this plain form may be found with a slip in stage 2.
bool slipAllowed(std::u32string_view term);

// The slips one term needs to be found in a name (both plain): 0 found as it is, 1 found with one slip
// (only when withSlip), -1 not found. A term holding a NUL is found nowhere.
int termSlips(std::u32string_view term, std::u32string_view name, bool withSlip);

// The terms of one forgiving search, ready to test name after name.
class Matcher {
public:
    // The terms in any form (they are folded here; empty ones are left out); stage 1 or 2.
    Matcher(const QStringList& terms, int stage);
    // The slips of all terms together in the name (UTF-8, as stored); -1 when a term is not found.
    int slips(std::string_view utf8Name) const;
    const std::vector<std::u32string>& terms() const { return m_terms; }
    int stage() const { return m_stage; }

private:
    std::vector<std::u32string> m_terms;
    int m_stage;
    mutable std::u32string m_name;
};

// The stage and the terms (plain, as text) of a forgiving search statement.
int stageOf(const Statement& statement);
QStringList termsOf(const Statement& statement);

// The rows an engine read for a forgiving search, made the answer: only the names the rule finds, the
// fewest slips first and otherwise in the order read, at most mostListed.
void keepBest(RowData& rows, const Statement& statement);

} // namespace forgiving

} // namespace karvelo::mapdb
