#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace karvelo::platform {
class MessageBoxes;
class ProcessStarter;
} // namespace karvelo::platform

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
    QString password; // handed to the engine only; never logged or shown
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
};

} // namespace karvelo::widgets
