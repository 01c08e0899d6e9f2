// Pairing a discovery cycle's drives and volumes with the previous cycle's:
// placeholders for what vanished, push requests and drive events for what
// changed. Both run inside the caller's hold of controllerMutex.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvLog.h"
#include "resources/storage/SASResourceManager.h"

#include <cstdio>

// Either a shared location or a shared slot is enough, and a differing location still leaves the
// slot to decide. Only the reference is tested for usable values, because an equal candidate value
// is then the same usable text.
bool kyvStorageSamePlace(const kyvDiskInfo& reference, const kyvDiskInfo& candidate)
{
    const std::string location = reference.getPhysicalLocation();
    if (kyvStorageLocationUsable(location) && location == candidate.getPhysicalLocation())
    {
        return true;
    }
    const std::string slot = reference.getSlot();
    return kyvStorageSlotUsable(slot) && slot == candidate.getSlot();
}

namespace
{
// Drives without a usable location or slot are left out of both passes of the drive
// synchronization. They can match nothing, so they would be taken for vanished and for new in each
// cycle.
bool placeKnown(const kyvDiskInfo& disk)
{
    return kyvStorageLocationUsable(disk.getPhysicalLocation()) || kyvStorageSlotUsable(disk.getSlot());
}

// Used for placeholders of vanished drives and for baselines that a following event is compared
// with.
void markOffline(kyvDiskInfo& disk)
{
    disk.setState(KYV_STATE_OFFLINE);
    disk.setHealth(KYV_HEALTH_CRITICAL);
}
} // namespace

// Expects the new discovery in physicalDrives and the previous cycle in lastEventedPhysicalDrives.
// The first pass walks the old drives to find kept, swapped and vanished ones; the second walks
// the new list for drives in places that were empty before. Status is read before each comparison
// with a freshly discovered drive, and the old list is replaced only at the end because both
// passes need it.
void kyvStorageController::synchronizePhysicalDrivesInventory()
{
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside synchronizePhysicalDrivesInventory");
    for (std::size_t i = 0; i < lastEventedPhysicalDrives.size(); ++i)
    {
        kyvDiskInfo& previous = lastEventedPhysicalDrives[i];
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside first for loop");
        if (!placeKnown(previous))
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Skipping prev disk @ index %zu due to invalid location info. [%s, %s]", i,
                          previous.getPhysicalLocation().c_str(), previous.getSlot().c_str());
            continue;
        }
        // An index, not a reference: a placeholder appended below may move the list.
        std::size_t match = physicalDrives.size();
        for (std::size_t j = 0; j < physicalDrives.size(); ++j)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                          "Walking the latest inventory and finding this pd discovered in previous cycle");
            if (kyvStorageSamePlace(previous, physicalDrives[j]))
            {
                match = j;
                break;
            }
        }
        // An index equal to the list size means that no drive was found in this place. The
        // reference taken below stays valid because this branch continues with the next drive
        // before anything is appended.
        if (match < physicalDrives.size())
        {
            kyvDiskInfo& fresh = physicalDrives[match];
            // The place only pairs the entries; the serial number tells whether the same drive is
            // still in it or another one was put there.
            const bool sameDrive = previous.getSerialNumber() == fresh.getSerialNumber();
            if (sameDrive)
            {
                // These flags are known from the previous cycle and are carried into the newly
                // discovered object before its status is read.
                fresh.setIfSSDWearPageSupported(previous.getIfSSDWearPageSupported());
                fresh.setIfTempPageSupported(previous.getIfTempPageSupported());
            }
            else
            {
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Push inventory with new disk details to RMC");
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
            if (sameDrive && previous.getDeviceMissing() && !fresh.getDeviceMissing())
            {
                // Its loss was pushed: so is its return.
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s - %s: Disk found again in the current discovery cycle.",
                              fresh.getOSSCSILink().c_str(), fresh.getPhysicalLocation().c_str());
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
            discoverPhysicalDiskStatus(fresh);
            if (driveEventsOn())
            {
                if (!sameDrive)
                {
                    // The old drive's last known status against an offline baseline.
                    kyvDiskInfo oldDrive(previous);
                    char text[256];
                    std::snprintf(text, sizeof(text),
                                  "Detected change in disk serial number (Current serial number: %s; Last known "
                                  "serial number: %s).",
                                  fresh.getSerialNumber().c_str(), previous.getSerialNumber().c_str());
                    oldDrive.setEventInfoString(text);
                    // The new drive is compared with this offline baseline further down. Without
                    // it, swapping one running drive for another would show no state change and
                    // raise nothing for the new one.
                    markOffline(previous);
                    generateEventOnStatusChange(&oldDrive, &previous);
                }
                fresh.setEventInfoString(std::string());
                generateEventOnStatusChange(&fresh, &previous);
            }
            continue;
        }

        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside no entry in new drives inventory");
        kyvDiskInfo placeholder(previous);
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s - %s: Disk detected as offline in the current discovery cycle.",
                      placeholder.getOSSCSILink().c_str(), placeholder.getPhysicalLocation().c_str());
        // A copied placeholder already carries the flag, so the push goes out only in the cycle in
        // which the drive disappears. Later cycles find OFFLINE on both sides and raise no event
        // either.
        const bool newlyMissing = !placeholder.getDeviceMissing();
        if (newlyMissing)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside disk just went missing.");
            placeholder.setDeviceMissing(true);
        }
        markOffline(placeholder);
        // The placeholder keeps the place and serial number of the lost drive in the list, so a
        // later cycle can recognise the drive when it returns.
        physicalDrives.push_back(placeholder);
        if (newlyMissing)
        {
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
        }
        if (driveEventsOn())
        {
            // The old entry still holds the state from before the loss. A drive that was RUNNING
            // there and is OFFLINE here raises the failure event.
            generateEventOnStatusChange(&physicalDrives.back(), &previous);
        }
    }

    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Before Second for loop");
    // This pass also sees the placeholders appended above, but each shares its place with the old
    // entry it was copied from and is skipped as remembered.
    for (std::size_t j = 0; j < physicalDrives.size(); ++j)
    {
        kyvDiskInfo& fresh = physicalDrives[j];
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside Second for loop");
        if (!placeKnown(fresh))
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Skipping disk @ index %zu due to invalid location info. [%s, %s]", j,
                          fresh.getPhysicalLocation().c_str(), fresh.getSlot().c_str());
            continue;
        }
        bool remembered = false;
        for (const kyvDiskInfo& previous : lastEventedPhysicalDrives)
        {
            if (kyvStorageSamePlace(fresh, previous))
            {
                remembered = true;
                break;
            }
        }
        if (remembered)
        {
            continue;
        }
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside this is a new PD at a previously-empty slot");
        discoverPhysicalDiskStatus(fresh);
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (driveEventsOn())
        {
            // A new drive has no earlier entry to compare with, so a copy of it marked offline
            // takes that role and supplies the same location.
            kyvDiskInfo baseline(fresh);
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                          "%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
                          baseline.getOSSCSILink().c_str(), baseline.getPhysicalLocation().c_str());
            markOffline(baseline);
            if (fresh.getState() != KYV_STATE_RUNNING)
            {
                generateEventOnStatusChange(&fresh, &baseline);
            }
        }
    }

    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Inside synchronizePhysicalDrivesInventory last part of code");
    // The copy includes the placeholders and keeps both lists in the same order, which the index
    // pairing in poll and processDeviceRemoval depends on.
    lastEventedPhysicalDrives = physicalDrives;
}

