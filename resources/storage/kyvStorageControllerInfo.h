#pragma once

#include "common/kyvIndexedList.h"
#include "resources/storage/kyvIOControllerPhyLoc.h"
#include "resources/storage/kyvStatusInfo.h"
#include "resources/storage/kyvStorageControllerPortInfo.h"

#include <string>
#include <utility>
#include <vector>

// A storage controller: identity, firmware, PCI ids, location, state and
// health, and its ports. Its event payload is the variable data of every
// controller event; its inventory entry is built from the fields by the
// storage resource manager.
class kyvStorageControllerInfo : public virtual kyvInventoryBase, public kyvStatusInfo, public kyvIOControllerPhyLoc
{
public:
    // {"Type": "Controller", "Data": {Model, SerialNumber, PartNumber,
    // FirmwareVersion, Protocol, Manufacturer, "Oem": the location part},
    // "EventInfo": EventInfoString}
    Json::Value getVariableData() const override
    {
        Json::Value data(Json::objectValue);
        data["Model"] = getModel();
        data["SerialNumber"] = getSerialNumber();
        data["PartNumber"] = getPartNumber();
        data["FirmwareVersion"] = getFirmwareVersion();
        data["Protocol"] = getProtocol();
        data["Manufacturer"] = getManufacturer();
        data["Oem"] = kyvIOControllerPhyLoc::getVariableData();
        return kyvRecordPayload("Controller", std::move(data), getEventInfoString());
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // The operating-system name; in neither JSON form.
    virtual std::string getDeviceName() const { return DeviceName; }
    virtual void setDeviceName(std::string value) { DeviceName = std::move(value); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string value) { Model = std::move(value); }
    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string value) { SerialNumber = std::move(value); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string value) { PartNumber = std::move(value); }
    virtual std::string getFirmwareVersion() const { return FirmwareVersion; }
    virtual void setFirmwareVersion(std::string value) { FirmwareVersion = std::move(value); }
    virtual std::string getManufacturer() const { return Manufacturer; }
    virtual void setManufacturer(std::string value) { Manufacturer = std::move(value); }
    // "SAS/SATA", "SAS/SATA/NVMe" or "NVMe".
    virtual std::string getProtocol() const { return Protocol; }
    virtual void setProtocol(std::string value) { Protocol = std::move(value); }
    // PCI device id << 16 | vendor id.
    virtual unsigned int getChipsetID() const { return ChipsetID; }
    virtual void setChipsetID(unsigned int value) { ChipsetID = value; }
    // PCI subsystem device id << 16 | subsystem vendor id.
    virtual unsigned int getBoardID() const { return BoardID; }
    virtual void setBoardID(unsigned int value) { BoardID = value; }

    // The ports, in the order the discovering code added them. An index at
    // or beyond the list gives a default port, and a set or delete there
    // changes nothing.
    virtual std::vector<kyvStorageControllerPortInfo> getControllerPortVector() const { return ports; }
    virtual kyvStorageControllerPortInfo getControllerPort(unsigned int index) const
    {
        return kyvListGet(ports, index, KYV_STORAGE_RECORD_TAG, "getControllerPort");
    }
    virtual void setControllerPort(unsigned int index, const kyvStorageControllerPortInfo& port)
    {
        kyvListSet(ports, index, port, KYV_STORAGE_RECORD_TAG, "setControllerPort");
    }
    virtual void addControllerPort(const kyvStorageControllerPortInfo& port) { ports.push_back(port); }
    virtual void clearControllerPortList() { ports.clear(); }
    virtual unsigned int getControllerPortListSize() const { return static_cast<unsigned int>(ports.size()); }
    virtual void deleteControllerPort(unsigned int index)
    {
        kyvListDelete(ports, index, KYV_STORAGE_RECORD_TAG, "deleteControllerPort");
    }

    // Sent as "EventInfo" with the controller's next event.
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string value) { EventInfoString = std::move(value); }

private:
    std::string DeviceName;
    std::string Model;
    std::string SerialNumber;
    std::string PartNumber;
    std::string FirmwareVersion;
    std::string Manufacturer;
    std::string Protocol;
    unsigned int ChipsetID = 0;
    unsigned int BoardID = 0;
    std::vector<kyvStorageControllerPortInfo> ports;
    std::string EventInfoString;
};
