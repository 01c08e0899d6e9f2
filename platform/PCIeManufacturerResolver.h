#pragma once

#include <string>

// The manufacturer of a PCI card: the server's maker (the SMBIOS system
// manufacturer) for a device on the system board, else the vendor that the
// card's PCI subsystem vendor id names in the public PCI vendor list. The
// physical-location interface tells on-board devices from add-in cards.
// No state: callers use a local instance, from any thread.
class PCIeManufacturerResolver
{
public:
    // `subVendorId`: four lower-case hexadecimal digits, or empty when the
    // caller does not know it; then it is looked up in the hardware list and
    // left holding what was found. `manufacturer` is left unchanged when the
    // device cannot be classified or no id is found, and is empty when the
    // id names no vendor.
    void fetchManufacturer(std::string pciAddress, std::string& subVendorId, std::string& manufacturer);
    void fetchManufacturerFromSmbios(std::string& manufacturer);
    void fetchManufacturerFromOS(std::string pciAddress, std::string& subVendorId, std::string& manufacturer);
    // The third word of the last "SubVendor ID" line of the device's block in
    // the hardware list, trimmed; `subVendorId` is left unchanged when there
    // is none.
    void getSubvendorID(std::string pciAddress, std::string& subVendorId);
};
