#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace karvelo::platform {
class MessageBoxes;
class ProcessStarter;
} // namespace karvelo::platform

namespace karvelo::mapdb {
class Database;
} // namespace karvelo::mapdb

namespace karvelo::viewer {
class PrinterProvider;
} // namespace karvelo::viewer

namespace karvelo::sysinfo {
class RegistryReader;
} // namespace karvelo::sysinfo

namespace karvelo::widgets {

// Where the atlas file was found, and whether this desk only reads it.
struct AtlasFile {
    QString path;
    bool readOnly = false;
    bool found = false;
};

// What the windows are handed at construction: the program's folder, the settings and the seams to the
// platform. The running program passes the real ones; a test passes a temporary folder and fakes.
struct AppContext {
    QString programFolder;
    // Where else an installed program looks for Krv.mdb, after its own folder: the database/file setting
    // (a file's path), the user's data folder, then the system's data folders, the package's sample among
    // them. Empty: not looked in.
    QString fileSetting;
    QString userDataFolder;
    QStringList systemDataFolders;
    QString password;       // the file's key, handed to the file engine only; never logged or shown
    QString server;         // the shared atlas's connection string; empty: the file atlasFile() finds
    QString serverPassword; // offered to the server only (see PgEngine); never logged or shown
    // Why the settings could not be read, when they could not: every open then fails with it.
    QString settingsProblem;
    platform::MessageBoxes* messages = nullptr;
    platform::ProcessStarter* processes = nullptr;
    viewer::PrinterProvider* printer = nullptr;
    std::function<bool(const QString&)> isOrdinaryFile;
    // The registry the system-information button reads, opened anew for each press.
    std::function<std::unique_ptr<sysinfo::RegistryReader>()> registry;
    // Ends the program once the start window has closed for good.
    std::function<void()> endProgram;

    // The first of the places above that holds a regular file named Krv.mdb; a database/file setting is
    // taken as it is, found or not, so that a desk set up for one file never opens another without a word.
    // Nothing found: the program's folder, as the place to tell the user of.
    AtlasFile atlasFile() const;
    QString databasePath() const { return atlasFile().path; }
    // Every place looked in, in order, for the message when none holds an atlas.
    QStringList atlasPlaces() const;
    QString connectString() const;
    // A connection to the atlas this desk is set up for (the server, else the file); throws a DbError.
    std::unique_ptr<mapdb::Database> openDatabase() const;
};

} // namespace karvelo::widgets
