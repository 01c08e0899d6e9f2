#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <pthread.h>

// What a deadline loop does besides waiting. `build` is the cache build;
// `refresh` runs a build that the time made due (default: `build`); `poll`
// runs a due poll and answers whether it found a change, which then gets a
// build; `canPoll` says whether a due poll may run now (default: yes);
// `stop` is the loop's last step when it was told to stop.
struct kyvLoopSteps
{
    std::function<void()> build;
    std::function<void()> refresh;
    std::function<bool()> poll;
    std::function<bool()> canPoll;
    std::function<void()> stop;
};

// The stop-aware timed waits of a resource manager's loop.
//
// run() is the simple loop: it wakes every `wakeSeconds`, a stop request
// wakes it at once, and a manager whose stop waits for its loop can wait for
// the loop to report that it ended.
//
// The host, Ethernet, Fibre Channel and storage managers run the deadline
// loops: one
// timed wait per pass on an absolute wall-clock deadline, the refresh and
// poll flags, and the time stamp of the last complete build that the
// deadlines are compared with. One object serves a manager class (a static
// member): its constructor is constant, so it is ready before the library's
// load-time initialisers run, and it has nothing to release at exit.
class kyvRefreshLoop
{
public:
    kyvRefreshLoop() = default;
    kyvRefreshLoop(const kyvRefreshLoop&) = delete;
    kyvRefreshLoop& operator=(const kyvRefreshLoop&) = delete;

    // Runs `build` at once, then after every `wakesPerBuild`-th timed wait of
    // `wakeSeconds`, until a stop is requested. Returns after the stop.
    void run(std::int64_t wakeSeconds, std::int64_t wakesPerBuild, const std::function<void()>& build);

    // How many waits of `wakeSeconds` make one configured refresh interval
    // (rounded up); an interval of 0 or less counts as 30 seconds.
    static std::int64_t wakesPerRefresh(std::int64_t refreshSeconds, std::int64_t wakeSeconds);

    // Sets the stop flag under the loop's mutex and wakes the loop.
    void requestStop();
    bool isStopRequested() const { return stopRequested.load(); }

    // Waits `seconds` (scaled); a stop request, also one made before, ends
    // the wait at once. False when it ended for a stop.
    bool pauseUnlessStopped(double seconds);

    // Returns once no run() or runStepWakes() is under way on any thread, at
    // once when none ever started. With a `tag`, every wake-up of the wait is
    // logged under it.
    void waitUntilStopped(const char* tag = nullptr);
    // The same for at most `limitSeconds` (scaled, never below a second):
    // false when a run was still under way then.
    bool waitUntilStopped(const char* tag, double limitSeconds);

    // ---- Clock and flags of the deadline loops --------------------------------

    // The loops' wall clock in whole seconds, like time(NULL): CLOCK_REALTIME
    // itself, or, with KYV_TIME_SCALE set, a clock whose seconds pass that
    // many times faster, counted from its first reading in the process. A
    // scaled run thus keeps the grid of whole seconds that the loops compare
    // with their time stamps. 0 when the system clock cannot be read.
    static std::int64_t wallSeconds();

    // Where the loops read the real-time clock (clock_gettime); null puts
    // it back. For tests of a clock that cannot be read; set it before the
    // loop starts.
    using ClockReader = int (*)(clockid_t clock, timespec* now);
    static void setClockReader(ClockReader reader);

    // A build is due; true at load, so a loop builds at once. Used by the
    // manager's thread alone.
    bool refreshCache = true;
    // A poll (link state, port state) is due; the manager's thread alone.
    bool pollDue = false;

    // Stamps the end of a complete build with the wall clock.
    void stampRefresh() { lastRefresh.store(wallSeconds()); }
    // Wall-clock seconds at which the last complete build ended; 0 before.
    std::int64_t lastRefreshTime() const { return lastRefresh.load(); }
    // A complete build ended less than three seconds ago (a wall clock set
    // back counts as recent).
    bool refreshedRecently() const;

