// MegaRAID volume discovery: one volume record per entry of the library's
// volume cache, with the event state and the consistency-check states
// carried over from the last discovery by durable name; and the member
// drives of a volume for event payloads.

#include "resources/megaraid/kyvMegaRAIDController.h"

#include "common/kyvLog.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <string>
#include <vector>

// Rebuilds logicalDisks from scratch under the controller's lock and hands the result out as
// copies. Whatever has to outlive a pass must be carried over from lastEventedLogicalDisks, as the
// new records start empty.
int kyvMegaRAIDController::discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out)
{
    kyvControllerLock lock(controllerMutex);
    // The old list has to be saved before it is cleared; it is the sole source for the event
    // status and check states matched below.
    lastEventedLogicalDisks = logicalDisks;
    logicalDisks.clear();
    out.clear();
    const std::string location = getPciLocation();
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Gathering volume inventory for MegaRAID controller @ %s [0x%X, 0x%X].",
                  location.c_str(), getChipsetID(), getBoardID());

    if (inventoryWithheld("LD", "housing"))
    {
        // Both lists are already empty here, so a withheld controller reports success with no
        // volumes.
        return 0;
    }

    populateDeviceNameMap();
    // Every volume shares its controller's location, so one lookup before the loop serves them
    // all.
    const std::string hostLocation = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(location);
    const std::vector<kyvStoreLibInterface::LD_INFO> entries =
        kyvStoreLibInterface::getInstance()->getLDInventoryForCtrl(ctrlId);
    for (const kyvStoreLibInterface::LD_INFO& entry : entries)
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "discoverLogicalDiskInventory %u", entry.targetId);
        kyvLogicalDiskInfo volume;
        volume.setLogicalDiskID(std::to_string(entry.targetId));
        volume.setDurableName(entry.durableName);
        volume.setCapacityBytes(entry.capacityBytes);
        volume.setState(kyvResourceStateOfText(entry.stateText.c_str()));
        volume.setHealth(getHealthEnum(static_cast<int>(entry.healthCode)));

        // Points into lastEventedLogicalDisks, which must not change while it is in use. It stays
        // null for a volume not seen before, and the first record wins if a durable name occurs
        // twice.
        const kyvLogicalDiskInfo* match = nullptr;
        for (const kyvLogicalDiskInfo& previous : lastEventedLogicalDisks)
        {
            if (previous.getDurableName() == volume.getDurableName())
            {
                match = &previous;
                break;
            }
        }
        carryEventStatus(volume, match);
        if (match != nullptr)
        {
            // Cloning gives the new record the check states of the old one, so a check in progress
            // keeps its findings across a rediscovery.
            volume.cloneConsistencyCheckState(*match);
        }
        // The consistency-check handler relies on both states: a record
        // that lacks either starts with a fresh pair.
        if (volume.getCurrentCCState() == nullptr || volume.getPreviousCCState() == nullptr)
        {
            volume.initializeConsistencyCheckState<kyvMegaRAIDLogicalDiskConsistencyCheckState>();
        }

        // Only serial numbers are stored; getPhyDiskListForLD turns them into drive records when
        // an event needs them.
        for (const std::string& serial : entry.memberSerialNumbers)
        {
            volume.addPhysicalDisk(serial);
        }
        volume.setRAIDLevel(entry.raidLevel);
        volume.setDeviceName(getLogicalDeviceName(volume.getDurableName()));
        volume.setHostControllerPhysicalLocation(hostLocation);
        logicalDisks.push_back(volume);
    }

    synchronizeLogicalDiskInventory();

    // Comes last, so that the copies reflect the list as synchronizeLogicalDiskInventory leaves
    // it.
    copyPresent(logicalDisks, out);
    return 0;
}

// Appends to drives without clearing it and takes no lock itself. The result follows the member
// order, and a serial without a drive record is skipped: members A, B, C with records C, A give A,
// C. The list can therefore be shorter than the volume's member count.
void kyvMegaRAIDController::getPhyDiskListForLD(kyvLogicalDiskInfo& volume, std::vector<kyvDiskInfo>& drives)
{
    const unsigned int members = volume.getPhysicalDiskListSize();
    for (unsigned int i = 0; i < members; ++i)
    {
        const std::string serial = volume.getPhysicalDisk(i);
        for (const kyvDiskInfo& drive : physicalDrives)
        {
            if (drive.getSerialNumber() == serial)
            {
                drives.push_back(drive);
                break;
            }
        }
    }
}
