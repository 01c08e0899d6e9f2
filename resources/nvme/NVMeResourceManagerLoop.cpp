#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "resources/nvme/kyvNvmeEventManager.h"
#include "resources/storage/storage_utils.h"

#include <algorithm>

namespace
{
constexpr const char kTag[] = "NVMe_RM";
constexpr long kPollSeconds = kyvRefreshLoop::kPollPeriodSeconds;
} // namespace

kyvRefreshLoop NVMeResourceManager::loop;

void NVMeResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Entered init");
    if (locks.cacheBuildInProgress.load())
    {
        return;
    }
    startInventory();
}

void NVMeResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "reached startInventory");
    long refresh = kyvConfig::getInstance()->getrefreshInterval("NVMeControllers");
    KYV_LOG_DEBUG(kTag, "NVMe refresh interval: %ld", refresh);
    KYV_LOG_DEBUG(kTag, "NVMe poll interval: %ld", kPollSeconds);
    kyvLoopSteps steps;
    steps.build = [this] { cacheBuild(); };
    steps.poll = [this] {
        pollDevices();
        return false;
    };
    steps.stop = [this] { processResourceManagerStop(); };
    runLoop(refresh, steps);
}

void NVMeResourceManager::runLoop(long refresh, const kyvLoopSteps& steps)
{
    loop.runStepWakes(compute_gcd(refresh, kPollSeconds), refresh, kTag, steps);
}

void NVMeResourceManager::pollDevices()
{
    KYV_LOG_DEBUG(kTag, "Polling devices.");
    std::vector<kyvStorageControllerInfo> controllers;
    std::vector<kyvNVMeDiskInfo> drives;
    inventoryManager->fetchBackupInventory(controllers, drives);
    if (!controllers.empty() && loop.isStopRequested())
    {
        return;
    }
    for (const kyvStorageControllerInfo& controller : controllers)
    {
        pollDevice(controller, drives);
        if (loop.isStopRequested())
        {
            return;
        }
    }
    loop.stampPoll();
    // The push thread copies the JSON lists meanwhile: while they are
    // replaced it gets the copies of the last completed build or update.
    cache.updateLists([this] {
        inventoryManager->fetchInventory(controllerList, diskList);
        createJsonStringUsingJsonCpp();
    });
    inventoryManager->backupInventory(controllerList, diskList);
}

void NVMeResourceManager::pollDevice(const kyvStorageControllerInfo& controller,
                                     const std::vector<kyvNVMeDiskInfo>& drives)
{
    std::string name = controller.getDeviceName();
    std::string serialNumber = controller.getSerialNumber();
    auto drive = std::find_if(drives.begin(), drives.end(), [&serialNumber](kyvNVMeDiskInfo record) {
        return record.getSerialNumber() == serialNumber;
    });
    if (drive == drives.end())
    {
        // The status tracking needs both records of the device.
        KYV_LOG_WARNING(kTag, "NVMe drive inventory for %s not found", name.c_str());
        return;
    }
    kyvNvmeSmartInfo smart;
    if (!nvmeController.fetchNVMeHealthInfo(name, smart))
    {
        // A reading that is not there says nothing of the health.
        KYV_LOG_WARNING(kTag, "SMART log of %s could not be read; its health stays as recorded", name.c_str());
        return;
    }
    if (serialNumber.empty() || smart.serialNumber != serialNumber)
    {
        // Another drive answers under the name, or one of the two serial
        // numbers is not known: this log is no news of the record's drive. A
        // rebuild makes records of what is there now.
        std::pair<std::string, std::string> serials(serialNumber, smart.serialNumber);
        auto seen = serialMismatches.find(name);
        if (seen == serialMismatches.end())
        {
            std::string answer =
                smart.serialNumber.empty() ? "no serial number" : "serial number \"" + smart.serialNumber + "\"";
            std::string recorded = serialNumber.empty() ? "none" : "\"" + serialNumber + "\"";
            KYV_LOG_WARNING(kTag,
                            "NVMe device %s answers with %s where its record has %s: "
                            "its health is not compared until the inventory is rebuilt",
                            name.c_str(), answer.c_str(), recorded.c_str());
        }
        if (seen == serialMismatches.end() || seen->second != serials)
        {
            // One rebuild per difference: after one that could not read the
            // serial number either, the next difference asks again.
            serialMismatches[name] = serials;
            invalidateInventoryCache();
        }
        return;
    }
    serialMismatches.erase(name);
    // The comparison is with what was last known of this drive, which a
    // build that missed it has not forgotten.
    kyvStorageControllerInfo known = controller;
    KYV_RESOURCE_STATE state = known.getState();
    KYV_RESOURCE_HEALTH health = known.getHealth();
    if (inventoryManager->knownStatus(serialNumber, state, health))
    {
        known.setState(state);
        known.setHealth(health);
    }
    if (kyvNvmeEventManager::getInstance()->trackStatusChange(known, *drive, smart))
    {
        inventoryManager->updateInventory(smart);
    }
    inventoryManager->rememberStatus(smart);
}

void NVMeResourceManager::stopResourceManagerJob()
{
    KYV_LOG_DEBUG(kTag, "Resource manager stop called.");
    numControllers.store(0);
    nvmeController.notifyNvmeRMStop();
    loop.requestStop();
    KYV_LOG_DEBUG(kTag, "Signalled for stop.");
    loop.waitUntilStopped(kTag);
    KYV_LOG_DEBUG(kTag, "Resource manager stopped.");
}

void NVMeResourceManager::processResourceManagerStop()
{
    KYV_LOG_DEBUG(kTag, "Resource manager stop in progress.");
}

void NVMeResourceManager::invalidateInventoryCache()
{
    KYV_LOG_DEBUG(kTag, "Invalidating inventory cache.");
    loop.requestRefresh();
    KYV_LOG_DEBUG(kTag, "Inventory cache invalidated.");
}

void NVMeResourceManager::sendInventorytToRMCOnCacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Signalling for inventory push to RMC on cache build.");
    getInstance()->cache.requestPush();
    KYV_LOG_DEBUG(kTag, "Signalled inventory push.");
}
