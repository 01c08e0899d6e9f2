#pragma once

#include "resources/storage/kyvDiskPhyLoc.h"
#include "resources/storage/kyvDiskStatusInfo.h"

#include <string>
#include <utility>

// A three-valued flag.
enum TRISTATE_BOOL
{
    TRISTATE_NOT_SET = -1,
    TRISTATE_FALSE = 0,
    TRISTATE_TRUE = 1,
};

// A physical drive: status, location, identity, the operating system's
// handles on it and the discovery's bookkeeping. Its event payload is the
// variable data of every drive event; its inventory entry is built from the
// fields by the storage resource manager.
class kyvDiskInfo : public virtual kyvInventoryBase, public kyvDiskStatusInfo, public kyvDiskPhyLoc
{
public:
    // {"Type": "Drive", "Data": {SerialNumber, PartNumber, Model,
    // CapacityBytes, Protocol, MediaType, Revision, Manufacturer, "Oem": the
    // location part}, "EventInfo": EventInfoString}
    Json::Value getVariableData() const override
    {
        Json::Value data(Json::objectValue);
        data["SerialNumber"] = getSerialNumber();
        data["PartNumber"] = getPartNumber();
        data["Model"] = getModel();
        data["CapacityBytes"] = Json::Value(static_cast<Json::UInt64>(getCapacityBytes()));
        data["Protocol"] = getProtocol();
        data["MediaType"] = getMediaType();
        data["Revision"] = getRevision();
        data["Manufacturer"] = getManufacturer();
        data["Oem"] = kyvDiskPhyLoc::getVariableData();
        return kyvRecordPayload("Drive", std::move(data), getEventInfoString());
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string value) { SerialNumber = std::move(value); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string value) { PartNumber = std::move(value); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string value) { Model = std::move(value); }
    virtual unsigned long long getCapacityBytes() const { return CapacityBytes; }
    virtual void setCapacityBytes(unsigned long long value) { CapacityBytes = value; }
    // "SAS", "SATA" or "ATA".
    virtual std::string getProtocol() const { return Protocol; }
    virtual void setProtocol(std::string value) { Protocol = std::move(value); }
    virtual std::string getManufacturer() const { return Manufacturer; }
    virtual void setManufacturer(std::string value) { Manufacturer = std::move(value); }
    // "HDD" or "SSD", empty until known.
    virtual std::string getMediaType() const { return MediaType; }
    virtual void setMediaType(std::string value) { MediaType = std::move(value); }
    virtual std::string getRevision() const { return Revision; }
    virtual void setRevision(std::string value) { Revision = std::move(value); }
    // "/dev/" and the drive's SCSI generic node.
    virtual std::string getOSDeviceName() const { return OSDeviceName; }
    virtual void setOSDeviceName(std::string value) { OSDeviceName = std::move(value); }
    // host:channel:target:lun, the entry under /sys/class/scsi_device/.
    virtual std::string getOSSCSILink() const { return OSSCSILink; }
    virtual void setOSSCSILink(std::string value) { OSSCSILink = std::move(value); }
    // The descriptor open on OSDeviceName while the drive is read, -1 when
    // none; a copy names the same descriptor as its source.
    virtual int getOSSGHandle() const { return OSSGHandle; }
    virtual void setOSSGHandle(int value) { OSSGHandle = value; }
    // Word 80 of IDENTIFY DEVICE, 0 when not read.
    virtual int getATAMajorRevision() const { return ATAMajorRevision; }
    virtual void setATAMajorRevision(int value) { ATAMajorRevision = value; }
    // Sent as "EventInfo" with the drive's next event.
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string value) { EventInfoString = std::move(value); }
    // Whether the temperature and the solid-state wear statistics pages are
    // still worth asking for.
    virtual bool getIfTempPageSupported() const { return IfTempPageSupported; }
    virtual void setIfTempPageSupported(bool value) { IfTempPageSupported = value; }
    virtual bool getIfSSDWearPageSupported() const { return IfSSDWearPageSupported; }
    virtual void setIfSSDWearPageSupported(bool value) { IfSSDWearPageSupported = value; }
    // A placeholder for a drive the latest discovery no longer found.
    virtual bool getDeviceMissing() const { return DeviceMissing; }
    virtual void setDeviceMissing(bool value) { DeviceMissing = value; }
    virtual TRISTATE_BOOL getPreferSCModelNumber() const { return PreferSCModelNumber; }
    virtual void setPreferSCModelNumber(TRISTATE_BOOL value) { PreferSCModelNumber = value; }

private:
    std::string SerialNumber;
    std::string PartNumber;
    std::string Model;
    unsigned long long CapacityBytes = 0;
    std::string Protocol;
    std::string Manufacturer;
    std::string MediaType;
    std::string Revision;
    std::string OSDeviceName;
    std::string OSSCSILink;
    int OSSGHandle = -1;
    int ATAMajorRevision = 0;
    std::string EventInfoString;
    bool IfTempPageSupported = true;
    bool IfSSDWearPageSupported = true;
    bool DeviceMissing = false;
    TRISTATE_BOOL PreferSCModelNumber = TRISTATE_NOT_SET;
};
