#pragma once

#include <string>

// One Ethernet interface (one port of a network adapter) as discovery found
// it. A plain value: copies are independent, and the record checks nothing,
// so every field holds what its writer gave it.
class PhyAdapterInventory
{
public:
    struct PhysicalAdapterStruct
    {
        std::string NICModel;       // model name from the adapter model table
        std::string SerialNumber;   // no source exists: always empty
        std::string PartNumber;     // from the model table, for the platform family
        std::string FirmVersion;    // as the per-interface report gives it
        std::string DeviceName;     // the interface name
        std::string MACAddress;     // as the interface table prints it
        int Speed = 0;              // Mbit/s
        std::string PCIDescription; // "PCI <address> <GeoID>"
        std::string PhyLocation;    // sixteen hexadecimal digits
        std::string State;          // a name of kyvResourceStateMap
        std::string Health;         // a name of kyvResourceHealthMap
        std::string LinkStatus;     // the interface table's link column, verbatim
        std::string IntfName;       // e.g. vmnic0: the key records are matched by
        std::string Manufacturer;   // from the PCI card manufacturer resolver
    };

    PhyAdapterInventory() = default;

    void setNICModel(std::string value);
    std::string getNICModel();
    void setSerialNumber(std::string value);
    std::string getSerialNumber();
    void setPartNumber(std::string value);
    std::string getPartNumber();
    void setFirmVersion(std::string value);
    std::string getFirmVersion();
    void setDeviceName(std::string value);
    std::string getDeviceName();
    void setMACAddress(std::string value);
    std::string getMACAddress();
    void setSpeed(int value);
    int getSpeed();
    void setPCIDescription(std::string value);
    std::string getPCIDescription();
    void setPhyLocation(std::string value);
    std::string getPhyLocation();
    void setState(std::string value);
    std::string getState();
    void setHealth(std::string value);
    std::string getHealth();
    void setLinkStatus(std::string value);
    std::string getLinkStatus();
    void setIntfName(std::string value);
    std::string getIntfName();
    std::string getIntfName() const;
    void setManufacturer(std::string value);
    std::string getManufacturer();

private:
    PhysicalAdapterStruct adapter;
};
