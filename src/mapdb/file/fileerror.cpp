/*
 * Turns a failed statement into the Turkish message for the user, ending with the file's path on
 * its own line. The failure kind picks the text, writing chooses between the read and write
 * wording where both exist, and engineCode only refines ReadOnly.
 */
#include "mapdb/file/fileerror.h"

#include <QDir>

#include <sqlite3.h>

namespace karvelo::mapdb {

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
    // The low byte of an extended code is its primary code, so the first test takes in the whole
    // SQLITE_CANTOPEN family: SQLITE_CANTOPEN_ISDIR is 526, and 526 & 0xFF is 14.
    case DbFailure::ReadOnly:
        // Every change passes through a journal file that the engine makes beside the database.
        if ((engineCode & 0xFF) == SQLITE_CANTOPEN)
            return QStringLiteral(
                       "Harita veritabanına yazılamıyor: dosyanın bulunduğu klasörde geçici dosya "
                       "oluşturulamadı (her değişiklik bu klasörde geçici bir dosyadan geçer); klasöre "
                       "yazma izniniz olmayabilir. Değişiklik kaydedilmedi.\r\n%1")
                .arg(file);
        // This is an extended code itself (1032), so it is compared whole; its low byte, 8, is
        // shared by every read-only code.
        if (engineCode == SQLITE_READONLY_DBMOVED)
            return QStringLiteral(
                       "Harita veritabanına yazılamıyor: dosya, atlas açıldıktan sonra taşınmış ya da "
                       "silinmiş. Değişiklik kaydedilmedi.\r\n%1")
                .arg(file);
        // Reached also with the default engineCode of 0, which matches neither test above.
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
    // Gets the path as it came, not the copy with native separators.
    default:
        return openFailureMessage(failure, path);
    }
}

} // namespace karvelo::mapdb
