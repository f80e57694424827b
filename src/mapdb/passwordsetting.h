#pragma once

#include <QString>

class QSettings;

namespace karvelo::mapdb {

// The settings are read whole, whatever they hold: Qt's settings file splits an unquoted value at its
// commas (libpq's host=db1,db2, a password with a comma), and such a value is read from the file as it
// stands. A value that is there but cannot be read as text throws a DbError that names the setting; it is
// never taken as empty, which would open another atlas or offer another password without a word.

// The key of the encrypted atlas file: a user setting with a fixed default. It is handed to the file
// engine only; nothing logs, prints or shows it, and it never goes to a server.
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
// dbname=atlas, ...). Empty or absent: the file Krv.mdb in the program's folder.
class ServerSetting {
public:
    static constexpr const char* key = "database/server";
    static QString read();
    static QString read(const QSettings& settings);
};

// The atlas file a desk opens when the program's folder holds none: a path (a relative one, or one
// beginning with "~/", from the user's home). Empty or absent: the user's data folder, then the system's.
class FileSetting {
public:
    static constexpr const char* key = "database/file";
    static QString read();
    static QString read(const QSettings& settings);
};

// The password of the desk's role on the server, when neither libpq's password file nor a service file
// gives one; no default. It is offered only when the server asks and the connection is verified (see
// PgEngine). A settings file that holds one must be readable by its owner only: else it is refused.
class ServerPasswordSetting {
public:
    static constexpr const char* key = "database/serverPassword";
    static QString read();
    static QString read(const QSettings& settings);
};

} // namespace karvelo::mapdb