// Matches volumes by durable name and carries those not found into logicalDisks, unless a deleted
// event was received for them. lastEventedLogicalDisks is not replaced here; only the missing flag
// of its entries may change.
void kyvStorageController::synchronizeLogicalDiskInventory()
{
    const std::string serial = controllerInventory.getSerialNumber();
    const char* sn = serial.c_str();
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller [SN %s]: Inside synchronizeLogicalDiskInventory", sn);
    for (kyvLogicalDiskInfo& previous : lastEventedLogicalDisks)
    {
        const std::string durableName = previous.getDurableName();
        const char* name = durableName.c_str();
        // Without a durable name a volume cannot be told from another nameless one, so it is
        // neither matched nor carried over.
        if (durableName.empty())
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                          "Controller [SN %s]: Found a logical disk with empty durable name. [LogicalDiskID = %s]", sn,
                          previous.getLogicalDiskID().c_str());
            continue;
        }
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller [SN %s]: Looking for LD [%s] in latest inventory.", sn, name);
        // This points into logicalDisks, which an append may move. That does no harm, since
        // volumes are appended only in the branches where nothing was found.
        const kyvLogicalDiskInfo* found = nullptr;
        for (const kyvLogicalDiskInfo& fresh : logicalDisks)
        {
            if (fresh.getDurableName() == durableName)
            {
                found = &fresh;
                break;
            }
        }
        if (found != nullptr)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller [SN %s]: Found LD [%s] in latest inventory.", sn, name);
            if (previous.getDeviceMissing() && !found->getDeviceMissing())
            {
                // Back after it was left out of the inventory: pushed.
                SASResourceManager::sendInventorytToRMCOnCacheBuild();
            }
        }
        else if (previous.getDeletedEventReceived())
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                          "Controller [SN %s]: Omitting LD [%s] that has received deleted-event. (Device %s)", sn, name,
                          previous.getDeviceMissing() ? "missing" : "not missing");
        }
        else if (previous.getDeviceMissing())
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller [SN %s]: Re-added missing LD [%s] to latest inventory.", sn,
                          name);
            logicalDisks.push_back(previous);
        }
        else
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller [SN %s]: Added placeholder for LD [%s] in latest inventory.",
                          sn, name);
            // The flag is set on the old entry before it is copied, so both lists agree that the
            // volume is missing.
            previous.setDeviceMissing(true);
            logicalDisks.push_back(previous);
        }
    }
}
