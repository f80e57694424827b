#include "mapdb/passwordsetting.h"

#include <QSettings>

namespace karvelo::mapdb {

QString PasswordSetting::defaultPassword() {
    return QStringLiteral("hq27rn05ub83kd16mzwt");
}

QString PasswordSetting::read() {
    const QSettings settings(QStringLiteral("Mirsolvan"), QStringLiteral("Karvelo"));
    return read(settings);
}

QString PasswordSetting::read(const QSettings& settings) {
    return settings.value(QString::fromLatin1(key), defaultPassword()).toString();
}

void PasswordSetting::write(QSettings& settings, const QString& password) {
    settings.setValue(QString::fromLatin1(key), password);
}

QString ServerSetting::read() {
    const QSettings settings(QStringLiteral("Mirsolvan"), QStringLiteral("Karvelo"));
    return read(settings);
}

QString ServerSetting::read(const QSettings& settings) {
    return settings.value(QString::fromLatin1(key)).toString().trimmed();
}

} // namespace karvelo::mapdb
