/*
 * Turns regedit export text into an in-memory registry that answers open, query and close calls
 * with Windows' error codes. Loading decodes a file, splits it into lines and merges the parsed
 * keys and values into m_keys, so a later file overrides an earlier one. Parser and openKey both
 * build paths through joinKey, for example "80000002\software\x", and must go on doing so for
 * lookups to match. Opening stores such a path under a fresh number in m_open. Values are looked
 * up at query time, so a key removed after it was opened answers as one without values.
 */
#include "sysinfo/registry_export.h"

#include "sysinfo/cp1254.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace karvelo::sysinfo {

namespace {

constexpr QLatin1StringView kVersion5Header("Windows Registry Editor Version 5.00");
constexpr QLatin1StringView kRegedit4Header("REGEDIT4");

// Rights that change a key: KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK, DELETE, WRITE_DAC,
// WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL.
constexpr quint32 kWriteRights =
    0x0002 | 0x0004 | 0x0020 | 0x10000 | 0x40000 | 0x80000 | 0x40000000 | 0x10000000;

// Both spellings lead to the same number, and that number goes into the stored path, so "HKLM\X"
// and "HKEY_LOCAL_MACHINE\X" are one key.
struct RootName {
    QLatin1StringView longName;
    QLatin1StringView shortName;
    quint32 root;
};

constexpr std::array<RootName, 5> kRoots = {{
    {QLatin1StringView("HKEY_CLASSES_ROOT"), QLatin1StringView("HKCR"), HKEY_CLASSES_ROOT_},
    {QLatin1StringView("HKEY_CURRENT_USER"), QLatin1StringView("HKCU"), HKEY_CURRENT_USER_},
    {QLatin1StringView("HKEY_LOCAL_MACHINE"), QLatin1StringView("HKLM"), HKEY_LOCAL_MACHINE_},
    {QLatin1StringView("HKEY_USERS"), QLatin1StringView("HKU"), HKEY_USERS_},
    {QLatin1StringView("HKEY_CURRENT_CONFIG"), QLatin1StringView("HKCC"), HKEY_CURRENT_CONFIG_},
}};

bool isRoot(quint32 root) {
    for (const RootName& r : kRoots) {
        if (r.root == root)
            return true;
    }
    return false;
}

// The result, such as "80000002", holds no backslash; openKey relies on that to tell a root from a
// key below it.
QString rootKey(quint32 root) {
    return QString::number(root, 16);
}

// Empty parts are skipped, so leading, trailing and doubled backslashes make no difference:
// "\SOFTWARE\\X\" and "software\x" give the same key. An empty relative path gives the base
// itself.
QString joinKey(QString base, const QString& relative) {
    for (const QString& part : relative.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        base += QLatin1Char('\\') + part.toCaseFolded();
    return base;
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\..." as a case-folded key, or nothing for an unknown root.
std::optional<QString> keyOfPath(const QString& path) {
    const qsizetype slash = path.indexOf(QLatin1Char('\\'));
    // Without a backslash the index is -1 and left(-1) returns the whole text, so a bare "HKLM"
    // names the root.
    const QString rootName = path.left(slash);
    const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
    for (const RootName& r : kRoots) {
        if (rootName.compare(r.longName, Qt::CaseInsensitive) == 0 ||
            rootName.compare(r.shortName, Qt::CaseInsensitive) == 0)
            return joinKey(rootKey(r.root), rest);
    }
    return std::nullopt;
}

// A quoted name or text starting at pos; pos ends after the closing quote. regedit escapes only
// backslash and quote, so a backslash takes whatever follows it literally.
std::optional<QString> readQuoted(QStringView line, qsizetype& pos) {
    QString text;
    // The first step skips the opening quote. From "a\"b"=1 the text is a"b and pos ends on the
    // equals sign. Running off the line without a closing quote gives nothing.
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return text;
        }
        if (c == QLatin1Char('\\')) {
            if (++pos == line.size())
                return std::nullopt;
        }
        text.append(line[pos]);
    }
    return std::nullopt;
}

// Eight digits are the most that fit 32 bits. Empty text is refused too, which makes parseHexBytes
// reject a list with a gap, such as "01,,02".
std::optional<quint32> parseHexNumber(QStringView digits) {
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    bool ok = false;
    const quint32 number = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return number;
}

// "01,02, 0a" -> the bytes; an empty list is zero bytes.
std::optional<QByteArray> parseHexBytes(QStringView list) {
    QByteArray bytes;
    if (list.trimmed().isEmpty())
        return bytes;
    for (const QStringView item : list.split(QLatin1Char(','))) {
        const QStringView digits = item.trimmed();
        // Two digits at most keep the number within one byte, so the cast below loses nothing.
        if (digits.size() > 2)
            return std::nullopt;
        const std::optional<quint32> byte = parseHexNumber(digits);
        if (!byte)
            return std::nullopt;
        bytes.append(static_cast<char>(*byte));
    }
    return bytes;
}

// The marks are tested first: a file with a UTF-8 mark is read as UTF-8 even if its header is
// REGEDIT4. The decoders drop the mark, so loadBytes can compare the header line directly.
QString decodeFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringConverter::Utf16LE);
        return utf16(bytes);
    }
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    if (!utf8Mark && bytes.startsWith("REGEDIT4"))
        return decodeCp1254(bytes);
    QStringDecoder utf8(QStringConverter::Utf8);
    return utf8(bytes);
}

} // namespace

