#include "atlas/atlasrows.h"

#include "mapdb/database.h"
#include "mapdb/recordset.h"
#include "mapdb/statements.h"

namespace karvelo::atlas {

using mapdb::Statement;

namespace {

std::unique_ptr<mapdb::Recordset> query(mapdb::Database& db, const QString& text) {
    return db.OpenRecordset(Statement{text, text, {}});
}

} // namespace

QList<PlaceEntry> readAtlasPlaces(mapdb::Database& db, Report& report) {
    auto rs = query(db, QStringLiteral("SELECT konno, konad, konres FROM konum ORDER BY konno"));
    QList<PlaceEntry> out;
    out.reserve(rs->rowCount());
    for (int r = 0; r < rs->rowCount(); ++r) {
        const QVariant number = rs->value(r, 0);
        if (number.isNull()) {
            report.error(QStringLiteral("yer (numarasız)"),
                         QStringLiteral("“%1” yerinin numarası yok.").arg(rs->text(r, 1)));
            continue;
        }
        PlaceEntry p;
        p.number = number.toLongLong();
        p.name = rs->text(r, 1);
        p.sheet = rs->integer(r, 2);
        p.where = QStringLiteral("yer %1").arg(p.number);
        out.append(std::move(p));
    }
    return out;
}

QList<SheetEntry> readAtlasSheets(mapdb::Database& db, Report& report) {
    auto rs = query(db, QStringLiteral("SELECT sno FROM hrt ORDER BY sno"));
    QList<SheetEntry> out;
    for (int r = 0; r < rs->rowCount(); ++r) {
        const QVariant number = rs->value(r, 0);
        if (number.isNull()) {
            report.error(QStringLiteral("pafta (numarasız)"),
                         QStringLiteral("Bir pafta satırının numarası yok."));
            continue;
        }
        out.append({number.toLongLong(), QStringLiteral("pafta %1").arg(number.toLongLong())});
    }
    return out;
}

SheetPictures readSheetPictures(mapdb::Database& db, std::int64_t number) {
    // The statement the program shows a sheet with; its pictures are read only here, one sheet at a time.
    auto rs = db.OpenRecordset(mapdb::statements::sheet(number));
    SheetPictures out;
    if (rs->RecordCount() == 0)
        return out;
    out.found = true;
    out.picture = rs->Fields(QStringLiteral("resim")).toBytes();
    out.tile = rs->Fields(QStringLiteral("resim1")).toBytes();
    return out;
}

} // namespace karvelo::atlas
