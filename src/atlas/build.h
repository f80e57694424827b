#pragma once

#include "atlas/pictures.h"
#include "atlas/placescsv.h"
#include "atlas/progress.h"
#include "atlas/report.h"
#include "atlas/sheetgrid.h"
#include "mapdb/passwordsetting.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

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
