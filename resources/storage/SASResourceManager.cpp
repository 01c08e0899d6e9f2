#include "resources/storage/SASResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "resources/storage/IkyvStorageControllerFactory.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/storage_utils.h"

#include <tuple>

namespace
{
constexpr const char kTag[] = "SAS_RM";
constexpr long kPollSeconds = kyvRefreshLoop::kPollPeriodSeconds;
constexpr double kRetryPauseSeconds = 5;

std::vector<IkyvStorageControllerFactory*>& factories()
{
    return kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList();
}

// The receiver's references of a factory's list.
void dropReferences(std::vector<IkyvStorageController*>& controllers)
{
    for (IkyvStorageController* controller : controllers)
    {
        controller->dropReference();
    }
    controllers.clear();
}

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

kyvRefreshLoop SASResourceManager::loop;
kyvCacheLocks SASResourceManager::locks;

SASResourceManager::SASResourceManager() : cache(4, kTag, locks), shutdownNotifier("SAS_RM") {}

SASResourceManager::~SASResourceManager() = default;

SASResourceManager* SASResourceManager::getInstance()
{
    static SASResourceManager instance;
    return &instance;
}

void SASResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Entered init");
    for (IkyvStorageControllerFactory* factory : factories())
    {
        // The factory stays registered: discovery and polls still use it.
        if (!factory->initialize(&shutdownNotifier))
        {
            KYV_LOG_DEBUG(kTag, "Factory [%p] failed initialization process.", static_cast<void*>(factory));
        }
    }
    startInventory();
}

void SASResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "reached startInventory");
    long refresh = kyvConfig::getInstance()->getrefreshInterval("StorageControllers");
    KYV_LOG_DEBUG(kTag, "SAS refresh interval: %ld", refresh);
    KYV_LOG_DEBUG(kTag, "SAS poll interval: %ld", kPollSeconds);
    kyvLoopSteps steps;
    steps.build = [this] { cacheBuild(); };
    steps.poll = [this] {
        pollDevices();
        return false;
    };
    steps.stop = [this] { processResourceManagerStop(); };
    loop.runStepWakes(compute_gcd(refresh, kPollSeconds), refresh, kTag, steps);
}

void SASResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building storage cache.");
    cache.beginBuild();
    for (IkyvStorageControllerFactory* factory : factories())
    {
        std::vector<IkyvStorageController*> controllers;
        int result = factory->discoverControllers(controllers);
        if (result < 0)
        {
            KYV_LOG_DEBUG(kTag, "discoverControllers() completed with %d.", result);
        }
        // Every pointer handed out carries a reference, whatever the result.
        dropReferences(controllers);
    }
    cache.finishBuild();
    loop.stampRefresh();
    cache.releaseBuild();
    cache.completeBuild("SASRM requesting cache push");
}

void SASResourceManager::pollDevices()
{
    KYV_LOG_DEBUG(kTag, "Polling devices.");
    for (IkyvStorageControllerFactory* factory : factories())
    {
        factory->poll();
        std::vector<IkyvStorageController*> controllers;
        factory->getControllers(0xFF, controllers);
        for (IkyvStorageController* controller : controllers)
        {
            controller->poll();
        }
        loop.stampPoll();
        dropReferences(controllers);
    }
}

void SASResourceManager::stopResourceManagerJob()
{
    KYV_LOG_DEBUG(kTag, "Resource manager stop called.");
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    shutdownNotifier.signalSubjectShutdown();
    loop.requestStop();
    KYV_LOG_DEBUG(kTag, "Signalled for stop.");
    loop.waitUntilStopped(kTag);
    KYV_LOG_DEBUG(kTag, "Resource manager stopped.");
    KYV_LOG_INFO(kTag, "Resource manager stopped.");
}

void SASResourceManager::processResourceManagerStop()
{
    KYV_LOG_DEBUG(kTag, "Resource manager stop in progress.");
    for (IkyvStorageControllerFactory* factory : factories())
    {
        factory->shutdownFactory();
    }
}

void SASResourceManager::invalidateInventoryCache()
{
    KYV_LOG_DEBUG(kTag, "Invalidating inventory cache.");
    loop.requestRefresh();
    KYV_LOG_DEBUG(kTag, "Inventory cache invalidated.");
}

void SASResourceManager::sendInventorytToRMCOnCacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Signalling for inventory push to RMC on cache build.");
    getInstance()->cache.requestPush();
    KYV_LOG_DEBUG(kTag, "Signalled inventory push.");
}

bool SASResourceManager::isControllerModelSupported(unsigned chipsetId, unsigned boardId)
{
    for (IkyvStorageControllerFactory* factory : factories())
    {
        for (const std::tuple<unsigned int, unsigned int>& model : factory->getSupportedControllerModels())
        {
            unsigned int modelBoard = std::get<1>(model);
            if (std::get<0>(model) == chipsetId && (modelBoard == 0 || modelBoard == boardId))
            {
                return true;
            }
        }
    }
    return false;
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
