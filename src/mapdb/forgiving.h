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
//
// The text is cut into words at its blanks and at its marks (a dot, a hyphen, an apostrophe), so that a
// mark counts as a blank or, since each word is found anywhere in the name, as nothing; the first
// mostTerms words are the terms. Each term is found anywhere in the name, every term in any order, and
// the pattern characters * ? # [ are plain characters here. A term that is a street type's standard
// abbreviation (abbreviations(): CD, SK, BLV, MH, ...) is also found as the words it stands for.
//
// Where the place has a neighbourhood (the place table's mahalle), a term may be found in it as well as in
// the name, by the same stages; the better of the two counts.
//
//  - Stage 1: every term is found in the plain form of the name as it stands.
//  - Stage 2: a term of slipFrom to slipUpTo characters may be found with one slip: a character left
//    out, one too many, one wrong, or two neighbours swapped (an optimal string alignment distance of at
//    most 1 between the term and some stretch of the name). Shorter terms are still found as they stand,
//    and so are the words an abbreviation stands for.
//
// The answer ranks the names (rank()): those whose terms all stand as whole words first (a stretch that
// no letter or digit touches; every character beyond ASCII counts as a letter), then the fewest slips,
// then the list's own order; at most mostListed. Every engine answers from this one rule: the file runs
// the matcher on its rows, the server words the same rule as regular expressions over the plain form,
// and both answers pass keepBest below.
namespace forgiving {

inline constexpr int slipFrom = 4;
inline constexpr int slipUpTo = 48; // no one types longer words; it keeps the server's expression small
inline constexpr int mostListed = 300;
// Words past these are left out: a street's name and its neighbourhood's are seldom longer, and each
// term is one more condition on every name.
inline constexpr int mostTerms = 8;

// One abbreviation and the words it stands for, all in the plain form.
struct Abbreviation {
    std::u32string_view abbreviation;
    std::u32string_view word;
    std::u32string_view inflected; // the word as the second half of a compound (CADDESİ)
};
// The street types' standard abbreviations, each with and without its dot (the dot is a mark).
const std::vector<Abbreviation>& abbreviations();

// The words of a text (in any form) as the terms of a forgiving search, plain: cut at blanks and marks,
// empty ones left out, at most mostTerms.
QStringList wordsOf(const QString& text);

// One term and every form it is found as: the term itself first, then the words it abbreviates.
struct Term {
    std::vector<std::u32string> forms;
};
Term termOf(std::u32string_view plainWord);
// Whether a character of the plain form is part of a word: an ASCII letter or digit, or any character
// beyond ASCII.
bool wordCharacter(char32_t c);
// Whether the term stands somewhere in the name as a whole word.
bool wholeWordIn(std::u32string_view term, std::u32string_view name);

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

// How a term is found in a plain text in the stage: 0 as a whole word, 1 as it stands, 2 with a slip
// (stage 2 only), -1 not at all.
int termFound(const Term& term, std::u32string_view text, int stage);

// A name's rank from how its terms were found: the fewer terms not found as whole words first, then
// the fewer slips. A term found only with a slip is not found as a whole word.
int rankOf(int notWhole, int slips);
inline constexpr int bestRank = 0;
// The best rank a name can have when none is found without a slip.
int bestSlippedRank();
int worstRank();

// The terms of one forgiving search, ready to test name after name.
class Matcher {
public:
    // The texts in any form (cut into words as wordsOf does, the first mostTerms of all of them
    // together); stage 1 or 2.
    Matcher(const QStringList& texts, int stage);
    // The name's rank (UTF-8, as stored), each term found in the name or in the place's neighbourhood
    // (empty: none); -1 when a term is found in neither.
    int rank(std::string_view utf8Name, std::string_view utf8Neighbourhood = {}) const;
    const std::vector<Term>& terms() const { return m_terms; }
    int stage() const { return m_stage; }

private:
    std::vector<Term> m_terms;
    int m_stage;
    mutable std::u32string m_name;
    mutable std::u32string m_neighbourhood;
};

// The stage and the terms (plain words, as text) of a forgiving search statement.
int stageOf(const Statement& statement);
QStringList termsOf(const Statement& statement);

// The rows an engine read for a forgiving search, made the answer: only the names the rule finds, the
// best rank first and otherwise in the order read, at most mostListed.
void keepBest(RowData& rows, const Statement& statement);

} // namespace forgiving

} // namespace karvelo::mapdb
