/*
 * Compiles LIKE patterns of the statements' dialect and matches names against them, and prepares
 * texts and statements for that dialect. A pattern is folded and cut into tokens once, when a
 * JetPattern is built; the matching then folds each name the same way, so both sides meet in one
 * form. A pattern of literals between two stars is answered by a substring search, any other by
 * walking tokens and text side by side. Both ways keep their working buffers per thread, so their
 * memory is reused from name to name.
 */
#include "mapdb/jetdialect.h"

#include "mapdb/turkish.h"

#include <QRegularExpression>

#include <algorithm>

namespace karvelo::mapdb {

namespace {

std::u32string decodeFolded(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    auto p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto end = p + utf8.size();
    while (p < end)
        out.push_back(foldForComparison(nextCodePoint(p, end)));
    return out;
}

// The text in its comparison form, decoded only as far as the match looks: LIKE runs once per row,
// and most rows fail on their first characters.
class FoldedText {
public:
    FoldedText(std::string_view utf8, std::u32string& buffer)
        : m_p(reinterpret_cast<const unsigned char*>(utf8.data())), m_end(m_p + utf8.size()),
          m_buffer(buffer) {
        m_buffer.clear();
    }
    // Decodes up to character i and tells whether the text reaches that far. It must have returned
    // true for i before operator[] reads i, which checks nothing.
    bool has(size_t i) {
        while (m_buffer.size() <= i && m_p < m_end)
            m_buffer.push_back(foldForComparison(nextCodePoint(m_p, m_end)));
        return i < m_buffer.size();
    }
    char32_t operator[](size_t i) const { return m_buffer[i]; }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
    std::u32string& m_buffer;
};

} // namespace

std::vector<JetToken> jetTokens(std::string_view utf8Pattern) {
    std::vector<JetToken> tokens;
    const auto token = [&tokens](JetToken::Kind kind, char32_t c = 0) {
        JetToken t;
        t.kind = kind;
        t.ch = c;
        tokens.push_back(std::move(t));
    };
    const std::u32string p = decodeFolded(utf8Pattern);
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == U'*') {
            if (tokens.empty() || tokens.back().kind != JetToken::AnyRun)
                token(JetToken::AnyRun);
        } else if (c == U'?') {
            token(JetToken::AnyOne);
        } else if (c == U'#') {
            token(JetToken::Digit);
        } else if (c == U'[') {
            // The search for the closing bracket starts after a leading !, so [] is a set of
            // nothing, which matches no character, and [!] is its opposite, which matches any one.
            const size_t first = i + 1 + (i + 1 < p.size() && p[i + 1] == U'!' ? 1 : 0);
            const size_t close = p.find(U']', first);
            if (close == std::u32string::npos) {
                // An unclosed bracket stands for itself.
                token(JetToken::Literal, c);
                continue;
            }
            JetToken t;
            t.kind = JetToken::Set;
            t.negated = first > i + 1;
            if (close == first + 1)
                t.ch = p[first];
            for (size_t j = first; j < close; ++j) {
                // A hyphen makes a range only with a character on both sides inside the brackets:
                // [A-C] is one range, while [A-] holds A and the hyphen itself.
                if (j + 2 < close && p[j + 1] == U'-') {
                    t.ranges.emplace_back(collationWeight(p[j]), collationWeight(p[j + 2]));
                    j += 2;
                } else {
                    t.ranges.emplace_back(collationWeight(p[j]), collationWeight(p[j]));
                }
            }
            tokens.push_back(std::move(t));
            // The loop's own step then moves past the closing bracket.
            i = close;
        } else {
            token(JetToken::Literal, c);
        }
    }
    return tokens;
}

JetPattern::JetPattern(std::string_view utf8Pattern) : m_tokens(jetTokens(utf8Pattern)) {
    const size_t n = m_tokens.size();
    // A lone * is both first and last token, so it comes here too: its needle stays empty and
    // every text matches.
    if (n >= 1 && m_tokens.front().kind == Kind::AnyRun && m_tokens.back().kind == Kind::AnyRun) {
        m_contains = true;
        for (size_t i = 1; i + 1 < n; ++i) {
            if (m_tokens[i].kind != Kind::Literal) {
                m_contains = false;
                break;
            }
            appendUtf8(m_needle, m_tokens[i].ch);
        }
    }
}

