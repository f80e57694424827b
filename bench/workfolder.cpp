/*
 * Finds or makes the one folder and sample atlas the bench measures with, and refuses what another
 * user could have put there. sampleAtlasFile drives it: it has ensureOwnFolder check the parent
 * and then the folder, tries to open a kept atlas with the current password, and writes a new one
 * only when there is none or it does not open. Reasons go to the error stream as text, and a
 * failure comes back as an empty path.
 */
#include "workfolder.h"

#include "citymap/citymap.h"
#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cerrno>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace karvelo::bench {

namespace {

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// lstat, not stat, so that a link is seen as a link and a dangling one still counts as something
// there.
bool lstatOf(const QString& path, struct stat* info) {
    return ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

} // namespace

// Only puts the path together; ensureOwnFolder makes the folder when an atlas is asked for.
QString defaultWorkFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("karvelo-bench"));
}

bool ensureOwnFolder(const QString& folder, bool holdsAtlases, QString* why) {
    const QString shown = QDir::toNativeSeparators(folder);
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (!lstatOf(folder, &info)) {
        // cleanPath drops a trailing slash, so that path() gives the parent: /a/b/ becomes /a/b
        // and then /a.
        const QString parent = QFileInfo(QDir::cleanPath(QDir(folder).absolutePath())).path();
        // EEXIST is no failure, as another run may have made the folder in between; the second
        // lstat lets the checks below judge what is really there.
        if (!QDir().mkpath(parent) || (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) ||
            !lstatOf(folder, &info)) {
            *why = QStringLiteral("%1 klasörü açılamadı.").arg(shown);
            return false;
        }
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("%1 bir klasör değil (bir bağlantı ya da dosya): kullanılmaz.").arg(shown);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 klasörü başka bir kullanıcının: içindekilere güvenilmez.").arg(shown);
        return false;
    }
    // Refused, not mended, since the contents may already be another's: 0775 fails here, while
    // 0755 passes and is narrowed to 0700 below if the folder holds atlases.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = QStringLiteral("%1 klasörüne başkaları da yazabilir: içindekilere güvenilmez.").arg(shown);
        return false;
    }
    // Only its owner ever wrote in it: it is narrowed to the owner, who alone reads the atlases.
    if (holdsAtlases && (info.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        *why = QStringLiteral("%1 klasörü yalnızca sahibine açık yapılamadı.").arg(shown);
        return false;
    }
    return true;
}

bool isOwnFile(const QString& path) {
    struct stat info {};
    return lstatOf(path, &info) && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

QString sampleAtlasFile(const QString& folder, int places) {
    QString why;
    // The parent comes first, as whoever may write in it could put another folder under this name.
    // It holds no atlases itself, so its mode is not narrowed.
    if (!ensureOwnFolder(QFileInfo(QDir::cleanPath(QDir(folder).absolutePath())).path(), false, &why) ||
        !ensureOwnFolder(folder, true, &why)) {
        err() << why << '\n';
        return {};
    }
    const QString db = QDir(folder).filePath(QStringLiteral("Krv.mdb"));
    QString password;
    try {
        password = mapdb::PasswordSetting::read();
    } catch (const mapdb::DbError& e) {
        err() << e.message() << '\n';
        return {};
    }
    struct stat info {};
    if (lstatOf(db, &info)) {
        if (!isOwnFile(db)) {
            err() << QDir::toNativeSeparators(db)
                  << " bu kullanıcının bir dosyası değil (bir bağlantı, klasör ya da başkasının dosyası): "
                     "kullanılmaz.\n";
            return {};
        }
        try {
            // Opened only to test the password: the result is dropped and the caller gets the
            // path.
            mapdb::Database::OpenDatabase(db, false, true, mapdb::PasswordSetting::connectString(password));
            return db;
        } catch (const mapdb::DbError&) {
            // Written before the password setting changed (or left damaged): the bench's own copy, written
            // again, and the names files taken from it with it.
            err() << "Saklanan örnek atlas bu parolayla açılmıyor; yeniden yazılıyor.\n";
            for (const QString& derived :
                 {QStringLiteral("Krv.mdb"), QStringLiteral("names.txt"), QStringLiteral("names-plain.txt")})
                QFile::remove(QDir(folder).filePath(derived));
        }
    }
    err() << "Örnek atlas yazılıyor: " << db << " (" << places << " yer)\n";
    err().flush();
    citymap::SampleOptions options;
    options.places = places;
    options.password = password;
    try {
        citymap::writeSampleAtlas(db, options, [](const QString& line) {
            err() << line << '\n';
            err().flush();
        });
    } catch (const mapdb::DbError& e) {
        err() << e.message() << '\n';
        return {};
    } catch (const std::exception& e) {
        err() << QString::fromUtf8(e.what()) << '\n';
        return {};
    }
    return db;
}

} // namespace karvelo::bench
