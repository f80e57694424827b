// karvelo-bench --desks: many desks at once on a server atlas (see desks.h), its table and machine lines.
#pragma once

#include <QStringList>

namespace karvelo::bench {

// The program's arguments as given; the exit status (0 also when the atlas disagrees with the journals:
// that is a finding, printed, not a failure of the bench).
int desksCommand(const QStringList& args);

} // namespace karvelo::bench
