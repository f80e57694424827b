/*
 * Turns a failure of the import into the exception that carries it, with Turkish text for the
 * user. The constructor hands the failure, the file's path and an optional detail to compose(),
 * which takes the fixed sentence from textFor() and appends the rest. The result is kept as the
 * QString message and, in UTF-8, as the what() text of the std::runtime_error base, so both hold
 * the same words.
 */
#include "jetimport/importerror.h"

#include <QDir>

namespace karvelo::jetimport {

namespace {

QString textFor(ImportFailure failure) {
    switch (failure) {
    case ImportFailure::NotJet:
        return QStringLiteral("Dosya eski Microsoft Jet (Access) biçiminde bir veritabanı değil.");
    case ImportFailure::Unreadable:
        return QStringLiteral(
            "Eski biçimdeki veritabanı okunamadı: dosya yok ya da dosyaya erişim izni yok.");
    case ImportFailure::Damaged:
        return QStringLiteral("Eski biçimdeki veritabanı bozuk ya da eksik; dönüştürülmedi. Özgün dosyaya "
                              "dokunulmadı.");
    case ImportFailure::WrongPassword:
        return QStringLiteral("Eski biçimdeki veritabanının parolası, programın veritabanı parolasıyla "
                              "uyuşmuyor; dosya dönüştürülmedi. Özgün dosyaya dokunulmadı.");
    case ImportFailure::NotAnAtlas:
        return QStringLiteral("Eski biçimdeki veritabanında harita verileri (konum ve hrt tabloları) "
                              "bulunamadı; dosya dönüştürülmedi. Özgün dosyaya dokunulmadı.");
    case ImportFailure::InvalidData:
        return QStringLiteral("Eski biçimdeki veritabanında yeni biçime aktarılamayan bir değer var; dosya "
                              "dönüştürülmedi. Özgün dosyaya dokunulmadı.");
    case ImportFailure::TargetExists:
        return QStringLiteral("Bu adda bir dosya zaten var; üzerine yazılmadı.");
    case ImportFailure::WriteFailed:
        return QStringLiteral("Dönüştürülen veritabanı yazılamadı (disk dolu ya da klasöre yazma izni yok "
                              "olabilir). Özgün dosyaya dokunulmadı.");
    case ImportFailure::CheckFailed:
        return QStringLiteral("Dönüştürülen veritabanı denetimden geçmedi ve kullanılmadı. Özgün dosyaya "
                              "dokunulmadı.");
    case ImportFailure::Cancelled:
        return QStringLiteral("Dönüştürme durduruldu. Özgün dosyaya dokunulmadı.");
    case ImportFailure::NoReader:
        return QStringLiteral("Eski biçimdeki veritabanlarını okuyan yardımcı program başlatılamadı; dosya "
                              "dönüştürülmedi. Özgün dosyaya dokunulmadı.");
    }
    // Each enumerator returns from the switch above, so only a value outside the enumeration gets
    // here. Leaving out a default lets the compiler warn when a new enumerator has no text.
    return QString();
}

// Up to three parts in a fixed order, joined by CR LF: sentence, detail, path. TargetExists with
// no detail and the path /a/Krv.mdb gives two lines, the second being /a/Krv.mdb.
QString compose(ImportFailure failure, const QString& path, const QString& detail) {
    QString message = textFor(failure);
    if (!detail.isEmpty())
        message += QStringLiteral("\r\n") + detail;
    if (!path.isEmpty())
        message += QStringLiteral("\r\n") + QDir::toNativeSeparators(path);
    return message;
}

} // namespace

// compose() runs twice because the base class is built before m_message exists.
ImportError::ImportError(ImportFailure failure, const QString& path, const QString& detail)
    : std::runtime_error(compose(failure, path, detail).toStdString()), m_failure(failure), m_detail(detail),
      m_message(compose(failure, path, detail)) {}

} // namespace karvelo::jetimport
