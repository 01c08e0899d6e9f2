#include "core/kyvRefreshLoop.h"

#include "common/kyvClock.h"

kyvRefreshLoop::~kyvRefreshLoop()
{
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
}

bool kyvRefreshLoop::waitOnce(std::int64_t wakeSeconds)
{
    timespec deadline = kyvDeadlineSeconds(CLOCK_REALTIME, wakeSeconds);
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
            pthread_mutex_unlock(&mutex);
            build();
            pthread_mutex_lock(&mutex);
            wakes = 0;
            buildDue = false;
            continue;
        }
        if (waitOnce(wakeSeconds))
        {
            buildDue = ++wakes >= wakesPerBuild;
        }
    }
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
    return (refreshSeconds + wakeSeconds - 1) / wakeSeconds;
}

void kyvRefreshLoop::requestStop()
{
    pthread_mutex_lock(&mutex);
    stopRequested.store(true);
    pthread_cond_broadcast(&cond);
    pthread_mutex_unlock(&mutex);
}

void kyvRefreshLoop::waitUntilStopped()
{
    pthread_mutex_lock(&mutex);
    while (running)
    {
        pthread_cond_wait(&cond, &mutex);
    }
    pthread_mutex_unlock(&mutex);
}
