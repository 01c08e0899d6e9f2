#pragma once

#include "resources/storage/kyvInventoryBase.h"

#include <cstdint>
#include <string>
#include <utility>

// The location and capacity part of an NVMe drive record.
class kyvNVMeOemInfo : public virtual kyvInventoryBase
{
public:
    // {"Slot", "PhysicalLocation", "CapacityBytesDetected"}
    Json::Value getVariableData() const override
    {
        Json::Value oem(Json::objectValue);
        oem["Slot"] = getSlot();
        oem["PhysicalLocation"] = getPhysicalLocation();
        oem["CapacityBytesDetected"] = Json::Value(static_cast<Json::UInt64>(getCapacityBytesDetected()));
        return oem;
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // -1 when the device gives none.
    virtual int getSlot() const { return Slot; }
    virtual void setSlot(int value) { Slot = value; }
    // Sixteen upper-case hexadecimal digits, "FFFFFFFFFFFFFFFF" when not available.
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string value) { PhysicalLocation = std::move(value); }
    // The bytes the host reports for the device's namespaces.
    virtual std::uint64_t getCapacityBytesDetected() const { return CapacityBytesDetected; }
    virtual void setCapacityBytesDetected(std::uint64_t value) { CapacityBytesDetected = value; }

private:
    int Slot = -1;
    std::string PhysicalLocation;
    std::uint64_t CapacityBytesDetected = 0;
};
