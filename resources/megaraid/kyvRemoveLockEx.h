#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// Keeps the withdrawal of the event registration from overtaking a callback
// still at work. The owner (the registration) holds one reference; each
// callback holds one more from entry to return. releaseAndWait shuts the
// door and waits until the callbacks inside have left. The count and the
// flag are touched by the library's thread and the unregistering thread
// without a lock; the mutex serves only the wait.
class kyvRemoveLockEx
{
public:
    kyvRemoveLockEx() = default;
    kyvRemoveLockEx(const kyvRemoveLockEx&) = delete;
    kyvRemoveLockEx& operator=(const kyvRemoveLockEx&) = delete;
    virtual ~kyvRemoveLockEx() {}

    // False when the lock was removed: the caller must release at once and
    // go no further.
    bool acquire()
    {
        holderCount.fetch_add(1);
        return !removed.load();
    }

    void release()
    {
        if (holderCount.fetch_sub(1) == 1)
        {
            std::lock_guard<std::mutex> guard(mutex);
            condition.notify_all();
        }
    }

    // Removes the lock and returns once no callback holds it. The caller
    // must hold no lock that a callback may wait for.
    void releaseAndWait()
    {
        if (removed.load() || removed.exchange(true))
        {
            return;
        }
        release();
        std::unique_lock<std::mutex> guard(mutex);
        while (holderCount.load() != 0)
        {
            condition.wait(guard);
        }
    }

    // Opens a removed lock again for a new registration: the owner's
    // reference back first, so callbacks that slip in meanwhile are counted
    // like any other holder.
    void rearm()
    {
        if (!removed.load())
        {
            return;
        }
        holderCount.fetch_add(1);
        removed.store(false);
    }

    bool isRemoved() const { return removed.load(); }
    int holders() const { return holderCount.load(); }

private:
    std::atomic<bool> removed{false};
    std::atomic<int> holderCount{1};
    std::condition_variable condition;
    std::mutex mutex;
};
