/*
 * Runs many desks at once against a server atlas and reports how they fared. The arguments become
 * a DeskArguments, the sample file is written or found, a database is filled from it, and
 * desks::run then works until its time is up or a signal sets the shared flag. Its results are
 * printed twice on standard output, first as a table for people and then as scenario= lines for
 * programs, while progress and failures go to standard error. The order matters: the server's
 * description and the atlas must be ready before the signal handlers go in and the desks start.
 */
#include "deskscommand.h"

#include "desks.h"
#include "server.h"
#include "workfolder.h"

#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/server/pgengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace karvelo::bench {

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// Set from the signal handler and handed to the run through opt.stop, so it is atomic and lives as
// long as the program.
std::atomic<bool> interrupted{false};

// The first Ctrl+C ends the run and prints what it has; a second one ends the program as usual.
void onInterrupt(int) {
    interrupted = true;
}

void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // The handler is dropped after its first delivery, which is what lets a second Ctrl+C end the
    // program. This holds for each signal separately: a SIGTERM after one Ctrl+C is still caught
    // once.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

QString errorsText(const desks::KindFigures& f) {
    QStringList parts;
    for (const auto& [kind, count] : f.errorsByKind)
        parts << QStringLiteral("%1 %2").arg(kind).arg(count);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

// The header and the rows use the same format and field widths, so a width changed in one must
// change in the other. A negative width aligns left, a positive one right.
void printTable(const desks::Results& r) {
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
                 .arg(QStringLiteral("action"), -8)
                 .arg(QStringLiteral("count"), 7)
                 .arg(QStringLiteral("median ms"), 10)
                 .arg(QStringLiteral("p95 ms"), 9)
                 .arg(QStringLiteral("p99 ms"), 9)
                 .arg(QStringLiteral("errors"), 6)
                 .arg(QStringLiteral("by kind"));
    for (const desks::KindFigures& f : r.kinds) {
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6  %7\n")
                     .arg(desks::actionName(f.action), -8)
                     .arg(f.count, 7)
                     .arg(f.medianMs, 10, 'f', 2)
                     .arg(f.p95Ms, 9, 'f', 2)
                     .arg(f.p99Ms, 9, 'f', 2)
                     .arg(f.errors, 6)
                     .arg(errorsText(f));
    }
    out().flush();
}

// Options that are not given keep the value from defaults or from DeskArguments. Minutes and
// seconds may be fractions: --minutes 0.5 gives 0.5 * 60000 = 30000 ms.
DeskArguments readDeskArguments(const QStringList& args, const desks::Options& defaults) {
    DeskArguments a;
    a.options = defaults;
    desks::Options& opt = a.options;
    // The bound keeps args[i + 1] in range, so an option standing last without a value is passed
    // over here. Names not listed below are passed over too; main turns both away with
    // knownArguments before it calls desksCommand.
    for (int i = 1; i + 1 < args.size(); ++i) {
        const QString& value = args[i + 1];
        bool ok = true;
        if (args[i] == QStringLiteral("--desks"))
            opt.desks = value.toInt(&ok);
        else if (args[i] == QStringLiteral("--minutes"))
            opt.duration = std::chrono::milliseconds(qint64(value.toDouble(&ok) * 60000));
        else if (args[i] == QStringLiteral("--seconds"))
            opt.duration = std::chrono::milliseconds(qint64(value.toDouble(&ok) * 1000));
        else if (args[i] == QStringLiteral("--places"))
            a.places = value.toInt(&ok);
        else if (args[i] == QStringLiteral("--seed"))
            opt.seed = value.toULongLong(&ok);
        else if (args[i] == QStringLiteral("--think-ms"))
            opt.think = std::chrono::milliseconds(value.toInt(&ok));
        else if (args[i] == QStringLiteral("--folder"))
            a.folder = value;
        else if (args[i] == QStringLiteral("--server"))
            a.server = value;
        // One unreadable number makes the whole set invalid, and a later good one does not undo
        // that.
        a.valid = a.valid && ok;
    }
    // Checked after the loop, so the defaults are held to the same ranges. A think time of 0
    // passes, but a duration that truncates to 0 ms, such as --seconds 0.0005, does not.
    a.valid = a.valid && opt.desks >= 1 && opt.desks <= 500 && a.places >= 1 && opt.think.count() >= 0 &&
              opt.duration.count() > 0;
    return a;
}

// Returns 2 for bad or missing arguments and 1 when the setup fails or no desk opened; with stuck
// desks the process ends with 3 instead of returning.
int desksCommand(const QStringList& args) {
    DeskArguments given = readDeskArguments(args, {});
    desks::Options& opt = given.options;
    const int places = given.places;
    const QString base = given.folder;
    const QString server = given.server;
    if (!given.valid) {
        err() << "Geçersiz bir sayı: masa sayısı 1 ile 500 arası, süre, yer sayısı ve düşünme süresi "
                 "artı bir sayı olmalı.\n";
        return 2;
    }
    if (server.isEmpty()) {
        err() << "--desks bir sunucu ister: --server BAĞLANTI.\n";
        return 2;
    }
    // Describing the server first lets a connection string that raises DbError end the command
    // before a sample is written. Later output shows this text, not the string as given.
    QString serverShown;
    try {
        serverShown = mapdb::PgEngine::describe(server);
    } catch (const mapdb::DbError& e) {
        err() << e.message() << '\n';
        return 1;
    }
    opt.password = mapdb::PasswordSetting::read();
    // The sample lies in a folder named after its size, the same layout main uses for the timings,
    // so 100000 places go under <folder>/100000.
    const QString file = sampleAtlasFile(QDir(base).filePath(QString::number(places)), places);
    if (file.isEmpty()) {
        err() << "Örnek atlas yazılamadı.\n";
        return 1;
    }
    // A database of its own: the desks' places stay out of the atlas the timings are taken on.
    const QString name = QStringLiteral("karvelo_desks_%1").arg(places);
    if (!ensureServerAtlas(server, name, opt.password, copyFromFile(file, opt.password))) {
        err() << "Sunucudaki atlas kurulamadı.\n";
        return 1;
    }
    opt.conninfo = withDatabase(server, name);
    opt.stop = &interrupted;
    opt.everySecond = [](const desks::Progress& p) {
        // Whole seconds that are not a multiple of ten are skipped: 20400 ms gives 20 and prints,
        // 21000 ms gives 21 and does not.
        if (p.elapsed.count() / 1000 % 10 != 0)
            return;
        err() << QStringLiteral("%1 s: %2 iş, %3 hata, %4 masa\n")
                     .arg(p.elapsed.count() / 1000)
                     .arg(p.actions)
                     .arg(p.errors)
                     .arg(p.desksRunning);
        err().flush();
    };
    // Installed only now, so Ctrl+C while the atlas is being prepared still ends the program at
    // once.
    catchInterrupt();
    err() << "Masalar başlıyor: " << opt.desks << " masa, " << opt.duration.count() / 1000 << " s, "
          << serverShown << ", " << name << '\n';
    err().flush();
    const desks::Results r = desks::run(opt);

    out() << QStringLiteral("server: %1, database %2, %3 desks, %4 s%5, names ending %6\n")
                 .arg(serverShown, name)
                 .arg(opt.desks)
                 .arg(r.elapsed.count() / 1000.0, 0, 'f', 1)
                 .arg(r.interrupted ? QStringLiteral(" (interrupted)") : QString())
                 .arg(r.runTag);
    printTable(r);
    int notOpened = 0;
    for (const desks::Journal& j : r.journals) {
        if (!j.opened) {
            ++notOpened;
            out() << QStringLiteral("desk %1 did not open: %2\n").arg(j.desk).arg(j.openFailure);
        }
    }
    if (r.stuckDesks > 0)
        out() << QStringLiteral("%1 desks had not ended within the bound; not verified\n").arg(r.stuckDesks);
    if (r.verification) {
        const desks::Verification& v = *r.verification;
        out() << QStringLiteral("verify: lost %1, repeated %2, wrong %3, uncertain %4 (of them there: %5); "
                                "numbers held twice in the whole atlas: %6; check %7\n")
                     .arg(v.lost)
                     .arg(v.repeated)
                     .arg(v.wrong)
                     .arg(v.uncertain)
                     .arg(v.uncertainPresent)
                     .arg(v.repeatedNumbersInAtlas)
                     .arg(v.checkOk ? QStringLiteral("ok") : QStringLiteral("failed"));
        // At most 20 problems are listed: with 25, the line after them says 5 more.
        for (qsizetype k = 0; k < v.problems.size() && k < 20; ++k)
            out() << "  " << v.problems[k] << '\n';
        if (v.problems.size() > 20)
            out() << QStringLiteral("  ... and %1 more\n").arg(v.problems.size() - 20);
    }
    out() << '\n';
    for (const desks::KindFigures& f : r.kinds) {
        out() << QStringLiteral(
                     "scenario=desks-%1 desks=%2 count=%3 median_ms=%4 p95_ms=%5 p99_ms=%6 errors=%7 "
                     "engine=server\n")
                     .arg(desks::actionName(f.action))
                     .arg(opt.desks)
                     .arg(f.count)
                     .arg(f.medianMs, 0, 'f', 3)
                     .arg(f.p95Ms, 0, 'f', 3)
                     .arg(f.p99Ms, 0, 'f', 3)
                     .arg(f.errors);
    }
    // Here check is ok only if the verification was also done, not on checkOk alone.
    if (r.verification) {
        const desks::Verification& v = *r.verification;
        out() << QStringLiteral("scenario=desks-verify desks=%1 lost=%2 repeated=%3 wrong=%4 uncertain=%5 "
                                "check=%6\n")
                     .arg(opt.desks)
                     .arg(v.lost)
                     .arg(v.repeated)
                     .arg(v.wrong)
                     .arg(v.uncertain)
                     .arg(v.done && v.checkOk ? QStringLiteral("ok") : QStringLiteral("failed"));
    }
    // _exit below runs no destructors, so text still buffered in the stream would be lost without
    // this flush.
    out().flush();
    // A desk still inside the layer owns its connection: nothing may be torn down under it.
    if (r.stuckDesks > 0)
        _exit(3);
    // A run counts as failed only if not one desk opened: 3 of 10 failing to open still gives 0.
    return notOpened == opt.desks ? 1 : 0;
}

} // namespace karvelo::bench
