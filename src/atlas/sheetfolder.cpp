/*
 * Turns a folder of pictures into a list of sheets keyed by the number in each file name. One
 * helper scans a directory; the lister runs it over the sheet pictures, then over the mosaic
 * folder, and joins the two results by number. Problems go into the caller's report while the work
 * carries on, and only a missing folder ends it early.
 */
#include "atlas/sheetfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace karvelo::atlas {

namespace {

struct Numbered {
    std::int64_t number;
    QString path;
    QString where;
};

// Everything before the last dot must be the number: 905.jpg passes, 905.old.jpg is skipped with a
// warning. The extension is not looked at.
QList<Numbered> numberedFiles(const QString& folder, const QString& label, Report& report) {
    // At most nine digits, so the toLongLong below cannot overflow. Leading zeros pass: 0905
    // becomes 905.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    QList<Numbered> out;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : entries) {
        const QString where = label + u'/' + info.fileName();
        if (!digits.match(info.completeBaseName()).hasMatch()) {
            report.warning(where, QStringLiteral("Adı bir pafta numarası değil; atlandı."));
            continue;
        }
        out.append({info.completeBaseName().toLongLong(), info.filePath(), where});
    }
    return out;
}

} // namespace

QList<FolderSheet> listSheetFolder(const QString& folder, Report& report) {
    const QFileInfo info(folder);
    // A path that ends in a slash has no file name, so the label falls back to the path itself.
    const QString label = info.fileName().isEmpty() ? QDir::toNativeSeparators(folder) : info.fileName();
    if (!info.isDir()) {
        report.error(QDir::toNativeSeparators(folder), QStringLiteral("Pafta klasörü yok."));
        return {};
    }
    QList<FolderSheet> sheets;
    const QString inner = QDir(folder).filePath(QLatin1String(sheetsFolderName));
    const bool exported = QFileInfo(inner).isDir();
    for (const Numbered& n :
         exported ? numberedFiles(inner, label + u'/' + QLatin1String(sheetsFolderName), report)
                  : numberedFiles(folder, label, report))
        sheets.append({n.number, n.path, {}, n.where});
    if (sheets.isEmpty())
        report.error(QDir::toNativeSeparators(folder),
                     QStringLiteral("Klasörde pafta numarasıyla adlandırılmış resim yok."));

    const QString tiles = QDir(folder).filePath(QLatin1String(tilesFolderName));
    if (QFileInfo(tiles).isDir()) {
        QHash<std::int64_t, QString> tileWhere;
        for (const Numbered& t :
             numberedFiles(tiles, label + u'/' + QLatin1String(tilesFolderName), report)) {
            const auto seen = tileWhere.constFind(t.number);
            if (seen != tileWhere.cend()) {
                report.error(t.where, QStringLiteral("%1 numaralı paftanın iki mozaik resmi var (öbürü: %2).")
                                          .arg(t.number)
                                          .arg(*seen));
                continue;
            }
            // Remembered before the sheet is looked up, so a second tile is an error even where no
            // sheet has the number. The first in name order is kept.
            tileWhere.insert(t.number, t.where);
            auto sheet = std::find_if(sheets.begin(), sheets.end(),
                                      [&](const FolderSheet& s) { return s.number == t.number; });
            if (sheet == sheets.end()) {
                report.warning(t.where, QStringLiteral("Bu numarada bir pafta yok; mozaik resmi atlandı."));
                continue;
            }
            // Two pictures may share a number and both stay listed, so each of them gets the tile.
            for (FolderSheet& s : sheets)
                if (s.number == t.number)
                    s.tilePath = t.path;
        }
    }
    // Files arrive in name order, where 1005 precedes 905. The stable sort leaves pictures of one
    // number in name order.
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const FolderSheet& a, const FolderSheet& b) { return a.number < b.number; });
    return sheets;
}

} // namespace karvelo::atlas
