#pragma once

#include "resources/storage/kyvInventoryBase.h"

#include <string>
#include <utility>

// The OEM part of a volume record.
class kyvLogicalDiskOEMInfo : public virtual kyvInventoryBase
{
public:
    // {"DeviceName", "HostControllerPhysicalLocation"}
    Json::Value getVariableData() const override
    {
        Json::Value oem(Json::objectValue);
        oem["DeviceName"] = getDeviceName();
        oem["HostControllerPhysicalLocation"] = getHostControllerPhysicalLocation();
        return oem;
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // The host's device name of the volume.
    virtual std::string getDeviceName() const { return DeviceName; }
    virtual void setDeviceName(std::string value) { DeviceName = std::move(value); }
    // Location code of the slot of the controller that hosts the volume.
    virtual std::string getHostControllerPhysicalLocation() const { return HostControllerPhysicalLocation; }
    virtual void setHostControllerPhysicalLocation(std::string value)
    {
        HostControllerPhysicalLocation = std::move(value);
    }

private:
    std::string DeviceName;
    std::string HostControllerPhysicalLocation;
};
