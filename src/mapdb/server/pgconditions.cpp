#include "mapdb/server/pgconditions.h"

#include "mapdb/forgiving.h"
#include "mapdb/jetdialect.h"
#include "mapdb/server/pgschema.h"
#include "mapdb/server/pgsortkey.h"
#include "mapdb/turkish.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace karvelo::mapdb::pg {

namespace {

// What every code point is in folded text, worked out once: the runs that a set's character class must
// leave out. A code point that folds to another one never occurs in folded text, so it may fall on either
// side; merging the runs across such code points keeps the classes short.
struct CharacterKinds {
    using Runs = std::vector<std::pair<char32_t, char32_t>>;
    Runs letters;   // folded letters (the alphabet's and others): no weight below 0x200000
    Runs notOthers; // folded non-letters and the alphabet's letters: no weight from otherLetterBase
    std::array<char32_t, alphabetSize> alphabet{};

    CharacterKinds() {
        enum Kind { DontCare, NonLetter, AlphabetLetter, OtherLetter };
        std::pair<char32_t, char32_t> openLetters{1, 0}, openNotOthers{1, 0}; // empty while first > second
        const auto extend = [](std::pair<char32_t, char32_t>& run, char32_t c) {
            if (run.first > run.second)
                run = {c, c};
            else
                run.second = c;
        };
        const auto close = [](std::pair<char32_t, char32_t>& run, Runs& runs) {
            if (run.first <= run.second)
                runs.push_back(run);
            run = {1, 0};
        };
        for (char32_t c = 0; c <= lastCodePoint; ++c) {
            Kind kind = DontCare;
            std::uint32_t w = 0;
            if (!isSurrogate(c) && foldForComparison(c) == c) {
                w = collationWeight(c);
                kind = w == c                                                   ? NonLetter
                       : (w >= alphabetBase && w < alphabetBase + alphabetSize) ? AlphabetLetter
                                                                                : OtherLetter;
            }
            switch (kind) {
            case DontCare:
                break;
            case NonLetter:
                close(openLetters, letters);
                extend(openNotOthers, c);
                break;
            case AlphabetLetter:
                alphabet[w - alphabetBase] = c;
                extend(openLetters, c);
                extend(openNotOthers, c);
                break;
            case OtherLetter:
                extend(openLetters, c);
                close(openNotOthers, notOthers);
                break;
            }
        }
        close(openLetters, letters);
        close(openNotOthers, notOthers);
    }
};

const CharacterKinds& characterKinds() {
    static const CharacterKinds kinds;
    return kinds;
}

// [first, last] less the runs.
void subtractRuns(char32_t first, char32_t last, const CharacterKinds::Runs& runs,
                  std::vector<std::pair<char32_t, char32_t>>& out) {
    auto it = std::lower_bound(runs.begin(), runs.end(), first,
                               [](const auto& run, char32_t c) { return run.second < c; });
    char32_t from = first;
    for (; it != runs.end() && it->first <= last; ++it) {
        if (it->first > from)
            out.emplace_back(from, it->first - 1);
        from = it->second + 1;
        if (it->second >= last)
            return;
    }
    if (from <= last)
        out.emplace_back(from, last);
}

// The folded characters whose weight lies in [lo, hi], as code point ranges (code points that never
// occur in folded text may be among them).
void charactersWeighing(std::uint32_t lo, std::uint32_t hi, std::vector<std::pair<char32_t, char32_t>>& out) {
    if (lo > hi)
        return;
    const CharacterKinds& kinds = characterKinds();
    if (lo <= lastCodePoint)
        subtractRuns(lo, std::min<std::uint32_t>(hi, lastCodePoint), kinds.letters, out);
    for (std::uint32_t i = 0; i < alphabetSize; ++i) {
        if (alphabetBase + i >= lo && alphabetBase + i <= hi && kinds.alphabet[i])
            out.emplace_back(kinds.alphabet[i], kinds.alphabet[i]);
    }
    const std::uint32_t from = std::max(lo, otherLetterBase);
    const std::uint32_t to = std::min<std::uint32_t>(hi, otherLetterBase + lastCodePoint);
    if (from <= to)
        subtractRuns(from - otherLetterBase, to - otherLetterBase, kinds.notOthers, out);
}

using Token = JetToken;

// A pattern as JetPattern reads it, but for one character in brackets (how a literal *, ?, # or [ is
// written), which is that character: a literal run reaches LIKE and the search index.
std::vector<Token> tokenize(const QString& pattern) {
    const QByteArray utf8 = pattern.toUtf8();
    std::vector<Token> tokens = jetTokens({utf8.constData(), size_t(utf8.size())});
    for (Token& t : tokens) {
        if (t.kind == Token::Set && !t.negated && t.ch) {
            t.kind = Token::Literal;
            t.ranges.clear();
        }
    }
    return tokens;
}

} // namespace

