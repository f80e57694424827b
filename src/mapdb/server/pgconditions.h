#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// Patterns and forgiving searches as conditions over konum's columns, in the server's words: exactly
// the names the embedded engine finds, in a form the atlas's indexes serve.
namespace karvelo::mapdb::pg {

// A JetPattern as a condition over konum's columns, for a WHERE clause.
struct ServerPattern {
    QString condition;   // placeholders $firstParam, $firstParam + 1, ...
    QVariantList params; // in the placeholders' order: QByteArray binds as bytea, QString as text
};

// A regular expression's test of a column, never answered from a pg_trgm index. pg_trgm reads the
// pattern under the column's collation ("C") and made its index under the database's, and the two
// disagree beyond ASCII: in a C.UTF-8 database the index found 73,937 names for ^[C-DÇ] where 82,157
// match. The database's collation makes the test a filter;
// the generated patterns name characters and code-point ranges only, which every collation reads alike.
inline QByteArray regexOver(const char* expression) {
    return QByteArray(expression) + " COLLATE \"default\" ~ ";
}

// Exactly the names JetPattern(jetPattern).matches(konad) accepts; a NULL name never matches. The form
// suits the indexes: a pattern without wildcards becomes konad_key = key, a leading literal run a
// konad_key range (konum_order), a pattern of literals, * and ? a LIKE over konad_fold (konum_search, also
// for *text*; [*] and the like count as literals), any other one an anchored regular expression over
// konad_fold (regexOver). LIKE's own characters % _ \ are escaped with \, LIKE's default escape character.
// Empty when no name can match the pattern (a set that holds no character, such as [] or [Z-A], or a literal
// NUL): the caller need not ask the server.
std::optional<ServerPattern> patternCondition(const QString& jetPattern, int firstParam);

// The condition that a name's plain form holds every run in the placeholder's text array (textArray).
QString shortRunsCondition(const QString& placeholder);
QString textArray(const QStringList& items);
// The plain runs of a pattern's characters between its pattern characters, when none is three characters
// long or more; otherwise none (the triples' index serves it).
QStringList shortRunsOf(const QString& jetPattern);

// The forgiving search of these plain words in its stage as a WHERE condition over konum (placeholders
// from $firstParam) and, in rank, each name's rank, for the order: exactly the names and ranks of
// forgiving::Matcher. With middleSlipIndex (the atlas has
// konum_gaps) a short term's slip is looked up there rather than in every name, and with shortRunsIndex
// (konum_runs) a term of one or two characters. Empty when no name can be found (a term holding a NUL).
struct ServerForgiving {
    QString condition;
    QString rank;
    QVariantList params;
};
// With neighbourhoods (every neighbourhood the places have, as stored), a term may be found in the
// place's neighbourhood as well, and each term ranks by the better of the two. The few neighbourhoods are
// tested here by the rule itself, and the condition names those that hold each term: the name's indexes
// and the neighbourhood's still narrow the rows.
std::optional<ServerForgiving> forgivingCondition(const QStringList& plainTerms, int stage, int firstParam,
                                                  bool middleSlipIndex, bool shortRunsIndex,
                                                  const QStringList& neighbourhoods = {});

// A code point in a regular expression over folded text, escaped where it would be read otherwise.
void appendRegexCharacter(QString& out, char32_t c);

} // namespace karvelo::mapdb::pg
