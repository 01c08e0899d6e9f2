#pragma once

#include <atomic>
#include <cstdint>

// The removed flag and the reference count of a shared storage controller.
// The creating factory's list holds the first reference; every pointer a
// factory hands out carries one more, which its receiver drops. The holder
// whose drop brings the count to 0 deletes the object, on whatever thread
// that is; no other code deletes a controller. Both fields are shared
// without the controller's own lock, so every access is atomic.
class kyvRemoveLock
{
public:
    kyvRemoveLock() = default;
    kyvRemoveLock(const kyvRemoveLock&) = delete;
    kyvRemoveLock& operator=(const kyvRemoveLock&) = delete;
    virtual ~kyvRemoveLock() {}

    bool isRemoved() const { return removed.load(); }
    // The controller has gone from the system; never undone.
    void markRemoved() { removed.store(true); }
    void takeReference() { referenceCount.fetch_add(1); }
    // How many holders there are now; for checks, not for decisions.
    std::int32_t references() const { return referenceCount.load(); }
    // The caller must not touch the object afterwards: it may be gone.
    void dropReference()
    {
        if (referenceCount.fetch_sub(1) == 1)
        {
            delete this;
        }
    }

private:
    std::atomic<bool> removed{false};
    std::atomic<std::int32_t> referenceCount{1};
};
