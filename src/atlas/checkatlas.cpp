#include "atlas/checkatlas.h"

#include "atlas/atlasrows.h"
#include "atlas/pictures.h"
#include "atlas/review.h"
#include "atlas/sheetgrid.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"

#include <optional>

namespace karvelo::atlas {

namespace {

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

        const QString stage = QStringLiteral("Resimler denetleniyor");
        for (qsizetype k = 0; k < sheets.size(); ++k) {
            step(progress, stage, k, sheets.size());
            if (k > 0 && sheets[k].number == sheets[k - 1].number)
                continue; // already an error of the review
            const SheetPictures pictures = readSheetPictures(db, sheets[k].number);
            const QString where = sheets[k].where, tileWhere = where + QStringLiteral(" (mozaik resmi)");
            if (const auto why = pictureProblem(pictures.picture, QStringLiteral("Paftanın resmi yok."),
                                                Shown::Sheet, report, where))
                report.error(where, *why);
            if (const auto why = pictureProblem(pictures.tile, QStringLiteral("Mozaik resmi yok."),
                                                Shown::Tile, report, tileWhere))
                report.error(tileWhere, *why);
        }
        step(progress, stage, sheets.size(), sheets.size());
    } catch (const mapdb::DbError& e) {
        report.error(QStringLiteral("veritabanı"),
                     QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    }
    return report;
}

} // namespace karvelo::atlas
