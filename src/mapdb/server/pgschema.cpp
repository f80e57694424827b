#include "mapdb/server/pgschema.h"

#include "mapdb/turkish.h"

#include <QFile>

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace karvelo::mapdb::pg {

namespace {

// A statement kept as an SQL file among the program's resources (server/sql), its {{name}} placeholders
// filled in one pass: a value filled in is never read for placeholders again.
QString filledSql(const char* name, std::initializer_list<std::pair<const char*, QString>> fills = {}) {
    QFile file(QStringLiteral(":/karvelo/pgsql/%1.sql").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The statement %s is missing from the program's resources", name);
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    QString out;
    qsizetype at = 0;
    for (qsizetype open; (open = text.indexOf(QLatin1String("{{"), at)) >= 0;) {
        const qsizetype close = text.indexOf(QLatin1String("}}"), open + 2);
        if (close < 0)
            break;
        const QStringView key = QStringView(text).mid(open + 2, close - open - 2);
        const auto fill = std::find_if(fills.begin(), fills.end(),
                                       [&](const auto& f) { return key == QLatin1String(f.first); });
        if (fill == fills.end())
            qFatal("The statement %s has a placeholder without a value", name);
        out += QStringView(text).mid(at, open - at);
        out += fill->second;
        at = close + 2;
    }
    out += QStringView(text).mid(at);
    return out;
}

// ---- The schema ----

// A string constant the server reads alike whatever standard_conforming_strings says.
QString sqlString(const QString& text) {
    QString out = QStringLiteral("E'");
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\' || c == U'\'')
            out += u'\\';
        const QString character = fromCodePoint(c);
        if (c < 0x20 || c == 0x7F)
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
        else if (c >= 0x80 && c <= 0xFFFF && (character.at(0).isSpace() || !character.at(0).isPrint()))
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
        else
            out += character;
    }
    return out + u'\'';
}

// Names of capitals, Turkish letters and the usual punctuation are translated in one pass straight to
// their key (each character to the one whose byte is its code) and from the key to their folded form.
// A name with a character of another kind (a control character, a letter of another script) keeps a
// character outside ASCII in the translation and takes the per-character way through karvelo_char.
// translate() looks each character up from the front of its list: the common ones come first.
struct FastPath {
    QString keyFrom, keyTo;   // text -> key bytes as characters
    QString codeFrom, foldTo; // key bytes -> folded characters

    FastPath() {
        QList<char32_t> order;
        for (char32_t c : QString::fromUtf8(" AEİNRLKMTSYDOUBIZŞĞÇHGPCÖVÜF0123456789.JQWX-'/(),"
                                            "aeinrlkmtsydoubızşğçhgpcövüfjqwxÂÎÛâîû’‘\u00A0–—“”")
                              .toUcs4())
            order.append(c);
        // Then the rest of ASCII, then the marked Latin letters and the typographic punctuation that fold
        // to a character of one byte's code.
        const std::pair<char32_t, char32_t> ranges[] = {{0x01, 0x7F},     {0x80, 0x24F},    {0x2BC, 0x2BC},
                                                        {0x1E00, 0x1EFF}, {0x2000, 0x206F}, {0x2212, 0x2212},
                                                        {0x3000, 0x3000}};
        for (const auto& [first, last] : ranges) {
            for (char32_t c = first; c <= last; ++c) {
                if (!order.contains(c))
                    order.append(c);
            }
        }
        for (char32_t c : order) {
            const char32_t f = foldForComparison(c);
            QByteArray code;
            appendCode(code, collationWeight(f));
            if (code.size() == 1) {
                keyFrom += fromCodePoint(c);
                keyTo += QLatin1Char(code[0]);
                // Codes that stand for themselves too, so that a blank or a digit is found early.
                if (!codeFrom.contains(QLatin1Char(code[0]))) {
                    codeFrom += QLatin1Char(code[0]);
                    foldTo += fromCodePoint(f);
                }
            } else if (c < 0x80) {
                // Control characters: two bytes, the per-character way.
                keyFrom += fromCodePoint(c);
                keyTo += QChar(0x80);
            }
        }
    }
};

// karvelo_code(w): appendCode on the server. Inlined into the queries that call it.
QString codeFunction() {
    return filledSql("karvelo_code");
}

} // namespace

