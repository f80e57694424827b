#pragma once

#include "atlas/report.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <optional>

namespace karvelo::atlas {

enum class TextEncoding { Detect, Utf8, Windows1254 };

// "utf-8" or "windows-1254" (also "utf8", "cp1254", "1254", any case); nothing for another name.
std::optional<TextEncoding> encodingNamed(const QString& name);
QString encodingName(TextEncoding encoding);

// One place as a list of places, or an atlas, gives it.
struct PlaceEntry {
    std::int64_t number = 0;
    QString name;
    std::int64_t sheet = 0;
    QString where; // for the report: "yerler.csv, satır 12", "yer 17"
    // Where the place lies: in a list, pixels of its sheet's picture, or of the scan when the sheets are
    // cut from one; in an atlas, pixels of the stored sheet picture.
    std::optional<QPoint> point;
    // False when the list leaves the sheet to the point (a list over a scan may): sheet is 0 until the
    // build works it out.
    bool sheetGiven = true;
    // The place's neighbourhood (mahalle); empty for none.
    QString neighbourhood;
};

struct PlacesCsv {
    QList<PlaceEntry> places; // the lines that could be read, in file order
    TextEncoding encoding = TextEncoding::Utf8;
    bool numbered = false;       // the file has a number column
    bool pointed = false;        // the file has the x and y columns
    bool neighbourhoods = false; // the file has the neighbourhood column
};

// The largest list of places read, in bytes (a hundred thousand places take about 4 MB).
inline constexpr qint64 maxPlacesCsvBytes = 64LL << 20;

// Reads a list of places: a header row naming the columns name and sheet, and optionally number and the
// pair x, y, and a neighbourhood (any order, any case, in English or in Turkish: ad, pafta, numara,
// mahalle; other columns are passed by), then one place a row; a blank neighbourhood is none. With x and y
// the sheet column may be left out, and so may a row's sheet where its point is given: the build works it out
// from the point. A row's x and y are both empty (no point) or both whole numbers from 0 up. Comma or
// semicolon separated, whichever the header uses; a field may be quoted ("" inside stands for one quote, and
// a quoted field may hold separators and line breaks); an unquoted field loses its surrounding blanks. UTF-8
// (with or without its byte-order mark) or Windows-1254: Detect takes UTF-8 when the bytes are valid UTF-8
// and Windows-1254 when no line beyond ASCII is; a file holding both kinds of line is reported as mixed
// (once, then line by line) and read in neither.
// Without a number column the places are numbered from 1 in file order. Every row that cannot be read
// is an error in report, named by label and its line, and is left out.
PlacesCsv readPlacesCsv(const QByteArray& bytes, TextEncoding encoding, const QString& label, Report& report);

// The list as export writes it: UTF-8, header number,name,sheet (and x,y when any place has a point,
// empty for those without, then mahalle when any place has a neighbourhood), CRLF line ends, a name quoted
// only when reading it back needs that.
QByteArray writePlacesCsv(const QList<PlaceEntry>& places);

} // namespace karvelo::atlas
