#include "resources/nvme/NVMeResourceManager.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvJsonText.h"

#include <utility>

namespace
{
constexpr const char kTag[] = "NVMe_RM";
constexpr double kRetryPauseSeconds = 5;

// The cache's lists.
constexpr std::size_t kControllerList = 0;
constexpr std::size_t kDriveList = 1;
// An index beyond them: a type the manager does not serve.
constexpr std::size_t kNoList = 2;

std::size_t listOfType(int inventoryType)
{
    switch (inventoryType)
    {
    case KYV_INVENTORY_CONTROLLERS_DEFAULT:
    case KYV_INVENTORY_CONTROLLERS:
        return kControllerList;
    case KYV_INVENTORY_DRIVES:
        return kDriveList;
    default:
        return kNoList;
    }
}

// A record's inventory entry: the members of its event payload's "Data"
// (neither holds the device name) and its "Status".
template <class Record> Json::Value inventoryEntry(const Record& record)
{
    Json::Value entry = record.getVariableData()["Data"];
    entry["Status"] = record.kyvStatusInfo::getVariableData();
    return entry;
}

// The JSON list of the records, each entry logged as compact text.
template <class Record>
std::vector<Json::Value> jsonList(const std::vector<Record>& records, Json::Value (*entry)(const Record&),
                                  const char* format)
{
    std::vector<Json::Value> list;
    list.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        list.push_back(entry(records[i]));
        KYV_LOG_DEBUG(kTag, format, i, kyvCompactJsonText(list.back()).c_str());
    }
    return list;
}
} // namespace

kyvCacheLocks NVMeResourceManager::locks;
std::atomic<int> NVMeResourceManager::numControllers{0};
std::atomic<bool> NVMeResourceManager::warningMessageLoggedAlready{false};

NVMeResourceManager::NVMeResourceManager()
    : cache(2, kTag, locks), inventoryManager(kyvNvmeInventoryManager::getInstance())
{
}

NVMeResourceManager::~NVMeResourceManager() = default;

NVMeResourceManager* NVMeResourceManager::getInstance()
{
    static NVMeResourceManager instance;
    return &instance;
}

void NVMeResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building storage cache.");
    cache.lockForBuild();
    controllerList.clear();
    diskList.clear();
    if (getInventory() < 0)
    {
        // The build flag stays set: readers get the copies until a build
        // succeeds, and the cache stays unready.
        cache.releaseBuild();
        return;
    }
    createJsonStringUsingJsonCpp();
    cache.finishBuild();
    loop.stampRefresh();
    cache.releaseBuild();
    cache.completeBuild("NVMeRM requesting cache push");
}

int NVMeResourceManager::getInventory()
{
    std::vector<std::string> names;
    bool listed = nvmeController.findNvmeControllers(names);
    numControllers.store(static_cast<int>(names.size()));
    if (names.empty())
    {
        if (!warningMessageLoggedAlready.exchange(true))
        {
            KYV_LOG_WARNING(kTag, "discoverNvmeControllers() completed, zero NVMe cards identified");
        }
        // Once an inventory was served, a listing that ran and lists no
        // adapter says the adapters are gone. Before that, and whenever the
        // listing failed, the build fails.
        if (!listed || !cache.isCacheReady())
        {
            return -1;
        }
        forgetDevices();
        return 0;
    }
    std::vector<kyvStorageControllerInfo> controllers;
    if (nvmeController.discoverControllerInventory(controllers, names) < 0)
    {
        return -1;
    }
    inventoryManager->saveControllerInventory(controllers);
    std::vector<kyvNVMeDiskInfo> drives;
    if (nvmeController.discoverPhysicalDiskInventory(drives, names) < 0)
    {
        return -1;
    }
    inventoryManager->savePhysicalDiskInventory(drives);
    inventoryManager->fetchInventory(controllerList, diskList);
    KYV_LOG_DEBUG(kTag, "controllerList : size is %d", static_cast<int>(controllerList.size()));
    KYV_LOG_DEBUG(kTag, "diskList size is %d", static_cast<int>(diskList.size()));
    return 0;
}

void NVMeResourceManager::forgetDevices()
{
    inventoryManager->saveControllerInventory({});
    inventoryManager->savePhysicalDiskInventory({});
    inventoryManager->backupInventory({}, {});
    inventoryManager->fetchInventory(controllerList, diskList);
    // Empty record lists leave the JSON lists as they are: these go too.
    cache.setList(kControllerList, {});
    cache.setList(kDriveList, {});
}

Json::Value NVMeResourceManager::controllerObject(const kyvStorageControllerInfo& record)
{
    return inventoryEntry(record);
}

Json::Value NVMeResourceManager::driveObject(const kyvNVMeDiskInfo& record)
{
    return inventoryEntry(record);
}

void NVMeResourceManager::createJsonStringUsingJsonCpp()
{
    createJsonLists(controllerList, diskList, cache);
}

void NVMeResourceManager::createJsonLists(const std::vector<kyvStorageControllerInfo>& controllers,
                                          const std::vector<kyvNVMeDiskInfo>& drives, kyvInventoryCache& lists)
{
    // An empty record list leaves its JSON list as it was.
    if (!controllers.empty())
    {
        lists.setList(kControllerList,
                      jsonList(controllers, &controllerObject, "Printing controller instance %zu:    %s"));
    }
    if (!drives.empty())
    {
        lists.setList(kDriveList, jsonList(drives, &driveObject, "Printing disk instance %zu:    %s"));
    }
}

int NVMeResourceManager::getInventoryJsonObject(std::vector<Json::Value>&)
{
    return 0;
}

int NVMeResourceManager::getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list)
{
    KYV_LOG_DEBUG(kTag, "reached getInventoryJsonObject2");
    int result = cache.copyList(listOfType(inventoryType), list);
    if (result == 0)
    {
        KYV_LOG_DEBUG(kTag, "returning Inventory size: %zu", list.size());
    }
    return result;
}

void NVMeResourceManager::fetchPrevInventoryOfType(int inventoryType, std::vector<Json::Value>& list)
{
    std::size_t index = listOfType(inventoryType);
    if (index == kNoList)
    {
        KYV_LOG_DEBUG(kTag, "Unsupported inventory type");
        return;
    }
    cache.copyPrevList(index, list);
}

bool NVMeResourceManager::isRunning()
{
    // Running with a complete build, or when no device is known at all.
    return cache.checkRunning(
        [](std::size_t entries, bool building) { return (!building && entries > 0) || numControllers.load() < 1; },
        "_cacheBuildInProgress = %d,ControllerInventory.size() =%zu, retryCount = %d", kRetryPauseSeconds);
}

bool NVMeResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "NVMe RM cache status %d", ready ? 1 : 0);
    return ready;
}
