/*
 * Makes a new atlas file from a place list with a folder of sheet pictures or one large scan, or
 * from a map extract alone. prepare gathers places and sheets into Private and puts the faults it
 * meets in the report. write refuses a report with errors; otherwise it fills a database under a
 * temporary name, reads it back and only then gives it the output's name. Faults of the input go
 * to the report, while trouble during writing is thrown as Failure. Full sheet pictures are not
 * held between the two steps: they are read, cut or drawn while writing.
 */
#include "atlas/build.h"

#include "atlas/atlasfiles.h"
#include "atlas/exportatlas.h"
#include "atlas/osmsource.h"
#include "atlas/review.h"
#include "atlas/scancutter.h"
#include "atlas/sheetfolder.h"
#include "core/places/keyfilter.h"
#include "core/viewer/sheetnumber.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"
#include "mapdb/turkish.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace karvelo::atlas {

using mapdb::Database;
using mapdb::DbError;
using mapdb::PasswordSetting;
using mapdb::Statement;

namespace {

// For messages only; files are opened by the path as given.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The whole file, when it is no larger than limit; otherwise a reason.
std::optional<QString> readWhole(const QString& path, qint64 limit, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Dosya açılamadı (%1).").arg(fileProblem(file));
    // The size is checked before reading, so that a huge file is not taken into memory first. A
    // file of exactly limit bytes still passes.
    if (file.size() > limit)
        return QStringLiteral("Dosya çok büyük (%1 MB; sınır %2 MB).")
            .arg(file.size() >> 20)
            .arg(limit >> 20);
    bytes = file.readAll();
    // readAll returns what it got when an error cuts it short, so only the length tells whether
    // the whole file came.
    if (bytes.size() != file.size())
        return QStringLiteral("Dosya okunamadı (%1).").arg(fileProblem(file));
    return std::nullopt;
}

// The question marks are filled by position. For hrt that is number, picture, tile; for
// pafta_kapsam it is number, west, south, east, north. A change of columns here needs the same
// change in the Execute calls of write and writeOsmSheets.
const QString insertSheet = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
const QString insertPlace =
    QStringLiteral("INSERT INTO konum (konno, konad, konres, konx, kony) VALUES (?, ?, ?, ?, ?)");
// Needs the mahalle column, which write adds only when some place has a neighbourhood.
const QString insertPlaceInNeighbourhood =
    QStringLiteral("INSERT INTO konum (konno, konad, konres, konx, kony, mahalle) VALUES (?, ?, ?, ?, ?, ?)");
const QString insertCity = QStringLiteral("INSERT INTO sehir (ad, resim) VALUES (?, ?)");
const QString insertExtent =
    QStringLiteral("INSERT INTO pafta_kapsam (sno, bati, guney, dogu, kuzey) VALUES (?, ?, ?, ?, ?)");

// A pixel of the scan as a pixel of the sheet cut from source and stored at size: the stored pixel whose
// area holds the scan pixel's centre.
QPoint onSheet(QPoint scanPixel, const QRect& source, QSize size) {
    const auto along = [](int at, int start, int from, int to) {
        // The half stands for the pixel's centre. With a source that starts at 10, is 20 pixels
        // wide and is stored 10 wide, scan pixel 15 gives (5 + 0.5) * 10 / 20 = 2.75, so stored
        // pixel 2; the last one, 29, gives 9.75, so 9.
        const double scaled = (at - start + 0.5) * to / from;
        // The clamp keeps the result a pixel of the sheet, from 0 to to - 1, whatever the division
        // yields at the edges.
        return std::clamp(int(std::floor(scaled)), 0, to - 1);
    };
    return QPoint(along(scanPixel.x(), source.x(), source.width(), size.width()),
                  along(scanPixel.y(), source.y(), source.height(), size.height()));
}

QString pointText(QPoint p) {
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

} // namespace

// What prepare finds out and write then uses. A folder fills pictures and folderExtents, a scan
// fills grid and cutter, and an extract fills osmPlan and coverSheet; write takes a set osmPlan as
// the sign of an extract.
struct AtlasBuild::Private {
    // A sheet of the folder that passed its checks. Only the path and the finished tile are kept,
    // and write reads the picture itself again, so that a large folder does not sit in memory.
    struct FolderPicture {
        std::int64_t number = 0;
        QString path;
        QString where;
        // Other tells write to convert the picture to JPEG. A turned picture is entered as Other
        // whatever its format.
        PictureKind kind = PictureKind::Other;
        QSize size;      // upright, as stored
        QByteArray tile; // ready to store
    };