namespace {

// The statement that fixes the search path of the functions named (a list of SQL string constants) to the
// atlas's schema, its temporary tables last.
QString searchPathsFixed(const char* functions) {
    return filledSql("search_paths", {{"functions", QLatin1String(functions)}});
}

// What the name rule (mapdb/schema.h) counts as showing nothing: white space of any width and the
// characters that only shape their neighbours; the control characters are refused on their own.
QString invisibleCharacters() {
    QString out;
    const auto invisible = [](char32_t c) {
        return (c < 0x7F || c > 0x9F) && c >= 0x20 && !isSurrogate(c) &&
               (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format);
    };
    for (char32_t c = 0x20; c <= lastCodePoint; ++c) {
        if (!invisible(c))
            continue;
        char32_t last = c;
        while (last < lastCodePoint && invisible(last + 1))
            ++last;
        appendRegexCharacter(out, c);
        if (last != c) {
            out += u'-';
            appendRegexCharacter(out, last);
        }
        c = last;
    }
    return out;
}

} // namespace

QStringList nameChecks() {
    // Whoever writes a name, with the program or with plain SQL, the name rule of mapdb/schema.h: no
    // control character (C0, DEL, C1), which no list can show, and not only characters that show nothing,
    // an entry no one can see (the empty name of an old file's place is kept, as the file keeps it). On a
    // column of "C" the classes are code points, whatever the database's locale.
    QString controls;
    appendRegexCharacter(controls, 0x01);
    controls += u'-';
    appendRegexCharacter(controls, 0x1F);
    appendRegexCharacter(controls, 0x7F);
    controls += u'-';
    appendRegexCharacter(controls, 0x9F);
    return {QStringLiteral("CONSTRAINT %1 CHECK (konad !~ %2)")
                .arg(QLatin1String(nameControlsCheck), sqlString(u'[' + controls + u']')),
            QStringLiteral("CONSTRAINT %1 CHECK (konad !~ %2)")
                .arg(QLatin1String(nameBlankCheck),
                     sqlString(QStringLiteral("^[") + invisibleCharacters() + QStringLiteral("]+$")))};
}

QString fixedSearchPaths() {
    // The functions run in a writer's session, whose search path the writer chooses, and which looks in
    // its own temporary tables first unless told otherwise: a desk could put a karvelo_char of its own
    // in front and store wrong keys for everyone. Each of them looks in the atlas's schema only, its
    // temporary tables last. (karvelo_code reads no table and must stay inlinable; the names trigger
    // names the functions by its table's schema and calls nothing else but built-ins.)
    return searchPathsFixed("'karvelo_fold(text)', 'karvelo_key(text)', 'karvelo_bump_change()'");
}

