/*
 * Starts the system information tool at the place the registry names. The click handler runs
 * StartSysInfo, which asks GetKeyValue for a full path and, failing that, for a folder, then hands
 * the result to the process starter. A tool that cannot be found or started ends in the
 * "unavailable" message. An exception becomes an error report: GetKeyValue reports its own and
 * answers false, while the rest reach the click handler.
 */
#include "sysinfo/sysinfolauncher.h"

#include "platform/errorreport.h"
#include "sysinfo/cp1254.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <new>

namespace karvelo::sysinfo {

namespace {

const QString kMsinfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
constexpr quint32 kBufferSize = 1024;

// A failure that is no platform::Failure still gets a number and a Turkish description.
platform::Failure asFailure(const std::exception& failure) {
    if (const auto* known = dynamic_cast<const platform::Failure*>(&failure))
        return *known;
    // Must come before the fallback below, which would otherwise report exhausted memory as an
    // internal error, 51 instead of 7.
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return platform::Failure(7, QStringLiteral("Yetersiz bellek"));
    return platform::Failure(51, QStringLiteral("İç hata"));
}

// Closes an opened key on every way out; the close's own result does not matter.
class KeyCloser {
public:
    explicit KeyCloser(RegistryReader& registry) : m_registry(registry) {}
    // Handle 0 means that no key was opened, so there is nothing to close.
    ~KeyCloser() {
        if (m_handle != 0)
            m_registry.closeKey(m_handle);
    }
    // A copy would close the same handle a second time.
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;
    // openKey writes straight into the closer through this reference, so an opened key has its
    // owner at once.
    RegistryHandle& handle() { return m_handle; }

private:
    RegistryReader& m_registry;
    RegistryHandle m_handle = 0;
};

} // namespace

bool isOrdinaryFile(const QString& path) {
    const QFileInfo info(QDir::fromNativeSeparators(path));
    return info.exists() && info.isFile() && !info.isHidden();
}

SysInfoLauncher::SysInfoLauncher(RegistryReader& registry, platform::MessageBoxes& boxes,
                                 platform::ProcessStarter& starter, OrdinaryFileTest isOrdinaryFile)
    : m_registry(registry), m_boxes(boxes), m_starter(starter), m_isOrdinaryFile(std::move(isOrdinaryFile)) {}

void SysInfoLauncher::cmdSysInfo_Click() {
    try {
        StartSysInfo();
    } catch (const std::exception& failure) {
        // Reporting can throw as well, for example when memory is short; the inner try keeps that
        // second exception from leaving the button's handler.
        try {
            report(failure, QStringLiteral("(cmdSysInfo_Click) / (frmAbout)."));
        } catch (const std::exception& second) {
            // Nothing is left to tell the user with.
            qWarning().noquote() << "Sistem bilgisi:" << second.what();
        }
    }
}

void SysInfoLauncher::StartSysInfo() {
    QString path;
    // A full path found here goes to the starter without a file test; only the path put together
    // in the fallback is tested.
    if (!GetKeyValue(HKEY_LOCAL_MACHINE_, kMsinfoKey, QStringLiteral("PATH"), path)) {
        if (!GetKeyValue(HKEY_LOCAL_MACHINE_, kLocationKey, QStringLiteral("MSINFO"), path)) {
            tellUnavailable();
            return;
        }
        // The tool's name follows the folder after this system's separator: "\MSINFO32.EXE" on Windows,
        // "/MSINFO32.EXE" elsewhere.
        const QString program = path + QDir::separator() + QStringLiteral("MSINFO32.EXE");
        // The folder "C:\Tools" is tested as "C:\Tools\MSINFO32.EXE" on Windows.
        if (!m_isOrdinaryFile(program)) {
            tellUnavailable();
            return;
        }
        path = program;
    }
    if (!m_starter.startDetached(path))
        tellUnavailable();
}

bool SysInfoLauncher::GetKeyValue(quint32 KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                                  QString& KeyVal) {
    // Declared outside the try block, so the key stays open until the function returns, on the
    // failure path too.
    KeyCloser key(m_registry);
    try {
        // Read rights only: a user who may not change the key still reaches the tool.
        if (m_registry.openKey(KeyRoot, KeyName, 0, KEY_READ_, key.handle()) == ERROR_SUCCESS_) {
            QByteArray buffer(kBufferSize, '\0');
            quint32 size = kBufferSize;
            quint32 type = REG_NONE_;
            if (m_registry.queryValue(key.handle(), SubKeyRef, type, reinterpret_cast<quint8*>(buffer.data()),
                                      size) == ERROR_SUCCESS_) {
                // Keeps the index size - 1 inside the buffer, whatever size the reader reports.
                size = std::min(size, kBufferSize);
                // A value without data has no last byte to look at. The throw is caught below, so
                // the user sees a report and the caller gets false.
                if (size == 0)
                    throw platform::Failure(9, QStringLiteral("Alt simge aralık dışında"));
                // The terminating zero of a string, if the data carry one, is no part of the value.
                buffer.truncate(buffer.at(size - 1) == '\0' ? size - 1 : size);
                // The five bytes "C:\A" plus zero have been cut to four by now, so the text
                // carries no stray null character.
                if (type == REG_SZ_) {
                    KeyVal = decodeCp1254(buffer);
                } else if (type == REG_DWORD_) {
                    KeyVal = QStringLiteral("&h");
                    // The bytes are little-endian, so walking backwards puts the highest first: 78
                    // 56 34 12 becomes "&h12345678".
                    for (auto it = buffer.crbegin(); it != buffer.crend(); ++it)
                        KeyVal += QStringLiteral("%1")
                                      .arg(static_cast<quint8>(*it), 2, 16, QLatin1Char('0'))
                                      .toUpper();
                }
                return true;
            }
        }
    } catch (const std::exception& failure) {
        report(failure, QStringLiteral("(GetKeyValue) / (frmAbout)."));
    }
    // Failed opening, failed query and caught exception all end here; clearing drops whatever
    // KeyVal held before.
    KeyVal.clear();
    return false;
}

void SysInfoLauncher::report(const std::exception& failure, const QString& location) {
    const platform::Failure known = asFailure(failure);
    m_boxes.show(platform::errorReportText(known.number(), known.description(), location), QString(),
                 platform::MessageBoxes::Buttons::Ok, platform::MessageBoxes::Icon::Critical);
}

void SysInfoLauncher::tellUnavailable() {
    m_boxes.show(unavailableText(), QString(), platform::MessageBoxes::Buttons::Ok,
                 platform::MessageBoxes::Icon::None);
}

} // namespace karvelo::sysinfo
