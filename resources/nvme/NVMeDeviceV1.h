#pragma once

#include "resources/nvme/INvmeDevice.h"

#include <string>

// The NVMe device object: a value holder filled by its three setters, each
// of which overwrites its whole group of fields. Used by one thread only.
class NVMeDeviceV1 : public INvmeDevice
{
public:
    std::string getDeviceClass() override;
    void setPCIeProperties(std::string pciDescription, int slot, std::string physicalLocation) override;
    void setBasicProperties(std::string modelNumber, std::string serialNumber, std::string firmwareVersion,
                            std::string pciAddress, std::string manufacturer, long long capacityBytesDetected) override;
    void setExtendedProperties(std::string modelName, std::string partNumber, long long capacityBytes,
                               std::string protocolName, std::string mediaType) override;

    std::string getModelNumber() override;
    std::string getSerialNumber() override;
    std::string getFirmwareVersion() override;
    std::string getPCIAddress() override;
    std::string getManufacturer() override;
    long long getCapacityBytesDetected() override;
    std::string getModelName() override;
    std::string getPartNumber() override;
    long long getCapacityBytes() override;
    std::string getProtocolName() override;
    std::string getMediaType() override;
    std::string getPciDescription() override;
    int getSlot() override;
    std::string getPhysicalLocation() override;

private:
    std::string modelNumber;
    std::string serialNumber;
    std::string firmwareVersion;
    std::string pciAddress;
    std::string manufacturer;
    // Defined before the setters run, so a reader that comes too early sees
    // nothing rather than garbage; -1 is the slot of every NVMe adapter.
    long long capacityBytesDetected = 0;
    std::string modelName;
    std::string partNumber;
    long long capacityBytes = 0;
    std::string protocolName;
    std::string mediaType;
    std::string pciDescription;
    int slot = -1;
    std::string physicalLocation;
};
