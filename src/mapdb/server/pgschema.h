#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <string>
#include <string_view>

#include "mapdb/server/pgconditions.h"
#include "mapdb/server/pgsortkey.h"

// An atlas on a PostgreSQL server: the tables, and the server-side form of the one comparison rule
// (mapdb/turkish.h), so that the server orders and matches names exactly as the embedded engine does.
//
// The server cannot call foldForComparison, so every name carries two columns the server can order and
// search by itself, kept by a trigger from konad whoever writes it:
//  - konad_fold: the name in its comparison form (foldForComparison), COLLATE "C"; LIKE and regular
//    expressions over it match as JetPattern matches konad;
//  - konad_key: the name's sort key, a bytea whose plain byte order (memcmp, then the shorter first) is
//    the order of the names' collation weights; ORDER BY konad_key, konad is compareTurkish's order.
//
// The sort key of a NULL name is the empty bytea (it sorts first, as NULL does in the embedded engine);
// of any other name the byte 0x01 followed by the code of every character's collation weight:
//
//   weight w                              code
//   0x00 - 0x1F   control characters     0x02, 0xC0 | w
//   0x20 - 0x40   blank, digits, !"#...  w                       (the character's own byte)
//   0x5B - 0x60   [ \ ] ^ _ `            w - 0x1A                (0x41 - 0x46)
//   0x7B - 0x7F   { | } ~ DEL            w - 0x34                (0x47 - 0x4B)
//   0x80 - 0xFFFF other non-letters      0x4C + (w >> 12), 2 continuation bytes (w's low 12 bits)
//   0x10000 - 0x10FFFF                   0x5C + (v >> 18), 3 continuation bytes; v = w - 0x10000
//   A B C Ç ... Z (0x200000 + i)         0x60 + i                (0x60 - 0x7F)
//   other letters (0x200100 + c):
//     c < 0x800                          0x80 + (c >> 6), 1 continuation byte
//     c < 0x10000                        0xA0 + (c >> 12), 2 continuation bytes
//     c >= 0x10000                       0xB0 + (v >> 18), 3 continuation bytes; v = c - 0x10000
//   a continuation byte is 0xC0 | 6 bits, the highest bits first.
//
// Lead bytes (0x02, 0x20 - 0xB3) and continuation bytes (0xC0 - 0xFF) never overlap and the lead byte
// tells the code's length, so the codes are prefix-free and order-preserving (the key order is the
// weight order) and self-synchronising: the key of a text, less its 0x01, found inside konad_key starts
// at a character of the name, and `position(term_key in konad_key) > 0` is "the folded name contains the
// folded term". 0x01 is no lead byte, so nothing matches at the key's first byte. A name of capitals,
// digits and punctuation has a key one byte longer than itself. Collation weights never take the values
// 0x41 - 0x5A and 0x61 - 0x7A (letters weigh from 0x200000), 0x110000 - 0x1FFFFF or 0x200020 - 0x2000FF.
//
// Other statements reach the rule through karvelo_key(text) and karvelo_fold(text). The database must be
// in UTF8. konad and konad_fold are COLLATE "C", so neither the order nor the matching depends on the
// session's or the database's locale.
namespace karvelo::mapdb::pg {

// The statements, in order, that make an atlas in an empty database, each to be run on its own. The
// character table is filled afterwards, before any name is written:
// `COPY karvelo_char (cp, fold, weight) FROM STDIN` with characterTableCopy() as its data. Running both in
// one transaction leaves no half-made atlas behind.
QStringList schemaStatements();

// The atlas's format: 2 made its rebuilds the owner's alone, taken under the writers' lock, its names
// checked by the server and its ladder's rungs split as they grow. An owner's open brings an atlas of an
// older format up to it (PgEngine).
inline constexpr int atlasFormat = 2;

// The longest comparison form konad_fold_short holds, in bytes: with the longest key and name beside it,
// an entry of konum_order stays within what a btree page takes (2,704 bytes). Longer forms leave it NULL.
inline constexpr int shortFoldBytes = 512;

// The checks of konum.konad (for CREATE TABLE, or ALTER TABLE ... ADD): no control character, not blanks
// alone; each names its constraint, so that a desk is told which.
inline constexpr const char* nameControlsCheck = "konum_name_characters";
inline constexpr const char* nameBlankCheck = "konum_name_blank";
QStringList nameChecks();

// The statements, in order, that make the functions and triggers of the name ladder (mapdb/engine.h); with
// the indexes. `SELECT karvelo_ladder_build()` then cuts its rungs over the places as they stand.
QStringList nameLadderStatements();

// The statements, in order, that make the functions and triggers of the runs' counts: how many names hold
// each run of one to three characters of their comparison form (mapdb/searchruns.h), kept by every
// write; with the indexes. `SELECT karvelo_trigram_build()` then counts the places as they stand.
QStringList runCountStatements();

// The statement that fixes the search path of the atlas's functions to the atlas's schema, its temporary
// tables last (the last of schemaStatements(); also for an atlas made before they had it).
QString fixedSearchPaths();

// The statement that fills karvelo_char with characterTableCopy().
inline constexpr const char* characterTableCopyStatement = "COPY karvelo_char (cp, fold, weight) FROM STDIN";

// karvelo_char's rows in COPY's text format ("cp\tfold\tweight\n"): every code point whose comparison
// form or weight is not the code point itself.
QByteArray characterTableCopy();

// The names' plain form (forgiving.h) on the server: konad_fold with the Turkish letters made plain. The
// index konum_plain (pg_trgm) is over exactly this expression; an atlas made before it has none and is
// answered by a scan, as correct and slower (its owner can make it with forgivingIndexStatement()).
inline constexpr const char* plainFoldSql = "translate(konad_fold, 'ÇĞİÖŞÜ', 'CGIOSU')";
QString forgivingIndexStatement();
// The index of the runs of three plain characters and of four with the second or the third left open,
// konum_gaps, and its function karvelo_gaps: it serves the slip of a term of four or five characters.
// An atlas made before it answers such a term by reading every name.
QString middleSlipFunctionStatement();
QString middleSlipIndexStatement();
// The index of the runs of one and two plain characters, konum_runs, and its function karvelo_runs: it
// serves a term of one or two characters, which holds no run of three. An atlas made before it answers
// such a term by reading every name.
QString shortRunsFunctionStatement();
QString shortRunsIndexStatement();
// The function that lists a text's runs of one to three characters, each once (runCountStatements).
QString trigramsFunctionStatement();

} // namespace karvelo::mapdb::pg