bool ExportRegistry::loadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The failure is also listed in m_problems, so a caller that ignores the result can still
        // show it.
        m_problems.append(QStringLiteral("%1 okunamadı: %2").arg(path, file.errorString()));
        return false;
    }
    return loadBytes(file.readAll(), path);
}

bool ExportRegistry::loadBytes(const QByteArray& fileBytes, const QString& sourceName) {
    QStringList lines = decodeFile(fileBytes).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    const QString header = lines.value(0).trimmed();
    // A wrong header ends the load before m_keys is touched. Past this point the result is true
    // even if single lines are skipped.
    if (header != kVersion5Header && header != kRegedit4Header) {
        m_problems.append(QStringLiteral("%1: kayıt defteri dışa aktarım dosyası değil").arg(sourceName));
        return false;
    }
    parse(lines, sourceName);
    return true;
}

void ExportRegistry::problem(const QString& sourceName, qsizetype lineIndex, const QString& what) {
    m_problems.append(QStringLiteral("%1, satır %2: %3").arg(sourceName).arg(lineIndex + 1).arg(what));
}

void ExportRegistry::parse(const QStringList& lines, const QString& sourceName) {
    std::optional<QString> current;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Joining continued hex lines moves i on, so messages use the index where the value began.
        const qsizetype lineIndex = i;
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;

        if (line.startsWith(QLatin1Char('['))) {
            // Forgotten before the new line is checked: values after a deleted or unreadable key
            // are then reported as having no key instead of landing in the previous one.
            current.reset();
            if (!line.endsWith(QLatin1Char(']'))) {
                problem(sourceName, lineIndex, QStringLiteral("anlaşılamayan anahtar satırı"));
                continue;
            }
            const bool deletion = line.startsWith(QLatin1String("[-"));
            const std::optional<QString> key = keyOfPath(line.mid(deletion ? 2 : 1).chopped(1));
            if (!key) {
                problem(sourceName, lineIndex, QStringLiteral("bilinmeyen kök anahtar"));
                continue;
            }
            if (deletion) {
                removeKey(*key);
                continue;
            }
            // A key brings its parents with it, as in the registry itself.
            for (qsizetype slash = key->indexOf(QLatin1Char('\\')); slash > 0;
                 slash = key->indexOf(QLatin1Char('\\'), slash + 1))
                m_keys[key->left(slash)];
            // operator[] adds an empty key only where there is none. A key without values can thus
            // be opened, and values from an earlier file stay.
            m_keys[*key];
            current = key;
            continue;
        }

        // pos marks the end of the name: 1 after "@", otherwise just past the closing quote. For
        // "@" the name stays empty, which is how queryValue asks for the default value.
        qsizetype pos = 0;
        QString name;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            const std::optional<QString> quoted = readQuoted(line, pos);
            if (!quoted) {
                problem(sourceName, lineIndex, QStringLiteral("anlaşılamayan satır"));
                continue;
            }
            name = *quoted;
        } else {
            problem(sourceName, lineIndex, QStringLiteral("anlaşılamayan satır"));
            continue;
        }
        // The search starts after the name, so in "a=b"="c" the first equals sign is not taken for
        // the separator. Only blanks may stand between name and separator.
        const qsizetype equals = line.indexOf(QLatin1Char('='), pos);
        if (equals < 0 || !QStringView(line).sliced(pos, equals - pos).trimmed().isEmpty()) {
            problem(sourceName, lineIndex, QStringLiteral("anlaşılamayan satır"));
            continue;
        }
        QString data = line.mid(equals + 1).trimmed();

        // Long hex data run on over lines ending in a backslash.
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // The lines "hex:01,\" and "  02" become "hex:01,02". This comes before the check for
            // a current key, so the continuation lines of a value without one are swallowed and
            // not reported one by one.
            while (data.endsWith(QLatin1Char('\\')) && i + 1 < lines.size()) {
                data.chop(1);
                data += lines[++i].trimmed();
            }
        }

        if (!current) {
            problem(sourceName, lineIndex, QStringLiteral("değer bir anahtarın altında değil"));
            continue;
        }
        Values& values = m_keys[*current];
        const QString folded = name.toCaseFolded();

        // Stays empty when a branch below cannot read the data, so every such case meets in the
        // one message at the end and an earlier value of that name is kept.
        std::optional<Value> value;
        if (data == QLatin1String("-")) {
            values.remove(folded);
            continue;
        }
        if (data.startsWith(QLatin1Char('"'))) {
            qsizetype end = 0;
            const std::optional<QString> text = readQuoted(data, end);
            // The closing quote must be the last character; text after it makes the value
            // unreadable.
            if (text && end == data.size())
                value = Value{REG_SZ_, encodeCp1254(*text) + QByteArray(1, '\0')};
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            if (const std::optional<quint32> number = parseHexNumber(QStringView(data).sliced(6))) {
                QByteArray bytes(4, '\0');
                // The lowest byte goes first: dword:12345678 is stored as 78 56 34 12.
                for (int b = 0; b < 4; ++b)
                    bytes[b] = static_cast<char>((*number >> (8 * b)) & 0xFF);
                value = Value{REG_DWORD_, bytes};
            }
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // Index where the colon must stand: 3 for "hex:", or one past the bracket when a type
            // is given. In "hex(2):41,00" the bracket closes at 5, the type is hexadecimal 2 and
            // the colon is due at 6.
            qsizetype colon = 3;
            std::optional<quint32> type = REG_BINARY_;
            if (data.mid(3, 1) == QLatin1String("(")) {
                const qsizetype close = data.indexOf(QLatin1Char(')'), 4);
                type = close < 0 ? std::nullopt : parseHexNumber(QStringView(data).sliced(4, close - 4));
                colon = close + 1;
            }
            if (type && data.mid(colon, 1) == QLatin1String(":")) {
                if (const std::optional<QByteArray> bytes =
                        parseHexBytes(QStringView(data).sliced(colon + 1)))
                    value = Value{*type, *bytes};
            }
        }
        if (!value) {
            problem(sourceName, lineIndex, QStringLiteral("anlaşılamayan değer"));
            continue;
        }
        values.insert(folded, *value);
    }
}

