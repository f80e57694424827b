#pragma once

#include "atlas/placescsv.h"
#include "atlas/report.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace karvelo::atlas {

// One sheet an atlas holds, or that a build will make, and where it comes from.
struct SheetEntry {
    std::int64_t number = 0;
    QString where; // "paftalar/905.jpg", "pafta 905"
};

// The rules an atlas's content meets, the same for a build and for a check of a finished atlas.
// Errors: a name the name rule refuses (mapdb::nameFault: a control character, empty or blank only, over
// 255 characters), a place on a sheet that does not exist, a repeated place number, a sheet number not of
// three or four digits, a sheet given twice.
// Warnings: sheets with no place (the overview aside), the same name twice on one sheet, no overview
// sheet, sheets numbered above 1499 (the mosaic refuses them).
void reviewAtlas(const QList<PlaceEntry>& places, const QList<SheetEntry>& sheets, Report& report);

// A list of sheet numbers for a message, cut short after limit numbers.
QString sheetList(const QList<std::int64_t>& numbers, int limit = 40);

} // namespace karvelo::atlas
