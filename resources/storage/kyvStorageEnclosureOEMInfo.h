#pragma once

#include "common/Logger.h"
#include "resources/storage/kyvInventoryBase.h"

#include <cstdint>
#include <string>
#include <utility>

// Kind of a storage enclosure, one byte; the collation of enclosure
// segments acts on those inside the server chassis.
enum KYV_STORAGE_ENCLOSURE_TYPE : std::uint8_t
{
    KYV_STORAGE_ENCLOSURE_UNKNOWN = 0,
    KYV_STORAGE_ENCLOSURE_INTERNAL = 1, // a drive backplane inside the chassis
    KYV_STORAGE_ENCLOSURE_EXTERNAL = 2,
};

// The OEM part of an enclosure record: the facts the collation works with.
class kyvStorageEnclosureOEMInfo : public virtual kyvInventoryBase
{
public:
    // The OEM object, the same on both sides.
    Json::Value getVariableData() const override { return oemObject(); }
    Json::Value getInventoryData() const override { return oemObject(); }

    // Drive bays; after collation the sum over the enclosure's segments.
    virtual int getBayCount() const { return BayCount; }
    virtual void setBayCount(int value) { BayCount = value; }
    // -1 while not determined.
    virtual int getBox() const { return Box; }
    virtual void setBox(int value) { Box = value; }
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string value) { PhysicalLocation = std::move(value); }
    // PCI address of the controller the enclosure is attached to.
    virtual std::string getControllerPCILocation() const { return ControllerPCILocation; }
    virtual void setControllerPCILocation(std::string value) { ControllerPCILocation = std::move(value); }
    virtual KYV_STORAGE_ENCLOSURE_TYPE getEnclosureType() const { return EnclosureType; }
    virtual void setEnclosureType(KYV_STORAGE_ENCLOSURE_TYPE value) { EnclosureType = value; }
    // Segments collated into this record.
    virtual int getSegmentCount() const { return SegmentCount; }
    virtual void setSegmentCount(int value) { SegmentCount = value; }

protected:
    // {"Box", "PhysicalLocation"}, and while debug logging is on the
    // collation's counts "BayCount" and "SegmentCount".
    Json::Value oemObject() const
    {
        Json::Value oem(Json::objectValue);
        oem["Box"] = getBox();
        oem["PhysicalLocation"] = getPhysicalLocation();
        if (CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1)
        {
            oem["BayCount"] = getBayCount();
        }
        if (CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1)
        {
            oem["SegmentCount"] = getSegmentCount();
        }
        return oem;
    }

private:
    int BayCount = 0;
    int Box = -1;
    std::string PhysicalLocation;
    std::string ControllerPCILocation;
    KYV_STORAGE_ENCLOSURE_TYPE EnclosureType = KYV_STORAGE_ENCLOSURE_UNKNOWN;
    int SegmentCount = 0;
};
