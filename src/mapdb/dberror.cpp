#include "mapdb/dberror.h"

#include <QDir>

namespace karvelo::mapdb {

DbError::DbError(DbFailure failure, QString message, int engineCode)
    : std::runtime_error(message.toStdString()), m_failure(failure), m_message(std::move(message)),
      m_engineCode(engineCode) {}

QString openFailureMessage(DbFailure failure, const QString& path) {
    const QString file = QDir::toNativeSeparators(path);
    switch (failure) {
    case DbFailure::Missing:
        return QStringLiteral("Harita veritabanı bulunamadı:\r\n%1").arg(file);
    case DbFailure::WrongPassword:
        return QStringLiteral(
                   "Harita veritabanı açılamadı: veritabanı parolası yanlış ya da dosya bozuk.\r\n%1")
            .arg(file);
    case DbFailure::NotADatabase:
        return QStringLiteral(
                   "Harita veritabanı açılamadı: dosya bir harita veritabanı değil ya da bozuk.\r\n%1")
            .arg(file);
    case DbFailure::OldJetFormat:
        return QStringLiteral("Harita veritabanı eski Microsoft Jet (Access) biçiminde; bu biçimdeki dosya "
                              "doğrudan açılamaz.\r\n%1")
            .arg(file);
    case DbFailure::Locked:
        return QStringLiteral(
                   "Harita veritabanı açılamadı: dosya başka bir program tarafından kullanılıyor.\r\n%1")
            .arg(file);
    case DbFailure::Unreadable:
        return QStringLiteral("Harita veritabanı açılamadı: dosyaya erişim izni yok.\r\n%1").arg(file);
    case DbFailure::Exists:
        return QStringLiteral("Bu adda bir dosya zaten var; üzerine yazılmadı.\r\n%1").arg(file);
    case DbFailure::Statement:
        return QStringLiteral("Harita veritabanında bir işlem başarısız oldu.\r\n%1").arg(file);
    case DbFailure::TooLong:
        return QStringLiteral("Girilen ad çok uzun; kaydedilmedi.\r\n%1").arg(file);
    }
    return file;
}

} // namespace karvelo::mapdb
