#pragma once

#include "atlas/report.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace karvelo::atlas {

// One sheet picture of a folder of sheets.
struct FolderSheet {
    std::int64_t number = 0;
    QString path;     // the sheet's picture
    QString tilePath; // its mosaic picture from the tiles folder; empty: made from the sheet
    QString where;    // for the report: the folder's name and the file's, "paftalar/905.jpg"
};

// The folders inside a folder of sheets: the mosaic pictures, and (as an export writes them) the sheets.
inline constexpr const char* tilesFolderName = "tiles";
inline constexpr const char* sheetsFolderName = "sheets";

// The pictures of a folder named by sheet number (905.jpg, 1005.gif, 1500.bmp, ...), and of its tiles
// folder, by number. A folder holding a sheets folder (an export) takes its pictures from there. A file whose
// name is not a number is passed by with a warning, a hidden one silently; a tile without its sheet is a
// warning, two tiles for one sheet an error. Two pictures for one sheet are both listed, for the review to
// report.
QList<FolderSheet> listSheetFolder(const QString& folder, Report& report);

} // namespace karvelo::atlas