QStringList schemaStatements() {
    static const FastPath fast;
    const QString keyFrom = sqlString(fast.keyFrom), keyTo = sqlString(fast.keyTo);
    const QString codeFrom = sqlString(fast.codeFrom), foldTo = sqlString(fast.foldTo);

    // Without the character table every character would weigh as its code point: a name is refused
    // rather than given a wrong key.
    const QString emptyTable =
        QStringLiteral("karvelo_char tablosu boş; önce karakter tablosu yüklenmeli (%1)")
            .arg(QString::fromLatin1(characterTableCopyStatement));
    // The per-character way, for names the fast path does not cover.
    // A join, not a subquery per character: karvelo_code is inlined, and would run a subquery in its
    // argument once for every branch.
    const QString characters =
        QStringLiteral("FROM unnest(ARRAY(SELECT ascii(ch) FROM unnest(string_to_array(t, NULL)) AS ch)) "
                       "WITH ORDINALITY AS u(cp, n)\n"
                       "                 LEFT JOIN karvelo_char c ON c.cp = u.cp");
    const QString foldFunction = filledSql("karvelo_fold", {{"keyFrom", keyFrom},
                                                            {"keyTo", keyTo},
                                                            {"codeFrom", codeFrom},
                                                            {"foldTo", foldTo},
                                                            {"characters", characters},
                                                            {"emptyTable", emptyTable}});
    const QString keyFunction = filledSql(
        "karvelo_key",
        {{"keyFrom", keyFrom}, {"keyTo", keyTo}, {"characters", characters}, {"emptyTable", emptyTable}});
    // The trigger takes the fast path itself; a name off it goes through the functions of the table's
    // own schema, whatever the writer's search_path.
    const QString namesTrigger =
        filledSql("karvelo_konum_names", {{"keyFrom", keyFrom},
                                          {"keyTo", keyTo},
                                          {"codeFrom", codeFrom},
                                          {"foldTo", foldTo},
                                          {"shortFoldBytes", QString::number(shortFoldBytes)}});

    return {
        QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"),
        QStringLiteral("CREATE TABLE karvelo_info (name text PRIMARY KEY, value bigint NOT NULL)"),
        QStringLiteral("INSERT INTO karvelo_info (name, value) VALUES ('format', %2), ('rule', %1)")
            .arg(comparisonRuleVersion)
            .arg(atlasFormat),
        QStringLiteral("CREATE TABLE karvelo_char (cp integer PRIMARY KEY, fold integer NOT NULL, weight "
                       "integer NOT NULL)"),
        codeFunction(),
        foldFunction,
        keyFunction,
        QStringLiteral(
            "CREATE TABLE konum (konno bigint, konad text COLLATE \"C\" CHECK (char_length(konad) <= 255), "
            "konres bigint, konx integer, kony integer, id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY "
            "KEY, "
            "konad_key bytea NOT NULL DEFAULT ''::bytea, konad_fold text COLLATE \"C\", konad_fold_short "
            "text "
            "COLLATE \"C\", %1)")
            .arg(nameChecks().join(QStringLiteral(", "))),
        namesTrigger,
        QStringLiteral("CREATE TRIGGER konum_names BEFORE INSERT OR UPDATE OF konad, konad_key, konad_fold, "
                       "konad_fold_short ON konum FOR EACH ROW EXECUTE FUNCTION karvelo_konum_names()"),
        // With the comparison form beside the order, a broad search is counted a rung at a time from the
        // index alone, without fetching a place of the table. The form of a name too long for an entry of
        // the index beside its key and name (the 255 characters of a name may take 1,020 bytes, each of
        // the three) is left out; the few such names are looked up in konum_long and tested in the table.
        QStringLiteral("CREATE INDEX konum_order ON konum (konad_key, konad, konres NULLS FIRST, konno NULLS "
                       "FIRST, id) INCLUDE (konad_fold_short)"),
        QStringLiteral("CREATE INDEX konum_long ON konum (id) WHERE konad_fold_short IS NULL AND konad IS "
                       "NOT NULL"),
        QStringLiteral("CREATE INDEX konum_sheet ON konum (konres, konad_key, konad, konno NULLS FIRST, id)"),
        QStringLiteral("CREATE INDEX konum_number ON konum (konno)"),
        QStringLiteral("CREATE INDEX konum_search ON konum USING gin (konad_fold gin_trgm_ops)"),
        forgivingIndexStatement(),
        middleSlipFunctionStatement(),
        middleSlipIndexStatement(),
        shortRunsFunctionStatement(),
        shortRunsIndexStatement(),
        QStringLiteral("CREATE TABLE hrt (sno bigint, resim1 bytea, resim bytea, "
                       "id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)"),
        QStringLiteral("CREATE INDEX hrt_sno ON hrt (sno)"),
        QStringLiteral("CREATE TABLE sehir (ad text, resim bytea, "
                       "id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)"),
        // The name ladder (mapdb/engine.h): one rung until the places are in; its triggers come with the
        // indexes (nameLadderStatements), and karvelo_ladder_build() cuts the rungs after a copy.
        QStringLiteral(
            "CREATE TABLE konum_basamak (id bigint PRIMARY KEY, ad_key bytea NOT NULL, sayi bigint "
            "NOT NULL)"),
        QStringLiteral("INSERT INTO konum_basamak (id, ad_key, sayi) VALUES (1, ''::bytea, 0)"),
        // The runs' counts (runCountStatements): empty until the places are in.
        QStringLiteral("CREATE TABLE konum_trigram_sayi (trigram text COLLATE \"C\" PRIMARY KEY, sayi bigint "
                       "NOT NULL)"),
        trigramsFunctionStatement(),
        QStringLiteral("CREATE TABLE karvelo_change (mark bigint NOT NULL)"),
        QStringLiteral("INSERT INTO karvelo_change (mark) VALUES (0)"),
        // Desks change places, not the mark: the owner's function bumps it, so that no desk can set it
        // back (and leave the others a stale list).
        filledSql("karvelo_bump_change"),
        QStringLiteral("CREATE TRIGGER konum_change AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON konum "
                       "FOR EACH STATEMENT EXECUTE FUNCTION karvelo_bump_change()"),
        QStringLiteral("CREATE TRIGGER hrt_change AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON hrt "
                       "FOR EACH STATEMENT EXECUTE FUNCTION karvelo_bump_change()"),
        fixedSearchPaths(),
    };
}

