/*
 * Picks the location implementation for the process by comparing the platform family with known
 * texts, and caches the pointer. Calls made after the choice return from the atomic without
 * locking. Earlier ones queue on the mutex, where one thread initializes the encoder and stores
 * the outcome.
 */
#include "platform/kyvPhysLocFactory.h"

#include "common/kyvLog.h"
#include "common/kyvMutexLocker.h"
#include "common/kyvUtils.h"
#include "platform/kyvMockPhysLocInterface.h"
#include "platform/kyvQZPhysLocInterface.h"
#include "platform/kyvZELMPhysLocInterface.h"

#include <string>

namespace
{
constexpr const char kTag[] = "PL_FACT";
constexpr const char kQzFamily[] = "3A7EPID07070001";
constexpr const char kZelmFamily1[] = "3A7EPID08080101";
constexpr const char kZelmFamily2[] = "3A7EPID08080102";

// The platform's encoder once its library is loaded, else the mock.
kyvPhysLocInterface* loadedOrMock(kyvPhysLocInterface* platform)
{
    // A failed load makes the mock the final choice, because the caller stores whatever is
    // returned here.
    if (platform->Initialize())
    {
        return platform;
    }
    KYV_LOG_WARNING(kTag, "Physical location will be reported by KYV as FFFFFFFFFFFFFFFF for all FRUs.");
    return __kyvMockPhysLocInterface__getInstance();
}
} // namespace

std::atomic<kyvPhysLocInterface*> kyvPhysLocFactory::pllInterface{nullptr};
std::mutex kyvPhysLocFactory::factoryLock;

kyvPhysLocInterface* kyvPhysLocFactory::getPhysLocInterface()
{
    kyvPhysLocInterface* chosen = pllInterface.load();
    if (chosen != nullptr)
    {
        return chosen;
    }
    kyvMutexLocker<std::mutex> holder(factoryLock);
    // Another thread may have stored its choice while this one waited for the lock; without this
    // second look the selection would run again.
    chosen = pllInterface.load();
    if (chosen != nullptr)
    {
        return chosen;
    }
    std::string family = kyvUtils::getPlatformFamily();
    if (family == kQzFamily)
    {
        chosen = loadedOrMock(__kyvQZPhysLocInterface__getInstance());
    }
    else if (family == kZelmFamily2 || family == kZelmFamily1)
    {
        chosen = loadedOrMock(__kyvZELMPhysLocInterface__getInstance());
    }
    else
    {
        KYV_LOG_WARNING(kTag,
                        "Unable to determine platform type [%s]. Physical location will be reported by KYV as "
                        "FFFFFFFFFFFFFFFF for all FRUs.",
                        family.c_str());
        // An unknown family is cached too, so the warning above is not repeated on later calls.
        chosen = __kyvMockPhysLocInterface__getInstance();
    }
    // Stored last, so a thread on the lock-free path cannot get an implementation whose
    // Initialize() is still running.
    pllInterface.store(chosen);
    return chosen;
}
