#include "jetimport/jetimport.h"

#include "jetimport/jetheader.h"
#include "jetimport/jetreader.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace karvelo::jetimport {

using mapdb::Database;
using mapdb::DbError;
using mapdb::DbFailure;
using mapdb::PasswordSetting;
using mapdb::Statement;

namespace {

bool occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A name beside target that nothing uses, for the file while it is being written.
QString temporaryPathBeside(const QString& target) {
    const QFileInfo info(target);
    for (;;) {
        const QString candidate = info.absoluteDir().filePath(
            QStringLiteral("%1.donusum-%2.tmp")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!occupied(candidate) && !occupied(candidate + QStringLiteral("-journal")))
            return candidate;
    }
}

void removeWithCompanions(const QString& path) {
    for (const char* companion : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(companion));
}

// Removes the file being written unless the conversion got as far as putting it in place.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_kept)
            removeWithCompanions(m_path);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

// Renames without ever replacing a file that is already there.
bool renameNoReplace(const QString& from, const QString& to) {
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
#ifdef Q_OS_UNIX
    if (occupied(to))
        return false;
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    // QFile::rename refuses an existing target but may fall back to copying; a plain rename in the same
    // folder never needs that.
    return !occupied(to) && QFile::rename(from, to);
#endif
}

// Makes the renames in the folder durable before the caller is told that all went well.
void syncFolder(const QString& anyFileInFolder) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(QFileInfo(anyFileInFolder).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(anyFileInFolder);
#endif
}

QString backupName(const QFileInfo& info, int n) {
    QString name = info.completeBaseName() + QStringLiteral(".jet-yedek");
    if (n > 1)
        name += QStringLiteral("-%1").arg(n);
    if (!info.suffix().isEmpty())
        name += QLatin1Char('.') + info.suffix();
    return info.absoluteDir().filePath(name);
}

struct Column {
    const char* name;
    std::initializer_list<JetTable::Kind> kinds;
};

// The atlas's fields of a table, by their position; a missing field or one of another type means the
// file holds something else.
std::vector<int> requireColumns(const JetTable& table, const QString& path, const char* tableName,
                                std::initializer_list<Column> columns) {
    std::vector<int> found;
    for (const Column& column : columns) {
        const int index = table.columnIndex(QLatin1String(column.name));
        const bool fits = index >= 0 && std::find(column.kinds.begin(), column.kinds.end(),
                                                  table.kind(index)) != column.kinds.end();
        if (!fits)
            throw ImportError(ImportFailure::NotAnAtlas, path,
                              QStringLiteral("“%1” tablosunda “%2” alanı yok ya da türü uygun değil.")
                                  .arg(QLatin1String(tableName), QLatin1String(column.name)));
        found.push_back(index);
    }
    return found;
}

// The length of a picture as the check reads it back: -1 for none stored.
qint64 lengthOf(const QVariant& value) {
    return value.isNull() ? -1 : value.toByteArray().size();
}

struct Written {
    ImportCounts counts;
    std::vector<QVariantList> places;          // konno, konad, konres as written
    std::vector<std::array<qint64, 3>> sheets; // sno (or -1 for none), lengths of resim and resim1
};

// The engine's own message names the temporary file; the user only needs to know the target.
[[noreturn]] void writeFailed(const QString& target) {
    throw ImportError(ImportFailure::WriteFailed, target);
}

// Reads konum and hrt from the Jet file and writes them into a new encrypted file at temp, in one
// transaction.
Written writeConverted(const QString& source, const QString& temp, const QString& target,
                       const QString& password, const Progress& progress) {
    JetDatabase jet(source);
    JetTable konum(jet, QStringLiteral("konum"));
    JetTable hrt(jet, QStringLiteral("hrt"));
    using Kind = JetTable::Kind;
    const std::vector<int> place = requireColumns(konum, source, "konum",
                                                  {{"konno", {Kind::Integer, Kind::Real}},
                                                   {"konad", {Kind::Text}},
                                                   {"konres", {Kind::Integer, Kind::Real}}});
    const std::vector<int> sheet = requireColumns(
        hrt, source, "hrt",
        {{"sno", {Kind::Integer, Kind::Real}}, {"resim", {Kind::Bytes}}, {"resim1", {Kind::Bytes}}});

    const qint64 total = konum.declaredRowCount() + hrt.declaredRowCount();
    qint64 done = 0;
    if (progress)
        progress(done, total);

    Written written;
    std::unique_ptr<Database> db;
    try {
        db = Database::Create(temp, password);
        db->BeginTrans();
    } catch (const DbError&) {
        writeFailed(target);
    }

    // konum and hrt share libmdb's page buffer: one table is read to its end before the other starts.
    const QString insertPlace = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    while (konum.next()) {
        // A name without a value becomes the empty name; libmdb gives both as "".
        const QVariantList values{konum.value(place[0]), konum.value(place[1]).toString(),
                                  konum.value(place[2])};
        try {
            db->Execute(Statement{insertPlace, insertPlace, values});
        } catch (const DbError& e) {
            if (e.failure() == DbFailure::TooLong)
                throw ImportError(
                    ImportFailure::InvalidData, source,
                    QStringLiteral("%1 numaralı yerin adı 255 karakterden uzun.").arg(values[0].toString()));
            writeFailed(target);
        }
        written.places.push_back(values);
        ++done;
        if (progress && (done % 256 == 0))
            progress(done, total);
    }
    written.counts.places = static_cast<int>(written.places.size());

    const QString insertSheet = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");
    while (hrt.next()) {
        const QVariant sno = hrt.value(sheet[0]);
        const QVariant resim = hrt.value(sheet[1]);
        const QVariant resim1 = hrt.value(sheet[2]);
        try {
            db->Execute(Statement{insertSheet, insertSheet, {sno, resim, resim1}});
        } catch (const DbError&) {
            writeFailed(target);
        }
        written.sheets.push_back({sno.isNull() ? -1 : sno.toLongLong(), lengthOf(resim), lengthOf(resim1)});
        ++done;
        if (progress)
            progress(done, total);
    }
    written.counts.sheets = static_cast<int>(written.sheets.size());

    try {
        db->CommitTrans();
        db.reset();
    } catch (const DbError&) {
        writeFailed(target);
    }
    return written;
}

// Reads the new file back through the program's own door and compares it with what was written.
void checkConverted(const QString& temp, const QString& target, const QString& password,
                    const Written& written) {
    try {
        auto db = Database::OpenDatabase(temp, false, true, PasswordSetting::connectString(password));
        const QString placesQuery = QStringLiteral("SELECT konno, konad, konres FROM konum ORDER BY _rowid_");
        auto places = db->OpenRecordset(Statement{placesQuery, placesQuery, {}});
        bool same = places->rowCount() == static_cast<int>(written.places.size());
        for (int r = 0; same && r < places->rowCount(); ++r) {
            const QVariantList& w = written.places[size_t(r)];
            same = places->value(r, 0) == w[0] && places->value(r, 1).toString() == w[1].toString() &&
                   places->value(r, 2) == w[2];
        }
        const QString sheetsQuery = QStringLiteral(
            "SELECT coalesce(sno, -1), coalesce(length(resim), -1), coalesce(length(resim1), -1) "
            "FROM hrt ORDER BY _rowid_");
        auto sheets = db->OpenRecordset(Statement{sheetsQuery, sheetsQuery, {}});
        same = same && sheets->rowCount() == static_cast<int>(written.sheets.size());
        for (int r = 0; same && r < sheets->rowCount(); ++r) {
            for (int c = 0; c < 3; ++c)
                same = same && sheets->value(r, c).toLongLong() == written.sheets[size_t(r)][size_t(c)];
        }
        if (!same)
            throw ImportError(ImportFailure::CheckFailed, target);
    } catch (const DbError&) {
        throw ImportError(ImportFailure::CheckFailed, target);
    }
}

// Everything up to a complete, checked file at the temporary path.
ImportCounts convertToTemporary(const QString& source, const TemporaryFile& temp, const QString& target,
                                const QString& password, const Progress& progress) {
    const JetHeader header = readJetHeader(source);
    if (!checkJetPassword(header, password))
        throw ImportError(ImportFailure::WrongPassword, source);
    const Written written = writeConverted(source, temp.path(), target, password, progress);
    checkConverted(temp.path(), target, password, written);
    if (progress) {
        const qint64 total = written.counts.places + written.counts.sheets;
        progress(total, total);
    }
    return written.counts;
}

} // namespace

