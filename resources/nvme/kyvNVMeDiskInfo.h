#pragma once

#include "resources/nvme/kyvNVMeOemInfo.h"
#include "resources/storage/kyvDiskStatusInfo.h"

#include <cstdint>
#include <string>
#include <utility>

// One NVMe device as a drive. Its controller record carries the same serial
// number and device name; the serial number pairs the two with the
// device's SMART record. Its inventory entry is built from the fields by the
// NVMe resource manager.
class kyvNVMeDiskInfo : public virtual kyvInventoryBase, public kyvDiskStatusInfo, public kyvNVMeOemInfo
{
public:
    // {"Type": "Drive", "Data": {SerialNumber, PartNumber, Model,
    // CapacityBytes, Protocol, MediaType, Revision, Manufacturer, "Oem": the
    // OEM part}, "EventInfo": EventInfoString}
    Json::Value getVariableData() const override
    {
        Json::Value data(Json::objectValue);
        data["SerialNumber"] = getSerialNumber();
        data["PartNumber"] = getPartNumber();
        data["Model"] = getModel();
        data["CapacityBytes"] = Json::Value(static_cast<Json::Int64>(getCapacityBytes()));
        data["Protocol"] = getProtocol();
        data["MediaType"] = getMediaType();
        data["Revision"] = getRevision();
        data["Manufacturer"] = getManufacturer();
        data["Oem"] = kyvNVMeOemInfo::getVariableData();
        return kyvRecordPayload("Drive", std::move(data), getEventInfoString());
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // The host's adapter name; in neither JSON form.
    virtual std::string getDeviceName() const { return DeviceName; }
    virtual void setDeviceName(std::string value) { DeviceName = std::move(value); }
    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string value) { SerialNumber = std::move(value); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string value) { PartNumber = std::move(value); }
    // The model number the device itself reports.
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string value) { Model = std::move(value); }
    virtual std::int64_t getCapacityBytes() const { return CapacityBytes; }
    virtual void setCapacityBytes(std::int64_t value) { CapacityBytes = value; }
    virtual std::string getProtocol() const { return Protocol; }
    virtual void setProtocol(std::string value) { Protocol = std::move(value); }
    virtual std::string getManufacturer() const { return Manufacturer; }
    virtual void setManufacturer(std::string value) { Manufacturer = std::move(value); }
    virtual std::string getMediaType() const { return MediaType; }
    virtual void setMediaType(std::string value) { MediaType = std::move(value); }
    // The firmware revision.
    virtual std::string getRevision() const { return Revision; }
    virtual void setRevision(std::string value) { Revision = std::move(value); }
    // Sent as "EventInfo" with the drive's next event.
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string value) { EventInfoString = std::move(value); }

private:
    std::string DeviceName;
    std::string SerialNumber;
    std::string PartNumber;
    std::string Model;
    std::int64_t CapacityBytes = 0;
    std::string Protocol;
    std::string Manufacturer;
    std::string MediaType;
    std::string Revision;
    std::string EventInfoString;
};
