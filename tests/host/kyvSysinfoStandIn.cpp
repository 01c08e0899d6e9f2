/*
 * Takes the place of the C library's sysinfo and, unless an atomic switch makes it fail, hands the
 * call on to the next definition in the lookup order.
 */
#include "kyvSysinfoStandIn.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <sys/sysinfo.h>

namespace
{
std::atomic<bool> sysinfoFails{false};
}

void kyvtest::setSysinfoFails(bool fails)
{
    sysinfoFails.store(fails);
}

extern "C" int sysinfo(struct sysinfo* info) noexcept
{
    if (sysinfoFails.load())
    {
        errno = ENOSYS;
        return -1;
    }
    using Sysinfo = int (*)(struct sysinfo*);
    // RTLD_NEXT skips this definition, so the call cannot recurse into itself.
    static const Sysinfo system = reinterpret_cast<Sysinfo>(dlsym(RTLD_NEXT, "sysinfo"));
    if (system == nullptr)
    {
        errno = ENOSYS;
        return -1;
    }
    return system(info);
}