QStringList nameLadderStatements() {
    // Counted per statement from its transition tables: a copy of ten million places is one grouped
    // update of a few thousand rungs, not ten million updates of them. The owner's functions keep the
    // rungs, so that a desk may write places without being able to set a count.
    //
    // One writer's counts at a time, from before the first rung is read to its commit: a rung split or
    // cut meanwhile by another writer would otherwise take this writer's places on the rung its statement
    // saw (the row's update waits, then applies to the rung as it now stands), and every desk's list would
    // show a place twice or leave one out.
    //
    // A rung that grows past four times its size (the size its last cut chose) is split at its middle
    // name in the same transaction, so that a page read near its end stays a short read however the
    // places come in. Rungs are numbered in the key order; a new one takes a number between its
    // neighbours', and the ladder is numbered again, far apart, when none is left.
    const QString rungOf = QStringLiteral(
        "(SELECT r.id FROM konum_basamak r WHERE r.ad_key <= %1.konad_key ORDER BY r.ad_key DESC LIMIT 1)");
    const QString change = filledSql("karvelo_ladder_change", {{"oldRung", rungOf.arg(QLatin1Char('o'))},
                                                               {"newRung", rungOf.arg(QLatin1Char('n'))},
                                                               {"ladderStep", QString::number(1024)}});
    // A rung at every so many places of the key order (a few thousand rungs at most), each starting where
    // a key starts; the first at the empty key, before every name. Each rung is counted over its own
    // stretch of the index: a bound the index cannot use would count every rung to the end of the order,
    // which at ten million places does not finish. Under the lock an add takes: no desk's change can fall
    // between the places counted and the rungs stored. Only the owner may: a cut makes every desk wait.
    const QString build = filledSql("karvelo_ladder_build", {{"ladderStep", QString::number(1024)}});
    return {
        change,
        build,
        searchPathsFixed("'karvelo_ladder_change()', 'karvelo_ladder_build()'"),
        // A function is anyone's to call until it is taken back from PUBLIC.
        QStringLiteral("REVOKE EXECUTE ON FUNCTION karvelo_ladder_build() FROM PUBLIC"),
        // Every write looks its places' rungs up by key, and the split finds a rung by its first key.
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS konum_basamak_ad ON konum_basamak (ad_key)"),
        QStringLiteral(
            "CREATE TRIGGER konum_ladder_insert AFTER INSERT ON konum REFERENCING NEW TABLE AS came "
            "FOR EACH STATEMENT EXECUTE FUNCTION karvelo_ladder_change()"),
        QStringLiteral(
            "CREATE TRIGGER konum_ladder_update AFTER UPDATE ON konum REFERENCING OLD TABLE AS gone "
            "NEW TABLE AS came FOR EACH STATEMENT EXECUTE FUNCTION karvelo_ladder_change()"),
        QStringLiteral(
            "CREATE TRIGGER konum_ladder_delete AFTER DELETE ON konum REFERENCING OLD TABLE AS gone "
            "FOR EACH STATEMENT EXECUTE FUNCTION karvelo_ladder_change()"),
        QStringLiteral("CREATE TRIGGER konum_ladder_truncate AFTER TRUNCATE ON konum "
                       "FOR EACH STATEMENT EXECUTE FUNCTION karvelo_ladder_change()"),
    };
}

