#include "platform/processstarter.h"

#include <QProcess>

namespace karvelo::platform {

bool SystemProcessStarter::startDetached(const QString& programPath) {
    if (programPath.isEmpty())
        return false;
    return QProcess::startDetached(programPath, {});
}

} // namespace karvelo::platform
