#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <pthread.h>

// The stop-aware timed wait of a resource manager's loop: the loop wakes
// every `wakeSeconds`, a stop request wakes it at once, and a manager whose
// stop waits for its loop can wait for the loop to report that it ended.
class kyvRefreshLoop
{
public:
    kyvRefreshLoop() = default;
    kyvRefreshLoop(const kyvRefreshLoop&) = delete;
    kyvRefreshLoop& operator=(const kyvRefreshLoop&) = delete;
    ~kyvRefreshLoop();

    // Runs `build` at once, then after every `wakesPerBuild`-th timed wait of
    // `wakeSeconds`, until a stop is requested. Returns after the stop.
    void run(std::int64_t wakeSeconds, std::int64_t wakesPerBuild, const std::function<void()>& build);

    // How many waits of `wakeSeconds` make one configured refresh interval
    // (rounded up); an interval of 0 or less counts as 30 seconds.
    static std::int64_t wakesPerRefresh(std::int64_t refreshSeconds, std::int64_t wakeSeconds);

    // Sets the stop flag and wakes the loop.
    void requestStop();
    bool isStopRequested() const { return stopRequested.load(); }

    // Returns once no run() is under way on any thread.
    void waitUntilStopped();

private:
    // One timed wait with the mutex held; false when it ended for a stop.
    bool waitOnce(std::int64_t wakeSeconds);

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::atomic<bool> stopRequested{false};
    bool running = false;
};
