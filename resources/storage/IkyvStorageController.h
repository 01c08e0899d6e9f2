#pragma once

#include "resources/storage/kyvRemoveLock.h"

#include <vector>

class kyvStorageControllerInfo;
class kyvDiskInfo;
class kyvLogicalDiskInfo;
class kyvStorageEnclosureInfo;

// How the storage resource manager and the controller factories drive a
// storage controller. The object is shared through kyvRemoveLock's
// references: a removed controller stays valid for every holder until the
// last one drops it.
class IkyvStorageController : public kyvRemoveLock
{
public:
    ~IkyvStorageController() override {}

    // Each refreshes its part of the inventory and copies it into `out`; a
    // negative result is a failure.
    virtual int discoverInventory(kyvStorageControllerInfo& out) = 0;
    virtual int discoverPhysicalDiskInventory(std::vector<kyvDiskInfo>& out) = 0;
    virtual int discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out) = 0;
    virtual int discoverStorageEnclosureInventory(std::vector<kyvStorageEnclosureInfo>& out) = 0;
    // Whether the ids and the PCI address identify this controller; the
    // last argument is not looked at.
    virtual bool isMatchingController(unsigned chipsetId, unsigned boardId, char* pciAddress, char* unused) = 0;
    // Status-change events on and off; false for a removed controller.
    virtual bool enableEvents() = 0;
    virtual bool isEventsEnabled() = 0;
    virtual bool disableEvents() = 0;
    // The periodic status check between discoveries.
    virtual void poll() = 0;
    // The controller has vanished: marks it removed, reports it and drops
    // the list's reference, so the object may be gone when this returns.
    virtual void processDeviceRemoval() = 0;
    // This new object takes over the state of `previous` (may be null),
    // which stood for the same controller before.
    virtual void processDeviceAddition(IkyvStorageController* previous) = 0;
};

// Drops the holder's reference of every controller in `controllers` and
// empties the list.
inline void kyvDropReferences(std::vector<IkyvStorageController*>& controllers)
{
    for (IkyvStorageController* controller : controllers)
    {
        controller->dropReference();
    }
    controllers.clear();
}
