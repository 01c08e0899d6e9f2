/*
 * Runs a manager's periodic builds and polls on timed waits that a stop request can cut short. The
 * loops share one mutex and one condition: they decide with the mutex held and release it around
 * the caller's steps, which may therefore call requestStop() or requestRefresh() without
 * deadlocking. The three deadline loops turn the end of a wait into refreshCache or pollDue and
 * let runDueSteps() act on them, while runStepWakes() decides by itself. No loop stamps a build or
 * poll: the steps have to call stampRefresh() and stampPoll(), or the work stays due at each
 * timed-out wait.
 */
#include "core/kyvRefreshLoop.h"

#include "common/kyvClock.h"
#include "common/kyvLog.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

namespace
{
constexpr std::int64_t kNanosPerSecond = 1000000000;

// Read by wallSeconds() and waitFor() only; run() and pauseUnlessStopped() take their deadlines
// from the clock helpers.
std::atomic<kyvRefreshLoop::ClockReader> clockReader{&clock_gettime};

int readClock(timespec& now)
{
    return clockReader.load()(CLOCK_REALTIME, &now);
}

// Where the scaled wall clock starts: the first reading of the real one.
struct ScaledClockOrigin
{
    long double realSeconds;
};

const ScaledClockOrigin& scaledClockOrigin(const timespec& firstReading)
{
    // The static is initialised once, so the first reading passed in stays the origin and later
    // arguments are ignored.
    static const ScaledClockOrigin origin{static_cast<long double>(firstReading.tv_sec) +
                                          static_cast<long double>(firstReading.tv_nsec) / kNanosPerSecond};
    return origin;
}

// A real reading on the scaled clock, split into whole seconds and
// nanoseconds; unchanged without a scale.
void toScaled(const timespec& real, std::int64_t& seconds, long& nanoseconds)
{
    double scale = kyvTimeScale();
    // Without a scale the reading stays in integers and suffers no rounding.
    if (scale == 1.0)
    {
        seconds = static_cast<std::int64_t>(real.tv_sec);
        nanoseconds = static_cast<long>(real.tv_nsec);
        return;
    }
    long double origin = scaledClockOrigin(real).realSeconds;
    long double now = static_cast<long double>(real.tv_sec) + static_cast<long double>(real.tv_nsec) / kNanosPerSecond;
    // With a scale of 0.1, an origin of 1000 and a real time of 1006, the scaled time is 1000 + 6
    // / 0.1 = 1060.
    long double scaled = origin + (now - origin) / scale;
    const long double limit = static_cast<long double>(std::numeric_limits<std::int64_t>::max() / 2);
    // Written as a negation so that a NaN is caught as well as a value too large for the
    // conversion to 64 bits. Half the maximum leaves room for adding a wait.
    if (!(scaled < limit))
    {
        scaled = limit;
    }
    long double whole = std::floor(scaled);
    seconds = static_cast<std::int64_t>(whole);
    nanoseconds = static_cast<long>((scaled - whole) * kNanosPerSecond);
    // Rounding can bring the fraction up to a full second, which is not a valid nanosecond count.
    if (nanoseconds >= kNanosPerSecond)
    {
        nanoseconds = kNanosPerSecond - 1;
    }
}
} // namespace

bool kyvRefreshLoop::waitOnce(std::int64_t wakeSeconds)
{
    timespec deadline = kyvDeadlineSeconds(CLOCK_REALTIME, wakeSeconds);
    // The deadline is absolute, so a wake-up without a stop, such as the broadcast of
    // requestRefresh(), resumes the same wait instead of lengthening it.
    while (!stopRequested.load())
    {
        if (pthread_cond_timedwait(&cond, &mutex, &deadline) != 0)
        {
            break;
        }
    }
    return !stopRequested.load();
}