    // From any thread: a build is wanted now. Sets the request under the
    // loop's mutex and wakes the loop; runStepWakes serves it at its next
    // decision, at once when it is waiting.
    void requestRefresh();

    // Stamps the end of a poll with the wall clock.
    void stampPoll() { lastPoll.store(wallSeconds()); }
    // Wall-clock seconds at which the last poll ended; 0 before.
    std::int64_t lastPollTime() const { return lastPoll.load(); }

    // ---- The three deadline loops -------------------------------------------
    // Each returns when it sees the stop flag (after `stop`), or when the
    // wall clock cannot be read (logged under `tag`; `stop` is not run then).
    // The stop flag is looked at before every wait and after it, so a stop
    // during a build or poll takes effect when that ends.

    // Waits `wakeSeconds` per pass and builds after a wait that timed out
    // with its deadline more than a wait after the last build.
    void runFixedWakes(std::int64_t wakeSeconds, const char* tag, const kyvLoopSteps& steps);
    // Waits `wakeSeconds` per pass; after a timed-out wait it refreshes once
    // `interval` (0 or less: 30) has passed from the last build to the
    // deadline, and polls when exactly one wait has: one poll per build.
    void runPolledWakes(std::int64_t wakeSeconds, std::int64_t interval, const char* tag, const kyvLoopSteps& steps);
    // Waits `interval` (0 or less: 30) per pass; after a timed-out wait it
    // builds once the time before the wait, less the last build, plus
    // kPollOffsetSeconds reaches the interval, and polls when that sum was
    // exactly kPollOffsetSeconds in this pass or the one before and
    // `canPoll` agrees. With an interval above the offset, builds and polls
    // alternate.
    void runIntervalWaits(std::int64_t interval, const char* tag, const kyvLoopSteps& steps);
    static constexpr std::int64_t kPollOffsetSeconds = 10;

    // ---- The step loop ------------------------------------------------------
    // Builds at once, then waits `step` per pass (the caller's divisor of the
    // interval and the poll period). After a timed-out wait it builds once
    // `interval` has passed from the last build to the deadline, and polls
    // once more than kPollPeriodSeconds - 1 have passed from the last poll;
    // a pass that does both builds first. A wait ended by requestRefresh()
    // builds and does not poll; a request made during a build or poll is
    // served without a wait. The result of `poll` is not used. A step below
    // 1 counts as kPollPeriodSeconds; a negative interval counts as 0 (a
    // build at every timed-out wait, step kPollPeriodSeconds) and is warned
    // about. `stop` runs on every exit, a clock that cannot be read
    // included, and the loop counts as running until it has: so
    // waitUntilStopped() returns once the stop step is over.
    void runStepWakes(std::int64_t step, std::int64_t interval, const char* tag, const kyvLoopSteps& steps);
    static constexpr std::int64_t kPollPeriodSeconds = 10;

private:
    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }

    enum class WaitEnd
    {
        ClockFailed, // logged under `tag`, the mutex released; nothing waited
        TimedOut,
        Woken, // signalled, or woken without cause
    };
    // With the mutex held: one wait on the condition until the wall clock
    // has advanced `seconds` from now, or until the loop is woken.
    // `deadlineSeconds` receives the deadline's whole seconds.
    WaitEnd waitFor(std::int64_t seconds, std::int64_t& deadlineSeconds, const char* tag);
    void runStop(const kyvLoopSteps& steps);
    // Waits until no run is under way, or until `deadline` (none: no
    // bound); true when none is.
    bool waitWhileRunning(const char* tag, const timespec* deadline);
    // After a pass's wait, with the mutex released: the stop, a due build or
    // a due poll. false when the loop is to end.
    bool runDueSteps(const kyvLoopSteps& steps);

    // One timed wait with the mutex held; false when it ended for a stop.
    bool waitOnce(std::int64_t wakeSeconds);

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::atomic<bool> stopRequested{false};
    std::atomic<std::int64_t> lastRefresh{0};
    std::atomic<std::int64_t> lastPoll{0};
    // Guarded by the mutex.
    bool running = false;
    bool refreshRequested = false;
};
