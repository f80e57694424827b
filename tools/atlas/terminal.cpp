#include "terminal.h"

#include "atlas/progress.h"

#include <QLocale>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace karvelo::tools {

namespace {

volatile std::sig_atomic_t interruptFlag = 0;

extern "C" void onInterrupt(int) {
    interruptFlag = 1;
}

void write(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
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
    // Kept for the whole run: a second Ctrl+C must not end the process before it has cleaned up.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool Terminal::interrupted() {
    return interruptFlag != 0;
}

void Terminal::progress(const QString& stage, qint64 done, qint64 total) {
    if (interrupted())
        throw atlas::Cancelled();
    const bool newStage = stage != m_stage;
    if (newStage) {
        endProgress();
        m_stage = stage;
        m_lastPermille = -1;
        if (!m_tty) {
            write(stderr, total > 1 ? QStringLiteral("%1 (%2)…\n").arg(stage, turkishNumber(total))
                                    : stage + QStringLiteral("…\n"));
            return;
        }
    }
    if (!m_tty)
        return;
    const int permille = total > 0 ? int(std::min<qint64>(done, total) * 1000 / total) : 1000;
    if (permille == m_lastPermille)
        return;
    m_lastPermille = permille;
    const QString counts =
        total > 1 ? QStringLiteral(" %1/%2").arg(turkishNumber(done), turkishNumber(total)) : QString();
    const QString tail = QStringLiteral(" %%1").arg(permille / 10) + counts; // Turkish puts % first
    const int barWidth = std::max(10, std::min(40, terminalWidth() - int(stage.size() + tail.size()) - 4));
    const int filled = barWidth * permille / 1000;
    const QString bar = QStringLiteral("[") + QString(filled, u'#') + QString(barWidth - filled, u'-') + u']';
    write(stderr, QStringLiteral("\r") + stage + u' ' + bar + tail + QStringLiteral("\x1b[K"));
    m_lineOpen = true;
}

void Terminal::endProgress() {
    if (m_lineOpen)
        write(stderr, QStringLiteral("\n"));
    m_lineOpen = false;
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
        if (kind.size() > limit)
            out(QStringLiteral("  … ve %1 %2 daha")
                    .arg(turkishNumber(kind.size() - limit), kind.front().severity == atlas::Severity::Error
                                                                 ? QStringLiteral("hata")
                                                                 : QStringLiteral("uyarı")));
    }
}

} // namespace karvelo::tools
