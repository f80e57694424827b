#pragma once

namespace karvelo::mapdb {

// The longest place name the place table accepts, in characters.
inline constexpr int maxPlaceNameLength = 255;

// The tables and the indexes the statements use. konad orders and compares in Turkish.
const char* schemaSql();

} // namespace karvelo::mapdb
