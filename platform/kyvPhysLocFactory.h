#pragma once

#include "platform/kyvPhysLocInterface.h"

#include <atomic>
#include <mutex>

// Chooses the one location implementation of the process from the platform
// family, at the first question: the family's encoder once its library is
// loaded, else the mock. The choice is final; a library that failed to load
// is not tried again.
class kyvPhysLocFactory
{
public:
    // Never null; the caller does not own it. Safe from any thread.
    static kyvPhysLocInterface* getPhysLocInterface();

private:
    // Written once, under factoryLock, only when the choice is ready to use.
    static std::atomic<kyvPhysLocInterface*> pllInterface;
    // Taken before the chosen class's own lock, never after it.
    static std::mutex factoryLock;
};
