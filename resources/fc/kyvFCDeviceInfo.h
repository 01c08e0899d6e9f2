#pragma once

#include "resources/fc/kyvFCDevicePhyLoc.h"
#include "resources/fc/kyvFCDeviceStatusInfo.h"

#include <ctime> // struct tm, used by hbaapi.h
#include <hbaapi.h>
#include <string>

// One Fibre Channel host bus adapter of the inventory cache. A plain value:
// the manager keeps its adapters in vectors and copies them whole. Every
// text but the description is "Not Available" until set.
class kyvFCDeviceInfo
{
public:
    kyvFCDeviceInfo();

    // Read and written directly by the adapter collection and the cache build.
    HBA_INT32 fcaEntryCount;  // stays 0: nothing sets it
    HBA_UINT32 adapterIndex;  // global adapter index of the HBA library loader
    HBA_HANDLE adapterHandle; // from HBA_OpenAdapter
    char adapterName[128];    // zero-terminated, at most 127 characters

    void setkyvFCSlot(std::string value);
    std::string getkyvFCSlot() const;
    void setkyvFCModel(std::string value);
    std::string getkyvFCModel() const;
    void setkyvFCSerialNumber(std::string value);
    std::string getkyvFCSerialNumber() const;
    void setkyvFCPartNumber(std::string value);
    std::string getkyvFCPartNumber() const;
    void setkyvFCFirmwareVersion(std::string value);
    std::string getkyvFCFirmwareVersion() const;
    void setkyvFCRomVersion(std::string value);
    std::string getkyvFCRomVersion() const;
    void setkyvFCWWPN(std::string value);
    std::string getkyvFCWWPN() const;
    void setkyvFCWWNN(std::string value);
    std::string getkyvFCWWNN() const;
    void setkyvFCDescription(std::string value);
    std::string getkyvFCDescription() const;
    void setkyvFCManufacturer(std::string value);
    std::string getkyvFCManufacturer() const;
    void setkyvOemPhyLoc(std::string value);
    std::string getkyvFCOemPhyLoc() const;
    void setkyvFCStatus(KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH health);
    kyvFCDeviceStatusInfo getkyvFCStatus() const;

private:
    std::string slot;
    std::string model;
    std::string serialNumber;
    std::string partNumber;
    std::string firmwareVersion;
    std::string romVersion;
    std::string wwpn;        // eight two-digit lower-case hexadecimal bytes joined by colons
    std::string wwnn;        // the same form; the key that matches adapters from one build to the next
    std::string description; // "PCI <address> <GeoID>"
    std::string manufacturer;
    kyvFCDeviceStatusInfo status;
    kyvFCDevicePhyLoc oemPhyLoc;
};
