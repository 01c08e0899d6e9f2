#include "resources/fc/FCResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"

namespace
{
constexpr const char kTag[] = "FC_RM";
constexpr double kRetryPauseSeconds = 3;
} // namespace

kyvRefreshLoop FCResourceManager::loop;
kyvCacheLocks FCResourceManager::locks;

FCResourceManager::FCResourceManager() : cache(1, kTag, locks) {}

FCResourceManager::~FCResourceManager() = default;

FCResourceManager* FCResourceManager::getInstance()
{
    static FCResourceManager instance;
    return &instance;
}

void FCResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Initializing FCRM");
    kyvUtils utils;
    utils.initFcInfoMap();
    utils.initFcNameMap();
    if (fcDeviceInfoList.empty())
    {
        startInventory();
    }
}

void FCResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    if (loop.refreshedRecently())
    {
        KYV_LOG_DEBUG(kTag, "Cache was recently refreshed. skipping the current refresh cycle");
        return;
    }
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("FibreChannelDevices");
    kyvLoopSteps steps;
    steps.build = [this] { cacheBuild(); };
    // The port poll needs adapters to look at.
    steps.canPoll = [this] { return !fcDeviceInfoList.empty(); };
    loop.runIntervalWaits(interval, kTag, steps);
}

void FCResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building FC Cache");
    cache.lockForBuild();
    backupInventory();
    if (!fcDeviceInfoList.empty())
    {
        prevFcDeviceInfoList = fcDeviceInfoList;
    }
    fcDeviceInfoList.clear();
    // Loading the vendor libraries, reading the adapters and their JSON join
    // the frame here with the adapter collection.
    cache.finishBuild();
    loop.stampRefresh();
    // The push request (and the adapters' events) stay under the cache lock.
    cache.completeBuild("FCRM requesting cache push");
    cache.releaseBuild();
}

void FCResourceManager::backupInventory()
{
    cache.backupLists();
}

std::vector<kyvFCDeviceInfo> FCResourceManager::getPreviousFCInventory()
{
    return prevFcDeviceInfoList;
}

void FCResourceManager::stopResourceManagerJob()
{
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    loop.requestStop();
    KYV_LOG_INFO(kTag, "Signalled for stop.");
}

int FCResourceManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    return cache.copyList(0, list);
}

bool FCResourceManager::isRunning()
{
    // No adapter is known until the adapter libraries are read: that counts
    // as running.
    return cache.checkRunning([](std::size_t) { return true; },
                              "_cacheBuildInProgress = %d,FCInventory.size() =%zu,retryCount = %d", kRetryPauseSeconds);
}

bool FCResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "FC cache status %d", ready ? 1 : 0);
    return ready;
}

void FCResourceManager::generateTestEvent(int eventId, std::string phyLoc)
{
    // The sample adapter record, with its event text "Injected Event", joins
    // the event with the adapter records themselves.
    bool serviceEvent = eventId == 386 || eventId == 388;
    kyvEventHandler handler;
    handler.generateEvent(
        kyvEvent(eventId, phyLoc, "FCHBA", serviceEvent, kyvUtils().getTime(), "NOT AVAILABLE", "KYV-CLI"));
}
