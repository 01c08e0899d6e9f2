/*
 * Runs the host inventory from start to stop. init() stamps the start-up record, then reports a
 * boot, which needs that stamp, and hands over to startInventory(), which gives the refresh loop
 * cacheBuild() as its build step and the record's STOP entry as its stop step. A build refills
 * hostInventory, turns it into JSON and stores that as list 0 of the cache, where
 * getInventoryJsonObject() copies it from. Loop and locks are static and shared by all instances,
 * while each has its own cache and records.
 */
#include "resources/host/HostResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"

namespace
{
constexpr const char kTag[] = "HOST_RM";
// The host has no refresh interval: it rebuilds at every wake-up.
constexpr std::int64_t kWakeSeconds = 60;
constexpr double kRetryPauseSeconds = 3;
} // namespace

kyvRefreshLoop HostResourceManager::loop;
kyvCacheLocks HostResourceManager::locks;

HostResourceManager::HostResourceManager() : cache(1, kTag, locks, kyvInventoryCache::kPreviousCopyLine) {}

HostResourceManager::~HostResourceManager()
{
    if (startupFileStream.is_open())
    {
        startupFileStream.close();
    }
}

HostResourceManager* HostResourceManager::getInstance()
{
    static HostResourceManager instance;
    return &instance;
}

void HostResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Entry init()");
    kyvStartUpFileOperations(START);
    // START has already run here, so a repeated init() still touches the record, but a filled
    // hostInventory ends it before a second loop.
    if (!hostInventory.empty())
    {
        KYV_LOG_DEBUG(kTag, "KYV thread for host already active. Cannot spawn another one.");
        return;
    }
    genOSBootLogic();
    startInventory();
}

void HostResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    // 0 means that no refresh is stamped yet, so a first start skips the recency check.
    if (loop.lastRefreshTime() != 0)
    {
        KYV_LOG_DEBUG(kTag, "Attempting to refresh Cache.");
        if (loop.refreshedRecently())
        {
            KYV_LOG_DEBUG(kTag, "cache was recently refreshed. skipping the current refresh cycle");
            return;
        }
    }
    kyvConfig::getInstance();
    kyvLoopSteps steps;
    steps.build = [this] { cacheBuild(); };
    steps.stop = [this] { kyvStartUpFileOperations(STOP); };
    loop.runFixedWakes(kWakeSeconds, kTag, steps);
}

void HostResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Starting Host resource manager cache build.");
    cache.lockForBuild();
    // populateHostInfo() appends and the JSON is made from the front record, so without the clear
    // every later build would publish the first build's data.
    hostInventory.clear();
    populateHostInfo();
    populateCollectionInfo();
    createJsonStringUsingJsonCpp();
    cache.finishBuild();
    loop.stampRefresh();
    cache.releaseBuild();
    cache.completeBuild("hostRM Requesting cache push");
    KYV_LOG_DEBUG(kTag, "Exiting CacheBuild");
}

void HostResourceManager::stopResourceManagerJob()
{
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    loop.requestStop();
    KYV_LOG_INFO(kTag, "Signalled for stop.");
}

int HostResourceManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    return cache.copyList(0, list);
}

bool HostResourceManager::isRunning()
{
    return cache.checkRunning([](std::size_t entries) { return entries > 0; },
                              "_cacheBuildInProgress = %d,HostInventory.size() =%zu,retryCount =%d",
                              kRetryPauseSeconds);
}

bool HostResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "Host cache ready %d", ready ? 1 : 0);
    return ready;
}

std::vector<kyvHostOSInfo> HostResourceManager::getHostInventory()
{
    std::vector<kyvHostOSInfo> copy;
    // The copy stays empty when the lambda is not run, which a caller cannot tell from a manager
    // that has built nothing yet.
    cache.readIfIdle([this, &copy] { copy = hostInventory; });
    return copy;
}
