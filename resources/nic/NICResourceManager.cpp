#include "resources/nic/NICResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"

namespace
{
constexpr const char kTag[] = "NIC_RM";
constexpr std::int64_t kWakeSeconds = 10;
constexpr double kRetryPauseSeconds = 5;
} // namespace

NICResourceManager::NICResourceManager() : cache(1, kTag) {}

NICResourceManager::~NICResourceManager() = default;

NICResourceManager* NICResourceManager::getInstance()
{
    static NICResourceManager instance;
    return &instance;
}

void NICResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Initializing NICRM");
    startInventory();
}

void NICResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("EthernetDevices");
    loop.run(kWakeSeconds, kyvRefreshLoop::wakesPerRefresh(interval, kWakeSeconds), [this] { cacheBuild(); });
}

void NICResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building NIC Cache");
    cache.beginBuild();
    cache.endBuild();
    cache.completeBuild("NICRM requesting cache push");
    KYV_LOG_DEBUG(kTag, "Exiting CacheBuild");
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

void NICResourceManager::generateTestEvent(int eventId, std::string phyLoc)
{
    // The sample adapter record's details join the event with the adapter
    // records themselves.
    kyvEventHandler handler;
    handler.generateEvent(
        kyvEvent(eventId, phyLoc, "NICEVENT", false, kyvUtils().getTime(), "Not Available", "KYV-CLI"));
}
