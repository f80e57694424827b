/*
 * Ranks place names against loosely typed search words, where a lower rank is better and -1 means
 * no match. Search words and names alike pass through foldPlain, so both sides of a comparison are
 * upper case with plain letters; text that skips it will not match reliably. Search text is split
 * into words, each word becomes a term with its possible forms, and a Matcher tests every term
 * against the name and, where there is one, the neighbourhood. keepBest applies those ranks to
 * rows already read, and the file engine's name walk uses the same ranks to decide when it may
 * stop.
 */
#include "mapdb/forgiving.h"

#include "mapdb/engine.h"
#include "mapdb/placepoint.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace karvelo::mapdb::forgiving {

namespace {

// Each Turkish letter of the comparison form and the plain letter a keyboard without it types.
constexpr std::array<std::pair<char32_t, char32_t>, 6> turkishAndPlain{{{U'\u00C7', U'C'},
                                                                        {U'\u011E', U'G'},
                                                                        {U'\u0130', U'I'},
                                                                        {U'\u00D6', U'O'},
                                                                        {U'\u015E', U'S'},
                                                                        {U'\u00DC', U'U'}}};

} // namespace

// Entries must be in the plain form, SOKAGI and not SOKAĞI, because they are compared with folded
// words and names.
const std::vector<Abbreviation>& abbreviations() {
    static const std::vector<Abbreviation> table{
        {U"CD", U"CADDE", U"CADDESI"},      {U"CAD", U"CADDE", U"CADDESI"},
        {U"CADD", U"CADDE", U"CADDESI"},    {U"SK", U"SOKAK", U"SOKAGI"},
        {U"SOK", U"SOKAK", U"SOKAGI"},      {U"SOKK", U"SOKAK", U"SOKAGI"},
        {U"BLV", U"BULVAR", U"BULVARI"},    {U"BUL", U"BULVAR", U"BULVARI"},
        {U"BULV", U"BULVAR", U"BULVARI"},   {U"MH", U"MAHALLE", U"MAHALLESI"},
        {U"MAH", U"MAHALLE", U"MAHALLESI"}, {U"MEY", U"MEYDAN", U"MEYDANI"},
        {U"MEYD", U"MEYDAN", U"MEYDANI"},   {U"CIK", U"CIKMAZ", U"CIKMAZI"},
        {U"CKM", U"CIKMAZ", U"CIKMAZI"},
    };
    return table;
}

namespace {

bool isMark(char32_t c) {
    // The comparison form already makes typographic apostrophes and dashes these.
    return c == U'.' || c == U'-' || c == U'\'';
}

} // namespace

// The words come back folded: "Atatürk Cad. 5-7" gives ATATURK, CAD, 5 and 7. Words past mostTerms
// are dropped.
QStringList wordsOf(const QString& text) {
    const std::u32string plain = foldPlain(text);
    QStringList words;
    std::u32string word;
    // Neighbouring separators, as in "CAD. ", close an empty word, which is not kept.
    const auto close = [&] {
        if (!word.empty() && words.size() < mostTerms)
            words << QString::fromUcs4(word.data(), qsizetype(word.size()));
        word.clear();
    };
    for (const char32_t c : plain) {
        if (c == U' ' || isMark(c))
            close();
        else
            word.push_back(c);
    }
    // The last word has no separator after it.
    close();
    return words;
}

// The typed word must stay the first form, since termFound tries a slip on that one alone. SOK
// gets the forms SOK, SOKAK and SOKAGI.
Term termOf(std::u32string_view plainWord) {
    Term t{{std::u32string(plainWord)}};
    for (const Abbreviation& a : abbreviations()) {
        if (a.abbreviation == plainWord) {
            t.forms.emplace_back(a.word);
            t.forms.emplace_back(a.inflected);
        }
    }
    return t;
}

