#pragma once

#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "resources/nvme/kyvNvmeSmartInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <map>
#include <string>
#include <vector>

// The NVMe inventory between the manager's builds and polls: the current
// controller and drive records, which a build replaces and a health change
// updates, and the backup pair that the poll walks. Records go in and out as
// copies. Beside them, the state and health last known of each serial
// number, kept across builds, also for a device that a listing missed or
// that is gone. No lock: its one user, the NVMe manager, calls it from its
// own thread.
class kyvNvmeInventoryManager
{
public:
    static kyvNvmeInventoryManager* getInstance();

    void saveControllerInventory(const std::vector<kyvStorageControllerInfo>& controllers);
    void savePhysicalDiskInventory(const std::vector<kyvNVMeDiskInfo>& drives);
    void fetchInventory(std::vector<kyvStorageControllerInfo>& controllers, std::vector<kyvNVMeDiskInfo>& drives);
    void backupInventory(std::vector<kyvStorageControllerInfo> controllers, std::vector<kyvNVMeDiskInfo> drives);
    // The backup lists when both hold a record, the current lists otherwise.
    void fetchBackupInventory(std::vector<kyvStorageControllerInfo>& controllers, std::vector<kyvNVMeDiskInfo>& drives);
    // Writes the SMART state and health into the first current controller
    // and the first current drive of the same serial number.
    void updateInventory(const kyvNvmeSmartInfo& info);
    void updateNvmeInstanceControllerStatusAttributes(kyvNvmeSmartInfo info,
                                                      std::vector<kyvStorageControllerInfo>& controllers);
    void updateNvmeInstanceDriveStatusAttributes(kyvNvmeSmartInfo info, std::vector<kyvNVMeDiskInfo>& drives);

    // The state and health last known of a serial number: what the poll
    // compares a SMART reading with, and what a build gives a device of that
    // serial number, whatever its SMART log says then. False for a serial
    // number never known (an empty one never is).
    bool knownStatus(const std::string& serialNumber, KYV_RESOURCE_STATE& state, KYV_RESOURCE_HEALTH& health) const;
    // Keeps the SMART record's state and health for its serial number.
    void rememberStatus(const kyvNvmeSmartInfo& info);
    // The same for a serial number not known yet; a known one keeps its own.
    void rememberFirstStatus(const kyvNvmeSmartInfo& info);

private:
    kyvNvmeInventoryManager() = default;
    ~kyvNvmeInventoryManager();

    std::vector<kyvStorageControllerInfo> controllers;
    std::vector<kyvNVMeDiskInfo> drives;
    std::vector<kyvStorageControllerInfo> backupControllers;
    std::vector<kyvNVMeDiskInfo> backupDrives;
    std::map<std::string, std::pair<KYV_RESOURCE_STATE, KYV_RESOURCE_HEALTH>> statusBySerial;
};
