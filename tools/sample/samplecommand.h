#pragma once

#include <QString>
#include <QStringList>

namespace karvelo::tools {

// The sample command: writes the sample atlas of Telmora. command is the name the usage line shows;
// args are the words after it. Needs a QGuiApplication (the map's names are drawn with Qt's fonts).
// Gives the exit status.
int runSample(const QString& command, const QStringList& args);

} // namespace karvelo::tools