// Every code point from 0x80 up counts as part of a word, so only ASCII characters other than
// letters and digits can end one.
bool wordCharacter(char32_t c) {
    return c >= 0x80 || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool wholeWordIn(std::u32string_view term, std::u32string_view name) {
    if (term.empty())
        return false;
    // A hit inside a longer word doesn't settle it: KAYA in "KAYALAR KAYA" fails at 0, where L
    // follows, and succeeds at 8.
    for (size_t at = name.find(term); at != std::u32string_view::npos; at = name.find(term, at + 1)) {
        const size_t end = at + term.size();
        if ((at == 0 || !wordCharacter(name[at - 1])) && (end == name.size() || !wordCharacter(name[end])))
            return true;
    }
    return false;
}

// Terms that are not whole words weigh first, slips second. The factor mostTerms + 1 keeps the
// slips from reaching the next step, which holds as long as there are at most mostTerms terms.
int rankOf(int notWhole, int slips) {
    return notWhole * (mostTerms + 1) + slips;
}

// A slipped term also counts as not whole, so the lowest rank with a slip has one of each.
int bestSlippedRank() {
    return rankOf(1, 1);
}

int worstRank() {
    return rankOf(mostTerms, mostTerms);
}

char32_t plainLetter(char32_t folded) {
    for (const auto& [turkish, plain] : turkishAndPlain) {
        if (folded == turkish)
            return plain;
    }
    return folded;
}

// The reverse of plainLetter; 0 means that the letter has no twin.
char32_t turkishTwin(char32_t plain) {
    for (const auto& [turkish, letter] : turkishAndPlain) {
        if (plain == letter)
            return turkish;
    }
    return 0;
}

// The list doubles with each letter that has a twin: SOK gives SOK, ŞOK, SÖK and ŞÖK, and six such
// letters give 64 forms.
std::vector<std::u32string> spellings(std::u32string_view plain) {
    std::vector<std::u32string> forms{{}};
    for (const char32_t c : plain) {
        const char32_t twin = turkishTwin(c);
        // The count is taken before the loop, as the forms appended below already end in this
        // letter's twin.
        const size_t n = forms.size();
        for (size_t i = 0; i < n; ++i) {
            // The twin's form must be copied before the plain letter is added to forms[i].
            if (twin)
                forms.push_back(forms[i] + twin);
            forms[i] += c;
        }
    }
    return forms;
}

// Replaces what out held, so a caller can reuse one buffer for many names. Each code point read
// yields one character.
void foldPlain(std::string_view utf8, std::u32string& out) {
    out.clear();
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            // ASCII: the upper case, and i as I (its capital İ is plain I).
            out.push_back(char32_t(*p >= 'a' && *p <= 'z' ? *p - 32 : *p));
            ++p;
            continue;
        }
        out.push_back(plainLetter(foldForComparison(nextCodePoint(p, end))));
    }
}

std::u32string foldPlain(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::u32string out;
    foldPlain({utf8.constData(), size_t(utf8.size())}, out);
    return out;
}

QString plainText(const QString& text) {
    const std::u32string plain = foldPlain(text);
    return QString::fromUcs4(plain.data(), qsizetype(plain.size()));
}

// The upper bound also sizes the columns in termSlips, so a longer term must not get past this
// test there.
bool slipAllowed(std::u32string_view term) {
    return term.size() >= size_t(slipFrom) && term.size() <= size_t(slipUpTo);
}

// Returns 0 when the name holds the term as it stands, 1 when one slip (a character missing,
// added, changed, or swapped with its neighbour) separates them, and -1 otherwise.
int termSlips(std::u32string_view term, std::u32string_view name, bool withSlip) {
    if (term.find(U'\0') != std::u32string_view::npos)
        return -1;
    if (name.find(term) != std::u32string_view::npos)
        return 0;
    if (!withSlip || !slipAllowed(term))
        return -1;
    // One slip leaves the term's first or last part whole (a swap across the middle touches neither of
    // the parts that stop one short of it): a name holding neither needs no closer look.
    const size_t n = term.size();
    // With six characters the parts are 0-1 and 4-5, so swapping 2 and 3 leaves both whole.
    const size_t half = n / 2;
    if (name.find(term.substr(0, half - 1)) == std::u32string_view::npos &&
        name.find(term.substr(half + 1)) == std::u32string_view::npos)
        return -1;
    // The distance of the term's first i characters to the best stretch of the name ending at j, one
    // column of j at a time (a stretch may start anywhere: row 0 is 0), counted up to 2.
    std::array<std::uint8_t, slipUpTo + 1> before{}, previous{}, current{};
    for (size_t i = 0; i <= n; ++i)
        previous[i] = std::uint8_t(std::min<size_t>(i, 2));
    for (size_t j = 1; j <= name.size(); ++j) {
        current[0] = 0;
        const char32_t c = name[j - 1];
        for (size_t i = 1; i <= n; ++i) {
            // In order: a term character missing from the name, an extra one in the name, and a
            // match or a changed character.
            int d = std::min({previous[i] + 1, current[i - 1] + 1, previous[i - 1] + (term[i - 1] != c)});
            // Two neighbouring characters swapped cost one slip, counted from two columns back.
            // The test j > 1 also keeps before from being read until it holds a real column.
            if (i > 1 && j > 1 && term[i - 1] == name[j - 2] && term[i - 2] == c)
                d = std::min(d, before[i - 2] + 1);
            current[i] = std::uint8_t(std::min(d, 2));
        }
        // An exact hit has returned 0 above, so a distance of at most 1 here means one slip.
        if (current[n] <= 1)
            return 1;
        before = previous;
        previous = current;
    }
    return -1;
}