void appendRegexCharacter(QString& out, char32_t c) {
    if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
        out += QChar(static_cast<char16_t>(c));
    else if (c <= 0xFFFF)
        out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\U%1").arg(static_cast<uint>(c), 8, 16, QLatin1Char('0'));
}

namespace {

// A set as a bracket expression over folded text; false when it can hold no character.
bool appendRegexSet(QString& out, const Token& set) {
    std::vector<std::pair<char32_t, char32_t>> chars;
    for (const auto& [lo, hi] : set.ranges)
        charactersWeighing(lo, hi, chars);
    std::sort(chars.begin(), chars.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (auto [first, last] : chars) {
        // Text holds neither NUL nor surrogates: no bracket names them.
        first = std::max<char32_t>(first, 1);
        if (isSurrogate(first))
            first = 0xE000;
        if (isSurrogate(last))
            last = 0xD7FF;
        if (first > last)
            continue;
        if (!merged.empty() && first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, last);
        else
            merged.emplace_back(first, last);
    }
    if (merged.empty()) {
        if (!set.negated)
            return false;
        out += u'.';
        return true;
    }
    out += set.negated ? QStringLiteral("[^") : QStringLiteral("[");
    for (const auto& [first, last] : merged) {
        appendRegexCharacter(out, first);
        if (last != first) {
            out += u'-';
            appendRegexCharacter(out, last);
        }
    }
    out += u']';
    return true;
}

QByteArray keyOfFolded(const std::vector<Token>& literals) {
    QByteArray key(1, '\x01');
    for (const Token& t : literals)
        appendCode(key, collationWeight(t.ch));
    return key;
}

// The smallest byte string above every string that starts with prefix (prefix starts with 0x01, so
// there is one).
QByteArray keyAfter(QByteArray prefix) {
    while (static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.chop(1);
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

} // namespace

std::optional<ServerPattern> patternCondition(const QString& jetPattern, int firstParam) {
    const std::vector<Token> tokens = tokenize(jetPattern);
    // No name on the server holds a NUL, and no text parameter could carry one.
    if (std::any_of(tokens.begin(), tokens.end(),
                    [](const Token& t) { return t.kind == Token::Literal && !t.ch; }))
        return std::nullopt;
    ServerPattern out;
    QStringList parts;
    const auto param = [&out, firstParam](const QVariant& value) {
        out.params.append(value);
        return QStringLiteral("$%1").arg(firstParam + out.params.size() - 1);
    };

    const auto firstWild =
        std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind != Token::Literal; });
    const std::vector<Token> leading(tokens.begin(), firstWild);
    if (firstWild == tokens.end()) {
        out.condition = QStringLiteral("konad_key = ") + param(keyOfFolded(leading));
        return out;
    }
    if (!leading.empty()) {
        const QByteArray from = keyOfFolded(leading);
        parts << QStringLiteral("konad_key >= ") + param(from);
        parts << QStringLiteral("konad_key < ") + param(keyAfter(from));
        if (firstWild + 1 == tokens.end() && firstWild->kind == Token::AnyRun) {
            out.condition = parts.join(QStringLiteral(" AND "));
            return out;
        }
    }

    const bool likeWillDo = std::all_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.kind == Token::Literal || t.kind == Token::AnyRun || t.kind == Token::AnyOne;
    });
    if (likeWillDo) {
        QString like;
        for (const Token& t : tokens) {
            if (t.kind == Token::AnyRun) {
                like += u'%';
            } else if (t.kind == Token::AnyOne) {
                like += u'_';
            } else {
                if (t.ch == U'%' || t.ch == U'_' || t.ch == U'\\')
                    like += u'\\';
                like += fromCodePoint(t.ch);
            }
        }
        parts << QStringLiteral("konad_fold LIKE ") + param(like);
    } else {
        QString regex = QStringLiteral("^");
        for (const Token& t : tokens) {
            switch (t.kind) {
            case Token::Literal:
                appendRegexCharacter(regex, t.ch);
                break;
            case Token::AnyRun:
                regex += QStringLiteral(".*");
                break;
            case Token::AnyOne:
                regex += u'.';
                break;
            case Token::Digit:
                regex += QStringLiteral("[0-9]");
                break;
            case Token::Set:
                if (!appendRegexSet(regex, t))
                    return std::nullopt;
                break;
            }
        }
        regex += u'$';
        parts << QString::fromUtf8(regexOver("konad_fold")) + param(regex);
    }
    out.condition = parts.join(QStringLiteral(" AND "));
    return out;
}

