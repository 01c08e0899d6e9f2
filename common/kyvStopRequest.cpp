/*
 * Combines an atomic stop flag with a three-state gate that keeps threads from unblocking the stop
 * signals before main has released them. Holding blocks the signals in the calling thread, and
 * threads made afterwards inherit that mask. Releasing wakes the waiting threads, and each then
 * unblocks the signals for itself.
 */
#include "common/kyvStopRequest.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace
{
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is raised in a signal handler");

std::atomic<bool> stopRequested{false};

enum class Gate
{
    NeverHeld,
    Held,
    Released,
};

// Constant-initialised, nothing to release at exit: a thread may still wait
// here while the process ends.
pthread_mutex_t gateMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gateOpened = PTHREAD_COND_INITIALIZER;
Gate gate = Gate::NeverHeld; // guarded by gateMutex

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGPIPE);
    return signals;
}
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
    // A blocked signal has not reached its handler, so the flag is still false and the pending set
    // is asked instead.
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1);
}

void kyvHoldStopSignals()
{
    pthread_mutex_lock(&gateMutex);
    gate = Gate::Held;
    pthread_mutex_unlock(&gateMutex);
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void kyvReleaseStopSignals()
{
    pthread_mutex_lock(&gateMutex);
    // The state outlasts the broadcast, so a thread that arrives later passes without waiting and
    // still unblocks its signals.
    gate = Gate::Released;
    pthread_cond_broadcast(&gateOpened);
    pthread_mutex_unlock(&gateMutex);
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void kyvAcceptStopSignals()
{
    pthread_mutex_lock(&gateMutex);
    // Rechecked in a loop because pthread_cond_wait may return without a broadcast.
    while (gate == Gate::Held)
    {
        pthread_cond_wait(&gateOpened, &gateMutex);
    }
    bool held = gate == Gate::Released;
    pthread_mutex_unlock(&gateMutex);
    if (held)
    {
        const sigset_t signals = stopSignals();
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}