void kyvRefreshLoop::run(std::int64_t wakeSeconds, std::int64_t wakesPerBuild, const std::function<void()>& build)
{
    pthread_mutex_lock(&mutex);
    running = true;
    std::int64_t wakes = 0;
    bool buildDue = true;
    while (!stopRequested.load())
    {
        if (buildDue)
        {
            // The build runs unlocked so that requestStop() does not block for its length.
            pthread_mutex_unlock(&mutex);
            build();
            pthread_mutex_lock(&mutex);
            // Counting restarts when the build ends, so its own duration is not part of the
            // interval. With waits of 10 seconds and 3 wakes per build, the next build starts
            // about 30 seconds after the last one ended.
            wakes = 0;
            buildDue = false;
            // Goes back to the stop test, so a stop made during the build is seen before another
            // wait begins.
            continue;
        }
        if (waitOnce(wakeSeconds))
        {
            buildDue = ++wakes >= wakesPerBuild;
        }
    }
    // Changed under the mutex and then broadcast, so a thread in waitWhileRunning() cannot miss
    // the end of the run.
    running = false;
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
}

std::int64_t kyvRefreshLoop::wakesPerRefresh(std::int64_t refreshSeconds, std::int64_t wakeSeconds)
{
    if (refreshSeconds <= 0)
    {
        refreshSeconds = 30;
    }
    if (wakeSeconds <= 0)
    {
        return 1;
    }
    // For a refresh of 30 seconds and waits of 7 this gives (30 + 7 - 1) / 7 = 5 waits, or 35
    // seconds: never earlier than configured.
    return (refreshSeconds + wakeSeconds - 1) / wakeSeconds;
}

bool kyvRefreshLoop::pauseUnlessStopped(double seconds)
{
    timespec deadline = kyvDeadline(CLOCK_REALTIME, seconds);
    pthread_mutex_lock(&mutex);
    while (!stopRequested.load())
    {
        if (pthread_cond_timedwait(&cond, &mutex, &deadline) == ETIMEDOUT)
        {
            break;
        }
    }
    // Read again after the wait, so a stop that coincides with the timeout still counts as a stop.
    bool stopped = stopRequested.load();
    pthread_mutex_unlock(&mutex);
    return !stopped;
}

void kyvRefreshLoop::requestStop()
{
    pthread_mutex_lock(&mutex);
    stopRequested.store(true);
    // The loop, a pause and a stop waiter can all sleep on this condition; a single signal might
    // wake the wrong one. The flag is never cleared, so a loop started later on the same object
    // does no build.
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
}

void kyvRefreshLoop::waitUntilStopped(const char* tag)
{
    waitWhileRunning(tag, nullptr);
}

bool kyvRefreshLoop::waitUntilStopped(const char* tag, double limitSeconds)
{
    timespec deadline = kyvTimeoutDeadline(CLOCK_REALTIME, limitSeconds);
    return waitWhileRunning(tag, &deadline);
}

// Asks for no stop itself, so requestStop() has to come first. It must not run on the loop's own
// thread, which would wait for itself. The three deadline loops do not set the running flag, so
// their end is not covered here.
bool kyvRefreshLoop::waitWhileRunning(const char* tag, const timespec* deadline)
{
    pthread_mutex_lock(&mutex);
    while (running)
    {
        int result =
            deadline != nullptr ? pthread_cond_timedwait(&cond, &mutex, deadline) : pthread_cond_wait(&cond, &mutex);
        if (tag != nullptr)
        {
            KYV_LOG_DEBUG(tag, "Wait for resource manager stop completed with %d.", result);
        }
        if (result == ETIMEDOUT)
        {
            break;
        }
    }
    // Taken from the flag rather than from the wait's result: a run that ended just as the
    // deadline passed counts as stopped.
    bool stopped = !running;
    pthread_mutex_unlock(&mutex);
    return stopped;
}

void kyvRefreshLoop::setClockReader(ClockReader reader)
{
    clockReader.store(reader != nullptr ? reader : &clock_gettime);
}

void kyvRefreshLoop::requestRefresh()
{
    lock();
    // Only runStepWakes() reads this flag. In the three deadline loops the broadcast merely ends
    // the current wait as Woken, which makes nothing due, and the next wait gets a new deadline.
    refreshRequested = true;
    // Broadcast: a thread in waitUntilStopped() shares the condition.
    pthread_cond_broadcast(&cond);
    unlock();
}

std::int64_t kyvRefreshLoop::wallSeconds()
{
    timespec real{};
    if (readClock(real) != 0)
    {
        // Stored as a stamp, this 0 reads as no build or poll so far.
        return 0;
    }
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    toScaled(real, seconds, nanoseconds);
    return seconds;
}

