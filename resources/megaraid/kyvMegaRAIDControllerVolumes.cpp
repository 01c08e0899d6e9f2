// MegaRAID volume discovery: one volume record per entry of the library's
// volume cache, with the event state and the consistency-check states
// carried over from the last discovery by durable name; and the member
// drives of a volume for event payloads.

#include "resources/megaraid/kyvMegaRAIDController.h"

#include "common/kyvLog.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/megaraid/kyvMegaRAID9560Gate.h"
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <string>
#include <vector>

int kyvMegaRAIDController::discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out)
{
    kyvControllerLock lock(controllerMutex);
    lastEventedLogicalDisks = logicalDisks;
    logicalDisks.clear();
    out.clear();
    const std::string location = getPciLocation();
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Gathering volume inventory for MegaRAID controller @ %s [0x%X, 0x%X].",
                  location.c_str(), getChipsetID(), getBoardID());

    switch (kyvMegaRAID9560Gate::check(getChipsetID(), getBoardID(), location))
    {
    case kyvMegaRAID9560Gate::REPORTED:
        break;
    case kyvMegaRAID9560Gate::INSPECTION_DISABLED:
        return 0;
    case kyvMegaRAID9560Gate::NON_QEL_SYSTEM:
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "No LD inventory will be reported for MegaRAID 9560 [%s] on non-QEL system.",
                      location.c_str());
        return 0;
    case kyvMegaRAID9560Gate::NOT_COMPLIANT:
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                      "Either MegaRAID 9560 [0x%04X, 0x%04X] @ [%s] or its housing chassis not compliant with I/O "
                      "loading rules. LD inventory with not be reported.",
                      getChipsetID(), getBoardID(), location.c_str());
        warnLoadingRulesOnce();
        return 0;
    }

    populateDeviceNameMap();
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

        for (const kyvLogicalDiskInfo& previous : lastEventedLogicalDisks)
        {
            if (previous.getDurableName() == volume.getDurableName())
            {
                volume.setEventState(previous.getEventState());
                volume.setEventHealth(previous.getEventHealth());
                volume.cloneConsistencyCheckState(previous);
                break;
            }
        }
        // The consistency-check handler relies on both states: a record
        // that lacks either starts with a fresh pair.
        if (volume.getCurrentCCState() == nullptr || volume.getPreviousCCState() == nullptr)
        {
            volume.initializeConsistencyCheckState<kyvMegaRAIDLogicalDiskConsistencyCheckState>();
        }
        if (volume.getEventState() == KYV_STATE_UNKNOWN)
        {
            volume.setEventState(volume.getState());
        }
        if (volume.getEventHealth() == KYV_HEALTH_UNKNOWN)
        {
            volume.setEventHealth(volume.getHealth());
        }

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

    for (const kyvLogicalDiskInfo& volume : logicalDisks)
    {
        if (!volume.getDeviceMissing())
        {
            out.push_back(volume);
        }
    }
    return 0;
}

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
