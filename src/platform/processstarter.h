#pragma once

#include <QString>

namespace karvelo::platform {

// Starts a program file as a separate process without waiting for it.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    virtual bool startDetached(const QString& programPath) = 0;
};

// The real one: QProcess::startDetached.
class SystemProcessStarter : public ProcessStarter {
public:
    bool startDetached(const QString& programPath) override;
};

} // namespace karvelo::platform
