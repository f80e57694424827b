/*
 * Writes an atlas out as a folder of plain files: a CSV of places, the sheet and mosaic pictures,
 * and, where they apply, the sheets' extents and a GeoJSON of the places. Everything goes into a
 * temporary sibling folder first, and only a complete one is renamed to the requested name. The
 * sheet loop also records picture sizes by sheet number, which the GeoJSON step later needs to
 * turn a point on a picture into a longitude and latitude. Problems with a single sheet go into
 * the notes and the export goes on, while a file or database error ends it with a Failure.
 */
#include "atlas/exportatlas.h"

#include "atlas/atlasfiles.h"
#include "atlas/atlasrows.h"
#include "atlas/pictures.h"
#include "atlas/placescsv.h"
#include "core/viewer/geopoint.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <cmath>

namespace karvelo::atlas {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The order is write, flush, then sync: QFile buffers, and fsync reaches only what has already
// been handed to the system.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // NewOnly: the folder is our own fresh one, so a file already there is a fault, never a file to replace.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
        !file.flush())
        throw Failure(QStringLiteral("%1 yazılamadı (%2).").arg(native(path), fileProblem(file)));
#ifdef Q_OS_UNIX
    // On the disk before the folder takes its name.
    if (::fsync(file.handle()) != 0)
        throw Failure(QStringLiteral("%1 yazılamadı.").arg(native(path)));
#endif
}

// inspectPicture returns the reason for a refusal, so a value here means the bytes could not be
// read as a picture. They are still exported, under the extension bin.
QString extensionOf(const QByteArray& bytes) {
    PictureInfo info;
    if (inspectPicture(bytes, info))
        return QStringLiteral("bin");
    return info.extension();
}

QByteArray extentsCsv(const QList<mapdb::SheetExtent>& extents) {
    QByteArray csv = "sheet,west,south,east,north\n";
    // Seventeen digits: read back, every value is the same double.
    for (const mapdb::SheetExtent& e : extents)
        csv += QByteArray::number(qlonglong(e.sheet)) + ',' + QByteArray::number(e.west, 'g', 17) + ',' +
               QByteArray::number(e.south, 'g', 17) + ',' + QByteArray::number(e.east, 'g', 17) + ',' +
               QByteArray::number(e.north, 'g', 17) + '\n';
    return csv;
}

QByteArray placesGeoJson(const QList<PlaceEntry>& places, const QList<mapdb::SheetExtent>& extents,
                         const QHash<std::int64_t, QSize>& pictureSizes, int& written) {
    // Looked up by sheet number for each place. Were a number to occur twice among the extents,
    // the later row would replace the earlier.
    QHash<std::int64_t, mapdb::SheetExtent> byNumber;
    for (const mapdb::SheetExtent& e : extents)
        byNumber.insert(e.sheet, e);
    QJsonArray features;
    for (const PlaceEntry& p : places) {
        const auto extent = byNumber.constFind(p.sheet);
        const auto size = pictureSizes.constFind(p.sheet);
        // A place needs all three: a point, an extent for its sheet and a readable picture size.
        // Lacking one, it is left out here without a note; it is still in the CSV.
        if (!p.point || extent == byNumber.cend() || size == pictureSizes.cend())
            continue;
        const viewer::GeoPoint g = viewer::pointOnEarth(*extent, *size, *p.point);
        // Seven decimals: a centimetre, as GIS tools write them.
        const auto rounded = [](double d) { return std::round(d * 1e7) / 1e7; };
        QJsonObject properties{{QStringLiteral("number"), qint64(p.number)},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("sheet"), qint64(p.sheet)}};
        if (!p.neighbourhood.isEmpty())
            properties.insert(QStringLiteral("neighbourhood"), p.neighbourhood);
        // GeoJSON puts longitude before latitude.
        features.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                                    {QStringLiteral("geometry"),
                                     QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                                 {QStringLiteral("coordinates"),
                                                  QJsonArray{rounded(g.longitude), rounded(g.latitude)}}}},
                                    {QStringLiteral("properties"), properties}});
        ++written;
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                     {QStringLiteral("features"), features}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

