// karvelo-bench --web: browsers' worth of clients at once on the web desk (tools/web), on the file or on
// the server, each asking what a user of the page asks: a search, a page of a list, a sheet.
#pragma once

#include <QStringList>

namespace karvelo::bench {

// The program's arguments as given; the exit status.
int webCommand(const QStringList& args);

} // namespace karvelo::bench
