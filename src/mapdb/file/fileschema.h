#pragma once

namespace karvelo::mapdb {

// The tables and the indexes the statements use. konad orders and compares in Turkish.
const char* schemaSql();

} // namespace karvelo::mapdb
