/*
 * Shows the progress of long work on standard error, prints results and reports, and turns signals
 * into cancelling. The signal handler sets one flag for the whole process; the next call of
 * progress sees it and throws atlas::Cancelled, so work that reports no progress is not stopped.
 * Each Terminal remembers its stage, the last share drawn and whether a bar is open. endProgress
 * has to come before other text is printed, or that text would land on the bar's line.
 */
#include "terminal.h"

#include "atlas/progress.h"

#include <QLocale>

#include <algorithm>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace karvelo::tools {

namespace {

volatile std::sig_atomic_t interruptFlag = 0;

// Sets the flag and does nothing else, since a handler can break in anywhere and must not
// allocate, print or throw. Nothing clears the flag, so after one signal each later progress call
// throws.
extern "C" void onInterrupt(int) {
    interruptFlag = 1;
}

void write(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    // The bar ends without a newline, so it is pushed out at once instead of waiting in a buffer.
    std::fflush(stream);
}

int terminalWidth() {
#ifdef Q_OS_UNIX
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
        return size.ws_col;
#endif
    return 80;
}

QString kindText(atlas::Severity severity) {
    return severity == atlas::Severity::Error ? QStringLiteral("HATA ") : QStringLiteral("UYARI");
}

} // namespace

QString turkishNumber(qint64 value) {
    return QLocale(QLocale::Turkish, QLocale::Turkey).toString(value);
}

QString turkishNumber(double value, int decimals) {
    return QLocale(QLocale::Turkish, QLocale::Turkey).toString(value, 'f', decimals);
}

Terminal::Terminal() {
#ifdef Q_OS_UNIX
    m_tty = ::isatty(STDERR_FILENO) == 1;
#else
    m_tty = false;
#endif
}

Terminal::~Terminal() {
    endProgress();
}

void Terminal::catchInterrupt() {
    // Kept for the whole run: a second Ctrl+C must not end the process before it has cleaned up. A
    // closed terminal (SIGHUP) is the same request.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
#ifdef SIGHUP
    std::signal(SIGHUP, onInterrupt);
#endif
}

bool Terminal::interrupted() {
    return interruptFlag != 0;
}

void Terminal::progress(const QString& stage, qint64 done, qint64 total) {
    // Tested before the early returns below, so that a step which draws nothing can still cancel.
    if (interrupted())
        throw atlas::Cancelled();
    const bool newStage = stage != m_stage;
    m_stage = stage;
    if (!m_tty) {
        if (newStage)
            write(stderr, total > 1 ? QStringLiteral("%1 (%2)…\n").arg(stage, turkishNumber(total))
                                    : stage + QStringLiteral("…\n"));
        return;
    }
    // 675 of 1500 gives 450, shown as %45. A total of zero counts as finished and is never divided
    // by.
    const int permille = total > 0 ? int(std::clamp<qint64>(done, 0, total) * 1000 / total) : 1000;
    if (!newStage && permille == m_lastPermille)
        return;
    m_lastPermille = permille;
    // One line, drawn over itself: the bar keeps its width while the counts grow, and the whole line stays
    // shorter than the terminal so that the carriage return finds its start.
    const auto tail = [&](qint64 count) {
        return QStringLiteral(" %%1").arg(permille / 10) + // Turkish puts the sign first
               (total > 1 ? QStringLiteral(" %1/%2").arg(turkishNumber(count), turkishNumber(total))
                          : QString());
    };
    const int room = terminalWidth() - 1;
    QString label = stage;
    // The 3 stands for the space and the two brackets. On 80 columns room is 79: a label of 20 and
    // a tail of 16 (" %45 1.500/1.500") leave 79 - 20 - 19 = 40 for the bar, 18 of it filled.
    const int widest = int(tail(total).size()) + 3;
    if (int(label.size()) + widest + 10 > room)
        label = label.left(std::max(0, room - widest - 10 - 1)) + QChar(u'…');
    const int barWidth = std::clamp(room - int(label.size()) - widest, 10, 40);
    const int filled = barWidth * permille / 1000;
    const QString bar = u'[' + QString(filled, u'#') + QString(barWidth - filled, u'-') + u']';
    write(stderr, u'\r' + label + u' ' + bar + tail(done) + QStringLiteral("\x1b[K"));
    m_lineOpen = true;
}

void Terminal::endProgress() {
    // The bar goes; what the work found is printed in its place.
    if (m_lineOpen)
        write(stderr, QStringLiteral("\r\x1b[K"));
    m_lineOpen = false;
    // With the stage forgotten, the next named stage counts as new and is shown even if it repeats
    // the last one.
    m_stage.clear();
}

void Terminal::out(const QString& text) {
    write(stdout, text + u'\n');
}

void Terminal::err(const QString& text) {
    write(stderr, text + u'\n');
}

void Terminal::printReport(const atlas::Report& report, int limit) {
    if (report.findings().isEmpty()) {
        out(QStringLiteral("Rapor: hata ya da uyarı yok."));
        return;
    }
    out(QStringLiteral("Rapor: %1 hata, %2 uyarı")
            .arg(turkishNumber(report.errorCount()), turkishNumber(report.warningCount())));
    for (const QList<atlas::Finding>& kind : {report.errors(), report.warnings()}) {
        for (qsizetype k = 0; k < kind.size() && k < limit; ++k) {
            const atlas::Finding& f = kind[k];
            out(QStringLiteral("  ") + kindText(f.severity) + u' ' +
                (f.where.isEmpty() ? QString() : f.where + QStringLiteral(": ")) + f.text);
        }
        // 130 warnings with a limit of 100 end in "… ve 30 uyarı daha".
        if (kind.size() > limit)
            out(QStringLiteral("  … ve %1 %2 daha")
                    .arg(turkishNumber(kind.size() - limit), kind.front().severity == atlas::Severity::Error
                                                                 ? QStringLiteral("hata")
                                                                 : QStringLiteral("uyarı")));
    }
}

} // namespace karvelo::tools
