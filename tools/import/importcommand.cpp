// import SOURCE.mdb TARGET: converts an old Jet map database into a new encrypted one.
// The Jet file's password must be the program's database password (from the user's settings; a password
// never travels on the command line). Exit status 0 only when TARGET is complete and checked.

#include "import/importcommand.h"

#include "jetimport/jetimport.h"
#include "mapdb/passwordsetting.h"

#include <QDir>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void say(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

namespace karvelo::tools {

int runImport(const QString& command, const QStringList& args) {
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-'))) {
        say(QStringLiteral("Kullanım: ") + command +
            QStringLiteral(
                " KAYNAK.mdb HEDEF\n"
                "Eski Microsoft Jet (Access) biçimindeki harita veritabanını yeni, şifreli biçime "
                "dönüştürür.\nHEDEF var olmamalıdır; üzerine yazılmaz. Parola, programın veritabanı "
                "parolası ayarından alınır.\n"));
        return 1;
    }
    const QString source = args[0];
    const QString target = args[1];

    // An interrupted run stops within a tenth of a second, also while a damaged file is being read, and
    // removes what it wrote.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    int lastPercent = -1;
    karvelo::jetimport::ImportOptions options;
    options.stopRequested = [] { return stopRequested != 0; };
    options.progress = [&](qint64 done, qint64 total) {
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            say(QStringLiteral("\rDönüştürülüyor: %") + QString::number(percent) +
                QStringLiteral(" (%1/%2 kayıt)").arg(done).arg(total));
        }
    };

    try {
        const auto counts = karvelo::jetimport::convertJetFile(
            source, target, karvelo::mapdb::PasswordSetting::read(), options);
        say(QStringLiteral("\nTamamlandı: %1 yer, %2 pafta aktarıldı.\n%3\n")
                .arg(counts.places)
                .arg(counts.sheets)
                .arg(QDir::toNativeSeparators(target)));
        return 0;
    } catch (const karvelo::jetimport::ImportError& e) {
        say((lastPercent >= 0 ? QStringLiteral("\n") : QString()) +
            QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n'));
    } catch (const std::exception&) {
        say(QStringLiteral(
            "\nBeklenmeyen bir hata oluştu; dönüştürme yapılmadı. Özgün dosyaya dokunulmadı.\n"));
    }
    return 1;
}

} // namespace karvelo::tools
