#pragma once

#include "platform/messageboxes.h"
#include "platform/processstarter.h"
#include "sysinfo/registry.h"

#include <QString>

#include <functional>

namespace karvelo::sysinfo {

// True for a file that Windows' plain directory listing shows: it exists and is no folder and not
// hidden. The path is tested as given (a Windows path keeps its backslashes elsewhere).
bool isOrdinaryFile(const QString& path);

// The About box's "Sistem Bilgisi" button: starts MSINFO32.EXE where the registry says it is.
class SysInfoLauncher {
public:
    using OrdinaryFileTest = std::function<bool(const QString&)>;

    SysInfoLauncher(RegistryReader& registry, platform::MessageBoxes& boxes,
                    platform::ProcessStarter& starter,
                    OrdinaryFileTest isOrdinaryFile = sysinfo::isOrdinaryFile);

    // The button's handler: any unexpected failure is reported, never passed on.
    void cmdSysInfo_Click();

    // Tells the user when the tool cannot be found or started.
    void StartSysInfo();

    // Reads one value: a string as text, a dword as "&h" and hex digits; another type leaves KeyVal
    // alone and still answers true. False (KeyVal empty) when the key or value is missing or the
    // data do not fit into 1024 bytes.
    bool GetKeyValue(quint32 KeyRoot, const QString& KeyName, const QString& SubKeyRef, QString& KeyVal);

    static QString unavailableText() { return QStringLiteral("Sistem Bilgisine Şu Anda Ulaşılamıyor"); }

private:
    void report(const std::exception& failure, const QString& location);
    void tellUnavailable();

    RegistryReader& m_registry;
    platform::MessageBoxes& m_boxes;
    platform::ProcessStarter& m_starter;
    OrdinaryFileTest m_isOrdinaryFile;
};

} // namespace karvelo::sysinfo
