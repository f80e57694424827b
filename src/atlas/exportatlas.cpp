/*
 * Unpacks an atlas database into plain files: a CSV of the places and the stored bytes of the
 * sheet and tile pictures. The whole tree grows in a scratch folder beside the target and appears
 * under its real name by one rename that refuses to replace. That fixes the order of calls: write
 * and sync the files, remove an empty target, rename, and only then tell the scratch folder to
 * stay. Database errors leave as Failure, while gaps in the atlas go into notes and the export
 * carries on.
 */
#include "atlas/exportatlas.h"

#include "atlas/atlasfiles.h"
#include "atlas/atlasrows.h"
#include "atlas/pictures.h"
#include "atlas/placescsv.h"
#include "mapdb/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace karvelo::atlas {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A short write counts as a failure just like a refused open. The flush has to come before fsync,
// because fsync covers only what has already left Qt's own buffer.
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

// The content decides, not a stored name. Bytes that no reader recognises still get a name, with
// "bin", so the export keeps them.
QString extensionOf(const QByteArray& bytes) {
    PictureInfo info;
    if (inspectPicture(bytes, info))
        return QStringLiteral("bin");
    return info.extension();
}

} // namespace

ExportSummary exportAtlas(mapdb::Database& db, const QString& givenFolder, Report& notes,
                          const Progress& progress) {
    // "disa/" is the folder disa: its temporary sibling goes beside it, not inside it.
    const QString folder = QDir::cleanPath(givenFolder);
    const QFileInfo target(folder);
    // Hidden and system entries count, so a folder holding just a dot file is not empty. A
    // symbolic link to an empty folder does not pass either, as the folder accepted here is later
    // removed by name.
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
    // The parent has to exist already: the scratch folder is made in it, and mkdir creates one
    // level only.
    if (!target.absoluteDir().exists())
        throw Failure(QStringLiteral("%1 klasörü yok.").arg(native(target.absolutePath())));

    // Declared outside the try block, so it outlives the handler below and covers the final
    // renaming too.
    Scratch scratch(temporaryBeside(folder), Scratch::Kind::Folder);
    ExportSummary summary;
    try {
        const QDir root(scratch.path());
        if (!QDir().mkdir(scratch.path()) || !root.mkdir(QLatin1String(exportSheetsFolder)) ||
            !root.mkdir(QLatin1String(exportTilesFolder)))
            throw Failure(QStringLiteral("%1 içinde klasör açılamadı.").arg(native(target.absolutePath())));

        step(progress, QStringLiteral("Yerler okunuyor"), 0, 1);
        const QList<PlaceEntry> places = readAtlasPlaces(db, notes);
        writeFile(root.filePath(QLatin1String(exportPlacesFile)), writePlacesCsv(places));
        summary.places = static_cast<int>(places.size());

        const QList<SheetEntry> sheets = readAtlasSheets(db, notes);
        const QString stage = QStringLiteral("Paftalar yazılıyor");
        // The starting 0 is no marker: the k > 0 test keeps a first sheet numbered 0 from passing
        // for a repeat.
        std::int64_t previous = 0;
        for (qsizetype k = 0; k < sheets.size(); ++k) {
            step(progress, stage, k, sheets.size());
            const SheetEntry& s = sheets[k];
            if (k > 0 && s.number == previous) {
                notes.warning(s.where,
                              QStringLiteral("Bu numara birden çok satırda var; program gibi yalnızca ilki "
                                             "aktarıldı."));
                continue;
            }
            previous = s.number;
            // Read inside the loop, so the pictures of one sheet at a time are in memory, not
            // those of the whole atlas.
            const SheetPictures pictures = readSheetPictures(db, s.number);
            // The dot is already part of the name: sheet 12 gives "12.", and a JPEG then becomes
            // "12.jpg".
            const QString name = QString::number(s.number) + u'.';
            // The tile of such a sheet is left out with it, so the summary never counts more tiles
            // than sheets.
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
            if (pictures.tile.isEmpty()) {
                notes.warning(s.where,
                              QStringLiteral("Mozaik resmi yok; yeniden yapılırken paftadan yapılır."));
                continue;
            }
            writeFile(
                root.filePath(QLatin1String(exportTilesFolder) + u'/' + name + extensionOf(pictures.tile)),
                pictures.tile);
            ++summary.tiles;
        }
        step(progress, stage, sheets.size(), sheets.size());
    } catch (const mapdb::DbError& e) {
        throw Failure(e.message());
    }

    // rmdir removes only an empty folder, so if something was put there since the test above, the
    // export stops instead of deleting it.
    if (emptyFolder && !QDir().rmdir(folder))
        throw Failure(QStringLiteral("%1 yerine konamadı.").arg(native(folder)));
    if (!placeNoReplace(scratch.path(), folder))
        throw Failure(QStringLiteral("%1 yerine konamadı.").arg(native(folder)));
    // Comes only after the rename succeeded; called earlier, it would leave a half-finished folder
    // behind on failure.
    scratch.keep();
    syncFolderOf(folder);
    return summary;
}

} // namespace karvelo::atlas