// The limit runs over all texts together, which keeps ranks within worstRank. A Matcher without
// terms gives every name rank 0.
Matcher::Matcher(const QStringList& texts, int stage) : m_stage(stage) {
    for (const QString& text : texts) {
        for (const QString& word : wordsOf(text)) {
            if (m_terms.size() < size_t(mostTerms))
                m_terms.push_back(termOf(foldPlain(word)));
        }
    }
}

// Returns 0 for a whole word, 1 for part of a word, 2 for a slip and -1 for nothing.
int termFound(const Term& term, std::u32string_view text, int stage) {
    // Best: a form standing as a whole word; then any form as it stands; then the term with a slip.
    int found = -1;
    for (const std::u32string& form : term.forms) {
        if (termSlips(form, text, false) != 0)
            continue;
        if (wholeWordIn(form, text))
            return 0;
        // The loop goes on, since a later form may do better: CAD is only part of a word in
        // "ATATURK CADDESI", but its form CADDESI is a whole one.
        found = 1;
    }
    // Slips are tried in stage 2 only, and not on the written-out forms of an abbreviation.
    if (found < 0 && termSlips(term.forms.front(), text, stage == 2) == 1)
        found = 2;
    return found;
}

// Folds into buffers the Matcher keeps between calls, so one Matcher must not rank on two threads
// at once.
int Matcher::rank(std::string_view utf8Name, std::string_view utf8Neighbourhood) const {
    foldPlain(utf8Name, m_name);
    foldPlain(utf8Neighbourhood, m_neighbourhood);
    int notWhole = 0, slips = 0;
    for (const Term& term : m_terms) {
        int f = termFound(term, m_name, m_stage);
        // Each term takes the better of its two places, so one word may match the name and another
        // the neighbourhood.
        if (f != 0 && !m_neighbourhood.empty()) {
            const int there = termFound(term, m_neighbourhood, m_stage);
            if (there >= 0 && (f < 0 || there < f))
                f = there;
        }
        // Every term must be found; one missing term rejects the place.
        if (f < 0)
            return -1;
        notWhole += f > 0;
        slips += f == 2;
    }
    return rankOf(notWhole, slips);
}

// Gives 0 for a statement that is not a forgiving search, for which termsOf gives no words.
int stageOf(const Statement& statement) {
    const auto* args = std::get_if<ForgivingSearchArgs>(&statement.args);
    return args ? args->stage : 0;
}

QStringList termsOf(const Statement& statement) {
    const auto* args = std::get_if<ForgivingSearchArgs>(&statement.args);
    return args ? args->words : QStringList();
}

// Cuts the rows to the best mostListed, best rank first. Without a konad column they stay as they
// are; rows with a null name are dropped.
void keepBest(RowData& rows, const Statement& statement) {
    const qsizetype name = rows.columns.indexOf(QStringLiteral("konad"));
    if (name < 0)
        return;
    const Matcher matcher(termsOf(statement), stageOf(statement));
    const ColumnValues& names = rows.data[size_t(name)];
    // An atlas made before places had neighbourhoods reads no such column.
    const qsizetype neighbourhood = rows.columns.indexOf(QLatin1String(neighbourhoodColumn));
    std::vector<std::pair<int, size_t>> found; // rank, row
    for (size_t r = 0; r < names.size(); ++r) {
        if (names.get(r).isNull())
            continue;
        const QByteArrayView utf8 = names.utf8View(r);
        QByteArrayView around;
        if (neighbourhood >= 0 && !rows.data[size_t(neighbourhood)].get(r).isNull())
            around = rows.data[size_t(neighbourhood)].utf8View(r);
        const int s =
            matcher.rank({utf8.data(), size_t(utf8.size())}, {around.data(), size_t(around.size())});
        if (s >= 0)
            found.emplace_back(s, r);
    }
    // The sort must be stable so that rows of equal rank keep the order they were read in, and it
    // must come before the cut below.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (found.size() > size_t(mostListed))
        found.resize(size_t(mostListed));
    // The kept rows are copied into new columns, row numbers alongside, because found refers to
    // positions in the old ones.
    std::vector<ColumnValues> data(rows.data.size());
    ColumnValues rowids;
    for (const auto& [rank, r] : found) {
        rowids.appendInteger(rows.rowids.integer(r));
        for (size_t c = 0; c < data.size(); ++c) {
            // A pending cell stays pending instead of being fetched as a value.
            if (rows.data[c].isPending(r))
                data[c].appendPending();
            else
                data[c].append(rows.data[c].get(r));
        }
    }
    rows.data = std::move(data);
    rows.rowids = std::move(rowids);
}

} // namespace karvelo::mapdb::forgiving