QString shortRunsCondition(const QString& placeholder) {
    return QStringLiteral("karvelo_runs(%1) @> %2::text[]").arg(QString::fromUtf8(plainFoldSql), placeholder);
}

QString textArray(const QStringList& items) {
    QStringList quoted;
    for (QString item : items)
        quoted << u'"' + item.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) +
                      u'"';
    return u'{' + quoted.join(u',') + u'}';
}

QStringList shortRunsOf(const QString& jetPattern) {
    QStringList runs;
    QString run;
    const auto close = [&] {
        if (!run.isEmpty() && !runs.contains(run))
            runs << run;
        run.clear();
    };
    for (const Token& t : tokenize(jetPattern)) {
        if (t.kind != Token::Literal) {
            close();
            continue;
        }
        run += fromCodePoint(forgiving::plainLetter(t.ch));
        // A run of three characters or more is served by the triples' index.
        if (run.size() >= 3)
            return {};
    }
    close();
    return runs;
}

namespace {

QString likeLiteral(const std::u32string& text) {
    QString out;
    for (const char32_t c : text) {
        if (c == U'%' || c == U'_' || c == U'\\')
            out += u'\\';
        out += fromCodePoint(c);
    }
    return out;
}

QString regexLiteral(std::u32string_view text) {
    QString out;
    for (const char32_t c : text)
        appendRegexCharacter(out, c);
    return out;
}

// Every way the term stands in a name with at most one slip, as one alternation: one character wrong
// (which holds the term itself), one left out, one too many, two neighbours swapped.
QString oneSlipRegex(const std::u32string& t) {
    QStringList ways;
    const std::u32string_view v(t);
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) {
        ways << regexLiteral(v.substr(0, i)) + u'.' + regexLiteral(v.substr(i + 1));
        ways << regexLiteral(v.substr(0, i)) + regexLiteral(v.substr(i + 1));
    }
    for (size_t i = 1; i < n; ++i)
        ways << regexLiteral(v.substr(0, i)) + u'.' + regexLiteral(v.substr(i));
    for (size_t i = 0; i + 1 < n; ++i) {
        std::u32string swapped = t;
        std::swap(swapped[i], swapped[i + 1]);
        ways << regexLiteral(swapped);
    }
    ways.removeDuplicates();
    return QStringLiteral("(") + ways.join(u'|') + u')';
}

// The stretches of the term that must stand whole in a name found with one slip, as LIKE conditions the
// index konum_plain serves (at least three characters each); empty when some way leaves none.
QStringList wholeStretches(const std::u32string& t, const std::function<QString(const QVariant&)>& param) {
    // A slip in the middle of a term of fewer than six characters leaves no three characters whole.
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) {
        if (i < 3 && n - 1 - i < 3)
            return {};
    }
    QStringList ways;
    const auto like = [&](const std::u32string& part) {
        return QStringLiteral("%1 LIKE %2")
            .arg(QString::fromUtf8(plainFoldSql), param(u'%' + likeLiteral(part) + u'%'));
    };
    for (size_t i = 0; i < n; ++i) {
        QStringList parts;
        for (const std::u32string& part : {t.substr(0, i), t.substr(i + 1)}) {
            if (part.size() >= 3)
                parts << like(part);
        }
        ways << parts.join(QStringLiteral(" AND "));
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        std::u32string swapped = t;
        std::swap(swapped[i], swapped[i + 1]);
        ways << like(swapped);
    }
    return ways;
}

