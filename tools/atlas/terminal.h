#pragma once

#include "atlas/report.h"

#include <QString>

namespace karvelo::tools {

// The tool's voice on the terminal: progress on standard error (a bar redrawn in place on a terminal, a
// plain line for each stage otherwise), results on standard output, and Ctrl+C turned into a request
// that the next progress step answers by cancelling.
class Terminal {
public:
    Terminal();
    ~Terminal();

    // Catches Ctrl+C (and a closed terminal, a polite kill) from now on; the work stops at its next
    // progress step.
    static void catchInterrupt();
    static bool interrupted();

    // A progress step; throws atlas::Cancelled after Ctrl+C.
    void progress(const QString& stage, qint64 done, qint64 total);
    // Ends the progress line, if one is open.
    void endProgress();

    static void out(const QString& text); // a line on standard output
    static void err(const QString& text); // a line on standard error

    // The findings, errors first, each kind cut short after limit lines.
    static void printReport(const atlas::Report& report, int limit = 100);

private:
    bool m_tty;
    QString m_stage;
    int m_lastPermille = -1;
    bool m_lineOpen = false;
};

// A number as a Turkish reader writes it: 2.013; 12,4.
QString turkishNumber(qint64 value);
QString turkishNumber(double value, int decimals);

} // namespace karvelo::tools
