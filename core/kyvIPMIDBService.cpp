/*
 * Runs one thread that waits out the configured interval, asks the RMC whether it wants an
 * inventory and, if so, has the aggregator send one. Stopping sets a flag, wakes the wait and
 * joins the thread. The mutex covers the flag check and the wait but is released for the RMC
 * traffic, so a stop can raise its flag during a read and then waits for it in the join.
 */
#include "core/kyvIPMIDBService.h"

#include "common/kyvClock.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvStopRequest.h"
#include "core/IPMIUtils.h"
#include "core/kyvJsonAggregator.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace
{
constexpr const char kTag[] = "IPMI_DB";
} // namespace

pthread_mutex_t kyvIPMIDBService::cmutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t kyvIPMIDBService::cond = PTHREAD_COND_INITIALIZER;
pthread_t kyvIPMIDBService::thread;
std::atomic<bool> kyvIPMIDBService::threadCreated{false};
std::atomic<bool> kyvIPMIDBService::stopMoni{false};
bool kyvIPMIDBService::checkIPMIDevice = false;

kyvIPMIDBService* kyvIPMIDBService::getInstance()
{
    static kyvIPMIDBService instance;
    return &instance;
}

void* kyvIPMIDBService::startIPMIDBMonitor(void*)
{
    kyvAcceptStopSignals();
    getInstance()->startMonitoring();
    return nullptr;
}

void kyvIPMIDBService::startkyvIPMIDBService()
{
    int error = pthread_create(&thread, nullptr, &kyvIPMIDBService::startIPMIDBMonitor, nullptr);
    if (error != 0)
    {
        KYV_LOG_ERROR(kTag, "Error: Unable to create thread: %d", error);
        return;
    }
    threadCreated.store(true);
}

void kyvIPMIDBService::startMonitoring()
{
    // Minutes of the configuration can be large: the deadline is computed in
    // 64 bits and clamped, so a large value means a long wait, never none.
    std::int64_t minutes = kyvConfig::getInstance()->getDoorBellSleepInterval();
    pthread_mutex_lock(&cmutex);
    for (;;)
    {
        // Tested with the mutex held: a stop signalled during a read finds no waiter, and without
        // this test the loop would then sleep a whole interval.
        if (!stopMoni.load() && !checkIPMIDevice)
        {
            // The condition variable has default attributes, so its deadline is an absolute
            // CLOCK_REALTIME time. With 5 minutes configured, the first read comes about 5 minutes
            // after the start, not at once.
            timespec now{};
            if (clock_gettime(CLOCK_REALTIME, &now) != 0)
            {
                KYV_LOG_ERROR(kTag, "Failed to get current time! (error no: %d)", errno);
                pthread_mutex_unlock(&cmutex);
                return;
            }
            timespec deadline = kyvDeadlineAfterMinutes(now, minutes);
            pthread_cond_timedwait(&cond, &cmutex, &deadline);
            KYV_LOG_DEBUG(kTag, "DB service thread up.");
            // Timeout, signal and spurious wake-up all arrive here and only the stop flag is
            // consulted, so a spurious one just brings the read forward.
            if (!stopMoni.load())
            {
                checkIPMIDevice = true;
            }
        }
        pthread_mutex_unlock(&cmutex);
        if (stopMoni.load())
        {
            return;
        }
        if (checkIPMIDevice)
        {
            // Cleared before the read so that the next pass waits again.
            checkIPMIDevice = false;
            ipmi::IPMIUtils link;
            if (link.checkIPMIDBRequest())
            {
                kyvJsonAggregator::getInstance()->sendInventory(true);
            }
        }
        pthread_mutex_lock(&cmutex);
    }
}

void kyvIPMIDBService::stopkyvIPMIDBService()
{
    KYV_LOG_DEBUG(kTag, "Stopping kyvIPMIDBService");
    pthread_mutex_lock(&cmutex);
    stopMoni.store(true);
    pthread_cond_signal(&cond);
    pthread_mutex_unlock(&cmutex);
    KYV_LOG_DEBUG(kTag, "Signaled for stop.");
    // The exchange lets only one caller join, since joining a thread twice is undefined; after a
    // failed start the flag is still false and the join is skipped.
    if (threadCreated.exchange(false))
    {
        int error = pthread_join(thread, nullptr);
        if (error != 0)
        {
            KYV_LOG_ERROR(kTag, "Error: Unable to join thread: %d", error);
        }
    }
}
