#include "resources/nvme/NVMeResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"

namespace
{
constexpr const char kTag[] = "NVMe_RM";
constexpr std::int64_t kWakeSeconds = 10;
constexpr double kRetryPauseSeconds = 5;
} // namespace

NVMeResourceManager::NVMeResourceManager() : cache(2, kTag) {}

NVMeResourceManager::~NVMeResourceManager() = default;

NVMeResourceManager* NVMeResourceManager::getInstance()
{
    static NVMeResourceManager instance;
    return &instance;
}

void NVMeResourceManager::init()
{
    startInventory();
}

void NVMeResourceManager::startInventory()
{
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("NVMeControllers");
    loop.run(kWakeSeconds, kyvRefreshLoop::wakesPerRefresh(interval, kWakeSeconds), [this] { cacheBuild(); });
}

void NVMeResourceManager::cacheBuild()
{
    cache.beginBuild();
    cache.endBuild();
    cache.completeBuild("NVMeRM requesting cache push");
}

void NVMeResourceManager::stopResourceManagerJob()
{
    loop.requestStop();
    loop.waitUntilStopped();
}

int NVMeResourceManager::getInventoryJsonObject(std::vector<Json::Value>&)
{
    return 0;
}

int NVMeResourceManager::getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list)
{
    switch (inventoryType)
    {
    case KYV_INVENTORY_CONTROLLERS_DEFAULT:
    case KYV_INVENTORY_CONTROLLERS:
        return cache.copyList(0, list);
    case KYV_INVENTORY_DRIVES:
        return cache.copyList(1, list);
    default:
        return 0;
    }
}

bool NVMeResourceManager::isRunning()
{
    // Running with at least one controller, or when none is counted at all.
    return cache.checkRunning([](std::size_t) { return true; },
                              "_cacheBuildInProgress = %d,NVMeInventory.size() =%zu,retryCount = %d",
                              kRetryPauseSeconds);
}

bool NVMeResourceManager::isInventoryReady(int iteration)
{
    return cache.isInventoryReady(iteration);
}
