#pragma once

#include "atlas/progress.h"
#include "atlas/report.h"

#include <QString>

namespace karvelo::mapdb {
class Database;
}

namespace karvelo::atlas {

struct ExportSummary {
    int places = 0;
    int sheets = 0;
    int tiles = 0;
    int extents = 0;
    int geoPlaces = 0; // places written to places.geojson
};

// The names inside an export folder.
inline constexpr const char* exportPlacesFile = "places.csv";
inline constexpr const char* exportSheetsFolder = "sheets";
inline constexpr const char* exportTilesFolder = "tiles";
// Each sheet's extent in spherical Mercator metres (sheet,west,south,east,north), where the atlas has
// them; a build from the folder keeps them.
inline constexpr const char* exportExtentsFile = "extents.csv";
// With geojson: every place with a point on a sheet with an extent, as a GeoJSON point in WGS 84.
inline constexpr const char* exportGeoJsonFile = "places.geojson";

// Writes folder/places.csv (UTF-8, header number,name,sheet, in number order), folder/sheets/<sheet>.<ext>
// and folder/tiles/<sheet>.<ext>, every picture with its own bytes and the extension of its content, so that
// a build from the folder gives the same places and numbers and the same pictures. Written under a
// temporary name beside folder and renamed into place when complete; folder must not exist (an empty
// folder is taken). What the export cannot carry (a sheet number held by several rows: the first is
// written, as the program shows it; a sheet without a picture) goes into notes. Throws Failure or
// Cancelled; then nothing is left.
ExportSummary exportAtlas(mapdb::Database& db, const QString& folder, Report& notes,
                          const Progress& progress = {}, bool geojson = false);

} // namespace karvelo::atlas
