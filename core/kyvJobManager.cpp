#include "core/kyvJobManager.h"

#include "common/kyvClock.h"
#include "common/kyvCommonDefs.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvStopRequest.h"
#include "common/kyvUtils.h"
#include "core/KYVServer.h"
#include "core/kyvFactory.h"
#include "core/kyvResourceManager.h"
#include "core/kyvThreadEnd.h"

#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace
{
constexpr const char kTag[] = "JOB_MGR";
constexpr int kPositions = 8;
// The platform family that also lists the Trusted Platform Module.
constexpr const char kTpmFamily[] = "3A7EPID07070001";
// "SimulateUnhandledException" values, named after the signal each ends in.
constexpr long kSimulateSegv = 11;
constexpr long kSimulateAbort = 6;

bool hasManager(int type)
{
    return type >= KYV_FIBRE_CHANNEL_DEVICES && type <= KYV_NVME_CONTROLLERS;
}

// The end of each manager's thread, so the stop can wait for it with a
// bound before it joins it.
kyvThreadEnd ends[kPositions];
} // namespace

pthread_t kyvJobManager::threads[8];
int kyvJobManager::retval[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

kyvJobManager* kyvJobManager::getInstance()
{
    static kyvJobManager instance;
    return &instance;
}

bool kyvJobManager::startResourceManagers()
{
    for (int& result : retval)
    {
        result = -1;
    }
    for (kyvThreadEnd& end : ends)
    {
        end.reset();
    }
    std::vector<int> types = {KYV_FIBRE_CHANNEL_DEVICES, KYV_HOST_OS_INFO,     KYV_STORAGE_CONTROLLERS,
                              KYV_ETHERNET_DEVICES,      KYV_NVME_CONTROLLERS, KYV_GPU_DEVICES,
                              KYV_INFINIBAND_DEVICES};
    if (kyvUtils::getPlatformFamily() == kTpmFamily)
    {
        types.push_back(KYV_TRUSTED_PLATFORM_MODULE);
    }
    for (std::size_t position = 0; position < types.size() && position < kPositions; ++position)
    {
        int type = types[position];
        if (!hasManager(type))
        {
            continue;
        }
        // The type travels as the argument's value, so nothing here has to
        // outlive the thread's start.
        retval[position] = pthread_create(&threads[position], nullptr, &initializeResourceManager,
                                          reinterpret_cast<void*>(static_cast<std::intptr_t>(type)));
        if (retval[position] != 0)
        {
            KYV_LOG_ERROR(kTag, "Error:unable to create thread");
            return false;
        }
        simulateUnhandledExceptions();
    }
    return true;
}

void kyvJobManager::stopResourceManagers()
{
    KYV_LOG_INFO(kTag, "stopping all the RM");
    kyvConfig* config = kyvConfig::getInstance();
    // Each manager gets kyvManagerStopLimitSeconds from its stop request to
    // the end of its thread, whether it spends them in the request (waiting
    // for its loop) or after it. A type that was not asked gets them from
    // its join: its thread ended long ago.
    timespec deadlines[kPositions] = {};
    bool asked[kPositions] = {};
    // A type whose thread was never created is neither stopped nor joined:
    // a stop that waits for the manager's loop would wait for ever.
    for (int type : {KYV_HOST_OS_INFO, KYV_STORAGE_CONTROLLERS, KYV_ETHERNET_DEVICES, KYV_NVME_CONTROLLERS,
                     KYV_FIBRE_CHANNEL_DEVICES})
    {
        if (config->isResourceEnabled(type) && retval[type] == 0)
        {
            kyvFactory factory;
            kyvResourceManager* manager = factory.createInstance(type);
            if (manager != nullptr)
            {
                deadlines[type] = kyvTimeoutDeadline(CLOCK_REALTIME, kyvManagerStopLimitSeconds);
                asked[type] = true;
                manager->stopResourceManagerJob();
            }
        }
    }
    for (int type : {KYV_HOST_OS_INFO, KYV_STORAGE_CONTROLLERS, KYV_ETHERNET_DEVICES, KYV_FIBRE_CHANNEL_DEVICES,
                     KYV_NVME_CONTROLLERS})
    {
        if (retval[type] != 0)
        {
            continue;
        }
        if (!asked[type])
        {
            deadlines[type] = kyvTimeoutDeadline(CLOCK_REALTIME, kyvManagerStopLimitSeconds);
        }
        if (ends[type].joinBefore(threads[type], deadlines[type]))
        {
            continue;
        }
        // Held in a call that does not return: the stop goes on, and the
        // process ends without waiting for the thread.
        auto name = KYV_MODULE_NAME_MAP.find(static_cast<MODULE_NAME>(type));
        KYV_LOG_ERROR(kTag, "Resource manager %s [%d] did not stop within %.0f seconds; stopping without it.",
                      name != KYV_MODULE_NAME_MAP.end() ? name->second : "?", type,
                      kyvScaledTimeoutSeconds(kyvManagerStopLimitSeconds));
        threadLeftRunning = true;
    }
    KYV_LOG_INFO(kTag, "KYV Exiting Gracefully!");
}

bool kyvJobManager::isThreadLeftRunning() const
{
    return threadLeftRunning;
}

bool kyvJobManager::startKYVServer()
{
    KYVServer::initializeKYVServer();
    return true;
}

void kyvJobManager::stopKYVServer()
{
    if (!KYVServer::stopKYVServer())
    {
        threadLeftRunning = true;
    }
}

void* initializeResourceManager(void* resourceType)
{
    kyvAcceptStopSignals();
    int type = static_cast<int>(reinterpret_cast<std::intptr_t>(resourceType));
    kyvThreadEnd::Mark endOfThread(type >= 0 && type < kPositions ? &ends[type] : nullptr);
    auto name = KYV_MODULE_NAME_MAP.find(static_cast<MODULE_NAME>(type));
    if (name == KYV_MODULE_NAME_MAP.end())
    {
        KYV_LOG_WARNING(kTag, "Unable to find module name for Resource Manager [%d].", type);
        return nullptr;
    }
    if (!kyvConfig::getInstance()->isResourceEnabled(type))
    {
        KYV_LOG_DEBUG(kTag, "Resource manager %s [%d] is disabled.", name->second, type);
        return nullptr;
    }
    KYV_LOG_DEBUG(kTag, "Creating thread for %s", name->second);
    kyvFactory factory;
    kyvResourceManager* manager = factory.createInstance(type);
    if (manager != nullptr)
    {
        // Returns only when the manager has been told to stop.
        manager->init();
    }
    return nullptr;
}

void simulateUnhandledExceptions()
{
    long crash = kyvConfig::getInstance()->getUnhandledExceptionToSimulate();
    if (crash == kSimulateSegv)
    {
        KYV_LOG_WARNING(kTag, "Simulating unhandled exception SIGSEGV. (%ld)", crash);
        raise(SIGSEGV);
    }
    else if (crash == kSimulateAbort)
    {
        KYV_LOG_WARNING(kTag, "Simulating unhandled exception SIGABRT. (%ld)", crash);
        // Nothing up to main catches it: the process ends by std::terminate.
        throw std::invalid_argument("Simulated C++ Exception");
    }
}
