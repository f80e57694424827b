#pragma once

#include <QFont>

namespace karvelo::shell {

// Makes the Tahoma family known to the program where a metric-compatible one is installed
// (Wine's, which fontconfig does not index). Without it the platform's fallback stands in quietly.
void registerFonts();

QFont tahoma(double points, bool bold = false);
QFont timesNewRoman(double points, bool bold = false);

} // namespace karvelo::shell
