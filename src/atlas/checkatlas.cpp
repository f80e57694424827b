/*
 * Checks a finished atlas database and gathers what it finds in one report instead of stopping at
 * the first fault. Integrity comes first, then the place and sheet rows with their joint review,
 * the city's name, each sheet's two pictures, and last the places' points. The picture loop
 * records sheet sizes that the point check then relies on, so their order matters. A database
 * error in the row, picture or point checks skips the rest but keeps the findings made so far.
 */
#include "atlas/checkatlas.h"

#include "atlas/atlasrows.h"
#include "atlas/pictures.h"
#include "atlas/review.h"
#include "atlas/sheetgrid.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/schema.h"

#include <QHash>
#include <QRect>

#include <optional>

namespace karvelo::atlas {

namespace {

// Returns the first reason to refuse the picture, or nullopt if there is none; the caller files it
// as an error. The format warning goes straight into the report, so one picture can earn both.
// Checks that need only the PictureInfo run before the decode.
std::optional<QString> pictureProblem(const QByteArray& bytes, const QString& missing, Shown shown,
                                      Report& report, const QString& where) {
    if (bytes.isEmpty())
        return missing;
    PictureInfo info;
    if (auto why = inspectPicture(bytes, info))
        return why;
    if (info.kind() == PictureKind::Other)
        report.warning(where, QStringLiteral("%1 resmi; yeniden yapılırken JPEG'e dönüştürülür.")
                                  .arg(QString::fromLatin1(info.format.toUpper())));
    if (auto why = viewerProblem(info, shown))
        return why;
    if (auto why = wholeDecodeProblem(info))
        return why;
    QString reason;
    // The decoded image is dropped; only whether it came out null counts.
    if (decodeWithin(bytes, tileSize, &reason).isNull())
        return reason;
    return std::nullopt;
}

} // namespace

Report checkAtlas(mapdb::Database& db, const Progress& progress) {
    Report report;
    step(progress, QStringLiteral("Veritabanı denetleniyor"), 0, 1);
    for (const QString& problem : db.IntegrityCheck())
        report.error(QStringLiteral("veritabanı"), problem);

    // A damaged file may fail to give its rows: that ends the check, as one more error.
    try {
        const QList<PlaceEntry> places = readAtlasPlaces(db, report);
        const QList<SheetEntry> sheets = readAtlasSheets(db, report);
        reviewAtlas(places, sheets, report);
        // The city's name, where there is one, keeps the names' rule, as build holds --city to it.
        if (const std::optional<mapdb::AtlasCity> city = db.atlasCity(); city && !city->name.isEmpty()) {
            if (const auto fault = mapdb::nameFault(city->name, mapdb::NameOf::City))
                report.error(QStringLiteral("şehir"), *fault);
        }

        QHash<std::int64_t, QSize> sheetSizes; // from the headers of the pictures
        const QString stage = QStringLiteral("Resimler denetleniyor");
        for (qsizetype k = 0; k < sheets.size(); ++k) {
            step(progress, stage, k, sheets.size());
            // Looks only at the neighbour before, so equal numbers must stand next to each other
            // in the list.
            if (k > 0 && sheets[k].number == sheets[k - 1].number)
                continue; // already an error of the review
            const SheetPictures pictures = readSheetPictures(db, sheets[k].number);
            const QString where = sheets[k].where, tileWhere = where + QStringLiteral(" (mozaik resmi)");
            PictureInfo info;
            // The size is kept even if a later check refuses the picture, so points on that sheet
            // are still tested.
            if (!pictures.picture.isEmpty() && !inspectPicture(pictures.picture, info))
                sheetSizes.insert(sheets[k].number, info.size);
            if (const auto why = pictureProblem(pictures.picture, QStringLiteral("Paftanın resmi yok."),
                                                Shown::Sheet, report, where))
                report.error(where, *why);
            if (const auto why = pictureProblem(pictures.tile, QStringLiteral("Mozaik resmi yok."),
                                                Shown::Tile, report, tileWhere))
                report.error(tileWhere, *why);
        }
        step(progress, stage, sheets.size(), sheets.size());

        // A place on a sheet that does not exist is already the review's error; on a sheet whose picture
        // cannot be read, that picture's.
        for (const PlaceEntry& p : places) {
            if (!p.point || !sheetSizes.contains(p.sheet))
                continue;
            const QSize size = sheetSizes.value(p.sheet);
            // The far edges are outside: on an 800 × 600 picture x runs 0 to 799 and y 0 to 599,
            // so (800, 10) is an error.
            if (!QRect(QPoint(0, 0), size).contains(*p.point))
                report.error(p.where,
                             QStringLiteral("Nokta (%1, %2) pafta %3 resminin (%4 × %5 piksel) dışında.")
                                 .arg(p.point->x())
                                 .arg(p.point->y())
                                 .arg(p.sheet)
                                 .arg(size.width())
                                 .arg(size.height()));
        }
    } catch (const mapdb::DbError& e) {
        // Line breaks in the message become spaces, so "a\r\nb" is reported as "a b".
        report.error(QStringLiteral("veritabanı"),
                     QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    }
    return report;
}

} // namespace karvelo::atlas