void ExportRegistry::removeKey(const QString& key) {
    // The keys below sit side by side in the sorted map, so a deletion costs only what it removes,
    // however many keys the file holds.
    m_keys.remove(key);
    // The trailing backslash limits the match to real subkeys: deleting "a\b" leaves "a\bc" alone.
    const QString below = key + QLatin1Char('\\');
    for (auto it = m_keys.lowerBound(below); it != m_keys.end() && it.key().startsWith(below);)
        it = m_keys.erase(it);
}

// Numbers handed out by openKey are tried first, then the predefined roots, which work without
// being opened. 0 is neither, as numbering starts at 1.
std::optional<QString> ExportRegistry::keyOfHandle(RegistryHandle handle) const {
    if (const auto it = m_open.constFind(handle); it != m_open.cend())
        return *it;
    if (handle <= 0xFFFFFFFFu && isRoot(static_cast<quint32>(handle)))
        return rootKey(static_cast<quint32>(handle));
    return std::nullopt;
}

long ExportRegistry::openKey(quint32 root, const QString& keyPath, quint32 options, quint32 accessMask,
                             RegistryHandle& handle) {
    Q_UNUSED(options);
    // Cleared first, so each failing return below leaves 0, the value for no key.
    handle = 0;
    const std::optional<QString> base = keyOfHandle(root);
    if (!base)
        return ERROR_INVALID_HANDLE_;
    const QString key = joinKey(*base, keyPath);
    // A key without a backslash is a root, which always exists.
    if (!m_keys.contains(key) && key.contains(QLatin1Char('\\')))
        return ERROR_FILE_NOT_FOUND_;
    // Checked after existence, so a missing key answers ERROR_FILE_NOT_FOUND_ even when write
    // rights are refused.
    if (m_writeRightsRefused && (accessMask & kWriteRights) != 0)
        return ERROR_ACCESS_DENIED_;
    // Each opening gets its own number, even for the same key, so closing one leaves the others
    // valid.
    handle = m_nextHandle++;
    m_open.insert(handle, key);
    return ERROR_SUCCESS_;
}

long ExportRegistry::queryValue(RegistryHandle handle, const QString& valueName, quint32& type, quint8* data,
                                quint32& dataSize) {
    const std::optional<QString> key = keyOfHandle(handle);
    if (!key)
        return ERROR_INVALID_HANDLE_;
    // A root that no file mentions yields an empty set here, and the query ends as a missing
    // value.
    const Values values = m_keys.value(*key);
    const auto it = values.constFind(valueName.toCaseFolded());
    if (it == values.cend())
        return ERROR_FILE_NOT_FOUND_;
    type = it->type;
    const auto size = static_cast<quint32>(it->data.size());
    if (data == nullptr) {
        dataSize = size;
        return ERROR_SUCCESS_;
    }
    // Nothing is copied in part: 5 bytes of data for a buffer of 4 leave the buffer untouched and
    // set dataSize to 5.
    if (size > dataSize) {
        dataSize = size;
        return ERROR_MORE_DATA_;
    }
    std::copy(it->data.cbegin(), it->data.cend(), data);
    dataSize = size;
    return ERROR_SUCCESS_;
}

long ExportRegistry::closeKey(RegistryHandle handle) {
    // Only numbers still in m_open can be closed; a second close, or closing a predefined root,
    // answers ERROR_INVALID_HANDLE_.
    return m_open.remove(handle) ? ERROR_SUCCESS_ : ERROR_INVALID_HANDLE_;
}

} // namespace karvelo::sysinfo
