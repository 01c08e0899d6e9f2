#pragma once

#include "resources/storage/kyvInventoryBase.h"

#include <string>
#include <utility>

// The location part of a controller record.
class kyvIOControllerPhyLoc : public virtual kyvInventoryBase
{
public:
    // {"PhysicalLocation", "Description"}
    Json::Value getVariableData() const override
    {
        Json::Value location(Json::objectValue);
        location["PhysicalLocation"] = getPhysicalLocation();
        location["Description"] = getDescription();
        return location;
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // Sixteen upper-case hexadecimal digits, "FFFFFFFFFFFFFFFF" when not available.
    virtual std::string getPhysicalLocation() const { return PhysicalLocation; }
    virtual void setPhysicalLocation(std::string value) { PhysicalLocation = std::move(value); }
    // "PCI " and the controller's PCI address, with its GeoID where known.
    virtual std::string getDescription() const { return Description; }
    virtual void setDescription(std::string value) { Description = std::move(value); }

private:
    std::string PhysicalLocation;
    std::string Description;
};
