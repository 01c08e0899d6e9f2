/*
 * Keeps one location text exactly as given and returns copies of it.
 */
#include "resources/fc/kyvFCDevicePhyLoc.h"

#include <utility>

void kyvFCDevicePhyLoc::setFCPhysicalLocation(std::string value)
{
    physicalLocation = std::move(value);
}

std::string kyvFCDevicePhyLoc::getFCPhysicalLocation() const
{
    return physicalLocation;
}
