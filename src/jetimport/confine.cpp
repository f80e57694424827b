#include "jetimport/confine.h"

#ifdef __linux__
#include <cstdint>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace karvelo::jetimport {

#ifdef __linux__

namespace {

// The kernel's Landlock interface (linux/landlock.h), spelled out here: the headers of an older system
// lack the later rights, and the running kernel, not the headers, says which it knows.
struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet; // ABI 4
    std::uint64_t scoped;           // ABI 6
};

constexpr std::uint32_t createRulesetVersion = 1U << 0;

// Every file-system right of ABI 1 (execute … make_sym), then refer (2), truncate (3), ioctl_dev (5).
constexpr std::uint64_t fsRightsAbi1 = (1ULL << 13) - 1;
constexpr std::uint64_t fsRefer = 1ULL << 13;
constexpr std::uint64_t fsTruncate = 1ULL << 14;
constexpr std::uint64_t fsIoctlDev = 1ULL << 15;
constexpr std::uint64_t netBindTcp = 1ULL << 0;
constexpr std::uint64_t netConnectTcp = 1ULL << 1;
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t scopeSignal = 1ULL << 1;

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

long createRuleset(const RulesetAttr* attr, std::size_t size, std::uint32_t flags) {
    return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

} // namespace

Confinement confineToOpenFiles() {
    // A kernel without Landlock, with it switched off, or a container that hides it: all the same here.
    const long abi = createRuleset(nullptr, 0, createRulesetVersion);
    if (abi < 1)
        return Confinement::Unsupported;
    RulesetAttr attr{fsRightsAbi1, 0, 0};
    std::size_t size = sizeof(attr.handledAccessFs);
    if (abi >= 2)
        attr.handledAccessFs |= fsRefer;
    if (abi >= 3)
        attr.handledAccessFs |= fsTruncate;
    if (abi >= 5)
        attr.handledAccessFs |= fsIoctlDev;
    if (abi >= 4) {
        attr.handledAccessNet = netBindTcp | netConnectTcp;
        size = sizeof(attr.handledAccessFs) + sizeof(attr.handledAccessNet);
    }
    if (abi >= 6) {
        attr.scoped = scopeAbstractUnixSocket | scopeSignal;
        size = sizeof(attr);
    }
    // No rule is added: nothing at all may be opened by name.
    const long ruleset = createRuleset(&attr, size, 0);
    if (ruleset < 0)
        return Confinement::Failed;
    const bool done = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                      ::syscall(SYS_landlock_restrict_self, static_cast<int>(ruleset), 0U) == 0;
    ::close(static_cast<int>(ruleset));
    return done ? Confinement::Confined : Confinement::Failed;
}

#else

Confinement confineToOpenFiles() {
    return Confinement::Unsupported;
}

#endif

} // namespace karvelo::jetimport
