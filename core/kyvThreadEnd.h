#pragma once

#include <ctime>
#include <pthread.h>

// The end of one thread's body, as the thread marks it, so that the stop can
// wait for the thread with a bound before it joins it, and go on without one
// held in a call that does not return. Constant-initialised, nothing to
// release at exit: a thread left behind may still mark its end then.
class kyvThreadEnd
{
public:
    // Before the thread is made.
    void reset();
    // On the thread, as its body returns (a Mark does it on every path).
    void mark();
    // Joins `thread` once it has marked its end, waiting until `deadline`
    // (CLOCK_REALTIME); past it the thread is detached, not joined, and the
    // result is false.
    bool joinBefore(pthread_t thread, const timespec& deadline);

    // Marks its thread's end (none when null) when it goes out of scope.
    class Mark
    {
    public:
        explicit Mark(kyvThreadEnd* threadEnd) : end(threadEnd) {}
        ~Mark()
        {
            if (end != nullptr)
            {
                end->mark();
            }
        }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        kyvThreadEnd* end;
    };

private:
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    bool ended = false; // guarded by mutex
};
