#include "jetimport/jetimport.h"

#include "jetimport/jetheader.h"
#include "jetimport/readerprocess.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/turkish.h"
#include "mapdb/recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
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

// Held by every conversion into a folder for as long as it runs. The one that finds the folder free is
// the only conversion there, so what matches its temporary names can only be left from a killed one:
// it removes those files before it begins. The kernel lets go of a killed process's hold.
class FolderGuard {
public:
    explicit FolderGuard(const QString& target) {
#ifdef Q_OS_UNIX
        m_fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            removeLeftovers(target);
        ::flock(m_fd, LOCK_SH);
#else
        Q_UNUSED(target);
#endif
    }
    ~FolderGuard() {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
#ifdef Q_OS_UNIX
    // Only this program's own names for target, matched whole; only regular files of this user. A name
    // is removed, never followed: a link named so is left alone and so is whatever it points to.
    static void removeLeftovers(const QString& target) {
        const QFileInfo info(target);
        const QDir folder = info.absoluteDir();
        const QRegularExpression ours(QStringLiteral("^%1\\.donusum-[0-9a-f]{8}\\.tmp(-journal|-wal|-shm)?$")
                                          .arg(QRegularExpression::escape(info.fileName())));
        const QStringList names =
            folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        for (const QString& name : names) {
            if (!ours.match(name).hasMatch())
                continue;
            const QFileInfo leftover(folder.filePath(name));
            if (leftover.isSymLink() || !leftover.isFile() || leftover.ownerId() != ::geteuid())
                continue;
            QFile::remove(leftover.filePath());
        }
    }
#endif

    int m_fd = -1;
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

// Has konum and hrt read from the Jet file by the reader process and writes them, as they come, into a
// new encrypted file at temp, in one transaction.
Written writeConverted(const QString& source, const QString& temp, const QString& target,
                       const QString& password, const ImportOptions& options) {
    Written written;
    std::unique_ptr<Database> db;
    qint64 total = 0;
    qint64 done = 0;
    const QString insertPlace = QStringLiteral("INSERT INTO konum (konno, konad, konres) VALUES (?, ?, ?)");
    const QString insertSheet = QStringLiteral("INSERT INTO hrt (sno, resim, resim1) VALUES (?, ?, ?)");

    AtlasHandlers handlers;
    handlers.stopRequested = options.stopRequested;
    handlers.tables = [&](qint64 places, qint64 sheets) {
        // Counts from the reader are its word only: a negative or absurd one is no total at all.
        const bool sane =
            places >= 0 && sheets >= 0 && places <= (qint64(1) << 40) && sheets <= (qint64(1) << 40);
        total = sane ? places + sheets : 0;
        if (options.progress)
            options.progress(done, total);
        try {
            db = Database::Create(temp, password);
            db->BeginTrans();
        } catch (const DbError&) {
            writeFailed(target);
        }
    };
    handlers.place = [&](QVariantList values) {
        // An old file's names may hold decomposed letters; they are kept composed, as every name is.
        if (values.size() > 1 && values[1].typeId() == QMetaType::QString)
            values[1] = mapdb::normalizedName(values[1].toString());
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
        if (options.progress && (done % 256 == 0))
            options.progress(done, total);
    };
    handlers.sheet = [&](const QVariantList& values) {
        try {
            db->Execute(Statement{insertSheet, insertSheet, values});
        } catch (const DbError&) {
            writeFailed(target);
        }
        written.sheets.push_back(
            {values[0].isNull() ? -1 : values[0].toLongLong(), lengthOf(values[1]), lengthOf(values[2])});
        ++done;
        if (options.progress)
            options.progress(done, total);
    };
    readAtlas(source, options.readerProgram.isEmpty() ? defaultReaderProgram() : options.readerProgram,
              options.limits, handlers);
    written.counts.places = static_cast<int>(written.places.size());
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
                                const QString& password, const ImportOptions& options) {
    const JetHeader header = readJetHeader(source);
    if (!checkJetPassword(header, password))
        throw ImportError(ImportFailure::WrongPassword, source);
    const Written written = writeConverted(source, temp.path(), target, password, options);
    checkConverted(temp.path(), target, password, written);
    if (options.progress) {
        const qint64 total = written.counts.places + written.counts.sheets;
        options.progress(total, total);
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
                            const ImportOptions& options) {
    if (occupied(target))
        throw ImportError(ImportFailure::TargetExists, target);
    const FolderGuard guard(target);
    TemporaryFile temp(temporaryPathBeside(target));
    const ImportCounts counts = convertToTemporary(source, temp, target, password, options);
    if (!renameNoReplace(temp.path(), target))
        throw ImportError(occupied(target) ? ImportFailure::TargetExists : ImportFailure::WriteFailed,
                          target);
    temp.keep();
    syncFolder(target);
    return counts;
}

ImportCounts convertInPlace(const QString& databasePath, const QString& password,
                            const ImportOptions& options, QString* backupPath) {
    const FolderGuard guard(databasePath);
    TemporaryFile temp(temporaryPathBeside(databasePath));
    const ImportCounts counts = convertToTemporary(databasePath, temp, databasePath, password, options);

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
