#pragma once

#include "resources/nvme/PCIeDevice.h"

#include <string>

// One NVMe adapter as the host's tools and the device-model table describe
// it. The basic and PCIe properties come from the tools, the extended ones
// from the model table, which reads the model number, so the basic ones are
// set first. Owned through this type.
class INvmeDevice : public PCIeDevice
{
public:
    virtual void setBasicProperties(std::string modelNumber, std::string serialNumber, std::string firmwareVersion,
                                    std::string pciAddress, std::string manufacturer,
                                    long long capacityBytesDetected) = 0;
    virtual void setExtendedProperties(std::string modelName, std::string partNumber, long long capacityBytes,
                                       std::string protocolName, std::string mediaType) = 0;

    virtual std::string getModelNumber() { return std::string(); }
    virtual std::string getSerialNumber() { return std::string(); }
    virtual std::string getFirmwareVersion() { return std::string(); }
    virtual std::string getPCIAddress() { return std::string(); }
    virtual std::string getManufacturer() { return std::string(); }
    virtual long long getCapacityBytesDetected() { return 0; }
    virtual std::string getModelName() { return std::string(); }
    virtual std::string getPartNumber() { return std::string(); }
    virtual long long getCapacityBytes() { return 0; }
    virtual std::string getProtocolName() { return std::string(); }
    virtual std::string getMediaType() { return std::string(); }
    virtual std::string getPciDescription() { return std::string(); }
    virtual int getSlot() { return 0; }
    virtual std::string getPhysicalLocation() { return std::string(); }

    virtual ~INvmeDevice() {}
};
