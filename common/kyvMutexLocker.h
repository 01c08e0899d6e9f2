#pragma once

// The library's scoped lock holder: locks the mutex when made, unlocks it
// when it goes out of scope, also when the scope is left by an exception.
// When locking fails, the mutex's std::system_error leaves the constructor
// and nothing is held. Used with std::mutex and std::recursive_mutex.
template <typename Mutex> class kyvMutexLocker
{
public:
    explicit kyvMutexLocker(Mutex& lockable) : mutex(&lockable), owns(false)
    {
        mutex->lock();
        owns = true;
    }

    ~kyvMutexLocker()
    {
        if (owns)
        {
            mutex->unlock();
            owns = false;
        }
    }

    kyvMutexLocker(const kyvMutexLocker&) = delete;
    kyvMutexLocker& operator=(const kyvMutexLocker&) = delete;
    kyvMutexLocker(kyvMutexLocker&&) = delete;
    kyvMutexLocker& operator=(kyvMutexLocker&&) = delete;

private:
    Mutex* mutex;
    bool owns;
};