kyvRefreshLoop::WaitEnd kyvRefreshLoop::waitFor(std::int64_t seconds, std::int64_t& deadlineSeconds, const char* tag)
{
    timespec real{};
    if (readClock(real) != 0)
    {
        // Saved first, because logging may change errno.
        int error = errno;
        KYV_LOG_ERROR(tag, "Failed to get current time! (errno: %d)", error);
        // Released here so that the deadline loops can simply return; runStepWakes() has to take
        // the mutex again.
        unlock();
        return WaitEnd::ClockFailed;
    }
    std::int64_t nowSeconds = 0;
    long nanoseconds = 0;
    toScaled(real, nowSeconds, nanoseconds);
    if (seconds < 0)
    {
        seconds = 0;
    }
    // Saturates instead of overflowing. The value is in scaled whole seconds, for comparison with
    // the stamps, while the wait itself uses the real deadline below.
    deadlineSeconds = seconds > std::numeric_limits<std::int64_t>::max() - nowSeconds
                          ? std::numeric_limits<std::int64_t>::max()
                          : nowSeconds + seconds;
    // The scaled clock runs linearly, so its deadline is this real moment.
    timespec deadline = kyvDeadlineAfter(real, static_cast<double>(seconds));
    int result = pthread_cond_timedwait(&cond, &mutex, &deadline);
    return result == ETIMEDOUT ? WaitEnd::TimedOut : WaitEnd::Woken;
}

bool kyvRefreshLoop::refreshedRecently() const
{
    std::int64_t last = lastRefresh.load();
    return last != 0 && wallSeconds() - last < 3;
}

void kyvRefreshLoop::runStop(const kyvLoopSteps& steps)
{
    if (steps.stop)
    {
        steps.stop();
    }
}

// Does at most one kind of work per pass, in the order stop, refresh, poll. A due poll that gives
// way to a refresh, or that canPoll refuses, keeps its flag and is tried again in a later pass.
bool kyvRefreshLoop::runDueSteps(const kyvLoopSteps& steps)
{
    if (isStopRequested())
    {
        runStop(steps);
        return false;
    }
    if (refreshCache)
    {
        // Cleared before the step runs, so a step that sets the flag again gets another build in
        // the next pass.
        refreshCache = false;
        const std::function<void()>& refresh = steps.refresh ? steps.refresh : steps.build;
        if (refresh)
        {
            refresh();
        }
    }
    else if (pollDue && (!steps.canPoll || steps.canPoll()))
    {
        pollDue = false;
        if (steps.poll && steps.poll() && steps.build)
        {
            steps.build();
        }
    }
    return true;
}

void kyvRefreshLoop::runFixedWakes(std::int64_t wakeSeconds, const char* tag, const kyvLoopSteps& steps)
{
    lock();
    for (;;)
    {
        // The flag is true at load, so the first pass skips the wait and builds at once.
        if (!isStopRequested() && !refreshCache)
        {
            std::int64_t deadline = 0;
            WaitEnd end = waitFor(wakeSeconds, deadline, tag);
            if (end == WaitEnd::ClockFailed)
            {
                return;
            }
            // A build that ended before this wait began lies at least a whole
            // wait before its deadline; a clock set back holds builds off.
            if (end == WaitEnd::TimedOut && deadline - lastRefreshTime() > wakeSeconds - 1)
            {
                refreshCache = true;
            }
        }
        unlock();
        if (!runDueSteps(steps))
        {
            return;
        }
        lock();
    }
}

void kyvRefreshLoop::runPolledWakes(std::int64_t wakeSeconds, std::int64_t interval, const char* tag,
                                    const kyvLoopSteps& steps)
{
    if (interval <= 0)
    {
        interval = 30;
    }
    for (;;)
    {
        lock();
        if (!isStopRequested() && !refreshCache)
        {
            std::int64_t deadline = 0;
            WaitEnd end = waitFor(wakeSeconds, deadline, tag);
            if (end == WaitEnd::ClockFailed)
            {
                return;
            }
            if (end == WaitEnd::TimedOut)
            {
                // Only the first wait after a build ends exactly one wait
                // after the build's stamp, so each build is polled once.
                std::int64_t elapsed = deadline - lastRefreshTime();
                // With waits of 10, an interval of 30 and a build stamped at 100, the deadline 110
                // polls, 120 does nothing and 130 refreshes. The refresh is tested first, so an
                // interval no longer than one wait leaves no room for polls.
                if (elapsed >= interval)
                {
                    refreshCache = true;
                }
                else if (elapsed == wakeSeconds)
                {
                    pollDue = true;
                }
            }
        }
        unlock();
        if (!runDueSteps(steps))
        {
            return;
        }
    }
}

