// karvelo-bench --desks: many desks at once on a server atlas (see desks.h), its table and machine lines.
#pragma once

#include "desks.h"
#include "workfolder.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace karvelo::bench {

// What --desks and --faults are given: the desks' options, the sample's size and folder, the server.
struct DeskArguments {
    desks::Options options;
    int places = 100000;
    QString folder = defaultWorkFolder();
    QString server;
    bool valid = true; // every number could be read and is in its range
};
DeskArguments readDeskArguments(const QStringList& args, const desks::Options& defaults);

// The table of a run's actions: count, median, 95th and 99th percentile, errors by kind.
void printTable(const desks::Results& results);
// A kind's errors as "lost 3, locked 1", or "-".
QString errorsText(const desks::KindFigures& figures);

// The program's arguments as given; the exit status (0 also when the atlas disagrees with the journals:
// that is a finding, printed, not a failure of the bench).
int desksCommand(const QStringList& args);

} // namespace karvelo::bench
