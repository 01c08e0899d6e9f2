#pragma once

#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <string>
#include <vector>

// What the NVMe resource manager asks of its discovery: the device names,
// then one controller record and one drive record per name. A pass returns
// 0 when done, -1 when it gave up.
class IkyvNvmeController
{
public:
    virtual void discoverNvmeControllers(std::vector<std::string>& names) = 0;
    virtual int discoverControllerInventory(std::vector<kyvStorageControllerInfo>& controllers,
                                            std::vector<std::string> names) = 0;
    virtual int discoverPhysicalDiskInventory(std::vector<kyvNVMeDiskInfo>& drives, std::vector<std::string> names) = 0;
};
