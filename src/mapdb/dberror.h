#pragma once

#include <QString>

#include <stdexcept>

namespace karvelo::mapdb {

// Why a map database could not be opened or a statement failed; each kind has its own Turkish text.
enum class DbFailure {
    Missing,       // no file at the path
    WrongPassword, // the key does not open the file (or the encrypted file is damaged)
    NotADatabase,  // not a map database of ours: empty, plain, foreign or without our tables
    OldJetFormat,  // a Microsoft Jet (Access) file
    Locked,        // another program holds the file
    ReadOnly,      // the file, or the folder its changes pass through, cannot be written
    Unreadable,    // the operating system refused access
    Exists,        // creating a database where a file already is
    Statement,     // a statement the engine refused or that failed while it ran
    TooLong,       // a text longer than its field accepts
    Unreachable,   // the server cannot be reached (not running, wrong address, refused)
    Lost,          // the connection to the server broke off
};

// A failure of the map database layer. The message is Turkish, names the file and the cause and
// never holds the password.
class DbError : public std::runtime_error {
public:
    DbError(DbFailure failure, QString message, int engineCode = 0);

    DbFailure failure() const { return m_failure; }
    const QString& message() const { return m_message; }
    int engineCode() const { return m_engineCode; }

private:
    DbFailure m_failure;
    QString m_message;
    int m_engineCode;
};

// The Turkish message shown for a failure to open the file at path.
QString openFailureMessage(DbFailure failure, const QString& path);

// The same for a map database on a server, named as PgEngine::describe names it (never with a password).
QString serverOpenFailureMessage(DbFailure failure, const QString& server);
QString serverStatementFailureMessage(DbFailure failure, const QString& server, bool writing);

} // namespace karvelo::mapdb
