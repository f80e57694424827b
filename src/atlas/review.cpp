/*
 * Checks a list of places against a list of sheets and writes what it finds to the report,
 * changing neither list. The sheets go first, because the places are then looked up among them.
 * Warnings about the atlas as a whole come last, from what both passes collected.
 */
#include "atlas/review.h"

#include "core/viewer/sheetnumber.h"
#include "mapdb/schema.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace karvelo::atlas {

namespace {

// The highest sheet number the mosaic opens for.
constexpr std::int64_t lastMosaicSheet = viewer::overviewSheet - 1;

} // namespace

// 42 numbers with a limit of 40 give the first 40 and then "ve 2 pafta daha". An empty list gives
// an empty text.
QString sheetList(const QList<std::int64_t>& numbers, int limit) {
    QStringList parts;
    for (qsizetype k = 0; k < numbers.size() && k < limit; ++k)
        parts << QString::number(numbers[k]);
    QString text = parts.join(QStringLiteral(", "));
    if (numbers.size() > limit)
        text += QStringLiteral(" ve %1 pafta daha").arg(numbers.size() - limit);
    return text;
}

void reviewAtlas(const QList<PlaceEntry>& places, const QList<SheetEntry>& sheets, Report& report) {
    // Each sheet number with the place it was first seen.
    QHash<std::int64_t, QString> sheetWhere;
    QList<std::int64_t> highSheets;
    for (const SheetEntry& s : sheets) {
        // No continue here: a sheet with a bad number is still recorded, so its places are not
        // also reported as lying on a missing sheet.
        if (s.number < 100 || s.number > 9999) {
            report.error(s.where,
                         QStringLiteral("Pafta numarası üç ya da dört basamaklı olmalı (100–9999): %1.")
                             .arg(s.number));
        }
        const auto seen = sheetWhere.constFind(s.number);
        if (seen != sheetWhere.cend()) {
            report.error(
                s.where,
                QStringLiteral("%1 numaralı pafta iki kez var (ilki: %2).").arg(s.number).arg(*seen));
            continue;
        }
        sheetWhere.insert(s.number, s.where);
        // With the overview at 1500, sheet 1499 and the overview itself stay out and 1501 goes in.
        // Numbers above 9999 already have their error.
        if (s.number > lastMosaicSheet && s.number != viewer::overviewSheet && s.number <= 9999)
            highSheets << s.number;
    }

    // Keeps the first use of a number, so a third use also points back to the first.
    QHash<std::int64_t, QString> numberWhere;
    QSet<std::int64_t> sheetsWithPlaces;
    struct NameOnSheet {
        QString firstWhere;
        QStringList laterWheres;
    };
    QHash<QString, NameOnSheet> names; // keyed by sheet and name
    // The keys in the order their first repeat was met; names is a hash and would give the
    // warnings in no fixed order.
    QStringList repeatedKeys;
    for (const PlaceEntry& p : places) {
        const auto seen = numberWhere.constFind(p.number);
        if (seen != numberWhere.cend())
            report.error(
                p.where,
                QStringLiteral("%1 yer numarası daha önce de kullanılmış (%2).").arg(p.number).arg(*seen));
        else
            numberWhere.insert(p.number, p.where);
        const std::optional<QString> nameFault = mapdb::nameFault(p.name);
        if (nameFault)
            report.error(p.where, *nameFault);
        if (!p.neighbourhood.isEmpty())
            if (const auto fault = mapdb::nameFault(p.neighbourhood, mapdb::NameOf::Neighbourhood))
                report.error(p.where, *fault);
        if (!sheetWhere.contains(p.sheet))
            report.error(p.where, QStringLiteral("%1 numaralı pafta yok.").arg(p.sheet));
        sheetsWithPlaces.insert(p.sheet);
        // A refused name has its error already and is kept out of the search for repeats.
        if (nameFault)
            continue;
        // For example "905\nKaya". The sheet's digits hold no line break, so the first one marks
        // the cut when the key is taken apart below. Names are compared exactly, case included.
        const QString key = QString::number(p.sheet) + u'\n' + p.name;
        auto it = names.find(key);
        if (it == names.end()) {
            names.insert(key, {p.where, {}});
        } else {
            // True at the second occurrence alone, so a name found five times still gives one
            // warning that lists four later places.
            if (it->laterWheres.isEmpty())
                repeatedKeys << key;
            it->laterWheres << p.where;
        }
    }
    for (const QString& key : std::as_const(repeatedKeys)) {
        const NameOnSheet& n = names[key];
        const qsizetype cut = key.indexOf(u'\n');
        // One arg call with three texts fills them in together, so a name that itself holds "%2"
        // is left as it is.
        report.warning(n.firstWhere,
                       QStringLiteral("“%1” adı %2 paftasında birden çok kez var (ayrıca: %3).")
                           .arg(key.mid(cut + 1), key.left(cut), n.laterWheres.join(QStringLiteral("; "))));
    }

    QList<std::int64_t> empty;
    for (auto it = sheetWhere.cbegin(); it != sheetWhere.cend(); ++it)
        if (it.key() != viewer::overviewSheet && !sheetsWithPlaces.contains(it.key()))
            empty << it.key();
    // The hash was walked in no fixed order; sorting makes the message the same on each run.
    std::sort(empty.begin(), empty.end());
    if (!empty.isEmpty())
        report.warning(QStringLiteral("paftalar"),
                       QStringLiteral("Bu paftalarda hiç yer yok: %1.").arg(sheetList(empty)));
    // With no sheets at all this warning is left out.
    if (!sheets.isEmpty() && !sheetWhere.contains(viewer::overviewSheet))
        report.warning(QStringLiteral("pafta %1").arg(viewer::overviewSheet),
                       QStringLiteral("Genel bakış paftası (%1) yok; program açılışta pafta göstermez.")
                           .arg(viewer::overviewSheet));
    std::sort(highSheets.begin(), highSheets.end());
    if (!highSheets.isEmpty())
        report.warning(QStringLiteral("paftalar"),
                       QStringLiteral("Numarası %1’dan büyük paftalarda çevre görünümü (mozaik) açılmaz: %2.")
                           .arg(lastMosaicSheet)
                           .arg(sheetList(highSheets)));
}

} // namespace karvelo::atlas
