#include "resources/nic/NICResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"

#include <mutex>

namespace
{
constexpr const char kTag[] = "NIC_RM";
constexpr std::int64_t kWakeSeconds = 10;
constexpr double kRetryPauseSeconds = 5;
} // namespace

kyvRefreshLoop NICResourceManager::loop;
kyvCacheLocks NICResourceManager::locks;
std::vector<PhyAdapterInventory> NICResourceManager::_NICInfo;
std::vector<PhyAdapterInventory> NICResourceManager::_prevNICInfo;

NICResourceManager::NICResourceManager() : cache(1, kTag, locks, kyvInventoryCache::kPreviousCopyLine) {}

NICResourceManager::~NICResourceManager() = default;

NICResourceManager* NICResourceManager::getInstance()
{
    static NICResourceManager instance;
    return &instance;
}

void NICResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Initializing NICRM");
    // Adapters from an earlier build mean a loop already ran.
    if (_NICInfo.empty())
    {
        startInventory();
    }
}

void NICResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    if (loop.lastRefreshTime() != 0)
    {
        KYV_LOG_DEBUG(kTag, "Attempting to refresh Cache.");
        if (loop.refreshedRecently())
        {
            KYV_LOG_DEBUG(kTag, "cache was recently refreshed. skipping the current refresh cycle");
            return;
        }
    }
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("EthernetDevices");
    kyvLoopSteps steps;
    steps.build = [this] { cacheBuild(); };
    steps.refresh = [this] {
        KYV_LOG_DEBUG(kTag, "Refreshing Ethernet cache");
        cacheBuild();
    };
    steps.poll = [this] {
        KYV_LOG_DEBUG(kTag, "Polling for interface link state change.");
        return checkLinkState();
    };
    loop.runPolledWakes(kWakeSeconds, interval, kTag, steps);
}

void NICResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building NIC Cache");
    cache.lockForBuild();
    backupInventory();
    _NICInfo.clear();
    getInventory();
    createJsonStringUsingJsonCpp();
    cache.finishBuild();
    loop.stampRefresh();
    cache.releaseBuild();
    // The first build has nothing to compare with.
    if (cache.isCacheReady())
    {
        compareStatusAndGenerateEvent();
    }
    cache.completeBuild("NICRM requesting cache push");
    KYV_LOG_DEBUG(kTag, "Exiting CacheBuild");
}

void NICResourceManager::backupInventory()
{
    // updateStateAndHealth sets the JSON list outside a build: the copies
    // take it here.
    cache.backupLists();
    std::lock_guard<std::mutex> guard(locks.prevInventoryLock);
    // A build that listed no adapter (the listing failed) is no base for the
    // next comparison: a change across it would never be reported. Its
    // inventory JSON too stays that of the last build that found some.
    if (!_NICInfo.empty())
    {
        _prevNICInfo = _NICInfo;
    }
}

void NICResourceManager::stopResourceManagerJob()
{
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    loop.requestStop();
    KYV_LOG_INFO(kTag, "Signalled for stop.");
}

int NICResourceManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    return cache.copyList(0, list);
}

bool NICResourceManager::isRunning()
{
    return cache.checkRunning([](std::size_t entries) { return entries > 0; },
                              "_cacheBuildInProgress = %d,NICInventory.size() =%zu, retryCount = %d",
                              kRetryPauseSeconds);
}

bool NICResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "NIC resource status %d", ready ? 1 : 0);
    return ready;
}
