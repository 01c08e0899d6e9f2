/*
 * Turns a thread's end into a flag under a mutex, so that a join starts only when little of the
 * thread is left to run.
 */
#include "core/kyvThreadEnd.h"

#include <cerrno>

void kyvThreadEnd::reset()
{
    pthread_mutex_lock(&mutex);
    ended = false;
    pthread_mutex_unlock(&mutex);
}

void kyvThreadEnd::mark()
{
    pthread_mutex_lock(&mutex);
    ended = true;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&mutex);
}

bool kyvThreadEnd::joinBefore(pthread_t thread, const timespec& deadline)
{
    pthread_mutex_lock(&mutex);
    while (!ended)
    {
        if (pthread_cond_timedwait(&changed, &mutex, &deadline) == ETIMEDOUT)
        {
            break;
        }
    }
    // Read again after a timeout: a mark made right at the deadline still leads to a join.
    bool done = ended;
    pthread_mutex_unlock(&mutex);
    if (done)
    {
        pthread_join(thread, nullptr);
    }
    else
    {
        pthread_detach(thread);
    }
    return done;
}
