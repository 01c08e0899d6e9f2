/*
 * Keeps the NVMe records and hands them out as copies, so a caller changes the stored lists only
 * by saving them back. An update shows the path: fetch both current lists, patch the record of one
 * serial number in each, save both. The backup pair is separate storage that such an update leaves
 * alone, so it shows the older state until the next backup call. The status map is a third store,
 * which saving or backing up lists does not touch.
 */
#include "resources/nvme/kyvNvmeInventoryManager.h"

#include "common/kyvLog.h"

#include <utility>

namespace
{
constexpr const char kTag[] = "NVME_INV_MGR";

// Sets State and Health of the first record with the SMART record's serial
// number (compared exactly); false when none has it.
template <class Record> bool updateFirstMatch(const kyvNvmeSmartInfo& info, std::vector<Record>& records)
{
    // The loop works on references, so the setters change the caller's list in place; a copy here
    // would lose the update.
    for (Record& record : records)
    {
        if (record.getSerialNumber() == info.serialNumber)
        {
            record.setState(info.state);
            record.setHealth(info.health);
            return true;
        }
    }
    return false;
}
} // namespace

kyvNvmeInventoryManager* kyvNvmeInventoryManager::getInstance()
{
    // Built on the first call and destroyed at program exit, which is when the private destructor
    // runs.
    static kyvNvmeInventoryManager instance;
    return &instance;
}

kyvNvmeInventoryManager::~kyvNvmeInventoryManager()
{
    controllers.clear();
    drives.clear();
    backupControllers.clear();
    backupDrives.clear();
    statusBySerial.clear();
}

void kyvNvmeInventoryManager::saveControllerInventory(const std::vector<kyvStorageControllerInfo>& list)
{
    KYV_LOG_DEBUG(kTag, "Save the NVMe controller inventory");
    controllers = list;
}

void kyvNvmeInventoryManager::savePhysicalDiskInventory(const std::vector<kyvNVMeDiskInfo>& list)
{
    KYV_LOG_DEBUG(kTag, "Save the NVMe drive inventory");
    drives = list;
}

void kyvNvmeInventoryManager::fetchInventory(std::vector<kyvStorageControllerInfo>& controllerList,
                                             std::vector<kyvNVMeDiskInfo>& driveList)
{
    KYV_LOG_DEBUG(kTag, "Fetch the updated NVMe controller and drive inventory");
    controllerList = controllers;
    driveList = drives;
}

void kyvNvmeInventoryManager::backupInventory(std::vector<kyvStorageControllerInfo> controllerList,
                                              std::vector<kyvNVMeDiskInfo> driveList)
{
    KYV_LOG_DEBUG(kTag, "Taking a backup of NVMe controller and drive inventory");
    // The parameters are already the callee's own copies, so moving them avoids copying every
    // record a second time.
    backupControllers = std::move(controllerList);
    backupDrives = std::move(driveList);
}

void kyvNvmeInventoryManager::fetchBackupInventory(std::vector<kyvStorageControllerInfo>& controllerList,
                                                   std::vector<kyvNVMeDiskInfo>& driveList)
{
    KYV_LOG_DEBUG(kTag, "Fetch the backup copy of NVMe controller and drive inventory");
    // One empty list rules out the whole backup: with two backup controllers and no backup drives,
    // both outputs come from the current lists. The caller therefore never gets controllers from
    // one pair and drives from the other.
    bool backupUsable = !backupControllers.empty() && !backupDrives.empty();
    controllerList = backupUsable ? backupControllers : controllers;
    driveList = backupUsable ? backupDrives : drives;
}

void kyvNvmeInventoryManager::updateInventory(const kyvNvmeSmartInfo& info)
{
    KYV_LOG_DEBUG(kTag, "Updating NVMe inventory for a particular NVMe device : %s", info.serialNumber.c_str());
    std::vector<kyvStorageControllerInfo> controllerList;
    std::vector<kyvNVMeDiskInfo> driveList;
    fetchInventory(controllerList, driveList);
    updateNvmeInstanceControllerStatusAttributes(info, controllerList);
    updateNvmeInstanceDriveStatusAttributes(info, driveList);
    saveControllerInventory(controllerList);
    savePhysicalDiskInventory(driveList);
}

void kyvNvmeInventoryManager::updateNvmeInstanceControllerStatusAttributes(
    kyvNvmeSmartInfo info, std::vector<kyvStorageControllerInfo>& controllerList)
{
    // A miss is only logged, so updateInventory still goes on to the drives and saves both lists.
    if (!updateFirstMatch(info, controllerList))
    {
        KYV_LOG_DEBUG(kTag, "NVMe controller inventory for %s not found", info.serialNumber.c_str());
    }
}

void kyvNvmeInventoryManager::updateNvmeInstanceDriveStatusAttributes(kyvNvmeSmartInfo info,
                                                                      std::vector<kyvNVMeDiskInfo>& driveList)
{
    if (!updateFirstMatch(info, driveList))
    {
        KYV_LOG_DEBUG(kTag, "NVMe drive inventory for %s not found", info.serialNumber.c_str());
    }
}

bool kyvNvmeInventoryManager::knownStatus(const std::string& serialNumber, KYV_RESOURCE_STATE& state,
                                          KYV_RESOURCE_HEALTH& health) const
{
    auto known = statusBySerial.find(serialNumber);
    if (known == statusBySerial.end())
    {
        return false;
    }
    // The outputs are written only on a hit, so after a false result the caller still has its own
    // values.
    state = known->second.first;
    health = known->second.second;
    return true;
}

void kyvNvmeInventoryManager::rememberStatus(const kyvNvmeSmartInfo& info)
{
    // An empty serial number names no device.
    if (!info.serialNumber.empty())
    {
        // Adds the entry or replaces the one already there.
        statusBySerial[info.serialNumber] = {info.state, info.health};
    }
}

void kyvNvmeInventoryManager::rememberFirstStatus(const kyvNvmeSmartInfo& info)
{
    if (!info.serialNumber.empty())
    {
        // emplace leaves an existing entry alone: with OK stored, a later Warning for the same
        // serial number is dropped here and needs rememberStatus to be kept.
        statusBySerial.emplace(info.serialNumber, std::make_pair(info.state, info.health));
    }
}
