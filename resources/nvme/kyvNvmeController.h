#pragma once

#include "resources/nvme/INvmeDevice.h"
#include "resources/nvme/IkyvNvmeController.h"
#include "resources/nvme/kyvIOMatrixInterface.h"
#include "resources/nvme/kyvNvmeSmartInfo.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The NVMe discovery: every NVMe device is its own controller and one drive.
// The controller pass fills one device object per name from the host's
// tools and the device-model table; the drive pass that follows over the
// same names reads them and lets them go. Both records of a device carry
// its serial number and name, and the state and health the inventory store
// knows of the serial number; a device it never knew, those of its SMART log.
// Runs on the NVMe manager's thread; only the stop comes from another.
class kyvNvmeController : public IkyvNvmeController
{
public:
    kyvNvmeController();
    ~kyvNvmeController();
    kyvNvmeController(const kyvNvmeController&) = delete;
    kyvNvmeController& operator=(const kyvNvmeController&) = delete;

    // The host's NVMe adapter names.
    void discoverNvmeControllers(std::vector<std::string>& names) override;
    // The same, answering whether the listing ran and ended with status 0.
    bool findNvmeControllers(std::vector<std::string>& names);
    // Appends one controller record per name; -1 when a stop came first.
    int discoverControllerInventory(std::vector<kyvStorageControllerInfo>& controllers,
                                    std::vector<std::string> names) override;
    // Appends one drive record per name that the controller pass left a
    // device object for; -1 when a stop came first.
    int discoverPhysicalDiskInventory(std::vector<kyvNVMeDiskInfo>& drives, std::vector<std::string> names) override;

    // The tools' facts, then the model table's.
    void getNvmeProperties(std::string deviceName, INvmeDevice& device);
    // True when the SMART command printed a log; the serial number in `info`
    // may still be empty.
    bool fetchNVMeHealthInfo(std::string deviceName, kyvNvmeSmartInfo& info);
    static void setControllerProperties(INvmeDevice& device, kyvStorageControllerInfo& record);
    static void setPhysicalDiskProperties(INvmeDevice& device, kyvNVMeDiskInfo& record);

    // From any thread: every later pass gives up before its next device.
    void notifyNvmeRMStop() { stopRequested.store(true); }

private:
    kyvIOMatrixInterface* ioMatrixInterface;
    std::map<std::string, std::shared_ptr<INvmeDevice>> nvmeDevices;
    std::atomic<bool> stopRequested{false};
};
