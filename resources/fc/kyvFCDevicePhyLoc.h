#pragma once

#include <string>

// Physical location of one Fibre Channel adapter: the location code of its
// I/O slot ("FFFFFFFFFFFFFFFF" when unknown), "Not Available" until set.
class kyvFCDevicePhyLoc
{
public:
    void setFCPhysicalLocation(std::string value);
    std::string getFCPhysicalLocation() const;

private:
    std::string physicalLocation = "Not Available";
};
