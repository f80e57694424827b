#pragma once

#include <QString>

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

// What the windows are handed at construction: the program's folder, the settings and the seams to the
// platform. The running program passes the real ones; a test passes a temporary folder and fakes.
struct AppContext {
    QString programFolder;
    QString password;       // the file's key, handed to the file engine only; never logged or shown
    QString server;         // the shared atlas's connection string; empty: the file in programFolder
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

    QString databasePath() const;
    QString connectString() const;
    // A connection to the atlas this desk is set up for (the server, else the file); throws a DbError.
    std::unique_ptr<mapdb::Database> openDatabase() const;
};

} // namespace karvelo::widgets
