#pragma once

#include <QString>

#include <optional>

namespace karvelo::mapdb {

// The longest place name the place table accepts, in characters.
inline constexpr int maxPlaceNameLength = 255;

// A C0 control (U+0000 to U+001F), DEL or a C1 control (U+0080 to U+009F, as U+0085, the "next line"):
// the server would cut a text at its NUL, none of them can be told apart in a list, and a C1 one is what
// a byte of another code page becomes when it is taken for Latin-1.
bool isControlCharacter(QChar c);

// What a name is: the messages say "Yer adı", "Şehir adı" or "Mahalle adı".
enum class NameOf { Place, City, Neighbourhood };

// The one rule every name meets, whichever way it comes in (the desk's add and rename, a build's list
// and city, a check, a copy between a file and a server): no control character, not empty nor made only
// of blanks and other invisible characters, at most maxPlaceNameLength characters. Why the name breaks
// it, as one Turkish sentence; nothing when it keeps it. Controls are looked at first, then the length,
// so that each name gets the one message that tells most.
std::optional<QString> nameFault(const QString& name, NameOf what = NameOf::Place);

// The rule as the desk applies it before a write: throws a DbError for a name that breaks it (TooLong
// for the length, Statement for the rest), saying that nothing was saved.
void checkPlaceName(const QString& name);

// The place table of a file made elsewhere may not check the length, so the program checks it before
// writing a name: throws a DbError (TooLong) for a longer name. Characters as the engine counts them.
void checkPlaceNameLength(const QString& name);

// A text a desk writes may hold no control character (isControlCharacter): throws a DbError
// (Statement), on both engines alike.
void checkTextCharacters(const QString& text);

} // namespace karvelo::mapdb
