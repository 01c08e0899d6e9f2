/*
 * Stores and returns the facts of one interface without converting or checking them. Setters take
 * their text by value and move it in, so a caller that gives a text away saves a copy; getters
 * return copies, so changing a result never changes the record.
 */
#include "resources/nic/PhyAdapterInventory.h"

#include <utility>

void PhyAdapterInventory::setNICModel(std::string value)
{
    adapter.NICModel = std::move(value);
}

std::string PhyAdapterInventory::getNICModel()
{
    return adapter.NICModel;
}

void PhyAdapterInventory::setSerialNumber(std::string value)
{
    adapter.SerialNumber = std::move(value);
}

std::string PhyAdapterInventory::getSerialNumber()
{
    return adapter.SerialNumber;
}

void PhyAdapterInventory::setPartNumber(std::string value)
{
    adapter.PartNumber = std::move(value);
}

std::string PhyAdapterInventory::getPartNumber()
{
    return adapter.PartNumber;
}

void PhyAdapterInventory::setFirmVersion(std::string value)
{
    adapter.FirmVersion = std::move(value);
}

std::string PhyAdapterInventory::getFirmVersion()
{
    return adapter.FirmVersion;
}

void PhyAdapterInventory::setDeviceName(std::string value)
{
    adapter.DeviceName = std::move(value);
}

std::string PhyAdapterInventory::getDeviceName()
{
    return adapter.DeviceName;
}

void PhyAdapterInventory::setMACAddress(std::string value)
{
    adapter.MACAddress = std::move(value);
}

std::string PhyAdapterInventory::getMACAddress()
{
    return adapter.MACAddress;
}

void PhyAdapterInventory::setSpeed(int value)
{
    // Takes any number. As 0 is also the default, a reader cannot tell an unset speed from a speed
    // of 0.
    adapter.Speed = value;
}

int PhyAdapterInventory::getSpeed()
{
    return adapter.Speed;
}

void PhyAdapterInventory::setPCIDescription(std::string value)
{
    adapter.PCIDescription = std::move(value);
}

std::string PhyAdapterInventory::getPCIDescription()
{
    return adapter.PCIDescription;
}

void PhyAdapterInventory::setPhyLocation(std::string value)
{
    adapter.PhyLocation = std::move(value);
}

std::string PhyAdapterInventory::getPhyLocation()
{
    return adapter.PhyLocation;
}

void PhyAdapterInventory::setState(std::string value)
{
    // Changes this record alone: the inventory JSON shows it only after
    // createJsonStringUsingJsonCpp has run again.
    adapter.State = std::move(value);
}

std::string PhyAdapterInventory::getState()
{
    return adapter.State;
}

void PhyAdapterInventory::setHealth(std::string value)
{
    adapter.Health = std::move(value);
}

std::string PhyAdapterInventory::getHealth()
{
    return adapter.Health;
}

void PhyAdapterInventory::setLinkStatus(std::string value)
{
    // checkLinkState compares this exactly with the polled text, so another spelling or case would
    // look like a link change at every poll.
    adapter.LinkStatus = std::move(value);
}

std::string PhyAdapterInventory::getLinkStatus()
{
    return adapter.LinkStatus;
}

void PhyAdapterInventory::setIntfName(std::string value)
{
    adapter.IntfName = std::move(value);
}

std::string PhyAdapterInventory::getIntfName()
{
    return adapter.IntfName;
}

// Lets changeEvent match names in a constant list and copy only the record that fits.
std::string PhyAdapterInventory::getIntfName() const
{
    return adapter.IntfName;
}

void PhyAdapterInventory::setManufacturer(std::string value)
{
    adapter.Manufacturer = std::move(value);
}

std::string PhyAdapterInventory::getManufacturer()
{
    return adapter.Manufacturer;
}
