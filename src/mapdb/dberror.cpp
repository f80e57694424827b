/*
 * Builds the exception that carries a map database failure and chooses the Turkish text shown for
 * it. A failure kind goes in together with the file path or server name, and a finished message
 * comes out, its place on a line of its own after a carriage return and line feed. File failures
 * have one table of texts. Server failures have two, one for connecting and one for work on an
 * open connection, and the first hands the kinds it does not word itself to the second. The
 * functions keep no state, so they can be called in any order.
 */
#include "mapdb/dberror.h"

#include <QDir>

namespace karvelo::mapdb {

// The base class is initialised before the members, so toStdString reads message while it still
// holds its text; only then is it moved into m_message. what() therefore gives the same text in
// UTF-8 as message() gives as a QString.
DbError::DbError(DbFailure failure, QString message, int engineCode)
    : std::runtime_error(message.toStdString()), m_failure(failure), m_message(std::move(message)),
      m_engineCode(engineCode) {}

// The switch names every DbFailure and has no default, so a compiler that checks enum switches can
// point out a kind added later without a text. Each text takes the path through a single arg call,
// which does not scan what it inserts: a folder called "%1" stays as it is. A second arg call
// chained on would replace that marker inside the path.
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
    // These two kinds belong to a server connection; for a file they share one general text.
    case DbFailure::Unreachable:
    case DbFailure::Lost:
        return QStringLiteral("Harita veritabanına erişilemedi.\r\n%1").arg(file);
    }
    // Reached only by a value that matches no enumerator; the user then still sees which file is
    // concerned.
    return file;
}

QString serverOpenFailureMessage(DbFailure failure, const QString& server) {
    switch (failure) {
    case DbFailure::Unreachable:
        return QStringLiteral("Harita sunucusuna bağlanılamadı: sunucu çalışmıyor ya da bu bilgisayardan "
                              "ulaşılamıyor. Biraz sonra yeniden deneyiniz.\r\nSunucu: %1")
            .arg(server);
    case DbFailure::WrongPassword:
        return QStringLiteral("Harita sunucusuna bağlanılamadı: sunucu kullanıcı adını ya da parolayı kabul "
                              "etmedi.\r\nSunucu: %1")
            .arg(server);
    case DbFailure::Missing:
        return QStringLiteral(
                   "Harita sunucusuna bağlanılamadı: sunucuda bu adda bir veritabanı ya da kullanıcı "
                   "yok.\r\nSunucu: %1")
            .arg(server);
    case DbFailure::Unreadable:
        return QStringLiteral("Harita sunucusu bu bilgisayardan ya da bu kullanıcıyla bağlanmaya izin "
                              "vermiyor.\r\nSunucu: %1")
            .arg(server);
    case DbFailure::NotADatabase:
        return QStringLiteral(
                   "Harita sunucusundaki veritabanında bir atlas yok (atlasın tabloları bulunamadı ya "
                   "da okuma izniniz yok).\r\nSunucu: %1")
            .arg(server);
    case DbFailure::Exists:
        return QStringLiteral("Harita sunucusundaki veritabanında zaten bir atlas var; üzerine yazılmadı.\r\n"
                              "Sunucu: %1")
            .arg(server);
    // Locked, for example, comes out as the reading text that asks the user to try again soon.
    // Passing false picks the reading variant where there are two; ReadOnly and TooLong have a
    // single text, which speaks of saving either way.
    default:
        return serverStatementFailureMessage(failure, server, false);
    }
}

QString serverStatementFailureMessage(DbFailure failure, const QString& server, bool writing) {
    switch (failure) {
    case DbFailure::Lost:
    case DbFailure::Unreachable:
        // The parentheses make arg apply to whichever text was chosen. Without them it would bind
        // to the second text alone, and a failed write would show a bare "%1" instead of the
        // server.
        return (writing ? QStringLiteral(
                              "Harita sunucusuyla bağlantı koptu; değişiklik kaydedilmedi. Bir sonraki "
                              "işlemde yeniden bağlanılacak.\r\nSunucu: %1")
                        : QStringLiteral("Harita sunucusuyla bağlantı koptu; bilgiler okunamadı. Bir sonraki "
                                         "işlemde yeniden bağlanılacak.\r\nSunucu: %1"))
            .arg(server);
    case DbFailure::ReadOnly:
        return QStringLiteral(
                   "Harita sunucusuna yazılamadı: bu kullanıcının atlastaki yerleri değiştirme izni "
                   "yok. Değişiklik kaydedilmedi.\r\nSunucu: %1")
            .arg(server);
    case DbFailure::Unreadable:
        return QStringLiteral(
                   "Harita sunucusu okunamadı: bu kullanıcının atlası okuma izni yok.\r\nSunucu: %1")
            .arg(server);
    case DbFailure::Locked:
        return (writing ? QStringLiteral("Harita sunucusuna yazılamadı: atlas şu anda başka bir masada "
                                         "değiştiriliyor. Değişiklik kaydedilmedi; biraz sonra yeniden "
                                         "deneyiniz.\r\nSunucu: %1")
                        : QStringLiteral("Harita sunucusu okunamadı: atlas şu anda başka bir masada "
                                         "değiştiriliyor. Biraz sonra yeniden deneyiniz.\r\nSunucu: %1"))
            .arg(server);
    // The only text here without the server's name, since the cause is what was typed. The limit
    // of 255 is written out both here and in openFailureMessage, so a changed limit has to reach
    // both.
    case DbFailure::TooLong:
        return QStringLiteral("Girilen ad çok uzun; bir yer adı en çok 255 karakter olabilir. Kaydedilmedi.");
    case DbFailure::NotADatabase:
        return QStringLiteral("Harita sunucusundaki atlasın tabloları bulunamadı.\r\nSunucu: %1").arg(server);
    // Kinds without a wording of their own end here, such as Statement, and so would a newly added
    // one, without a compiler warning.
    default:
        return (writing ? QStringLiteral("Harita sunucusunda bir değişiklik başarısız oldu; kaydedilmedi.\r\n"
                                         "Sunucu: %1")
                        : QStringLiteral("Harita sunucusunda bir işlem başarısız oldu.\r\nSunucu: %1"))
            .arg(server);
    }
}

} // namespace karvelo::mapdb
