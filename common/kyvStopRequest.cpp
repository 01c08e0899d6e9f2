#include "common/kyvStopRequest.h"

#include <atomic>
#include <csignal>

namespace
{
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is raised in a signal handler");

std::atomic<bool> stopRequested{false};
} // namespace

void kyvRequestStop()
{
    stopRequested.store(true);
}

bool kyvIsStopRequested()
{
    if (stopRequested.load())
    {
        return true;
    }
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
}
