#pragma once

#include <QString>

#include <stdexcept>

namespace karvelo::jetimport {

// Why an old Jet file could not be read or converted.
enum class ImportFailure {
    NotJet,        // not a Microsoft Jet (Access) file at all
    Unreadable,    // missing, or the operating system refused access
    Damaged,       // truncated or broken: not every row or picture could be read
    WrongPassword, // the file's password is not the program's database password
    NotAnAtlas,    // a Jet file without the atlas's tables and fields
    InvalidData,   // a value our format does not take (a place name longer than 255 characters)
    TargetExists,  // the converted file would overwrite an existing file
    WriteFailed,   // the converted file could not be written or put in place
    CheckFailed,   // the converted file did not read back as written
    Cancelled,     // the caller stopped the conversion
    NoReader,      // the program that reads old files (karvelo-jetread) could not be started
};

// A failure of the import. The message is Turkish, names the file and says that the original was left
// as it was; it never holds a password.
class ImportError : public std::runtime_error {
public:
    ImportError(ImportFailure failure, const QString& path, const QString& detail = QString());

    ImportFailure failure() const { return m_failure; }
    const QString& message() const { return m_message; }
    const QString& detail() const { return m_detail; }

private:
    ImportFailure m_failure;
    QString m_detail;
    QString m_message;
};

} // namespace karvelo::jetimport
