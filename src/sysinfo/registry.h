#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace karvelo::sysinfo {

// Windows' own numbers, spelled with a trailing underscore so that they never meet windows.h's macros.
constexpr quint32 HKEY_CLASSES_ROOT_ = 0x80000000;
constexpr quint32 HKEY_CURRENT_USER_ = 0x80000001;
constexpr quint32 HKEY_LOCAL_MACHINE_ = 0x80000002;
constexpr quint32 HKEY_USERS_ = 0x80000003;
constexpr quint32 HKEY_CURRENT_CONFIG_ = 0x80000005;

constexpr quint32 KEY_QUERY_VALUE_ = 0x0001;
constexpr quint32 KEY_READ_ = 0x20019;
constexpr quint32 KEY_ALL_ACCESS_ = 0xF003F;

constexpr long ERROR_SUCCESS_ = 0;
constexpr long ERROR_FILE_NOT_FOUND_ = 2;
constexpr long ERROR_ACCESS_DENIED_ = 5;
constexpr long ERROR_INVALID_HANDLE_ = 6;
constexpr long ERROR_MORE_DATA_ = 234;

constexpr quint32 REG_NONE_ = 0;
constexpr quint32 REG_SZ_ = 1;
constexpr quint32 REG_EXPAND_SZ_ = 2;
constexpr quint32 REG_BINARY_ = 3;
constexpr quint32 REG_DWORD_ = 4;
constexpr quint32 REG_MULTI_SZ_ = 7;

// An open key; 0 is none.
using RegistryHandle = quintptr;

// The three registry calls the program makes, answering with Windows' error codes.
class RegistryReader {
public:
    virtual ~RegistryReader() = default;

    // RegOpenKeyEx: root is one of the HKEY_*_ values.
    virtual long openKey(quint32 root, const QString& keyPath, quint32 options, quint32 accessMask,
                         RegistryHandle& handle) = 0;

    // RegQueryValueEx in its ANSI form: text comes back in the system code page. dataSize holds the
    // buffer's size on the way in and the data's size on the way out, also when the data do not fit
    // (ERROR_MORE_DATA). With data null only the size is asked for. An empty name is the default value.
    virtual long queryValue(RegistryHandle handle, const QString& valueName, quint32& type, quint8* data,
                            quint32& dataSize) = 0;

    virtual long closeKey(RegistryHandle handle) = 0;
};

// This system's registry: advapi32 on Windows; elsewhere the export files described in
// registry_xdg.cpp.
std::unique_ptr<RegistryReader> systemRegistry();

} // namespace karvelo::sysinfo
