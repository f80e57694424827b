#include "mapdb/dberror.h"

#include <QDir>

#include <sqlite3.h>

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
    case DbFailure::ReadOnly:
        return QStringLiteral("Harita veritabanı açılamadı: dosyaya yazılamıyor.\r\n%1").arg(file);
    case DbFailure::Unreadable:
        return QStringLiteral("Harita veritabanı açılamadı: dosyaya erişim izni yok.\r\n%1").arg(file);
    case DbFailure::Exists:
        return QStringLiteral("Bu adda bir dosya zaten var; üzerine yazılmadı.\r\n%1").arg(file);
    case DbFailure::Statement:
        return QStringLiteral("Harita veritabanında bir işlem başarısız oldu.\r\n%1").arg(file);
    case DbFailure::TooLong:
        return QStringLiteral(
                   "Girilen ad çok uzun; bir yer adı en çok 255 karakter olabilir. Kaydedilmedi.\r\n%1")
            .arg(file);
    }
    return file;
}

QString statementFailureMessage(DbFailure failure, const QString& path, bool writing, int engineCode) {
    const QString file = QDir::toNativeSeparators(path);
    switch (failure) {
    case DbFailure::Locked:
        return writing
                   ? QStringLiteral(
                         "Harita veritabanına yazılamadı: dosya şu anda başka bir program tarafından "
                         "kullanılıyor. Değişiklik kaydedilmedi; biraz sonra yeniden deneyiniz.\r\n%1")
                         .arg(file)
                   : QStringLiteral("Harita veritabanı okunamadı: dosya şu anda başka bir program tarafından "
                                    "kullanılıyor. Biraz sonra yeniden deneyiniz.\r\n%1")
                         .arg(file);
    case DbFailure::ReadOnly:
        // Every change passes through a journal file that the engine makes beside the database.
        if ((engineCode & 0xFF) == SQLITE_CANTOPEN)
            return QStringLiteral(
                       "Harita veritabanına yazılamıyor: dosyanın bulunduğu klasörde geçici dosya "
                       "oluşturulamadı (her değişiklik bu klasörde geçici bir dosyadan geçer); klasöre "
                       "yazma izniniz olmayabilir. Değişiklik kaydedilmedi.\r\n%1")
                .arg(file);
        if (engineCode == SQLITE_READONLY_DBMOVED)
            return QStringLiteral(
                       "Harita veritabanına yazılamıyor: dosya, atlas açıldıktan sonra taşınmış ya da "
                       "silinmiş. Değişiklik kaydedilmedi.\r\n%1")
                .arg(file);
        return QStringLiteral(
                   "Harita veritabanına yazılamıyor: dosya salt okunur ya da dosyaya yazma izniniz "
                   "yok. Değişiklik kaydedilmedi.\r\n%1")
            .arg(file);
    case DbFailure::Unreadable:
        return QStringLiteral(
                   "Harita veritabanına erişilemedi: işletim sistemi dosyaya erişime izin vermedi.\r\n%1")
            .arg(file);
    case DbFailure::WrongPassword:
    case DbFailure::NotADatabase:
        return (writing ? QStringLiteral("Harita veritabanına yazılamadı: dosya bozuk.\r\n%1")
                        : QStringLiteral("Harita veritabanı okunamadı: dosya bozuk.\r\n%1"))
            .arg(file);
    default:
        return openFailureMessage(failure, path);
    }
}

} // namespace karvelo::mapdb