QStringList runCountStatements() {
    // Per statement from its transition tables, as the ladder: a copy is one grouped count. One INSERT in
    // the runs' order, so that desks writing at once take the counts' rows in the same order and never
    // wait on each other in a circle; a run whose count does not change is not touched at all (setting a
    // place's point changes no run). A run no name holds any longer goes, so that the table holds only
    // the runs of the names stored.
    const QString change = filledSql("karvelo_trigram_change");
    // Under the lock an add takes, as the ladder's cut: no change falls between the count and the store.
    const QString build = filledSql("karvelo_trigram_build");
    QStringList statements{change, build,
                           searchPathsFixed("'karvelo_trigram_change()', 'karvelo_trigram_build()'"),
                           QStringLiteral("REVOKE EXECUTE ON FUNCTION karvelo_trigram_build() FROM PUBLIC")};
    const std::pair<const char*, const char*> triggers[] = {
        {"insert", "INSERT ON konum REFERENCING NEW TABLE AS came"},
        {"update", "UPDATE ON konum REFERENCING OLD TABLE AS gone NEW TABLE AS came"},
        {"delete", "DELETE ON konum REFERENCING OLD TABLE AS gone"},
        {"truncate", "TRUNCATE ON konum"}};
    for (const auto& [name, when] : triggers)
        statements << QStringLiteral("CREATE TRIGGER konum_trigram_%1 AFTER %2 FOR EACH STATEMENT EXECUTE "
                                     "FUNCTION karvelo_trigram_change()")
                          .arg(QLatin1String(name), QLatin1String(when));
    return statements;
}

QByteArray characterTableCopy() {
    QByteArray out;
    out.reserve(4 << 20);
    char line[48];
    for (char32_t c = 1; c <= lastCodePoint; ++c) {
        if (isSurrogate(c))
            continue;
        const char32_t f = foldForComparison(c);
        const std::uint32_t w = collationWeight(c);
        if (f == c && w == c)
            continue;
        const int n = std::snprintf(line, sizeof line, "%u\t%u\t%u\n", static_cast<unsigned>(c),
                                    static_cast<unsigned>(f), static_cast<unsigned>(w));
        out.append(line, n);
    }
    return out;
}

QString forgivingIndexStatement() {
    return QStringLiteral("CREATE INDEX konum_plain ON konum USING gin ((%1) gin_trgm_ops)")
        .arg(QString::fromUtf8(plainFoldSql));
}

QString middleSlipFunctionStatement() {
    // Every built-in by its schema: an index's function runs in whichever session writes a name, and
    // that session's search path must not choose what goes into everyone's index. The separator is a
    // control character, which no stored name holds; the keys near the end that come out short are
    // never asked for.
    return filledSql("karvelo_gaps");
}

QString middleSlipIndexStatement() {
    return QStringLiteral("CREATE INDEX konum_gaps ON konum USING gin (karvelo_gaps(%1))")
        .arg(QString::fromUtf8(plainFoldSql));
}

namespace {

// The runs of a text of the lengths given (a VALUES list), each once. Built-ins by their schema, as for
// karvelo_gaps.
QString runsFunction(const char* name, const char* lengths) {
    return filledSql("runs_function", {{"name", QLatin1String(name)}, {"lengths", QLatin1String(lengths)}});
}

} // namespace

QString shortRunsFunctionStatement() {
    return runsFunction("karvelo_runs", "(1), (2)");
}

QString trigramsFunctionStatement() {
    return runsFunction("karvelo_trigrams", "(1), (2), (3)");
}

QString shortRunsIndexStatement() {
    return QStringLiteral("CREATE INDEX konum_runs ON konum USING gin (karvelo_runs(%1))")
        .arg(QString::fromUtf8(plainFoldSql));
}

} // namespace karvelo::mapdb::pg
