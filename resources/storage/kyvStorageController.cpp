// The generic storage controller: creation, identity, port paths, inventory
// copies and the event switches. Status and events, and the drive and volume
// synchronisations, drive discovery, identity and status, are in sources of
// their own.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvIndexedList.h"
#include "common/kyvLog.h"
#include "resources/storage/storage_utils.h"

#include <algorithm>
#include <new>

// Sixteen F characters mean no location, just as an empty text does. The comparison is exact, so
// lower-case letters would pass as a location.
bool kyvStorageLocationUsable(const std::string& location)
{
    return !location.empty() && location != "FFFFFFFFFFFFFFFF";
}

// Only the text "-1" marks an unknown slot; "0" is a real bay, and an empty text passes as well.
bool kyvStorageSlotUsable(const std::string& slot)
{
    return slot != "-1";
}

// The model lookup decides the claim and yields the family flags in the same call. The identity
// fields are filled in before the object is handed out, so the caller does not receive a
// half-described controller.
bool kyvStorageController::claimDevice(unsigned pciId, unsigned subsysId, std::string& location,
                                       bool firstDiscoveryPass, kyvStorageController** out)
{
    *out = nullptr;
    unsigned char family = 0;
    if (getStorageControllerModel(pciId, subsysId, 0xFF, &family) == nullptr)
    {
        return false;
    }
    kyvStorageController* controller = new (std::nothrow) kyvStorageController();
    if (controller == nullptr)
    {
        // Claimed but not made: the factory takes a true result without an
        // object as nothing claimed.
        KYV_LOG_ERROR(KYV_STOR_CTLR_TAG, "Out of memory!");
        return true;
    }
    controller->familyFlags = family;
    controller->chipsetID = pciId;
    controller->boardID = subsysId;
    controller->pciLocation = location;
    controller->foundOnFirstDiscoveryPass = firstDiscoveryPass;
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Claimed device [%s 0x%x 0x%x].", location.c_str(), pciId, subsysId);
    *out = controller;
    return true;
}

// Chipset and board ids are the same for two cards of one model, so the PCI address has to tell
// them apart.
bool kyvStorageController::isMatchingController(unsigned chipsetId, unsigned boardId, char* pciAddress, char*)
{
    if (getChipsetID() != chipsetId || getBoardID() != boardId)
    {
        return false;
    }
    // Comparing a std::string with a null pointer is undefined, so a missing address is ruled out
    // first and matches nothing.
    return pciAddress != nullptr && getPciLocation() == pciAddress;
}

std::string kyvStorageController::getPort(unsigned index)
{
    return kyvListGet(portList, index, KYV_STOR_CTLR_TAG, "getPort");
}

void kyvStorageController::setPort(unsigned index, std::string& path)
{
    kyvListSet(portList, index, path, KYV_STOR_CTLR_TAG, "setPort");
}

void kyvStorageController::deletePort(unsigned index)
{
    kyvListDelete(portList, index, KYV_STOR_CTLR_TAG, "deletePort");
}

// The caller gets a copy of its own; changing it does not affect the controller.
void kyvStorageController::getInventory(kyvStorageControllerInfo& out)
{
    out = lockedCopy(controllerInventory);
}

kyvStorageControllerInfo kyvStorageController::getInventory()
{
    return lockedCopy(controllerInventory);
}

void kyvStorageController::getPhysicalDrivesInventory(std::vector<kyvDiskInfo>& out)
{
    out = lockedCopy(physicalDrives);
}

std::vector<kyvDiskInfo> kyvStorageController::getPhysicalDrivesInventory()
{
    return lockedCopy(physicalDrives);
}

void kyvStorageController::getLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out)
{
    // Copying a volume clones its consistency-check states, so the caller's list stays valid after
    // the controller replaces or deletes its own.
    out = lockedCopy(logicalDisks);
}

std::vector<kyvLogicalDiskInfo> kyvStorageController::getLogicalDiskInventory()
{
    return lockedCopy(logicalDisks);
}

void kyvStorageController::getStorageEnclosureInventory(std::vector<kyvStorageEnclosureInfo>& out)
{
    out = lockedCopy(storageEnclosures);
}

std::vector<kyvStorageEnclosureInfo> kyvStorageController::getStorageEnclosureInventory()
{
    return lockedCopy(storageEnclosures);
}

// Refuses a removed controller. Otherwise it switches events on and, for a controller that
// appeared after the first discovery pass, announces the controller first and then its drives.
bool kyvStorageController::enableEvents()
{
    if (isRemoved())
    {
        return false;
    }
    kyvControllerLock lock(controllerMutex);
    eventFlags |= EVENT_FLAG_ENABLED;
    if (getNewDevice() && !getFoundOnFirstDiscoveryPass())
    {
        // Appeared after start-up: announced against an offline baseline,
        // at every call of the pass that created it.
        lastEventedControllerInventory.setState(KYV_STATE_OFFLINE);
        lastEventedControllerInventory.setHealth(KYV_HEALTH_CRITICAL);
        generateEventOnStatusChange();
        // Puts the real status back as the baseline, so the artificial offline one does not linger
        // into later comparisons.
        lastEventedControllerInventory = controllerInventory;
        // Drives are paired by index, so both lists must be in the same order. The shorter one
        // sets the limit: four drives with three remembered ones give three announcements.
        std::size_t paired = std::min(physicalDrives.size(), lastEventedPhysicalDrives.size());
        for (std::size_t i = 0; i < paired; ++i)
        {
            lastEventedPhysicalDrives[i].setState(KYV_STATE_OFFLINE);
            lastEventedPhysicalDrives[i].setHealth(KYV_HEALTH_CRITICAL);
            generateEventOnStatusChange(&physicalDrives[i], &lastEventedPhysicalDrives[i]);
            lastEventedPhysicalDrives[i] = physicalDrives[i];
        }
    }
    return true;
}

bool kyvStorageController::disableEvents()
{
    if (isRemoved())
    {
        return false;
    }
    kyvControllerLock lock(controllerMutex);
    // Clears just this one bit; other flags and the remembered baselines stay as they are.
    eventFlags &= ~EVENT_FLAG_ENABLED;
    return true;
}

bool kyvStorageController::isEventsEnabled()
{
    return true;
}

void kyvStorageController::populateDeviceNameMap() {}

std::string kyvStorageController::getLogicalDeviceName(std::string durableName)
{
    // Looked up with find because operator[] would add an empty entry for each unknown name. A
    // volume that is not in the map gives an empty text.
    auto found = deviceNameMap.find(durableName);
    return found == deviceNameMap.end() ? std::string() : found->second;
}

// The generic controller looks for no volumes: it leaves the caller's list untouched and returns
// 0, so a family that has volumes must override this.
int kyvStorageController::discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>&)
{
    return 0;
}

// Likewise for enclosures: nothing is added or cleared, and entries already in the list remain.
int kyvStorageController::discoverStorageEnclosureInventory(std::vector<kyvStorageEnclosureInfo>&)
{
    return 0;
}
