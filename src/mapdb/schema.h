#pragma once

#include <QString>

namespace karvelo::mapdb {

// The longest place name the place table accepts, in characters.
inline constexpr int maxPlaceNameLength = 255;

// The place table of a file made elsewhere may not check the length, so the program checks it before
// writing a name: throws a DbError (TooLong) for a longer name. Characters as the engine counts them.
void checkPlaceNameLength(const QString& name);

// A text a desk writes may hold no control character (a NUL, a line break, a tab...): the server would
// cut a text at its NUL, and none of them can be told apart in a list. Throws a DbError (Statement), on
// both engines alike.
void checkTextCharacters(const QString& text);

// The tables and the indexes the statements use. konad orders and compares in Turkish.
const char* schemaSql();

} // namespace karvelo::mapdb
