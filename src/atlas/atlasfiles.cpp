/*
 * Lets a file or folder be written under a hidden temporary name and then given its real name
 * without replacing anything. temporaryBeside picks the name, Scratch guards what is written
 * there, and placeNoReplace followed by syncFolderOf puts it in place; keep() then turns off the
 * removal that Scratch's destructor would do. Scratch objects in one folder share a lock on it,
 * and winning that lock exclusively is what permits removeLeftovers to run.
 */
#include "atlas/atlasfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace karvelo::atlas {

bool occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString temporaryBeside(const QString& target) {
    const QFileInfo info(target);
    for (;;) {
        // For Krv.mdb and the random number 0x1a2b this gives .Krv.mdb.yapiliyor-00001a2b. The
        // eight padded digits are what the pattern in removeLeftovers looks for, and the shared
        // folder keeps the later rename within one folder.
        const QString candidate = info.absoluteDir().filePath(
            QStringLiteral(".%1.yapiliyor-%2")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!occupied(candidate) && !occupied(candidate + QStringLiteral("-journal")))
            return candidate;
    }
}

bool placeNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the exclusive rename is not supported here, so the ways below are
    // tried. Any other error, such as a name already taken, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
#ifdef Q_OS_UNIX
    // A file system without an exclusive rename: a second name that fails when taken, then the first goes.
    if (QFileInfo(from).isFile() && !QFileInfo(from).isSymLink()) {
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        if (errno == EEXIST)
            return false;
    }
    return !occupied(to) && ::rename(source.constData(), target.constData()) == 0;
#else
    return !occupied(to) && QFile::rename(from, to);
#endif
}

void syncFolderOf(const QString& path) {
#ifdef Q_OS_UNIX
    // A rename changes the folder's entries, so it is the folder that is flushed, not the file.
    const int fd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

int removeLeftovers(const QString& folder, const QString& keep) {
    static const QRegularExpression ours(
        QStringLiteral("^\\..+\\.yapiliyor-[0-9a-f]{8}(-journal|-wal|-shm)?$"));
    const QDir dir(folder);
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).fileName();
    int removed = 0;
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Comparing by prefix spares the journal files of keep along with keep itself.
        if (!ours.match(name).hasMatch() || (!kept.isEmpty() && name.startsWith(kept)))
            continue;
        const QFileInfo leftover(dir.filePath(name));
#ifdef Q_OS_UNIX
        if (leftover.ownerId() != ::geteuid())
            continue;
#endif
        if (leftover.isSymLink())
            continue;
        if (leftover.isDir() ? QDir(leftover.filePath()).removeRecursively()
                             : leftover.isFile() && QFile::remove(leftover.filePath()))
            ++removed;
    }
    return removed;
}

Scratch::Scratch(QString path, Kind kind) : m_path(std::move(path)), m_kind(kind) {
#ifdef Q_OS_UNIX
    const QString folder = QFileInfo(m_path).absolutePath();
    m_folderLock = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderLock < 0)
        return;
    // LOCK_NB gives up at once if another Scratch holds the folder, and the clean-up is then
    // skipped. Either way the lock ends up shared, so that several can write side by side.
    if (::flock(m_folderLock, LOCK_EX | LOCK_NB) == 0)
        removeLeftovers(folder, m_path);
    ::flock(m_folderLock, LOCK_SH);
#endif
}

Scratch::~Scratch() {
    if (!m_kept) {
        if (m_kind == Kind::Folder) {
            // Only ever a folder this program made under its own fresh name.
            const QFileInfo info(m_path);
            if (info.isDir() && !info.isSymLink())
                QDir(m_path).removeRecursively();
        } else {
            // The empty suffix is the database file itself; removing a companion that does not
            // exist just fails quietly.
            for (const char* companion : {"", "-journal", "-wal", "-shm"})
                QFile::remove(m_path + QLatin1String(companion));
        }
    }
#ifdef Q_OS_UNIX
    // The lock goes last, so no other Scratch takes these files for leftovers while they are being
    // removed.
    if (m_folderLock >= 0)
        ::close(m_folderLock);
#endif
}

} // namespace karvelo::atlas
