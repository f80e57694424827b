#include "atlas/atlasfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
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

Scratch::~Scratch() {
    if (m_kept)
        return;
    if (m_kind == Kind::Folder) {
        // Only ever a folder this program made under its own fresh name.
        const QFileInfo info(m_path);
        if (info.isDir() && !info.isSymLink())
            QDir(m_path).removeRecursively();
        return;
    }
    for (const char* companion : {"", "-journal", "-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(companion));
}

} // namespace karvelo::atlas
