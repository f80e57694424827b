#include "widgets/appcontext.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"

#include <QDir>

namespace karvelo::widgets {

// The database lies in the program's folder under the fixed name Krv.mdb.
QString AppContext::databasePath() const {
    return QDir(programFolder).filePath(QStringLiteral("Krv.mdb"));
}

QString AppContext::connectString() const {
    return mapdb::PasswordSetting::connectString(password);
}

std::unique_ptr<mapdb::Database> AppContext::openDatabase() const {
    if (!settingsProblem.isEmpty())
        throw mapdb::DbError(mapdb::DbFailure::NotADatabase, settingsProblem);
    return mapdb::Database::OpenAtlas(databasePath(), password, server, serverPassword);
}

} // namespace karvelo::widgets
