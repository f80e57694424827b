#include "sysinfo/registry_export.h"

#include <QStandardPaths>
#include <QtDebug>

namespace karvelo::sysinfo {

// Without a registry of its own the system gets one from export files named karvelo/registry.reg in
// the configuration folders: /etc/xdg/karvelo/registry.reg (and the other $XDG_CONFIG_DIRS) for the
// machine, ~/.config/karvelo/registry.reg ($XDG_CONFIG_HOME) for the user. All are read, the machine's
// first, so the user's values win.
std::unique_ptr<RegistryReader> systemRegistry() {
    auto registry = std::make_unique<ExportRegistry>();
    const QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                        QStringLiteral("karvelo/registry.reg"));
    for (auto it = files.crbegin(); it != files.crend(); ++it)
        registry->loadFile(*it);
    for (const QString& problem : registry->problems())
        qWarning().noquote() << problem;
    return registry;
}

} // namespace karvelo::sysinfo
