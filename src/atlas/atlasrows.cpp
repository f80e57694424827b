#include "atlas/atlasrows.h"

#include "core/places/keyfilter.h"
#include "mapdb/database.h"
#include "mapdb/placepoint.h"
#include "mapdb/recordset.h"
#include "mapdb/schema.h"
#include "mapdb/statements.h"
#include "mapdb/turkish.h"

#include <cmath>
#include <optional>

namespace karvelo::atlas {

using mapdb::Statement;

namespace {

// The statement gets the same text twice and an empty list of values, as these fixed queries have
// no parameters.
std::unique_ptr<mapdb::Recordset> query(mapdb::Database& db, const QString& text) {
    return db.OpenRecordset(Statement{text, text, {}});
}

// A stored number as a rebuild from the exported list would read it: a whole number stays; a fraction
// is rounded (exact false); a text that is a whole number is that number; any other text is none.
std::optional<qint64> rebuiltNumber(const QVariant& value, bool& exact) {
    exact = true;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Near 9.0e15 a double stops being able to hold every whole number, so larger values are
        // treated as no number, as are infinities and NaN. The limit also keeps llround within
        // qint64.
        if (!std::isfinite(d) || std::abs(d) > 9.0e15)
            return std::nullopt;
        // 12.0 is exact; 12.4 becomes 12 and 12.5 becomes 13, both with exact set to false. Halves
        // are rounded away from zero.
        exact = d == std::floor(d);
        return qint64(std::llround(d));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        // “ 42 ” gives 42, whereas “4.5” and “42a” give nothing, as no rounding is tried on text.
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    // A null value would come out as 0 here, so callers test for null before calling.
    default:
        return value.toLongLong();
    }
}

} // namespace

QList<PlaceEntry> readAtlasPlaces(mapdb::Database& db, Report& report) {
    // An atlas made before places had points has no such columns: its places have none.
    const bool pointed = db.holdsPlacePoints();
    // Nor has one made before places had neighbourhoods the neighbourhood column.
    const bool withNeighbourhoods = db.holdsNeighbourhoods();
    const int neighbourhoodField = pointed ? 5 : 3;
    auto rs = query(db, QStringLiteral("SELECT konno, konad, konres%1%2 FROM konum ORDER BY konno")
                            .arg(pointed ? QStringLiteral(", konx, kony") : QString(),
                                 withNeighbourhoods ? QStringLiteral(", mahalle") : QString()));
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
        bool exact = true;
        const std::optional<qint64> rebuilt = rebuiltNumber(number, exact);
        const QString where = QStringLiteral("yer %1").arg(number.toString());
        if (!rebuilt) {
            report.error(where, QStringLiteral("Yer numarası bir sayı değil (“%1”): dışa aktarılıp yeniden "
                                               "yapılamaz.")
                                    .arg(number.toString()));
            continue;
        }
        if (!exact)
            report.warning(
                where,
                QStringLiteral("Yer numarası tam sayı değil; yeniden yapılırken %1 olur.").arg(*rebuilt));
        p.number = *rebuilt;
        p.name = rs->text(r, 1);
        const QVariant sheet = rs->value(r, 2);
        const std::optional<qint64> sheetNumber = sheet.isNull() ? 0 : rebuiltNumber(sheet, exact);
        if (!sheetNumber) {
            report.error(where,
                         QStringLiteral("Pafta numarası bir sayı değil (“%1”).").arg(sheet.toString()));
            continue;
        }
        if (!exact)
            report.warning(where, QStringLiteral("Pafta numarası tam sayı değil; yeniden yapılırken %1 olur.")
                                      .arg(*sheetNumber));
        p.sheet = *sheetNumber;
        p.where = QStringLiteral("yer %1").arg(p.number);
        if (pointed) {
            const QVariant x = rs->value(r, 3), y = rs->value(r, 4);
            p.point = mapdb::placePoint(x, y);
            if (!p.point && !(x.isNull() && y.isNull()))
                report.error(p.where, QStringLiteral(
                                          "Yerin noktası geçersiz (x “%1”, y “%2”): ikisi birlikte, sıfır ya "
                                          "da daha büyük tam sayılar olmalı.")
                                          .arg(x.toString(), y.toString()));
        }
        if (withNeighbourhoods) {
            p.neighbourhood = rs->text(r, neighbourhoodField);
            // A blank neighbourhood is none, as a list's is; one that breaks the name rule is the
            // review's error, as a name is.
            if (p.neighbourhood.trimmed().isEmpty())
                p.neighbourhood.clear();
        }
        // The name as build would store it: composed and upper-cased the Turkish way. A name build
        // refuses is the review's error, and is never printed with its control characters.
        const QString stored = places::upperCaseTypedText(mapdb::normalizedName(p.name));
        if (stored != p.name && !mapdb::nameFault(p.name))
            report.warning(p.where, QStringLiteral("Yeniden yapılırken adı “%1” olur.").arg(stored));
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
    // found stays false here, which lets the caller tell a missing sheet from one whose pictures
    // are empty.
    if (rs->RecordCount() == 0)
        return out;
    out.found = true;
    out.picture = rs->Fields(QStringLiteral("resim")).toBytes();
    out.tile = rs->Fields(QStringLiteral("resim1")).toBytes();
    return out;
}

} // namespace karvelo::atlas