void kyvRefreshLoop::runIntervalWaits(std::int64_t interval, const char* tag, const kyvLoopSteps& steps)
{
    if (interval <= 0)
    {
        interval = 30;
    }
    lock();
    // Kept from one pass to the next.
    std::int64_t elapsed = 0;
    for (;;)
    {
        if (!isStopRequested() && !refreshCache)
        {
            // Taken before the wait, since the sum below measures from the build to the start of
            // the wait, not to its end.
            std::int64_t before = wallSeconds();
            std::int64_t deadline = 0;
            WaitEnd end = waitFor(interval, deadline, tag);
            if (end == WaitEnd::ClockFailed)
            {
                return;
            }
            if (end == WaitEnd::Woken)
            {
                KYV_LOG_DEBUG(tag, " in cond wait timeout.");
            }
            else
            {
                if (isStopRequested())
                {
                    unlock();
                    runStop(steps);
                    return;
                }
                if (elapsed == kPollOffsetSeconds)
                {
                    pollDue = true;
                }
                // With an interval of 30 and a build stamped at 100, the first wait ends at 130
                // with a sum of 0 + 10 and polls. The next starts at 130, gives 30 + 10 = 40 and
                // refreshes at 160. Builds thus come about every two intervals, with a poll
                // between them.
                elapsed = before - lastRefreshTime() + kPollOffsetSeconds;
                if (elapsed >= interval)
                {
                    refreshCache = true;
                }
                else if (elapsed == kPollOffsetSeconds)
                {
                    pollDue = true;
                }
            }
        }
        unlock();
        if (!runDueSteps(steps))
        {
            return;
        }
        lock();
    }
}

void kyvRefreshLoop::runStepWakes(std::int64_t step, std::int64_t interval, const char* tag, const kyvLoopSteps& steps)
{
    if (interval < 0)
    {
        KYV_LOG_WARNING(tag, "Refresh interval %lld is negative; it counts as 0.", static_cast<long long>(interval));
        interval = 0;
        step = kPollPeriodSeconds;
    }
    if (step < 1)
    {
        step = kPollPeriodSeconds;
    }
    lock();
    // Set before the first build and cleared after the stop step, so a stop waiter covers both.
    running = true;
    for (;;)
    {
        if (isStopRequested())
        {
            refreshCache = false;
            break;
        }
        if (refreshCache || refreshRequested)
        {
            // Both flags are cleared before the build, so one build serves both, while a request
            // made during it is set anew and found in the next pass.
            refreshCache = false;
            refreshRequested = false;
            unlock();
            if (steps.build)
            {
                steps.build();
            }
            lock();
            continue;
        }
        std::int64_t deadline = 0;
        WaitEnd end = waitFor(step, deadline, tag);
        if (end == WaitEnd::ClockFailed)
        {
            // The failed wait released the mutex; the common exit below expects it held.
            lock();
            break;
        }
        bool build = refreshRequested;
        bool poll = false;
        if (end == WaitEnd::TimedOut)
        {
            // A request and an elapsed interval in the same pass make one build. With steps of 10,
            // an interval of 30 and a build stamped at 100, the deadlines 110 and 120 do not build
            // and 130 does.
            build = build || deadline - lastRefreshTime() >= interval;
            // In whole seconds this means at least 10 since the last poll. Before the first stamp
            // the last poll is 0, so the first timed-out wait polls.
            poll = deadline - lastPollTime() > kPollPeriodSeconds - 1;
        }
        refreshRequested = false;
        if (isStopRequested())
        {
            break;
        }
        unlock();
        if (build && steps.build)
        {
            steps.build();
        }
        if (poll && steps.poll)
        {
            steps.poll();
        }
        lock();
    }
    unlock();
    // The stop step runs unlocked while the loop still counts as running; only then are the
    // waiters told.
    runStop(steps);
    lock();
    running = false;
    pthread_cond_broadcast(&cond);
    unlock();
}
