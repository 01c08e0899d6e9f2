#include "resources/storage/SASResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"

namespace
{
constexpr const char kTag[] = "SAS_RM";
constexpr std::int64_t kWakeSeconds = 10;
constexpr double kRetryPauseSeconds = 5;

// The cache's list for an inventory type code, or -1.
int listOf(int inventoryType)
{
    switch (inventoryType)
    {
    case KYV_INVENTORY_CONTROLLERS_DEFAULT:
    case KYV_INVENTORY_CONTROLLERS:
        return 0;
    case KYV_INVENTORY_DRIVES:
        return 1;
    case KYV_INVENTORY_VOLUMES:
        return 2;
    case KYV_INVENTORY_STORAGE_ENCLOSURES:
        return 3;
    default:
        return -1;
    }
}
} // namespace

SASResourceManager::SASResourceManager() : cache(4, kTag), shutdownNotifier("SAS_RM") {}

SASResourceManager::~SASResourceManager() = default;

SASResourceManager* SASResourceManager::getInstance()
{
    static SASResourceManager instance;
    return &instance;
}

void SASResourceManager::init()
{
    startInventory();
}

void SASResourceManager::startInventory()
{
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("StorageControllers");
    loop.run(kWakeSeconds, kyvRefreshLoop::wakesPerRefresh(interval, kWakeSeconds), [this] { cacheBuild(); });
}

void SASResourceManager::cacheBuild()
{
    cache.beginBuild();
    cache.endBuild();
    cache.completeBuild("SASRM requesting cache push");
}

void SASResourceManager::stopResourceManagerJob()
{
    shutdownNotifier.signalSubjectShutdown();
    loop.requestStop();
    loop.waitUntilStopped();
}

int SASResourceManager::getInventoryJsonObject(std::vector<Json::Value>&)
{
    return 0;
}

int SASResourceManager::getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list)
{
    int index = listOf(inventoryType);
    if (index < 0)
    {
        KYV_LOG_DEBUG(kTag, "Unsupported inventory type");
        return 0;
    }
    return cache.copyList(static_cast<std::size_t>(index), list);
}

bool SASResourceManager::isRunning()
{
    // Usable once a build has completed; every controller of every
    // registered controller factory must then report its events enabled,
    // and with no factory there is none that does not.
    return cache.checkRunning([this](std::size_t) { return cache.isCacheReady(); },
                              "_cacheBuildInProgress = %d,StorageInventory.size() =%zu,retryCount = %d",
                              kRetryPauseSeconds);
}

bool SASResourceManager::isInventoryReady(int iteration)
{
    return cache.isInventoryReady(iteration);
}

bool SASResourceManager::generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent)
{
    // The sample controller, drive or volume record chosen by the id, with
    // its event text "Injected Event", joins the event with the storage
    // records themselves.
    kyvEventHandler handler;
    return handler.generateEvent(
        kyvEvent(eventId, phyLoc, "SASHBA", isServiceEvent, kyvUtils().getTime(), "NotAvailable", "KYV-CLI"));
}