bool JetPattern::matchOne(const Token& t, char32_t c) const {
    switch (t.kind) {
    case Kind::Literal:
        return t.ch == c;
    case Kind::AnyOne:
        return true;
    case Kind::Digit:
        return c >= U'0' && c <= U'9';
    case Kind::Set: {
        const std::uint32_t w = collationWeight(c);
        bool in = false;
        for (const auto& [lo, hi] : t.ranges) {
            if (w >= lo && w <= hi) {
                in = true;
                break;
            }
        }
        return in != t.negated;
    }
    // matches() handles a star before it asks here, since a star may take any number of
    // characters.
    case Kind::AnyRun:
        break;
    }
    return false;
}

bool JetPattern::matches(std::string_view utf8Text) const {
    if (m_contains) {
        if (m_needle.empty())
            return true;
        // Names are kept in capitals, which folding leaves as they are: a needle (itself folded) found as
        // it stands is found in the folded text too, and a text of ASCII capitals alone cannot match
        // otherwise.
        if (utf8Text.find(m_needle) != std::string_view::npos)
            return true;
        const bool mayChange = std::any_of(utf8Text.begin(), utf8Text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return (b >= 'a' && b <= 'z') || b >= 0x80;
        });
        if (!mayChange)
            return false;
        thread_local std::string folded;
        foldForComparison(utf8Text, folded);
        return folded.find(m_needle) != std::string::npos;
    }
    thread_local std::u32string buffer;
    FoldedText text(utf8Text, buffer);
    // Greedy match with one backtrack point: the last * seen.
    size_t ti = 0, pi = 0;
    size_t starP = std::string::npos, starT = 0;
    const size_t np = m_tokens.size();
    while (text.has(ti)) {
        // Every token before a closing * has matched: the rest of the text is the *'s, unread ("K*" on a
        // long name decodes one character).
        if (pi + 1 == np && m_tokens[pi].kind == Kind::AnyRun)
            return true;
        // A star first takes nothing; where it stands and where its run begins are kept for a
        // later retry.
        if (pi < np && m_tokens[pi].kind == Kind::AnyRun) {
            starP = pi++;
            starT = ti;
        } else if (pi < np && matchOne(m_tokens[pi], text[ti])) {
            ++pi;
            ++ti;
        } else if (starP != std::string::npos) {
            // The last star takes one character more and the tokens after it start over. A*BC on
            // ABBC: B matches the first B, C fails on the second, so the star takes the first B
            // and BC matches the rest. Earlier stars need no retry, as their earliest fit leaves
            // the most text to the later ones.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // The text has ended, and stars left over match nothing: AB** fits AB.
    while (pi < np && m_tokens[pi].kind == Kind::AnyRun)
        ++pi;
    return pi == np;
}

// Cuts the pattern anew on each call; for many texts, one JetPattern kept by the caller does that
// once.
bool jetLike(const QString& pattern, const QString& text) {
    const QByteArray p = pattern.toUtf8();
    const QByteArray t = text.toUtf8();
    return JetPattern({p.constData(), static_cast<size_t>(p.size())})
        .matches({t.constData(), static_cast<size_t>(t.size())});
}

QString jetLiteral(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        // A closing bracket needs no wrapping, since outside a set it is a plain literal: A*B]
        // becomes A[*]B].
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[') {
            out += u'[';
            out += c;
            out += u']';
        } else {
            out += c;
        }
    }
    return out;
}

QString toEngineSql(const QString& dialectSql) {
    // Tied to the start of the statement, so the same words further in, as in a quoted value, stay
    // as they are.
    static const QRegularExpression deleteStar(QStringLiteral("^\\s*DELETE\\s+\\*\\s+FROM\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString sql = dialectSql;
    sql.replace(deleteStar, QStringLiteral("DELETE FROM"));
    return sql;
}

} // namespace karvelo::mapdb
