#pragma once

#include "sysinfo/registry.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <optional>

namespace karvelo::sysinfo {

// A registry made of export files in the text format regedit writes: "Windows Registry Editor
// Version 5.00" (UTF-16LE with its mark, or UTF-8) or "REGEDIT4" (Windows-1254). Answers as the ANSI
// calls do: a quoted string comes back in Windows-1254 with its terminating zero, a dword as four
// little-endian bytes, hex data exactly as written (so hex(1) without a trailing 00 is a string
// without its zero). Names of keys and values are compared without regard to case.
class ExportRegistry : public RegistryReader {
public:
    // Reads one file over what is loaded already: its values replace earlier ones and its deletions
    // ([-key], "name"=-) remove them. False when the file cannot be read or is no export file; lines
    // it cannot understand are skipped and listed in problems().
    bool loadFile(const QString& path);
    bool loadBytes(const QByteArray& fileBytes, const QString& sourceName);

    // Turkish, one line each: "<file>, satır <n>: <what>".
    const QStringList& problems() const { return m_problems; }

    // Stands for a user who may read keys but not change them: opening with any write right is
    // refused with ERROR_ACCESS_DENIED.
    void setWriteRightsRefused(bool refused) { m_writeRightsRefused = refused; }

    long openKey(quint32 root, const QString& keyPath, quint32 options, quint32 accessMask,
                 RegistryHandle& handle) override;
    long queryValue(RegistryHandle handle, const QString& valueName, quint32& type, quint8* data,
                    quint32& dataSize) override;
    long closeKey(RegistryHandle handle) override;

private:
    struct Value {
        quint32 type = REG_NONE_;
        QByteArray data;
    };
    using Values = QHash<QString, Value>; // by case-folded name

    void parse(const QStringList& lines, const QString& sourceName);
    void problem(const QString& sourceName, qsizetype lineIndex, const QString& what);
    void removeKey(const QString& key); // with every key below it
    std::optional<QString> keyOfHandle(RegistryHandle handle) const;

    QMap<QString, Values> m_keys; // by case-folded "<root>\path"
    QHash<RegistryHandle, QString> m_open;
    RegistryHandle m_nextHandle = 1;
    bool m_writeRightsRefused = false;
    QStringList m_problems;
};

} // namespace karvelo::sysinfo
