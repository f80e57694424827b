#include "widgets/appcontext.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"

#include <QDir>
#include <QFileInfo>

namespace karvelo::widgets {

namespace {

const QString atlasName = QStringLiteral("Krv.mdb");

QString atlasIn(const QString& folder) {
    return QDir(folder).filePath(atlasName);
}

// A regular file, a link to one included (an office may link a desk's atlas to a shared one): never a
// folder, a pipe that would hold the open forever, or a device.
bool regularFile(const QString& path) {
    return QFileInfo(path).isFile();
}

} // namespace

QStringList AppContext::atlasPlaces() const {
    QStringList places{atlasIn(programFolder)};
    if (!fileSetting.isEmpty())
        return places << fileSetting;
    if (!userDataFolder.isEmpty())
        places << atlasIn(userDataFolder);
    for (const QString& folder : systemDataFolders)
        places << atlasIn(folder);
    return places;
}

AtlasFile AppContext::atlasFile() const {
    const QString own = atlasIn(programFolder);
    if (regularFile(own))
        return {own, !QFileInfo(own).isWritable(), true};
    if (!fileSetting.isEmpty())
        return {fileSetting, regularFile(fileSetting) && !QFileInfo(fileSetting).isWritable(),
                regularFile(fileSetting)};
    if (!userDataFolder.isEmpty() && regularFile(atlasIn(userDataFolder))) {
        const QString path = atlasIn(userDataFolder);
        return {path, !QFileInfo(path).isWritable(), true};
    }
    // The package's copy belongs to the package manager, which replaces it at the next upgrade: it is read,
    // never changed, whoever runs the program.
    for (const QString& folder : systemDataFolders)
        if (regularFile(atlasIn(folder)))
            return {atlasIn(folder), true, true};
    return {own, false, false};
}

QString AppContext::connectString() const {
    return mapdb::PasswordSetting::connectString(password);
}

std::unique_ptr<mapdb::Database> AppContext::openDatabase() const {
    if (!settingsProblem.isEmpty())
        throw mapdb::DbError(mapdb::DbFailure::NotADatabase, settingsProblem);
    const AtlasFile file = server.trimmed().isEmpty() ? atlasFile() : AtlasFile{};
    if (server.trimmed().isEmpty() && !file.found && !QFileInfo::exists(file.path))
        throw mapdb::DbError(
            mapdb::DbFailure::Missing,
            mapdb::openFailureMessage(mapdb::DbFailure::Missing, atlasPlaces().join(QStringLiteral("\r\n"))));
    return mapdb::Database::OpenAtlas(file.path, password, server, serverPassword, file.readOnly);
}

} // namespace karvelo::widgets
