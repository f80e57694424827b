#pragma once

#include <QString>
#include <QStringList>

namespace karvelo::tools {

// The import command: converts an old Jet map database into a new encrypted one. command is the name
// the usage line shows; args are the words after it. Needs a QCoreApplication. Gives the exit status.
int runImport(const QString& command, const QStringList& args);

// The command's usage, as --help prints it and the manual's synopsis gives it.
QString importUsage(const QString& command);

} // namespace karvelo::tools
