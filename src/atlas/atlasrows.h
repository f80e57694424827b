#pragma once

#include "atlas/placescsv.h"
#include "atlas/report.h"
#include "atlas/review.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace karvelo::mapdb {
class Database;
}

namespace karvelo::atlas {

// Reads an atlas through the database layer only, with the atlas's own statements where it has them,
// so that any engine behind that layer serves.

// The places in number order, each named "yer N" for the report. A place without a number is an error in
// report (and is left out); a missing name reads as empty, a missing sheet as 0. A place's point is read
// where the atlas has the columns; a half-given or negative one is an error in report (the place is
// kept, without it).
QList<PlaceEntry> readAtlasPlaces(mapdb::Database& db, Report& report);

// The sheet numbers in order, a number held by several rows as often as it is held. A sheet row without
// a number is an error in report.
QList<SheetEntry> readAtlasSheets(mapdb::Database& db, Report& report);

// The pictures of the sheet with this number, as the program reads them: the first row with the number.
struct SheetPictures {
    bool found = false;
    QByteArray picture; // resim
    QByteArray tile;    // resim1
};
SheetPictures readSheetPictures(mapdb::Database& db, std::int64_t number);

} // namespace karvelo::atlas
