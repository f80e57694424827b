#include "platform/processstarter.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace karvelo::platform {

bool SystemProcessStarter::startDetached(const QString& programPath) {
    if (programPath.isEmpty())
        return false;
    QProcess process;
    process.setProgram(programPath);
    // The server password libpq may take from the environment is this program's, not the next one's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PGPASSWORD"));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

} // namespace karvelo::platform
