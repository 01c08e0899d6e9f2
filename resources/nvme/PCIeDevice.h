#pragma once

#include <string>

// A device on the PCI bus: its class and its placement. An interface only;
// objects are owned and deleted through the interfaces derived from it.
class PCIeDevice
{
public:
    virtual std::string getDeviceClass() = 0;
    virtual void setPCIeProperties(std::string pciDescription, int slot, std::string physicalLocation) = 0;

protected:
    PCIeDevice() = default;
    PCIeDevice(const PCIeDevice&) = default;
    PCIeDevice& operator=(const PCIeDevice&) = default;
    ~PCIeDevice() = default;
};
