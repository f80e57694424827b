#pragma once

#include "atlas/progress.h"
#include "atlas/report.h"

namespace karvelo::mapdb {
class Database;
}

namespace karvelo::atlas {

// What a build would report about the atlas's places and sheets, every picture read as the program reads
// it (within its memory bound), and what the engine's own integrity check finds.
Report checkAtlas(mapdb::Database& db, const Progress& progress = {});

} // namespace karvelo::atlas