    BuildOptions options;
    Report report;
    // Set on entry to prepare, so that a second call, such as the one write makes, returns the
    // same report without reading anything again.
    bool prepared = false;
    // Changed in place while prepare runs: names take their stored form, and points on a scan
    // become points on a sheet.
    QList<PlaceEntry> places;
    TextEncoding encoding = TextEncoding::Utf8;
    bool numbered = false;
    QList<FolderPicture> pictures;
    // Counts the mosaic pictures the folder brought itself; the other tiles are made from the
    // sheets.
    int tilesGiven = 0;
    // Set only when the scan was read and its grid found possible; placeScanPoints must not run
    // without it.
    std::optional<SheetGrid> grid;
    std::unique_ptr<ScanCutter> cutter;
    qint64 largestRead = 0;
    QString cityName;
    QByteArray cover; // ready to store
    // From an extract: the reader's plan, the sheet whose picture is the default cover.
    std::optional<OsmPlan> osmPlan;
    QList<mapdb::SheetExtent> folderExtents; // a folder's extents.csv, as export writes it
    // Chosen by prepareOsm from the plan, before any picture exists; the picture itself comes when
    // writeOsmSheets draws that sheet.
    std::int64_t coverSheet = 0;
    qint64 readMs = 0;

    OsmRequest osmRequest() const;
    void prepareOsm(QList<SheetEntry>& sheets, const Progress& progress);
    void prepareFolderExtents();
    void writeOsmSheets(Database& db, BuildSummary& summary, const Progress& progress,
                        const std::function<void(std::int64_t, const QByteArray&, const QByteArray&)>& store);

