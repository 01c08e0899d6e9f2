#pragma once

#include "resources/storage/kyvInventoryBase.h"

#include <string>
#include <utility>

// The location part of a drive record.
class kyvDiskPhyLoc : public virtual kyvInventoryBase
{
public:
    // {"Slot", "PhysicalLocation"}
    Json::Value getVariableData() const override
    {
        Json::Value location(Json::objectValue);
        location["Slot"] = getSlot();
        location["PhysicalLocation"] = getPhysicalLocation();
        return location;
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // The bay number as decimal text, "-1" until it is known.
    virtual std::string getSlot() const { return Slot; }
    virtual void setSlot(std::string value) { Slot = std::move(value); }
    // Sixteen upper-case hexadecimal digits, "FFFFFFFFFFFFFFFF" when not available.
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string value) { PhysicalLocation = std::move(value); }
    // The ATA port the drive is attached through, -1 when there is none.
    virtual int getATADeviceNumber() const { return ATADeviceNumber; }
    virtual void setATADeviceNumber(int value) { ATADeviceNumber = value; }

private:
    std::string Slot = "-1";
    std::string PhysicalLocation;
    int ATADeviceNumber = -1;
};