// The same for a term of four or five characters, each way as the keys of konum_gaps that a name found
// that way must hold: the runs of three characters it leaves whole, and where a slip falls between two
// shorter stretches the runs of four around it with the slip's character left open (C?NR is the key C,
// separator, NR). The keys are exact: the index needs no second look at a row, only the one-slip
// expression does, once.
QStringList shortTermWays(const std::u32string& t, const std::function<QString(const QVariant&)>& param) {
    const auto text = [](std::u32string_view v) { return QString::fromUcs4(v.data(), qsizetype(v.size())); };
    const auto runs = [&](std::u32string_view part, QStringList& keys) {
        for (size_t i = 0; i + 3 <= part.size(); ++i)
            keys << text(part.substr(i, 3));
    };
    QList<QStringList> ways;
    const auto whole = [&](const std::u32string& part) {
        QStringList keys;
        runs(part, keys);
        ways << keys;
    };
    // A character left out, or two neighbours swapped: the rest stands whole.
    for (size_t i = 0; i < t.size(); ++i)
        whole(t.substr(0, i) + t.substr(i + 1));
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        std::u32string swapped = t;
        std::swap(swapped[i], swapped[i + 1]);
        whole(swapped);
    }
    // One character wrong at i (left and right of it whole), or one too many before i.
    const QChar open(1);
    const auto around = [&](std::u32string_view left, std::u32string_view right) {
        QStringList keys;
        if (left.size() >= 3 || right.size() >= 3) {
            runs(left, keys);
            runs(right, keys);
        } else {
            if (!left.empty() && right.size() >= 2)
                keys << text(left.substr(left.size() - 1)) + open + text(right.substr(0, 2));
            if (left.size() >= 2 && !right.empty())
                keys << text(left.substr(left.size() - 2)) + open + text(right.substr(0, 1));
        }
        ways << keys;
    };
    const std::u32string_view v(t);
    for (size_t i = 0; i < t.size(); ++i)
        around(v.substr(0, i), v.substr(i + 1));
    for (size_t i = 1; i < t.size(); ++i)
        around(v.substr(0, i), v.substr(i));
    for (QStringList& keys : ways) {
        keys.sort();
        keys.removeDuplicates();
    }
    std::sort(ways.begin(), ways.end());
    ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
    QStringList conditions;
    for (const QStringList& keys : std::as_const(ways)) {
        QStringList placeholders;
        for (const QString& key : keys)
            placeholders << param(key);
        conditions << QStringLiteral("karvelo_gaps(%1) @> ARRAY[%2]::text[]")
                          .arg(QString::fromUtf8(plainFoldSql), placeholders.join(u','));
    }
    return conditions;
}

} // namespace

