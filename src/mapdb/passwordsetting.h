#pragma once

#include <QString>

class QSettings;

namespace karvelo::mapdb {

// The database password: a user setting with a fixed default. It is handed to the engine only;
// nothing logs, prints or shows it.
class PasswordSetting {
public:
    static constexpr const char* key = "database/password";
    static QString defaultPassword();

    // The user's setting (QSettings of the organisation "Mirsolvan", application "Karvelo").
    static QString read();
    static QString read(const QSettings& settings);
    static void write(QSettings& settings, const QString& password);

    // The connect string the engine is opened with.
    static QString connectString(const QString& password) { return QStringLiteral(";pwd=") + password; }
};

// The shared atlas a desk works on: a libpq connection string (service=atlas, host=/run/postgresql
// dbname=atlas, ...) beside the password setting. Empty or absent: the file Krv.mdb in the program's
// folder.
class ServerSetting {
public:
    static constexpr const char* key = "database/server";
    static QString read();
    static QString read(const QSettings& settings);
};

} // namespace karvelo::mapdb
