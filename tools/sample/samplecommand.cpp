// sample: writes a sample map database of the invented city Telmora.
#include "sample/samplecommand.h"

#include "terminal.h"

#include "citymap/citymap.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <exception>

using karvelo::tools::Terminal;

namespace {

// Turns the command's words into options, has the atlas written once and maps the outcome to an
// exit status: 0 when written, 1 for a failure, 2 for wrong usage, 130 when stopped. All words are
// checked before the writing starts, so a mistyped option leaves no output behind. Messages go to
// standard error, flushed line by line, and the writer is handed the same function for its own.
void say(const QString& line) {
    std::fputs(qUtf8Printable(line + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

namespace karvelo::tools {

int runSample(const QString& command, const QStringList& args) {
    const QString usageText =
        QStringLiteral("Kullanım: ") + command +
        QStringLiteral(" ÇIKTI.mdb [--places N] [--seed S] [--password-from-settings]\n"
                       "Örnek şehir Telmora'nın atlasını yazar. Dosyanın parolası, araçların yazdığı her "
                       "dosyada olduğu gibi, programın veritabanı parolası ayarıdır (database/password; "
                       "ayarlanmamışsa varsayılan parola). --password-from-settings eski betikler için "
                       "kabul edilir ve bir şey değiştirmez.");
    const auto usage = [&] {
        say(usageText);
        return 2;
    };
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(qUtf8Printable(usageText + u'\n'), stdout);
        return 0;
    }
    karvelo::citymap::SampleOptions options;
    QString output;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        if (a == QStringLiteral("--places") || a == QStringLiteral("--seed")) {
            if (k + 1 >= args.size())
                return usage();
            bool ok = false;
            const qlonglong value = args[++k].toLongLong(&ok);
            if (a == QStringLiteral("--places")) {
                if (!ok || value < 1 || value > 10'000'000) {
                    say(QStringLiteral("--places 1 ile 10000000 arasında bir sayı olmalı."));
                    return 2;
                }
                options.places = static_cast<int>(value);
            } else {
                if (!ok || value < 0 || value > 0xFFFFFFFFLL) {
                    say(QStringLiteral("--seed 0 ile 4294967295 arasında bir sayı olmalı."));
                    return 2;
                }
                options.seed = static_cast<quint32>(value);
            }
        } else if (a == QStringLiteral("--password-from-settings")) {
            // The setting is the password whatever is given; older scripts still pass this.
        } else if (a.startsWith(u'-') || !output.isEmpty()) {
            return usage();
        } else {
            output = a;
        }
    }
    if (output.isEmpty())
        return usage();
    // Every file the tools write gets the setting's password, so that the user's own desk and check
    // open it; the default password only where the setting is not set.
    try {
        options.password = karvelo::mapdb::PasswordSetting::read();
    } catch (const karvelo::mapdb::DbError& e) {
        say(e.message());
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    // Ctrl+C, a closed terminal or a polite kill stop the drawing at its next sheet; the temporary file
    // goes with it.
    Terminal::catchInterrupt();
    options.stopRequested = [] { return Terminal::interrupted(); };
    try {
        karvelo::citymap::writeSampleAtlas(output, options, say);
    } catch (const karvelo::citymap::SampleCancelled&) {
        say(QStringLiteral("İptal edildi; hiçbir şey yazılmadı."));
        return 130;
    } catch (const karvelo::mapdb::DbError& e) {
        say(e.message());
        return 1;
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
    say(QStringLiteral("%1 yazıldı (%2 yer, %3 sn).")
            .arg(output)
            .arg(options.places)
            .arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    return 0;
}

} // namespace karvelo::tools
