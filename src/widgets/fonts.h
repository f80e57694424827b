#pragma once

#include <QFont>

namespace karvelo::widgets {

// The windows' Tahoma; where no Tahoma is installed, DejaVu Sans Condensed, a free face of the same
// build that draws every Turkish letter.
QFont tahoma(double points, bool bold = false);

// Times New Roman; fontconfig maps it to Liberation Serif, its free metric twin.
QFont timesNewRoman(double points, bool bold = false);

} // namespace karvelo::widgets
