/*
 * Puts the desks through a series of faults, one run of desks::run per fault, and tells how soon
 * they worked again and what the atlas lost. faultsCommand starts a primary and a standby through
 * a script, fills a database on the primary, and gives each scenario's fault to the run as a hook
 * that fires a third of the way in. Network faults act on a proxy in front of the primary, the
 * others on the servers or on a second process of this program running holdAddCommand. The
 * scenarios share the servers, the proxy and the database, so their order matters.
 */
#include "faultscommand.h"

#include "deskscommand.h"
#include "desks.h"
#include "server.h"

#include "mapdb/database.h"
#include "mapdb/dberror.h"
#include "mapdb/passwordsetting.h"
#include "mapdb/server/pgengine.h"
#include "support/tcpproxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

namespace karvelo::bench {

namespace {

using namespace std::chrono_literals;
using testing::TcpProxy;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// The scripts that start and fail over the servers: beside an installed program, else in the source tree it
// was built from.
QString script(const QString& name) {
    // Relative to the folder of the executable, so an installed tree can be moved as a whole.
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("../share/karvelo/scripts/") + name);
    if (QFileInfo::exists(installed))
        return installed;
    return QDir(QStringLiteral(KARVELO_SOURCE_DIR)).filePath(QStringLiteral("scripts/") + name);
}

// scripts/pg-pair.sh with a verb; false (said on the error stream) when it failed.
bool pair(const QString& verb, const QString& file) {
    QProcess p;
    // The script's own output and errors appear directly on the bench's streams, so nothing has to
    // be read here.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"), {script(QStringLiteral("pg-pair.sh")), verb, file});
    // Fails after 180 seconds, on a crash and on a non-zero status; a bash that could not be
    // started fails the wait as well.
    if (!p.waitForFinished(180'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        err() << "pg-pair.sh " << verb << " olmadı.\n";
        err().flush();
        return false;
    }
    return true;
}

// What the desks were told of a failure, each message once with how often, the most frequent first.
QStringList toldMessages(const desks::Results& r) {
    QMap<QString, int> counts;
    for (const desks::Journal& j : r.journals) {
        for (const desks::Told& t : j.entries) {
            // Whatever did not end as Done is counted, whichever other outcome it had.
            if (t.outcome == desks::Told::Outcome::Done)
                continue;
            // The server's name differs from scenario to scenario; the words are what a person reads.
            counts[t.message.section(QStringLiteral("\r\n"), 0, 0)] += 1;
        }
    }
    // The map is ordered by message, so its entries are copied into pairs with the count first and
    // sorted by that. Messages with equal counts come in no fixed order.
    QList<std::pair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList lines;
    for (const auto& [count, message] : sorted)
        lines << QStringLiteral("%1 × %2").arg(count).arg(message.isEmpty() ? QStringLiteral("(boş)")
                                                                            : message);
    return lines;
}

// One fault and the way the desks connect while it happens. The fault functions hold references to
// locals of faultsCommand, so a Scenario must not outlive that call.
struct Scenario {
    QString name;
    QString description;
    bool throughProxy = false;
    std::function<bool()> fault; // runs at a third of the run; false when it could not be made
};

} // namespace

int holdAddCommand(const QString& conninfo) {
    try {
        auto db = mapdb::Database::OpenServer(conninfo, mapdb::PasswordSetting::read());
        // The transaction is open before INSIDE is said, so the parent can be sure of it when it
        // stops this process.
        db->BeginTrans();
        // endl flushes. Output to a pipe is held back otherwise, and the parent would wait its 30
        // seconds in vain.
        std::cout << "INSIDE" << std::endl;
        std::string line;
        // Returns on a line or at the end of input, so this process also moves on to the rollback
        // when its parent is gone and the pipe closes.
        std::getline(std::cin, line);
        db->Rollback();
        return 0;
    } catch (const mapdb::DbError& e) {
        std::cerr << e.message().toStdString() << std::endl;
        return 1;
    }
}

// Returns 2 for arguments it cannot use, 1 when the servers, the atlas or the proxy could not be
// set up, and 3 when a run left desks stuck. It brings its own servers, so a --server value is
// read but not used.
int faultsCommand(const QStringList& args) {
    desks::Options defaults;
    defaults.desks = 10;
    defaults.duration = 30s;
    DeskArguments given = readDeskArguments(args, defaults);
    desks::Options& opt = given.options;
    const int places = given.places;
    const QString base = given.folder;
    // The fault comes at a third of the run: the shortest one allowed, 6 s, has it at 2 s.
    if (!given.valid || opt.duration < 6s) {
        err() << "Geçersiz bir sayı: masa sayısı 1 ile 500 arası, yer sayısı artı, süre en az 6 saniye "
                 "olmalı.\n";
        return 2;
    }
    const QString file = sampleAtlasFile(QDir(base).filePath(QString::number(places)), places);
    if (file.isEmpty()) {
        err() << "Örnek atlas yazılamadı.\n";
        return 1;
    }

    // Declared before the guard below and so destroyed after it: the script still finds the pair
    // file when it is asked to stop the servers.
    QTemporaryDir scratch;
    const QString pairFile = scratch.filePath(QStringLiteral("pair"));
    err() << "Birincil sunucu ve yedeği başlatılıyor…\n";
    err().flush();
    if (!pair(QStringLiteral("start"), pairFile))
        return 1;
    // Set only once the start has succeeded; the returns further down then stop the servers.
    const auto stopPair = qScopeGuard([&] { pair(QStringLiteral("stop"), pairFile); });
    QStringList lines;
    {
        QFile f(pairFile);
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(u'\n');
    }
    // A file that could not be opened leaves the list empty and ends here. Splitting gives one
    // piece more than there are newlines, so two lines that both end in one make three pieces, the
    // last empty.
    if (lines.size() < 3)
        return 1;
    // The first line is the connection string for the runs without the proxy; the second is the
    // primary's host, used to fill the atlas and as the proxy's target.
    const QString both = lines[0];
    const QString primary = QStringLiteral("host=%1 user=postgres dbname=postgres").arg(lines[1]);
    opt.password = mapdb::PasswordSetting::read();
    const QString name = QStringLiteral("karvelo_faults");
    if (!ensureServerAtlas(primary, name, opt.password, copyFromFile(file, opt.password))) {
        err() << "Sunucudaki atlas kurulamadı.\n";
        return 1;
    }
    // A short statement limit, so that a silent network is told within seconds rather than minutes.
    constexpr int statementLimitMs = 5'000;
    // Set after the atlas is filled and before the desks start, so the filling does not run under
    // the 5 s limit. The stall below lasts 15 s, well past that limit.
    mapdb::PgEngine::setSessionLimits(60'000, statementLimitMs);

    TcpProxy proxy(withDatabase(primary, name));
    if (!proxy.listening()) {
        err() << "Vekil sunucu açılamadı.\n";
        return 1;
    }
    const QString throughProxy = proxy.conninfo(withDatabase(primary, name));

    // Outside the list because the frozen-holder function keeps a reference to it and is called
    // later, from within the run.
    QProcess holder;
    const std::vector<Scenario> scenarios{
        {QStringLiteral("restart"), QStringLiteral("pg_ctl restart -m fast"), false,
         [&] { return pair(QStringLiteral("restart"), pairFile); }},
        {QStringLiteral("cut"), QStringLiteral("every connection reset (RST), the cable back at once"), true,
         [&] {
             // Two calls with no pause between them: the open connections are broken, and new ones
             // can pass at once.
             proxy.setMode(TcpProxy::Mode::Reset);
             proxy.setMode(TcpProxy::Mode::Pass);
             return true;
         }},
        {QStringLiteral("stall"), QStringLiteral("the network silent for 15 s, then back"), true,
         [&] {
             proxy.setMode(TcpProxy::Mode::Stall);
             // The sleep is part of the fault, so the hook ends only when the network is back. In
             // the default 30 s run it starts at 10 s and ends at 25 s, which leaves 5 s to
             // recover.
             QThread::sleep(15);
             proxy.setMode(TcpProxy::Mode::Pass);
             return true;
         }},
        {QStringLiteral("frozen-holder"),
         QStringLiteral("a desk frozen (SIGSTOP) with an add open for 10 s, then killed"), false,
         [&] {
             holder.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--hold-add"), withDatabase(both, name)});
             // Without the word INSIDE there is no open transaction to freeze, so the fault is
             // reported as not made.
             if (!holder.waitForReadyRead(30'000) || !holder.readLine().startsWith("INSIDE"))
                 return false;
             ::kill(pid_t(holder.processId()), SIGSTOP);
             // A stopped process keeps its connection and its transaction open but answers
             // nothing; SIGKILL then ends it even while it is stopped.
             QThread::sleep(10);
             ::kill(pid_t(holder.processId()), SIGKILL);
             // Collects the ended process, so that holder is not left running when the function
             // returns.
             holder.waitForFinished(30'000);
             return true;
         }},
        // Last: after it the standby is the primary, and there is no standby any more.
        {QStringLiteral("failover"), QStringLiteral("the primary stopped at once, the standby promoted"),
         false, [&] { return pair(QStringLiteral("failover"), pairFile); }},
    };

    QStringList machineLines;
    for (const Scenario& scenario : scenarios) {
        // A fresh copy for each scenario, so the connection string and hook of one do not carry
        // over to the next.
        desks::Options run = opt;
        run.conninfo = scenario.throughProxy ? throughProxy : withDatabase(both, name);
        // Stays false if the hook never ran, so that case is shown as NOT MADE too.
        bool made = false;
        run.hooks = {{opt.duration / 3, [&] { made = scenario.fault(); }}};
        err() << "Arıza: " << scenario.name << " (" << opt.desks << " masa, " << opt.duration.count() / 1000
              << " s)\n";
        err().flush();
        const desks::Results r = desks::run(run);
        // -1: some desk never worked again within the run.
        long recoveredMs = -1;
        // There is one hook per run, so front() is its end; recovery is counted from there, not
        // from the start of the fault.
        if (!r.hooksEnded.empty()) {
            if (const auto recovered = desks::recovery(r, r.hooksEnded.front()))
                recoveredMs = long(recovered->count());
        }
        out() << QStringLiteral("\nfault %1: %2%3\n")
                     .arg(scenario.name, scenario.description,
                          made ? QString() : QStringLiteral(" (NOT MADE)"));
        printTable(r);
        out() << QStringLiteral("every desk working again %1 after the fault ended\n")
                     .arg(recoveredMs >= 0 ? QStringLiteral("%1 ms").arg(recoveredMs)
                                           : QStringLiteral("NOT within the run"));
        const QStringList told = toldMessages(r);
        out() << "told:" << (told.isEmpty() ? QStringLiteral(" nothing") : QString()) << '\n';
        // The list is sorted by count, so the six shown are the most frequent.
        for (qsizetype k = 0; k < told.size() && k < 6; ++k)
            out() << "  " << told[k] << '\n';
        const std::optional<desks::Verification>& v = r.verification;
        if (v) {
            out() << QStringLiteral("verify: lost %1, repeated %2, wrong %3, uncertain %4; check %5\n")
                         .arg(v->lost)
                         .arg(v->repeated)
                         .arg(v->wrong)
                         .arg(v->uncertain)
                         .arg(v->done && v->checkOk ? QStringLiteral("ok") : QStringLiteral("failed"));
            for (qsizetype k = 0; k < v->problems.size() && k < 10; ++k)
                out() << "  " << v->problems[k] << '\n';
        }
        out().flush();
        // A missing verification gives -1 for the counts, which keeps it apart from 0, nothing
        // lost. A recovery outside the run gives recover_ms=none.
        machineLines << QStringLiteral("scenario=fault-%1 desks=%2 made=%3 recover_ms=%4 lost=%5 repeated=%6 "
                                       "wrong=%7 uncertain=%8 check=%9")
                            .arg(scenario.name)
                            .arg(opt.desks)
                            .arg(made ? 1 : 0)
                            .arg(recoveredMs >= 0 ? QString::number(recoveredMs) : QStringLiteral("none"))
                            .arg(v ? v->lost : -1)
                            .arg(v ? v->repeated : -1)
                            .arg(v ? v->wrong : -1)
                            .arg(v ? v->uncertain : -1)
                            .arg(v && v->done && v->checkOk ? QStringLiteral("ok")
                                                            : QStringLiteral("failed"));
        // Desks still at work would disturb the next scenario, so the series ends here, and the
        // machine lines gathered so far are printed before leaving.
        if (r.stuckDesks > 0) {
            out() << machineLines.join(u'\n') << '\n';
            out().flush();
            _exit(3);
        }
    }
    out() << '\n' << machineLines.join(u'\n') << '\n';
    out().flush();
    return 0;
}

} // namespace karvelo::bench
