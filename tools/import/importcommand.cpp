// import SOURCE.mdb TARGET: converts an old Jet map database into a new encrypted one.
// import SOURCE --server CONNINFO: moves an atlas file (or an old Jet file) into an empty server database.
// import --server CONNINFO TARGET: copies the server's atlas into a new encrypted file.
// The Jet file's password must be the program's database password (from the user's settings; a password
// never travels on the command line, nor in CONNINFO). Exit status 0 only when the copy is complete and
// checked; 2 for a usage error; 130 when Ctrl+C (or a closed terminal) stopped it.

#include "import/importcommand.h"

#include "terminal.h"

#include "atlas/servercopy.h"
#include "jetimport/jetimport.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>

using karvelo::tools::Terminal;
using karvelo::tools::turkishNumber;
namespace atlas = karvelo::atlas;
namespace mapdb = karvelo::mapdb;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void say(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

constexpr int exitUsage = 2;
constexpr int exitCancelled = 130;

// Both directions between a file and a server: the copy itself is the atlas library's.
int runServerCopy(bool toServer, const QString& file, const QString& conninfo) {
    Terminal::catchInterrupt();
    Terminal terminal;
    QElapsedTimer clock;
    clock.start();
    atlas::ServerCopyOptions options;
    options.stopRequested = [] { return Terminal::interrupted(); };
    options.progress = [&](const QString& stage, qint64 done, qint64 total) {
        terminal.progress(stage, done, total);
    };
    try {
        options.password = mapdb::PasswordSetting::read();
        options.serverPassword = mapdb::ServerPasswordSetting::read();
        const atlas::ServerCopySummary s = toServer ? atlas::copyToServer(file, conninfo, options)
                                                    : atlas::copyFromServer(conninfo, file, options);
        terminal.endProgress();
        const QString counts =
            QStringLiteral("%1 yer, %2 pafta").arg(turkishNumber(s.places), turkishNumber(s.sheets));
        const QString time = turkishNumber(clock.elapsed() / 1000.0, 1) + QStringLiteral(" sn");
        if (toServer)
            Terminal::out(QStringLiteral("Sunucuya aktarıldı ve denetlendi: %1 (%2)\n  Sunucu: %3")
                              .arg(counts, time, s.server));
        else
            Terminal::out(QStringLiteral("Sunucudan aktarıldı ve denetlendi: %1 (%2)\n  %3")
                              .arg(counts, time, QDir::toNativeSeparators(file)));
        return 0;
    } catch (const atlas::Cancelled&) {
        terminal.endProgress();
        Terminal::err(toServer ? QStringLiteral("İptal edildi; sunucuya hiçbir şey yazılmadı.")
                               : QStringLiteral("İptal edildi; hiçbir şey yazılmadı."));
        return exitCancelled;
    } catch (const atlas::Failure& e) {
        terminal.endProgress();
        Terminal::err(e.message() + (toServer ? QStringLiteral("\nSunucuya hiçbir şey yazılmadı.")
                                              : QStringLiteral("\nHiçbir şey yazılmadı.")));
    } catch (const mapdb::DbError& e) {
        terminal.endProgress();
        Terminal::err(QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } catch (const std::exception&) {
        terminal.endProgress();
        Terminal::err(QStringLiteral("Beklenmeyen bir hata oluştu; hiçbir şey yazılmadı."));
    }
    return 1;
}

} // namespace

namespace karvelo::tools {

QString importUsage(const QString& command) {
    return QStringLiteral("Kullanım: ") + command + QStringLiteral(" KAYNAK.mdb HEDEF\n") +
           QStringLiteral("          ") + command + QStringLiteral(" KAYNAK --server BAĞLANTI\n") +
           QStringLiteral("          ") + command + QStringLiteral(" --server BAĞLANTI HEDEF\n\n") +
           QStringLiteral(
               "Eski Microsoft Jet (Access) biçimindeki harita veritabanını yeni, şifreli biçime "
               "dönüştürür.\nHEDEF var olmamalıdır; üzerine yazılmaz. Parola (eski dosyanınki ve yazılan her "
               "dosyanınki), programın veritabanı parolası ayarından (database/password) alınır.\n"
               "--server ile atlas bir PostgreSQL sunucusuna taşınır ya da oradan bir dosyaya alınır. "
               "KAYNAK bir atlas dosyası ya da eski bir Jet dosyasıdır; sunucudaki veritabanı boş "
               "olmalıdır. BAĞLANTI bir libpq bağlantı dizesidir (\"host=... dbname=...\" ya da "
               "\"service=...\") ve parola içermez: parola PostgreSQL'in parola dosyasından (~/.pgpass), "
               "bir hizmet dosyasından, PGPASSWORD'dan ya da sunucu isterse parola ayarından alınır.\n");
}

int runImport(const QString& command, const QStringList& args) {
    const QString server = QStringLiteral("--server");
    if (args.size() == 3 && args[1] == server && !args[0].startsWith(u'-'))
        return runServerCopy(true, args[0], args[2]);
    if (args.size() == 3 && args[0] == server && !args[2].startsWith(u'-'))
        return runServerCopy(false, args[2], args[1]);
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(importUsage(command).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-'))) {
        say(importUsage(command));
        return exitUsage;
    }
    const QString source = args[0];
    const QString target = args[1];

    // An interrupted run stops within a tenth of a second, also while a damaged file is being read, and
    // removes what it wrote. A closed terminal is the same request.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
#ifdef SIGHUP
    std::signal(SIGHUP, requestStop);
#endif

    int lastPercent = -1;
    karvelo::jetimport::ImportOptions options;
    options.stopRequested = [] { return stopRequested != 0; };
    options.progress = [&](qint64 done, qint64 total) {
        // Without a total that holds (none given, or fewer than already read) only the count is told.
        const bool known = total > 0 && done >= 0 && done <= total;
        const int percent = known ? static_cast<int>(done * 100 / total) : 0;
        if (!known || percent != lastPercent) {
            lastPercent = percent;
            say(known ? QStringLiteral("\rDönüştürülüyor: %") + QString::number(percent) +
                            QStringLiteral(" (%1/%2 kayıt)").arg(done).arg(total)
                      : QStringLiteral("\rDönüştürülüyor: %1 kayıt").arg(std::max<qint64>(done, 0)));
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
        if (e.failure() == karvelo::jetimport::ImportFailure::Cancelled)
            return exitCancelled;
    } catch (const karvelo::mapdb::DbError& e) {
        say(QString(e.message()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n'));
    } catch (const std::exception&) {
        say(QStringLiteral(
            "\nBeklenmeyen bir hata oluştu; dönüştürme yapılmadı. Özgün dosyaya dokunulmadı.\n"));
    }
    return 1;
}

} // namespace karvelo::tools