ExportSummary exportAtlas(mapdb::Database& db, const QString& givenFolder, Report& notes,
                          const Progress& progress, bool geojson) {
    // "disa/" is the folder disa: its temporary sibling goes beside it, not inside it.
    const QString folder = QDir::cleanPath(givenFolder);
    const QFileInfo target(folder);
    // A link to an empty folder does not count as one, since the folder is later removed and
    // replaced by the rename.
    const bool emptyFolder =
        target.isDir() && !target.isSymLink() &&
        QDir(folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .isEmpty();
    if (occupied(folder) && !emptyFolder)
        throw Failure(
            QStringLiteral("%1 zaten var ve boş değil; dışa aktarım yalnızca yeni ya da boş bir klasöre "
                           "yazar.")
                .arg(native(folder)));
    // Only the last part of the path is created, so its parent has to be there already.
    if (!target.absoluteDir().exists())
        throw Failure(QStringLiteral("%1 klasörü yok.").arg(native(target.absolutePath())));

    // As a sibling the temporary folder shares the target's parent, which lets the finished export
    // take its place by a rename instead of a copy.
    Scratch scratch(temporaryBeside(folder), Scratch::Kind::Folder);
    ExportSummary summary;
    try {
        const QDir root(scratch.path());
        // The root has to come first, as the two subfolders are made inside it.
        if (!QDir().mkdir(scratch.path()) || !root.mkdir(QLatin1String(exportSheetsFolder)) ||
            !root.mkdir(QLatin1String(exportTilesFolder)))
            throw Failure(QStringLiteral("%1 içinde klasör açılamadı.").arg(native(target.absolutePath())));

        step(progress, QStringLiteral("Yerler okunuyor"), 0, 1);
        const QList<PlaceEntry> places = readAtlasPlaces(db, notes);
        writeFile(root.filePath(QLatin1String(exportPlacesFile)), writePlacesCsv(places));
        summary.places = static_cast<int>(places.size());

        const QList<SheetEntry> sheets = readAtlasSheets(db, notes);
        QHash<std::int64_t, QSize> pictureSizes;
        const QString stage = QStringLiteral("Paftalar yazılıyor");
        std::int64_t previous = 0;
        for (qsizetype k = 0; k < sheets.size(); ++k) {
            step(progress, stage, k, sheets.size());
            const SheetEntry& s = sheets[k];
            // Compares with the last different number only, so it relies on rows of one number
            // standing together. With rows 7, 7, 8 the second 7 is noted and skipped. The test on
            // k keeps a first sheet numbered 0 from matching the initial value.
            if (k > 0 && s.number == previous) {
                notes.warning(s.where,
                              QStringLiteral("Bu numara birden çok satırda var; program gibi yalnızca ilki "
                                             "aktarıldı."));
                continue;
            }
            previous = s.number;
            const SheetPictures pictures = readSheetPictures(db, s.number);
            // Ends in the dot, so sheet 12 gives "12." and then 12.jpg or 12.bmp.
            const QString name = QString::number(s.number) + u'.';
            // Sizes are kept only for pictures whose header can be read; places on other sheets
            // get no GeoJSON point.
            if (PictureInfo info; !pictures.picture.isEmpty() && !inspectPicture(pictures.picture, info))
                pictureSizes.insert(s.number, info.size);
            if (pictures.picture.isEmpty()) {
                notes.error(s.where, QStringLiteral("Paftanın resmi yok; aktarılmadı."));
                continue;
            }
            const QString extension = extensionOf(pictures.picture);
            if (extension != QLatin1String("jpg") && extension != QLatin1String("bmp") &&
                extension != QLatin1String("gif"))
                notes.warning(s.where,
                              QStringLiteral("Resim %1 biçiminde; yeniden yapılırken JPEG'e dönüştürülür.")
                                  .arg(extension));
            writeFile(root.filePath(QLatin1String(exportSheetsFolder) + u'/' + name + extension),
                      pictures.picture);
            ++summary.sheets;
            // A missing mosaic is a warning, not an error, because a build can make it again from
            // the sheet just written.
            if (pictures.tile.isEmpty()) {
                notes.warning(s.where,
                              QStringLiteral("Mozaik resmi yok; yeniden yapılırken paftadan yapılır."));
                continue;
            }
            // The extension comes from the mosaic's own bytes, so sheets/12.bmp may stand beside
            // tiles/12.jpg.
            writeFile(
                root.filePath(QLatin1String(exportTilesFolder) + u'/' + name + extensionOf(pictures.tile)),
                pictures.tile);
            ++summary.tiles;
        }
        step(progress, stage, sheets.size(), sheets.size());

        const QList<mapdb::SheetExtent> extents = db.sheetExtents();
        // Without extents the file is not written at all, and the summary's count stays 0.
        if (!extents.isEmpty()) {
            writeFile(root.filePath(QLatin1String(exportExtentsFile)), extentsCsv(extents));
            summary.extents = static_cast<int>(extents.size());
        }
        // Asked for, the GeoJSON is written even when no place qualifies, as a collection with no
        // features.
        if (geojson) {
            if (extents.isEmpty())
                notes.warning(QString(),
                              QStringLiteral("Atlasta paftaların yeryüzündeki yeri yok; %1 boş yazıldı.")
                                  .arg(QLatin1String(exportGeoJsonFile)));
            writeFile(root.filePath(QLatin1String(exportGeoJsonFile)),
                      placesGeoJson(places, extents, pictureSizes, summary.geoPlaces));
        }
    } catch (const mapdb::DbError& e) {
        // Callers are promised Failure or Cancelled, so database errors are translated; a
        // Cancelled passes through this catch untouched.
        throw Failure(e.message());
    }

    // The rename below does not replace anything, so the empty folder must go first. rmdir removes
    // only an empty folder: a file put there since the check above makes the export fail instead
    // of being lost.
    if (emptyFolder && !QDir().rmdir(folder))
        throw Failure(QStringLiteral("%1 yerine konamadı.").arg(native(folder)));
    if (!placeNoReplace(scratch.path(), folder))
        throw Failure(QStringLiteral("%1 yerine konamadı.").arg(native(folder)));
    // Only after the rename, so that a throw at any earlier step still leaves the temporary folder
    // in the scratch object's charge.
    scratch.keep();
    syncFolderOf(folder);
    return summary;
}

} // namespace karvelo::atlas
