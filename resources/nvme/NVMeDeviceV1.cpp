/*
 * Holds the properties of one NVMe adapter in three groups, each written by its own setter and
 * read back through plain getters. Nothing is checked or derived here: texts and numbers come out
 * exactly as they went in. The getters return copies, so a value a caller already holds does not
 * change when a setter runs again.
 */
#include "resources/nvme/NVMeDeviceV1.h"

#include <utility>

// The class text is empty for every adapter, whatever the setters stored.
std::string NVMeDeviceV1::getDeviceClass()
{
    return std::string();
}

void NVMeDeviceV1::setPCIeProperties(std::string pciDescription_, int slot_, std::string physicalLocation_)
{
    pciDescription = std::move(pciDescription_);
    slot = slot_;
    physicalLocation = std::move(physicalLocation_);
}

// The texts arrive by value and are moved into the members, so a caller's own strings stay intact
// unless it moves them in.
void NVMeDeviceV1::setBasicProperties(std::string modelNumber_, std::string serialNumber_, std::string firmwareVersion_,
                                      std::string pciAddress_, std::string manufacturer_,
                                      long long capacityBytesDetected_)
{
    modelNumber = std::move(modelNumber_);
    serialNumber = std::move(serialNumber_);
    firmwareVersion = std::move(firmwareVersion_);
    pciAddress = std::move(pciAddress_);
    manufacturer = std::move(manufacturer_);
    capacityBytesDetected = capacityBytesDetected_;
}

// Leaves capacityBytesDetected alone: the capacity given here and the detected one are separate
// values and may differ.
void NVMeDeviceV1::setExtendedProperties(std::string modelName_, std::string partNumber_, long long capacityBytes_,
                                         std::string protocolName_, std::string mediaType_)
{
    modelName = std::move(modelName_);
    partNumber = std::move(partNumber_);
    capacityBytes = capacityBytes_;
    protocolName = std::move(protocolName_);
    mediaType = std::move(mediaType_);
}

std::string NVMeDeviceV1::getModelNumber()
{
    return modelNumber;
}

std::string NVMeDeviceV1::getSerialNumber()
{
    return serialNumber;
}

std::string NVMeDeviceV1::getFirmwareVersion()
{
    return firmwareVersion;
}

std::string NVMeDeviceV1::getPCIAddress()
{
    return pciAddress;
}

std::string NVMeDeviceV1::getManufacturer()
{
    return manufacturer;
}

long long NVMeDeviceV1::getCapacityBytesDetected()
{
    return capacityBytesDetected;
}

std::string NVMeDeviceV1::getModelName()
{
    return modelName;
}

std::string NVMeDeviceV1::getPartNumber()
{
    return partNumber;
}

long long NVMeDeviceV1::getCapacityBytes()
{
    return capacityBytes;
}

std::string NVMeDeviceV1::getProtocolName()
{
    return protocolName;
}

std::string NVMeDeviceV1::getMediaType()
{
    return mediaType;
}

std::string NVMeDeviceV1::getPciDescription()
{
    return pciDescription;
}

// Gives -1 until setPCIeProperties has run, unlike the base class, whose default is 0.
int NVMeDeviceV1::getSlot()
{
    return slot;
}

std::string NVMeDeviceV1::getPhysicalLocation()
{
    return physicalLocation;
}