bool isJetFile(const QString& path) {
    return hasJetSignature(path);
}

QString backupPathFor(const QString& databasePath) {
    const QFileInfo info(databasePath);
    for (int n = 1;; ++n) {
        const QString candidate = backupName(info, n);
        if (!occupied(candidate))
            return candidate;
    }
}

bool checkJetPassword(const QString& path, const QString& password) {
    return checkJetPassword(readJetHeader(path), password);
}

ImportCounts convertJetFile(const QString& source, const QString& target, const QString& password,
                            const Progress& progress) {
    if (occupied(target))
        throw ImportError(ImportFailure::TargetExists, target);
    TemporaryFile temp(temporaryPathBeside(target));
    const ImportCounts counts = convertToTemporary(source, temp, target, password, progress);
    if (!renameNoReplace(temp.path(), target))
        throw ImportError(occupied(target) ? ImportFailure::TargetExists : ImportFailure::WriteFailed,
                          target);
    temp.keep();
    syncFolder(target);
    return counts;
}

ImportCounts convertInPlace(const QString& databasePath, const QString& password, const Progress& progress,
                            QString* backupPath) {
    TemporaryFile temp(temporaryPathBeside(databasePath));
    const ImportCounts counts = convertToTemporary(databasePath, temp, databasePath, password, progress);

    // The original takes its backup name first, and the converted file only then takes the original's.
    QString backup;
#ifdef Q_OS_UNIX
    // A second name for the original, then one atomic rename over the first: at no moment is there no
    // Krv.mdb, and the original's bytes are never copied.
    const QByteArray original = QFile::encodeName(databasePath);
    bool linked = false;
    for (int n = 1; !linked; ++n) {
        backup = backupName(QFileInfo(databasePath), n);
        if (occupied(backup))
            continue;
        if (::link(original.constData(), QFile::encodeName(backup).constData()) == 0)
            linked = true;
        else if (errno != EEXIST)
            break;
    }
    if (linked) {
        if (::rename(QFile::encodeName(temp.path()).constData(), original.constData()) != 0) {
            QFile::remove(backup);
            throw ImportError(ImportFailure::WriteFailed, databasePath);
        }
        temp.keep();
        syncFolder(databasePath);
        if (backupPath)
            *backupPath = backup;
        return counts;
    }
#endif
    // A file system without hard links: two renames, undone if the second one fails.
    backup = backupPathFor(databasePath);
    if (!renameNoReplace(databasePath, backup))
        throw ImportError(ImportFailure::WriteFailed, databasePath);
    if (!renameNoReplace(temp.path(), databasePath)) {
        renameNoReplace(backup, databasePath);
        throw ImportError(ImportFailure::WriteFailed, databasePath);
    }
    temp.keep();
    syncFolder(databasePath);
    if (backupPath)
        *backupPath = backup;
    return counts;
}

} // namespace karvelo::jetimport
