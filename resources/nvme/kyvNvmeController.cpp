#include "resources/nvme/kyvNvmeController.h"

#include "common/kyvLog.h"
#include "resources/nvme/NVMeDeviceV1.h"
#include "resources/nvme/kyvNvmeInventoryManager.h"
#include "resources/nvme/kyvNvmeVmwareInterface.h"

#include <utility>

namespace
{
constexpr const char kTag[] = "NVME_CTLR";

// The state and health of the device, into either record. A device the
// store knows keeps what the store knows, whatever its SMART log says now:
// what a build reads between two polls is no report, and the poll that finds
// a change raises its events and writes it. Only a device the store never
// knew gets what the reading gives, and a log that was read is then what the
// store knows of it.
template <class Record> void setSmartStatus(kyvNvmeController& discovery, const std::string& name, Record& record)
{
    kyvNvmeSmartInfo health;
    kyvNvmeInventoryManager* store = kyvNvmeInventoryManager::getInstance();
    bool logRead = discovery.fetchNVMeHealthInfo(name, health);
    if (!store->knownStatus(record.getSerialNumber(), health.state, health.health) && logRead)
    {
        store->rememberFirstStatus(health);
    }
    record.setState(health.state);
    record.setHealth(health.health);
}
} // namespace

kyvNvmeController::kyvNvmeController() : ioMatrixInterface(kyvIOMatrixInterface::getInstance()) {}

kyvNvmeController::~kyvNvmeController()
{
    nvmeDevices.clear();
}

void kyvNvmeController::discoverNvmeControllers(std::vector<std::string>& names)
{
    findNvmeControllers(names);
}

bool kyvNvmeController::findNvmeControllers(std::vector<std::string>& names)
{
    bool listed = kyvNvmeVmwareInterface::getInstance()->listNvmeInstances(names);
    KYV_LOG_DEBUG(kTag, "The number of NVMe cards is %d", static_cast<int>(names.size()));
    return listed;
}

int kyvNvmeController::discoverControllerInventory(std::vector<kyvStorageControllerInfo>& controllers,
                                                   std::vector<std::string> names)
{
    for (const std::string& name : names)
    {
        if (stopRequested.load())
        {
            KYV_LOG_DEBUG(kTag, "NVMe RM shutdown notification received while fetching controller inventory "
                                "information of NVMe cards");
            return -1;
        }
        KYV_LOG_DEBUG(kTag, "Fetching controller inventory details for %s", name.c_str());
        kyvStorageControllerInfo record;
        record.setDeviceName(name);
        auto device = std::make_shared<NVMeDeviceV1>();
        getNvmeProperties(name, *device);
        setControllerProperties(*device, record);
        nvmeDevices[name] = device;
        setSmartStatus(*this, name, record);
        controllers.push_back(record);
    }
    return 0;
}

int kyvNvmeController::discoverPhysicalDiskInventory(std::vector<kyvNVMeDiskInfo>& drives,
                                                     std::vector<std::string> names)
{
    for (const std::string& name : names)
    {
        if (stopRequested.load())
        {
            KYV_LOG_DEBUG(kTag, "NVMe RM shutdown notification received while fetching drive inventory "
                                "information of NVMe cards");
            return -1;
        }
        KYV_LOG_DEBUG(kTag, "Fetching drive inventory details for %s", name.c_str());
        auto found = nvmeDevices.find(name);
        if (found == nvmeDevices.end() || !found->second)
        {
            // Only a controller pass over the same names fills the map.
            KYV_LOG_DEBUG(kTag, "No device object for %s: no drive record for it", name.c_str());
            continue;
        }
        kyvNVMeDiskInfo record;
        record.setDeviceName(name);
        setPhysicalDiskProperties(*found->second, record);
        setSmartStatus(*this, name, record);
        drives.push_back(record);
    }
    nvmeDevices.clear();
    return 0;
}

void kyvNvmeController::getNvmeProperties(std::string deviceName, INvmeDevice& device)
{
    kyvNvmeVmwareInterface::getInstance()->fetchNvmeProperties(std::move(deviceName), device);
    ioMatrixInterface->supplementAdditionalNvmeProperties(device);
}

bool kyvNvmeController::fetchNVMeHealthInfo(std::string deviceName, kyvNvmeSmartInfo& info)
{
    return kyvNvmeVmwareInterface::getInstance()->readNvmeSmartLog(std::move(deviceName), info);
}

void kyvNvmeController::setControllerProperties(INvmeDevice& device, kyvStorageControllerInfo& record)
{
    // The controller is named by the model table, the drive by the device.
    record.setModel(device.getModelName());
    record.setSerialNumber(device.getSerialNumber());
    record.setPartNumber(device.getPartNumber());
    record.setFirmwareVersion(device.getFirmwareVersion());
    record.setManufacturer(device.getManufacturer());
    record.setProtocol(device.getProtocolName());
    record.setDescription(device.getPciDescription());
    record.setPhysicalLocation(device.getPhysicalLocation());
}

void kyvNvmeController::setPhysicalDiskProperties(INvmeDevice& device, kyvNVMeDiskInfo& record)
{
    record.setSerialNumber(device.getSerialNumber());
    record.setPartNumber(device.getPartNumber());
    record.setModel(device.getModelNumber());
    record.setCapacityBytes(device.getCapacityBytes());
    record.setProtocol(device.getProtocolName());
    record.setManufacturer(device.getManufacturer());
    record.setMediaType(device.getMediaType());
    record.setRevision(device.getFirmwareVersion());
    // The tools never give a negative sum.
    long long detected = device.getCapacityBytesDetected();
    record.setCapacityBytesDetected(detected < 0 ? 0 : static_cast<std::uint64_t>(detected));
    record.setSlot(device.getSlot());
    record.setPhysicalLocation(device.getPhysicalLocation());
}
