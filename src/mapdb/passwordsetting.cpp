#include "mapdb/passwordsetting.h"

#include "mapdb/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <optional>

namespace karvelo::mapdb {

namespace {

DbError unreadableSetting(const QString& key) {
    return DbError(DbFailure::NotADatabase,
                   QStringLiteral("Ayarlardaki \"%1\" değeri okunamadı. Değeri çift tırnak içinde, "
                                  "düz metin olarak yazın.")
                       .arg(key));
}

// The text after "key=" in the [group] of an INI file, as it stands there; nothing when the file has no
// such line.
std::optional<QString> lineInFile(const QString& fileName, const QString& group, const QString& name) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QString section;
    std::optional<QString> found;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && section.compare(group, Qt::CaseInsensitive) == 0 &&
            line.left(equals).trimmed() == name)
            found = line.mid(equals + 1).trimmed(); // the last one counts, as for Qt
    }
    return found;
}

// Whether the settings are kept in an INI file (the native format on this system but Windows' and macOS').
bool iniFile(const QSettings& settings) {
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return settings.format() == QSettings::IniFormat;
#else
    return settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat;
#endif
}

// The setting's text whole; nothing when it is not set.
std::optional<QString> wholeText(const QSettings& settings, const char* key) {
    const QString k = QString::fromLatin1(key);
    if (!settings.contains(k))
        return std::nullopt;
    const QVariant value = settings.value(k);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QStringList && iniFile(settings)) {
        // Qt split the line at its commas and dropped the blanks around them: the line itself is the
        // value. A line that holds Qt's own quoting or escapes would need its reader; it is refused.
        const std::optional<QString> line =
            lineInFile(settings.fileName(), k.section(u'/', 0, 0), k.section(u'/', 1));
        if (line && !line->contains(u'"') && !line->contains(u'\\'))
            return line;
    }
    throw unreadableSetting(k);
}

} // namespace

QString PasswordSetting::defaultPassword() {
    return QStringLiteral("hq27rn05ub83kd16mzwt");
}

QString PasswordSetting::read() {
    const QSettings settings(QStringLiteral("Mirsolvan"), QStringLiteral("Karvelo"));
    return read(settings);
}

QString PasswordSetting::read(const QSettings& settings) {
    return wholeText(settings, key).value_or(defaultPassword());
}

void PasswordSetting::write(QSettings& settings, const QString& password) {
    settings.setValue(QString::fromLatin1(key), password);
}

QString ServerSetting::read() {
    const QSettings settings(QStringLiteral("Mirsolvan"), QStringLiteral("Karvelo"));
    return read(settings);
}

QString ServerSetting::read(const QSettings& settings) {
    return wholeText(settings, key).value_or(QString()).trimmed();
}

QString FileSetting::read() {
    const QSettings settings(QStringLiteral("Mirsolvan"), QStringLiteral("Karvelo"));
    return read(settings);
}

QString FileSetting::read(const QSettings& settings) {
    QString path = wholeText(settings, key).value_or(QString()).trimmed();
    if (path.isEmpty())
        return path;
    if (path.startsWith(QStringLiteral("~/")))
        path = path.mid(2);
    return QDir::cleanPath(QDir::home().absoluteFilePath(path));
}

QString ServerPasswordSetting::read() {
    const QSettings settings(QStringLiteral("Mirsolvan"), QStringLiteral("Karvelo"));
    return read(settings);
}

QString ServerPasswordSetting::read(const QSettings& settings) {
    const QString password = wholeText(settings, key).value_or(QString());
    if (password.isEmpty())
        return password;
    const QFileInfo file(settings.fileName());
    if (file.exists() && (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        throw DbError(
            DbFailure::Unreadable,
            QStringLiteral("Ayarlar dosyası (%1) sunucu parolasını tutuyor, ama başka kullanıcılar "
                           "da okuyabiliyor; parola kullanılmadı. Dosyayı yalnızca sahibi okuyabilsin "
                           "(chmod 600).")
                .arg(file.filePath()));
    return password;
}

} // namespace karvelo::mapdb