    void preparePlaces();
    void prepareCity();
    void placeFolderPoints();
    void placeScanPoints();
    void prepareFolder(QList<SheetEntry>& sheets, const Progress& progress);
    void prepareScan(QList<SheetEntry>& sheets);
    std::optional<QString> prepareTile(const QString& path, QByteArray& tile);
};

// Reads the list and puts the names into the form the atlas stores, so that the review later
// judges what will really be written and not what was typed.
void AtlasBuild::Private::preparePlaces() {
    const QString label = QFileInfo(options.places).fileName();
    QByteArray bytes;
    if (const auto why = readWhole(options.places, maxPlacesCsvBytes, bytes)) {
        report.error(native(options.places), *why);
        return;
    }
    // Counted before reading, so that the list is called empty only when the reader reported no
    // fault that already explains it.
    const int errorsBefore = report.errorCount();
    PlacesCsv csv = readPlacesCsv(bytes, options.encoding, label, report);
    encoding = csv.encoding;
    numbered = csv.numbered;
    places = std::move(csv.places);
    for (PlaceEntry& p : places) {
        p.name = places::upperCaseTypedText(mapdb::normalizedName(p.name));
        if (!p.neighbourhood.isEmpty())
            p.neighbourhood = places::upperCaseTypedText(mapdb::normalizedName(p.neighbourhood.trimmed()));
    }
    if (places.isEmpty() && report.errorCount() == errorsBefore)
        report.error(label, QStringLiteral("Listede hiç yer yok."));
}

// Leaves in tile the bytes to store, or returns why the picture will not do. A Failure thrown on
// the way is caught by prepareFolder and ends up in the report like a returned reason.
std::optional<QString> AtlasBuild::Private::prepareTile(const QString& path, QByteArray& tile) {
    if (auto why = readWhole(path, largestPictureFile, tile))
        return why;
    PictureInfo info;
    if (auto why = inspectPicture(tile, info))
        return why;
    if (auto why = viewerProblem(info, Shown::Tile))
        return why;
    if (auto why = wholeDecodeProblem(info))
        return why;
    QString reason;
    // Decoded in full even when the bytes are kept as they are, since a picture with a sound
    // beginning may still be broken further on.
    const QImage image = decodeWithin(tile, {}, &reason);
    if (image.isNull())
        return reason;
    // An upright picture of a known kind keeps its bytes and loses no quality; any other is
    // written anew as JPEG from the decoded image.
    if (info.kind() == PictureKind::Other || info.turned)
        tile = encodeJpeg(image, tileJpegQuality);
    return std::nullopt;
}

// Checks the folder's pictures and makes their tiles. One that fails is reported and passed over,
// so that a single run tells the faults of the whole folder.
void AtlasBuild::Private::prepareFolder(QList<SheetEntry>& sheets, const Progress& progress) {
    const QList<FolderSheet> listed = listSheetFolder(options.sheetsFolder, report);
    const QString stage = QStringLiteral("Resimler denetleniyor");
    for (qsizetype k = 0; k < listed.size(); ++k) {
        step(progress, stage, k, listed.size());
        const FolderSheet& s = listed[k];
        // Entered before the picture is read: a sheet with a faulty picture still exists for the
        // review, which would otherwise blame the places on it as well.
        sheets.append({s.number, s.where});
        QByteArray bytes;
        if (const auto why = readWhole(s.path, largestPictureFile, bytes)) {
            report.error(s.where, *why);
            continue;
        }
        PictureInfo info;
        // Each check runs only if the ones before found nothing, so one picture gives one reason,
        // and a picture already refused is not decoded.
        std::optional<QString> why = inspectPicture(bytes, info);
        if (!why)
            why = viewerProblem(info, Shown::Sheet);
        if (!why)
            why = wholeDecodeProblem(info);
        QString reason;
        // Decoding at the mosaic's size reads the whole picture and gives its tile at once.
        const QImage small = why ? QImage() : decodeWithin(bytes, tileSize, &reason);
        if (!why && small.isNull())
            why = reason;
        if (why) {
            report.error(s.where, *why);
            continue;
        }
        // A turned picture is stored upright, converted, as the program shows its bytes as they are.
        FolderPicture picture{s.number,  s.path, s.where, info.turned ? PictureKind::Other : info.kind(),
                              info.size, {}};
        // A Failure over one picture becomes a line of the report, and the loop goes on with the
        // next.
        try {
            // A mosaic picture found in the folder goes before one made from the sheet. If it is
            // faulty that is an error, and the sheet is left out of pictures instead of quietly
            // getting a made tile.
            if (s.tilePath.isEmpty()) {
                picture.tile = tileFrom(small);
            } else if (const auto tileWhy = prepareTile(s.tilePath, picture.tile)) {
                report.error(s.where + QStringLiteral(" (mozaik resmi)"), *tileWhy);
                continue;
            } else {
                ++tilesGiven;
            }
        } catch (const Failure& e) {
            report.error(s.where, e.message());
            continue;
        }
        pictures.append(std::move(picture));
    }
    step(progress, stage, listed.size(), listed.size());
}

// Plans the cuts without making them. The grid gives the review its sheets and placeScanPoints its
// cells; the sheets are cut only when write calls cut.
void AtlasBuild::Private::prepareScan(QList<SheetEntry>& sheets) {
    const QString label = QFileInfo(options.scan).fileName();
    QFile file(options.scan);
    if (!file.open(QIODevice::ReadOnly)) {
        report.error(native(options.scan), QStringLiteral("Tarama açılamadı (%1).").arg(fileProblem(file)));
        return;
    }
    PictureInfo info;
    if (const auto why = inspectPicture(&file, info)) {
        report.error(label, *why);
        return;
    }
    file.close();
    // planGrid is called only with sizes and numbers that gridProblem has passed, so the two need
    // the same arguments.
    if (const auto why =
            gridProblem(info.size, options.rows, options.columns, options.firstSheet, options.largestSheet)) {
        report.error(label, *why);
        return;
    }
    grid = planGrid(info.size, options.rows, options.columns, options.firstSheet, options.largestSheet);
    cutter = std::make_unique<ScanCutter>(options.scan, *grid, options.budget);
    if (const auto why = cutter->problem()) {
        report.error(label, *why);
        return;
    }
    for (const GridSheet& g : std::as_const(grid->sheets))
        sheets.append(
            {g.number, QStringLiteral("%1, satır %2 sütun %3").arg(label).arg(g.row + 1).arg(g.column + 1)});
    // The overview of the whole scan is stored as a sheet too, so the review has to know its
    // number.
    sheets.append({viewer::overviewSheet, QStringLiteral("%1, bütünü").arg(label)});
}

void AtlasBuild::Private::prepareCity() {
    cityName = places::upperCaseTypedText(mapdb::normalizedName(options.city.trimmed()));
    // No name at all is allowed (a start picture alone); one that is there keeps the names' rule.
    if (!cityName.isEmpty()) {
        if (const auto fault = mapdb::nameFault(cityName, mapdb::NameOf::City))
            report.error(QStringLiteral("--city"), *fault);
    }
    // A name alone is enough. The cover then stays empty: write stores NULL for it, or for an
    // extract the picture of a drawn sheet.
    if (options.cover.isEmpty())
        return;
    const QString where = native(options.cover);
    QByteArray bytes;
    if (const auto why = readWhole(options.cover, largestPictureFile, bytes)) {
        report.error(where, *why);
        return;
    }
    PictureInfo info;
    std::optional<QString> why = inspectPicture(bytes, info);
    if (!why)
        why = viewerProblem(info, Shown::Sheet);
    // The scan's budget applies here, unlike for the sheets of a folder, as the cover is decoded
    // at full size.
    if (!why)
        why = wholeDecodeProblem(info, options.budget);
    QString reason;
    const QImage image = why ? QImage() : decodeWithin(bytes, {}, &reason);
    if (!why && image.isNull())
        why = reason;
    if (why) {
        report.error(where, *why);
        return;
    }
    // Stored as its own bytes where the start page shows them as they are, converted otherwise.
    const bool kept = !info.turned && (info.kind() == PictureKind::Jpeg || info.kind() == PictureKind::Gif ||
                                       info.format == "png");
    try {
        cover = kept ? bytes : encodeJpeg(image, sheetJpegQuality);
    } catch (const Failure& e) {
        report.error(where, e.message());
    }
}

// A place whose point is at fault is reported here and left out of the review, which would only add
// that its sheet (not yet known) does not exist.
void AtlasBuild::Private::placeFolderPoints() {
    places.removeIf([&](const PlaceEntry& p) {
        if (p.sheetGiven)
            return false;
        report.error(p.where,
                     QStringLiteral("Pafta numarası yok: nokta paftayı yalnızca bir taramadan (--map) "
                                    "yapılan atlasta belirler."));
        return true;
    });
    for (const PlaceEntry& p : std::as_const(places)) {
        if (!p.point)
            continue;
        const auto picture = std::find_if(pictures.cbegin(), pictures.cend(),
                                          [&](const FolderPicture& f) { return f.number == p.sheet; });
        if (picture == pictures.cend())
            continue; // a sheet that does not exist is the review's error
        // Points are pixels of the sheet's stored picture here and stay as given. In a picture of
        // 800 × 600, (799, 599) is the last pixel inside and (800, 0) is outside.
        if (!QRect(QPoint(0, 0), picture->size).contains(*p.point))
            report.error(p.where, QStringLiteral("Nokta %1 pafta %2 resminin (%3 × %4 piksel) dışında.")
                                      .arg(pointText(*p.point))
                                      .arg(p.sheet)
                                      .arg(picture->size.width())
                                      .arg(picture->size.height()));
    }
}

// Turns each point on the scan into a sheet number and a pixel of that sheet. Places without a
// point keep what the list says. Those at fault are reported and dropped, so that the review does
// not speak of them again.
void AtlasBuild::Private::placeScanPoints() {
    QList<PlaceEntry> kept;
    kept.reserve(places.size());
    for (PlaceEntry& p : places) {
        if (!p.point) {
            kept.append(std::move(p));
            continue;
        }
        const auto cell = std::find_if(grid->sheets.cbegin(), grid->sheets.cend(),
                                       [&](const GridSheet& g) { return g.source.contains(*p.point); });
        if (cell == grid->sheets.cend()) {
            report.error(p.where, QStringLiteral("Nokta %1 taramanın (%2 × %3 piksel) dışında.")
                                      .arg(pointText(*p.point))
                                      .arg(grid->scan.width())
                                      .arg(grid->scan.height()));
            continue;
        }
        // A list may give both a point and a sheet, but then they have to agree: neither is
        // silently preferred to the other.
        if (p.sheetGiven && p.sheet != cell->number) {
            report.error(p.where, QStringLiteral("Nokta %1 taramada pafta %2 üzerinde, ama listede pafta %3 "
                                                 "yazıyor.")
                                      .arg(pointText(*p.point))
                                      .arg(cell->number)
                                      .arg(p.sheet));
            continue;
        }
        // From here on the place is like one whose list named the sheet. Cells have source
        // rectangles of their own but share one stored size, so the point is scaled by the cell it
        // fell in.
        p.sheet = cell->number;
        p.sheetGiven = true;
        p.point = onSheet(*p.point, cell->source, grid->sheetSize);
        kept.append(std::move(p));
    }
    places = std::move(kept);
}

// Takes the extents of the sheets from the file an export leaves beside the pictures. A folder
// without it is no fault; its atlas then has no table of extents. Has to run after prepareFolder,
// whose pictures say which sheets there are.
void AtlasBuild::Private::prepareFolderExtents() {
    const QString path = QDir(options.sheetsFolder).filePath(QLatin1String(exportExtentsFile));
    if (!QFileInfo(path).isFile())
        return;
    const QString label = QFileInfo(path).fileName();
    QByteArray bytes;
    if (const auto why = readWhole(path, maxPlacesCsvBytes, bytes)) {
        report.error(native(path), *why);
        return;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    QSet<std::int64_t> seen;
    // The first line is taken as the heading and not read. As k counts from 0, k + 1 is the line
    // number an editor shows.
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QByteArray line = lines[k].trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(',');
        // ok is carried through the whole line: the fields are indexed only when there are exactly
        // five, and the first one that is not a finite number stops the loop.
        bool ok = f.size() == 5;
        mapdb::SheetExtent e;
        if (ok)
            e.sheet = f[0].toLongLong(&ok);
        // In the order of the columns after the sheet number; swapping two here would swap the
        // edges without any error.
        double* values[] = {&e.west, &e.south, &e.east, &e.north};
        for (int v = 0; ok && v < 4; ++v) {
            *values[v] = f[v + 1].toDouble(&ok);
            ok = ok && std::isfinite(*values[v]);
        }
        const QString where = QStringLiteral("%1, satır %2").arg(label).arg(k + 1);
        // The edges have to differ and be in order: west 10 with east 20 passes, while 10 with 10
        // or 10 with 5 is refused.
        if (!ok || !(e.west < e.east) || !(e.south < e.north)) {
            report.error(where, QStringLiteral("Pafta, batı, güney, doğu, kuzey okunamadı."));
            continue;
        }
        const bool known = std::any_of(pictures.cbegin(), pictures.cend(),
                                       [&](const FolderPicture& p) { return p.number == e.sheet; });
        // A sheet may stand in the list once. The first line with its number is kept, and a later
        // one is an error.
        if (!known || seen.contains(e.sheet)) {
            report.error(where, known ? QStringLiteral("Pafta %1 birden çok kez var.").arg(e.sheet)
                                      : QStringLiteral("Pafta %1 klasörde yok.").arg(e.sheet));
            continue;
        }
        seen.insert(e.sheet);
        folderExtents.append(e);
    }
}

// Both readings of the extract start from this one request, the plan in prepareOsm and the drawing
// in writeOsmSheets, so that an option added here reaches both.
OsmRequest AtlasBuild::Private::osmRequest() const {
    OsmRequest r;
    r.extract = options.osm;
    r.bbox = options.bbox;
    r.scale = options.scale;
    r.jobs = options.jobs;
    r.program = options.osmReader;
    r.stopRequested = options.stopRequested;
    return r;
}

void AtlasBuild::Private::prepareOsm(QList<SheetEntry>& sheets, const Progress& progress) {
    if (!options.places.isEmpty() || !options.sheetsFolder.isEmpty() || !options.scan.isEmpty()) {
        report.error(QString(),
                     QStringLiteral("--osm yer listesiyle ya da paftalarla birlikte verilmez: atlasın "
                                    "hepsi özetten yapılır."));
        return;
    }
    if (options.bbox) {
        if (const auto why = bboxProblem(*options.bbox)) {
            report.error(QStringLiteral("--bbox"), *why);
            return;
        }
    }
    QElapsedTimer clock;
    clock.start();
    try {
        // Without a callback for pictures this reading yields the plan alone: places, sheets and
        // counts.
        osmPlan = readOsm(osmRequest(), progress);
    } catch (const Failure& e) {
        report.error(native(options.osm), e.message());
        return;
    }
    readMs = clock.elapsed();
    const QString label = QFileInfo(options.osm).fileName();
    if (osmPlan->waysMissingNodes > 0)
        report.warning(label, QStringLiteral("%1 yol, bir düğümü özette olmadığı için atlandı.")
                                  .arg(osmPlan->waysMissingNodes));
    // Names come in as every name the atlas takes in; the same name twice on one sheet is one place.
    QSet<std::pair<QString, std::int64_t>> seen;
    int unfit = 0;
    for (const OsmPlace& p : std::as_const(osmPlan->places)) {
        const QString name = places::upperCaseTypedText(mapdb::normalizedName(p.name.simplified()));
        if (mapdb::nameFault(name)) {
            ++unfit;
            continue;
        }
        // Compared in stored form, so that spellings differing only in case meet: “Gül” and “GÜL”
        // on one sheet give one place, with the point and neighbourhood of the first. The same
        // name on another sheet is a place of its own.
        if (seen.contains({name, p.sheet}))
            continue;
        seen.insert({name, p.sheet});
        PlaceEntry entry;
        // Counted from the places taken in and not from the plan, so the numbers run from 1
        // without gaps where names were left out.
        entry.number = places.size() + 1;
        entry.name = name;
        entry.sheet = p.sheet;
        entry.where = QStringLiteral("%1, yer %2").arg(label).arg(entry.number);
        entry.point = QPoint(p.x, p.y);
        // A neighbourhood the name rule refuses is left out; the street is kept.
        const QString neighbourhood =
            places::upperCaseTypedText(mapdb::normalizedName(p.neighbourhood.simplified()));
        if (!mapdb::nameFault(neighbourhood, mapdb::NameOf::Neighbourhood))
            entry.neighbourhood = neighbourhood;
        places.append(std::move(entry));
    }
    if (unfit > 0)
        report.warning(
            label,
            QStringLiteral("%1 ad, boş, çok uzun ya da denetim karakterli olduğu için alınmadı.").arg(unfit));
    for (const OsmSheet& s : std::as_const(osmPlan->sheets))
        sheets.append({s.number, QStringLiteral("%1, pafta %2").arg(label).arg(s.number)});
    // The cover: the drawn sheet nearest the middle of the grid.
    const int middleRow = osmPlan->rows / 2, middleColumn = osmPlan->columns / 2;
    int best = std::numeric_limits<int>::max();
    for (const OsmSheet& s : std::as_const(osmPlan->sheets)) {
        if (s.number == viewer::overviewSheet)
            continue;
        // The number holds row and column, both counted from 1: sheet 304 is row 2, column 3
        // counted from 0. In a grid of 5 rows and 6 columns the middle is row 2, column 3 as well,
        // so that sheet is 0 steps away.
        const int row = int(s.number / 100) - 1, column = int(s.number % 100) - 1;
        const int away = std::abs(row - middleRow) + std::abs(column - middleColumn);
        // Strictly less, so that of several sheets equally near the middle the first in the plan
        // is taken.
        if (away < best) {
            best = away;
            coverSheet = s.number;
        }
    }
}

// Draws the sheets in a second reading of the extract and stores each one as it arrives, so that
// they need not be collected first. A Failure from here ends write before anything is committed,
// and its Scratch clears the file away.
void AtlasBuild::Private::writeOsmSheets(
    Database& db, BuildSummary& summary, const Progress& progress,
    const std::function<void(std::int64_t, const QByteArray&, const QByteArray&)>& store) {
    OsmRequest request = osmRequest();
    request.scale = osmPlan->scale; // the plan the report told of, not one chosen again
    QElapsedTimer clock;
    clock.start();
    const OsmPlan drawn = readOsm(request, progress, [&](std::int64_t number, const QByteArray& jpeg) {
        // sheet may be end() after this. That case sets why at once, and the lines that look into
        // sheet run only while why is empty.
        const auto sheet = std::find_if(osmPlan->sheets.cbegin(), osmPlan->sheets.cend(),
                                        [&](const OsmSheet& s) { return s.number == number; });
        PictureInfo info;
        QString reason;
        std::optional<QString> why = sheet == osmPlan->sheets.cend()
                                         ? std::optional(QStringLiteral("planda olmayan bir pafta"))
                                         : inspectPicture(jpeg, info);
        // The bytes are stored as they come, so the kind and size are first held against the plan
        // that the review and the summary relied on.
        if (!why && (info.kind() != PictureKind::Jpeg || info.size != QSize(sheet->width, sheet->height)))
            why = QStringLiteral("beklenmeyen bir resim");
        const QImage image = why ? QImage() : decodeWithin(jpeg, {}, &reason);
        if (!why && image.isNull())
            why = reason;
        if (why)
            throw Failure(QStringLiteral("Pafta %1 çizilemedi: %2.").arg(number).arg(*why));
        store(number, jpeg, tileFrom(image));
        // Kept until write stores the city row, which comes after the sheets. A cover the user
        // gave is already in place and is not touched.
        if (number == coverSheet && options.cover.isEmpty())
            cover = jpeg;
    });
    // The places come from the first reading and the pictures from the second; differing counts
    // show that the two do not belong together.
    if (drawn.places.size() != osmPlan->places.size() || drawn.sheets.size() != osmPlan->sheets.size())
        throw Failure(
            QStringLiteral("Özet iki okumada farklı çıktı (bu arada değişmiş olabilir); atlas yazılmadı."));
    summary.drawMs = clock.elapsed();
    for (const OsmSheet& s : std::as_const(osmPlan->sheets))
        db.Execute(
            Statement{insertExtent, insertExtent, {qlonglong(s.number), s.minX, s.minY, s.maxX, s.maxY}});
}

AtlasBuild::AtlasBuild(BuildOptions options) : d(std::make_unique<Private>()) {
    d->options = std::move(options);
}

AtlasBuild::~AtlasBuild() = default;

const Report& AtlasBuild::report() const {
    return d->report;
}

// Zero unless a scan is being cut.
qint64 AtlasBuild::largestScanRead() const {
    return d->cutter ? d->cutter->largestRead() : 0;
}

// Writes nothing, so it can be called alone to see the report. It goes on after a fault where it
// can, to collect as many as possible in one run.
const Report& AtlasBuild::prepare(const Progress& progress) {
    if (d->prepared)
        return d->report;
    d->prepared = true;
    const BuildOptions& o = d->options;
    Report& report = d->report;
    // Asked first to spare the long work. The name may still be taken meanwhile, so placeNoReplace
    // settles the matter at the end of write.
    if (occupied(o.output))
        report.error(native(o.output), QStringLiteral("Bu adda bir dosya zaten var; üzerine yazılmaz."));
    else if (!QFileInfo(o.output).absoluteDir().exists())
        report.error(native(o.output), QStringLiteral("Atlasın yazılacağı klasör yok."));

    // An extract brings its own places and sheets, so the steps for a list, a folder or a scan are
    // left out and the review follows directly.
    if (!o.osm.isEmpty()) {
        QList<SheetEntry> sheets;
        d->prepareOsm(sheets, progress);
        if (!o.city.isEmpty() || !o.cover.isEmpty())
            d->prepareCity();
        if (!d->places.isEmpty() && !sheets.isEmpty())
            reviewAtlas(d->places, sheets, report);
        return report;
    }

    step(progress, QStringLiteral("Yer listesi okunuyor"), 0, 1);
    d->preparePlaces();
    // Noted before the placing steps, which may drop places at fault: what counts is whether the
    // list gave any.
    const bool placesRead = !d->places.isEmpty();

    QList<SheetEntry> sheets;
    // Equal means that both were given or neither was, and either is an error.
    if (o.sheetsFolder.isEmpty() == o.scan.isEmpty())
        report.error(QString(),
                     QStringLiteral("Paftalar ya bir klasörden ya da bir taramadan gelir: ikisinden biri."));
    else if (!o.sheetsFolder.isEmpty())
        d->prepareFolder(sheets, progress);
    else
        d->prepareScan(sheets);

    // Placed only now, because a point needs the size of its picture or the grid. If the scan
    // failed there is no grid, and the points stay as read.
    if (!o.sheetsFolder.isEmpty()) {
        d->placeFolderPoints();
        d->prepareFolderExtents();
    } else if (d->grid)
        d->placeScanPoints();
    if (!o.city.isEmpty() || !o.cover.isEmpty())
        d->prepareCity();

    // Without the places or the sheets a review would only repeat what is already said.
    if (placesRead && !sheets.isEmpty())
        reviewAtlas(d->places, sheets, report);
    return report;
}

// Works from what prepare found, calling it if nobody has. Until the rename near the end nothing
// stands under the output's name, so an error before that leaves no half-made atlas there.
BuildSummary AtlasBuild::write(const Progress& progress) {
    prepare(progress);
    if (d->report.hasErrors())
        throw Failure(QStringLiteral("Raporda hata var; atlas yazılmadı."));
    const BuildOptions& o = d->options;
    BuildSummary summary;
    summary.encoding = d->encoding;
    summary.numbered = d->numbered;
    summary.tilesGiven = d->tilesGiven;
    summary.places = static_cast<int>(d->places.size());
    summary.city = d->cityName;
    if (d->osmPlan) {
        summary.scale = d->osmPlan->scale;
        summary.scaleChosen = d->osmPlan->scaleChosen;
        summary.rows = d->osmPlan->rows;
        summary.columns = d->osmPlan->columns;
        summary.blankSheets = d->osmPlan->blankSheets;
        summary.nodes = d->osmPlan->nodes;
        summary.ways = d->osmPlan->ways;
        summary.waysMissingNodes = d->osmPlan->waysMissingNodes;
        summary.readMs = d->readMs;
        summary.sheetSize = QSize(1000, 680);
        // back() is taken for the overview, so this relies on the plan listing that sheet last.
        summary.overviewSize = QSize(d->osmPlan->sheets.back().width, d->osmPlan->sheets.back().height);
        summary.defaultCover = o.cover.isEmpty();
    }

    // Stands outside the blocks that hold the database, so that on an error the database is let go
    // first and the file removed after it.
    Scratch scratch(temporaryBeside(o.output), Scratch::Kind::Database);
    try {
        {
            auto db = Database::Create(scratch.path(), o.password);
            // One transaction for the whole atlas: the rows become valid together at CommitTrans,
            // and none is committed on its own.
            db->BeginTrans();
            // Sheets from all three sources reach hrt through here, so summary.sheets is the
            // number of rows that the read-back has to find.
            const auto store = [&](std::int64_t number, const QByteArray& picture, const QByteArray& tile) {
                db->Execute(Statement{insertSheet, insertSheet, {qlonglong(number), picture, tile}});
                ++summary.sheets;
            };
            // The table of extents has to exist before writeOsmSheets fills it. A folder gets one
            // only if it brought extents, and a scan gets none.
            if (d->osmPlan) {
                db->Execute(Statement{QString::fromLatin1(mapdb::sheetExtentTableSql),
                                      QString::fromLatin1(mapdb::sheetExtentTableSql),
                                      {}});
                d->writeOsmSheets(*db, summary, progress, store);
            } else if (!o.sheetsFolder.isEmpty()) {
                const QString stage = QStringLiteral("Paftalar yazılıyor");
                for (qsizetype k = 0; k < d->pictures.size(); ++k) {
                    step(progress, stage, k, d->pictures.size());
                    const Private::FolderPicture& p = d->pictures[k];
                    QByteArray bytes;
                    // Read a second time, as prepare kept only the path. A picture that has gone
                    // or grown past the limit since then stops the write.
                    if (const auto why = readWhole(p.path, largestPictureFile, bytes))
                        throw Failure(p.where + QStringLiteral(": ") + *why);
                    // Converted here and not in prepare, so that the new JPEG lives only until it
                    // is stored.
                    if (p.kind == PictureKind::Other) {
                        QString reason;
                        const QImage image = decodeWithin(bytes, {}, &reason);
                        if (image.isNull())
                            throw Failure(p.where + QStringLiteral(": ") + reason);
                        bytes = encodeJpeg(image, sheetJpegQuality);
                        ++summary.converted;
                    }
                    store(p.number, bytes, p.tile);
                }
                step(progress, stage, d->pictures.size(), d->pictures.size());
                if (!d->folderExtents.isEmpty()) {
                    db->Execute(Statement{QString::fromLatin1(mapdb::sheetExtentTableSql),
                                          QString::fromLatin1(mapdb::sheetExtentTableSql),
                                          {}});
                    for (const mapdb::SheetExtent& e : std::as_const(d->folderExtents))
                        db->Execute(Statement{insertExtent,
                                              insertExtent,
                                              {qlonglong(e.sheet), e.west, e.south, e.east, e.north}});
                }
            } else {
                summary.sheetSize = d->grid->sheetSize;
                summary.overviewSize = d->grid->overviewSize;
                // cut hands over each sheet as it is ready and returns the overview, which is
                // stored after the others under its own number.
                const QImage overview = d->cutter->cut(
                    [&](const GridSheet& g, QImage&& sheet) {
                        store(g.number, encodeJpeg(sheet, sheetJpegQuality), tileFrom(sheet));
                    },
                    progress);
                store(viewer::overviewSheet, encodeJpeg(overview, sheetJpegQuality), tileFrom(overview));
            }
            const QString stage = QStringLiteral("Yerler yazılıyor");
            const qsizetype total = d->places.size();
            // The column only where a place has a neighbourhood: an atlas of a list without them is as
            // before.
            const bool withNeighbourhoods =
                std::any_of(d->places.cbegin(), d->places.cend(),
                            [](const PlaceEntry& p) { return !p.neighbourhood.isEmpty(); });
            if (withNeighbourhoods)
                db->addNeighbourhoods();
            for (qsizetype k = 0; k < total; ++k) {
                // Told once in 1000 places: 2500 places give steps at 0, 1000 and 2000, and the
                // call after the loop gives the last one.
                if (k % 1000 == 0)
                    step(progress, stage, k, total);
                const PlaceEntry& p = d->places[k];
                // A place without a point gets NULL in both columns and not (0, 0), which is a
                // real pixel of the sheet.
                const QVariant x = p.point ? QVariant(p.point->x()) : QVariant();
                const QVariant y = p.point ? QVariant(p.point->y()) : QVariant();
                if (withNeighbourhoods)
                    db->Execute(
                        Statement{insertPlaceInNeighbourhood,
                                  insertPlaceInNeighbourhood,
                                  {qlonglong(p.number), p.name, qlonglong(p.sheet), x, y,
                                   p.neighbourhood.isEmpty() ? QVariant() : QVariant(p.neighbourhood)}});
                else
                    db->Execute(Statement{
                        insertPlace, insertPlace, {qlonglong(p.number), p.name, qlonglong(p.sheet), x, y}});
                summary.points += p.point ? 1 : 0;
            }
            step(progress, stage, total, total);
            // Comes after the sheets, because an extract's default cover exists only once its
            // sheet is drawn. For the same reason it tests d->cover and not the option.
            if (!o.city.isEmpty() || !d->cover.isEmpty())
                db->Execute(Statement{insertCity,
                                      insertCity,
                                      {d->cityName, d->cover.isEmpty() ? QVariant() : QVariant(d->cover)}});
            // The block ends here so that the writing database is let go before the file is opened
            // again below.
            db->CommitTrans();
        }

        // Read back before it takes the name: the password opens it and every row is there.
        step(progress, QStringLiteral("Yazılan atlas denetleniyor"), 0, 1);
        {
            auto db = Database::OpenDatabase(scratch.path(), false, true,
                                             PasswordSetting::connectString(o.password));
            const QString count =
                QStringLiteral("SELECT (SELECT count(*) FROM konum), (SELECT count(*) FROM hrt)");
            auto rs = db->OpenRecordset(Statement{count, count, {}});
            // Compared with the places prepare kept and the sheets actually stored, so a lost row
            // on either side stops the atlas from taking its name.
            if (rs->rowCount() != 1 || rs->integer(0, 0) != summary.places ||
                rs->integer(0, 1) != summary.sheets)
                throw Failure(QStringLiteral("Yazılan atlas geri okunduğunda eksik çıktı; atlas yazılmadı."));
        }
        step(progress, QStringLiteral("Yazılan atlas denetleniyor"), 1, 1);
    } catch (const DbError& e) {
        // Turned into Failure, so that the caller need not know the database's own errors.
        throw Failure(e.message());
    }
    // The rename fails when the name is taken or for some other reason; asking occupied again
    // tells which of the two messages fits.
    if (!placeNoReplace(scratch.path(), o.output))
        throw Failure(occupied(o.output)
                          ? QStringLiteral("%1 bu arada başka biri tarafından yazılmış; üzerine yazılmaz.")
                                .arg(native(o.output))
                          : QStringLiteral("%1 yerine konamadı.").arg(native(o.output)));
    // Only after the rename has worked: until then the destructor still has to remove the
    // temporary file.
    scratch.keep();
    syncFolderOf(o.output);
    d->largestRead = d->cutter ? d->cutter->largestRead() : 0;
    // Taken from the finished file under its final name, once the database is closed and nothing
    // more is written.
    summary.bytes = QFileInfo(o.output).size();
    return summary;
}

} // namespace karvelo::atlas