std::optional<ServerForgiving> forgivingCondition(const QStringList& plainTerms, int stage, int firstParam,
                                                  bool middleSlipIndex, bool shortRunsIndex,
                                                  const QStringList& neighbourhoods) {
    ServerForgiving out;
    const auto param = [&out, firstParam](const QVariant& value) {
        out.params.append(value);
        return QStringLiteral("$%1").arg(firstParam + out.params.size() - 1);
    };
    const QString plain = QString::fromUtf8(plainFoldSql);
    const QString regex = QString::fromUtf8(regexOver(plainFoldSql));
    std::vector<std::u32string> aroundPlain;
    aroundPlain.reserve(size_t(neighbourhoods.size()));
    for (const QString& n : neighbourhoods)
        aroundPlain.push_back(forgiving::foldPlain(n));
    // Whether some term stands in some neighbourhood: else the names alone are asked, as in an atlas
    // without neighbourhoods.
    bool anyAround = false;
    for (const QString& text : plainTerms) {
        const std::u32string word = forgiving::foldPlain(text);
        if (word.empty() || word.find(U'\0') != std::u32string::npos)
            continue;
        const forgiving::Term term = forgiving::termOf(word);
        for (const std::u32string& n : aroundPlain)
            anyAround = anyAround || forgiving::termFound(term, n, stage) >= 0;
    }
    // What touches a whole word: no ASCII letter or digit, and nothing beyond ASCII (wordCharacter).
    const QString edge = QStringLiteral("[^0-9A-Za-z\\u0080-\\uffff\\U00010000-\\U0010ffff]");
    QStringList conditions, notWhole, slips, ranks, aroundConditions;
    for (const QString& text : plainTerms) {
        const std::u32string word = forgiving::foldPlain(text);
        if (word.empty())
            continue;
        if (word.find(U'\0') != std::u32string::npos)
            return std::nullopt;
        const forgiving::Term term = forgiving::termOf(word);
        QStringList asItStands, forms;
        for (const std::u32string& form : term.forms) {
            QString like = plain + QStringLiteral(" LIKE ") + param(u'%' + likeLiteral(form) + u'%');
            if (shortRunsIndex && form.size() < 3)
                like = u'(' + like + QStringLiteral(" AND ") +
                       shortRunsCondition(
                           param(textArray({QString::fromUcs4(form.data(), qsizetype(form.size()))}))) +
                       u')';
            asItStands << like;
            forms << regexLiteral(form);
        }
        const QString exact = u'(' + asItStands.join(QStringLiteral(" OR ")) + u')';
        const QString whole = regex + param(QStringLiteral("(^|%1)(%2)($|%1)").arg(edge, forms.join(u'|')));
        notWhole << QStringLiteral("CASE WHEN %1 THEN 0 ELSE 1 END").arg(whole);
        QString found = exact;
        if (stage >= 2 && forgiving::slipAllowed(word)) {
            QString slipped = regex + param(oneSlipRegex(word));
            QStringList stretches = wholeStretches(word, param);
            if (stretches.isEmpty() && middleSlipIndex)
                stretches = shortTermWays(word, param);
            if (!stretches.isEmpty())
                slipped += QStringLiteral(" AND (") + stretches.join(QStringLiteral(" OR ")) + u')';
            // The words an abbreviation stands for are found as they stand only.
            QStringList either{u'(' + slipped + u')'};
            for (qsizetype f = 1; f < asItStands.size(); ++f)
                either << asItStands[f];
            found = u'(' + either.join(QStringLiteral(" OR ")) + u')';
            slips << QStringLiteral("CASE WHEN %1 THEN 0 ELSE 1 END").arg(exact);
        }
        // The neighbourhoods that hold the term, by how (termFound): as a whole word, as it stands, with
        // a slip.
        conditions << found;
        if (!anyAround)
            continue;
        QStringList byHow[3];
        for (qsizetype n = 0; n < neighbourhoods.size(); ++n) {
            const int how = forgiving::termFound(term, aroundPlain[size_t(n)], stage);
            if (how >= 0)
                byHow[how] << neighbourhoods[n];
        }
        const QStringList aroundAll = byHow[0] + byHow[1] + byHow[2];
        aroundConditions << (aroundAll.isEmpty() ? found
                                                 : QStringLiteral("(%1 OR mahalle = ANY(%2::text[]))")
                                                       .arg(found, param(textArray(aroundAll))));
        // rankOf, term by term: 0 as a whole word, one term not whole as it stands, and one slip more;
        // the better of the name and the neighbourhood.
        const int asIs = forgiving::rankOf(1, 0), slip = forgiving::rankOf(1, 1);
        QString inAround;
        for (int how = 0; how < 3; ++how)
            if (!byHow[how].isEmpty())
                inAround += QStringLiteral(" WHEN mahalle = ANY(%1::text[]) THEN %2")
                                .arg(param(textArray(byHow[how])))
                                .arg(how == 0   ? 0
                                     : how == 1 ? asIs
                                                : slip);
        ranks << QStringLiteral("LEAST(CASE WHEN %1 THEN 0 WHEN %2 THEN %3 ELSE %4 END, CASE%5 ELSE %4 END)")
                     .arg(whole, exact)
                     .arg(asIs)
                     .arg(slip)
                     .arg(inAround.isEmpty() ? QStringLiteral(" WHEN false THEN 0") : inAround);
    }
    if (anyAround) {
        out.condition = aroundConditions.join(QStringLiteral(" AND "));
        out.rank = u'(' + ranks.join(QStringLiteral(" + ")) + u')';
        return out;
    }
    out.condition = conditions.isEmpty() ? QStringLiteral("konad_fold IS NOT NULL")
                                         : conditions.join(QStringLiteral(" AND "));
    // rankOf: the terms not found as whole words, then the slips.
    out.rank = notWhole.isEmpty() ? QStringLiteral("0")
                                  : QStringLiteral("(%1) * %2")
                                        .arg(notWhole.join(QStringLiteral(" + ")))
                                        .arg(forgiving::rankOf(1, 0));
    if (!slips.isEmpty())
        out.rank += QStringLiteral(" + ") + slips.join(QStringLiteral(" + "));
    return out;
}

} // namespace karvelo::mapdb::pg
