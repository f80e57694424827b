#pragma once

#include "atlas/pictures.h"
#include "atlas/placescsv.h"
#include "atlas/progress.h"
#include "atlas/report.h"
#include "atlas/sheetgrid.h"
#include "mapdb/passwordsetting.h"

#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace karvelo::atlas {

struct BuildOptions {
    QString output;
    QString places; // the list of places (CSV)
    TextEncoding encoding = TextEncoding::Detect;
    // Either a folder of sheet pictures named by number ...
    QString sheetsFolder;
    // ... or one scanned map cut into rows x columns sheets.
    QString scan;
    int rows = 0;
    int columns = 0;
    std::int64_t firstSheet = defaultFirstSheet;
    QSize largestSheet = printableSheet;
    // The city the atlas is for, and its start picture; either may be left out.
    QString city;
    QString cover;
    // ... or the whole atlas from an OpenStreetMap extract: its sheets drawn, its places and their points.
    QString osm;
    std::optional<std::array<double, 4>> bbox; // west, south, east, north in degrees
    int scale = 0;                             // 1:scale; 0: the most detailed that fits
    int jobs = 0;                              // sheets drawn at once; 0: one per core
    QString osmReader;                         // karvelo-osmread; empty: beside the program
    std::function<bool()> stopRequested;       // asked while the extract's reader runs
    QString password = mapdb::PasswordSetting::defaultPassword();
    qint64 budget = decodeBudget; // the most memory one picture read may take, in bytes
};

struct BuildSummary {
    int sheets = 0; // the overview included
    int tilesGiven = 0;
    int converted = 0; // sheet pictures turned into JPEG
    int places = 0;
    int points = 0;        // places with a point on their sheet
    bool numbered = false; // place numbers came from the list
    TextEncoding encoding = TextEncoding::Utf8;
    QSize sheetSize;    // of the sheets cut from a scan
    QSize overviewSize; // of the overview cut from a scan
    qint64 bytes = 0;   // of the written file
    QString city;       // the city's name as stored (trimmed, composed, upper-cased); empty for none
    // From an extract:
    int scale = 0;
    bool scaleChosen = false;
    int rows = 0, columns = 0;
    int blankSheets = 0; // sheets of the grid with nothing on them, left out
    qint64 nodes = 0, ways = 0, waysMissingNodes = 0;
    qint64 readMs = 0;         // reading and planning, in prepare
    qint64 drawMs = 0;         // drawing and storing the sheets
    bool defaultCover = false; // the cover is the sheet at the city's centre
};

// Makes a new atlas from a list of places and sheet pictures: first prepare reads and checks everything
// and writes nothing; write, only after a report without errors, writes the file.
class AtlasBuild {
public:
    explicit AtlasBuild(BuildOptions options);
    ~AtlasBuild();
    AtlasBuild(const AtlasBuild&) = delete;
    AtlasBuild& operator=(const AtlasBuild&) = delete;

    // Reads the list of places, looks at every picture (and decodes each sheet picture of a folder) and
    // reviews the whole. The report's errors stop the build.
    const Report& prepare(const Progress& progress = {});
    const Report& report() const;

    // Writes the atlas under a temporary name in the output's folder, reads it back and only then gives it
    // the output's name, never over an existing file. Throws Failure or Cancelled; then nothing is left.
    BuildSummary write(const Progress& progress = {});

    // The scan's reads of the last write (for a check that it was read in parts): most pixels in one read.
    qint64 largestScanRead() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace karvelo::atlas
