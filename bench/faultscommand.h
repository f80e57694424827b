// karvelo-bench --faults: the desks of --desks through a server restart, a cut and a silent network, a
// frozen lock holder and a failover to a standby, on a primary and a standby the bench starts itself.
#pragma once

#include <QStringList>

namespace karvelo::bench {

// The program's arguments as given; the exit status (0 also when a fault lost something: that is a finding,
// printed, not a failure of the bench).
int faultsCommand(const QStringList& args);

// The other end of the frozen lock holder: opens the atlas at conninfo, opens an add's write transaction,
// says "INSIDE" on its output and waits for its input to end. Run by faultsCommand as a process of its own.
int holdAddCommand(const QString& conninfo);

} // namespace karvelo::bench
