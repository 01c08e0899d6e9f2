#pragma once

#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "resources/nvme/kyvNvmeSmartInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <vector>

// The NVMe inventory between the manager's builds and polls: the current
// controller and drive records, which a build replaces and a health change
// updates, and the backup pair that the poll compares with. Records go in
// and out as copies. No lock: its one user, the NVMe manager, calls it from
// its own thread.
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

private:
    kyvNvmeInventoryManager() = default;
    ~kyvNvmeInventoryManager();

    std::vector<kyvStorageControllerInfo> controllers;
    std::vector<kyvNVMeDiskInfo> drives;
    std::vector<kyvStorageControllerInfo> backupControllers;
    std::vector<kyvNVMeDiskInfo> backupDrives;
};
