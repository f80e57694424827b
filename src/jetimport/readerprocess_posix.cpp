#include "jetimport/readerprocess.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace karvelo::jetimport {

namespace {

// AddressSanitizer reserves terabytes of address space up front, so a sanitized reader is held to a
// resident-memory limit of its own instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    ::setrlimit(resource, &limit);
}

} // namespace

void prepareReaderProcess(QProcess& process, const ReaderLimits& limits) {
    // A bare environment: the reader needs nothing from ours.
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char* name : {"LD_LIBRARY_PATH", "UBSAN_OPTIONS"}) {
        if (ours.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name), ours.value(QLatin1String(name)));
    }
    if (sanitized) {
        const qint64 mebibytes = limits.memoryBytes >> 20;
        QString options = ours.value(QStringLiteral("ASAN_OPTIONS"));
        if (!options.isEmpty())
            options += QLatin1Char(':');
        options += QStringLiteral("hard_rss_limit_mb=%1:malloc_limit_mb=%1").arg(mebibytes);
        environment.insert(QStringLiteral("ASAN_OPTIONS"), options);
    }
    process.setProcessEnvironment(environment);

    // Runs in the child between fork and exec: only calls that are safe there.
    const pid_t parent = ::getpid();
    const auto memory = static_cast<rlim_t>(limits.memoryBytes);
    const auto seconds = static_cast<rlim_t>(limits.seconds);
    const auto fileBytes = static_cast<rlim_t>(std::max<qint64>(0, limits.fileBytes));
    process.setChildProcessModifier([parent, memory, seconds, fileBytes] {
        if (!sanitized)
            setLimit(RLIMIT_AS, memory, memory);
        setLimit(RLIMIT_CPU, seconds, seconds + 1);
        setLimit(RLIMIT_CORE, 0, 0);
        // The reader writes to its pipes only, never to a file but a scratch file of its own, if allowed.
        setLimit(RLIMIT_FSIZE, fileBytes, fileBytes);
#ifdef Q_OS_LINUX
        // A reader outliving a killed program would go on looping with nobody to stop it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
#else
        Q_UNUSED(parent);
#endif
    });
}

bool endedByTimeLimit(const QProcess& process) {
    // On a crash the exit code is the signal that ended the process: SIGXCPU at the processor-time limit.
    return process.exitStatus() == QProcess::CrashExit && process.exitCode() == SIGXCPU;
}

} // namespace karvelo::jetimport
