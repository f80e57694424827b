#include "sysinfo/registry.h"

#include <QByteArray>

#include <windows.h>

namespace karvelo::sysinfo {

namespace {

// The ANSI calls, so that text arrives in the system code page as the program has always read it.
class WindowsRegistry : public RegistryReader {
public:
    long openKey(quint32 root, const QString& keyPath, quint32 options, quint32 accessMask,
                 RegistryHandle& handle) override {
        HKEY key = nullptr;
        const QByteArray path = keyPath.toLocal8Bit();
        const LSTATUS result = RegOpenKeyExA(toHkey(root), path.constData(), options, accessMask, &key);
        handle = result == ERROR_SUCCESS ? reinterpret_cast<RegistryHandle>(key) : 0;
        return result;
    }

    long queryValue(RegistryHandle handle, const QString& valueName, quint32& type, quint8* data,
                    quint32& dataSize) override {
        const QByteArray name = valueName.toLocal8Bit();
        DWORD valueType = REG_NONE;
        DWORD size = dataSize;
        const LSTATUS result = RegQueryValueExA(reinterpret_cast<HKEY>(handle), name.constData(), nullptr,
                                                &valueType, data, &size);
        type = valueType;
        dataSize = size;
        return result;
    }

    long closeKey(RegistryHandle handle) override { return RegCloseKey(reinterpret_cast<HKEY>(handle)); }

private:
    // The predefined roots are sign-extended 32-bit numbers, as windows.h spells them.
    static HKEY toHkey(quint32 root) {
        return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    }
};

} // namespace

std::unique_ptr<RegistryReader> systemRegistry() {
    return std::make_unique<WindowsRegistry>();
}

} // namespace karvelo::sysinfo
