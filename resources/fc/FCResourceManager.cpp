#include "resources/fc/FCResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"

namespace
{
constexpr const char kTag[] = "FC_RM";
constexpr double kRetryPauseSeconds = 3;
// A build every second wait; the other wait is for the port poll.
constexpr std::int64_t kWakesPerBuild = 2;
} // namespace

FCResourceManager::FCResourceManager() : cache(1, kTag) {}

FCResourceManager::~FCResourceManager() = default;

FCResourceManager* FCResourceManager::getInstance()
{
    static FCResourceManager instance;
    return &instance;
}

void FCResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Initializing FCRM");
    startInventory();
}

void FCResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("FibreChannelDevices");
    loop.run(interval > 0 ? interval : 30, kWakesPerBuild, [this] { cacheBuild(); });
}

void FCResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building FC Cache");
    cache.beginBuild();
    cache.endBuild();
    cache.completeBuild("FCRM requesting cache push");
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
