// The generic controller between discoveries: the periodic port and drive
// check, the removal of a vanished controller, and a new object taking over
// the records of the one that stood for the same controller before.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvLog.h"
#include "resources/storage/SASResourceManager.h"

#include <algorithm>

namespace
{
// Set on each drive not already flagged missing when its controller goes.
// generateEventOnStatusChange empties the text when it handles a change to running.
const char kRemovedDriveText[] = "Unable to determine the transport protocol of the disk drive.";
} // namespace

// Ports and drives are checked under separate holds of controllerMutex, so other callers can get
// in between. Each step compares a newly read status with the last-evented copy and then moves
// that copy forward, so one change is handled once.
void kyvStorageController::poll()
{
    if (isRemoved() || (eventFlags & EVENT_FLAG_ENABLED) == 0)
    {
        return;
    }
    if ((eventFlags & EVENT_FLAG_NO_PORT_WATCH) == 0)
    {
        kyvControllerLock lock(controllerMutex);
        bool changed = false;
        const unsigned ports = std::min(getPortListSize(), controllerInventory.getControllerPortListSize());
        // All three lists bound the loop because an index past the end yields a default port
        // rather than an error, and comparing against that would look like a status change.
        for (unsigned i = 0; i < ports && i < lastEventedControllerInventory.getControllerPortListSize(); ++i)
        {
            kyvStorageControllerPortInfo current = controllerInventory.getControllerPort(i);
            const kyvStorageControllerPortInfo last = lastEventedControllerInventory.getControllerPort(i);
            discoverControllerPortStatus(current);
            if (current.getState() != last.getState() || current.getHealth() != last.getHealth())
            {
                KYV_LOG_INFO(KYV_STOR_CTLR_TAG, "%s: Detected port status change. [%s, %s, %s, %s]", getPort(i).c_str(),
                             kyvResourceStateName(current.getState()), kyvResourceStateName(last.getState()),
                             kyvResourceHealthName(current.getHealth()), kyvResourceHealthName(last.getHealth()));
                controllerInventory.setControllerPort(i, current);
                changed = true;
            }
            else
            {
                // The status equals the last-evented one, but the recovery timestamp may have just
                // been set. It has to be stored, or each poll would see 0, restart the grace
                // period and never report the port as recovering.
                kyvStorageControllerPortInfo kept = controllerInventory.getControllerPort(i);
                kept.setLastRecoveryTimestamp(current.getLastRecoveryTimestamp());
                controllerInventory.setControllerPort(i, kept);
            }
        }
        if (changed)
        {
            // The order matters: the event compares the controller status computed here with the
            // last-evented record, so that record may be replaced only afterwards.
            computeControllerStatus();
            if (generateEventOnStatusChange())
            {
                SASResourceManager::invalidateInventoryCache();
            }
            lastEventedControllerInventory = controllerInventory;
        }
    }
    if ((eventFlags & EVENT_FLAG_NO_DRIVE_WATCH) == 0)
    {
        kyvControllerLock lock(controllerMutex);
        const std::size_t paired = std::min(physicalDrives.size(), lastEventedPhysicalDrives.size());
        // Entries are paired by index alone. This relies on synchronizePhysicalDrivesInventory
        // ending with a copy of the whole drive list, which gives both lists the same order.
        for (std::size_t i = 0; i < paired; ++i)
        {
            discoverPhysicalDiskStatus(physicalDrives[i]);
            if (generateEventOnStatusChange(&physicalDrives[i], &lastEventedPhysicalDrives[i]))
            {
                SASResourceManager::invalidateInventoryCache();
            }
            lastEventedPhysicalDrives[i] = physicalDrives[i];
        }
    }
}

void kyvStorageController::processDeviceRemoval()
{
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller @ [%s] removal processing started.", getPciLocation().c_str());
    {
        // The inner scope releases the lock before dropReference, since the mutex is a member and
        // must not be unlocked after the object is destroyed.
        kyvControllerLock lock(controllerMutex);
        markRemoved();
        for (unsigned i = 0; i < controllerInventory.getControllerPortListSize(); ++i)
        {
            kyvStorageControllerPortInfo port = controllerInventory.getControllerPort(i);
            port.setState(KYV_STATE_OFFLINE);
            port.setHealth(KYV_HEALTH_CRITICAL);
            controllerInventory.setControllerPort(i, port);
        }
        // With the ports all offline, a two-port controller becomes OFFLINE and CRITICAL, which
        // raises an event if its last-evented health was OK.
        computeControllerStatus();
        if (controllerEventsOn())
        {
            generateEventOnStatusChange();
        }
        lastEventedControllerInventory = controllerInventory;
        const std::size_t paired = std::min(physicalDrives.size(), lastEventedPhysicalDrives.size());
        for (std::size_t i = 0; i < physicalDrives.size(); ++i)
        {
            kyvDiskInfo& drive = physicalDrives[i];
            // A drive already flagged missing is an offline placeholder whose loss was handled
            // when it was created.
            if (drive.getDeviceMissing())
            {
                continue;
            }
            drive.setEventInfoString(kRemovedDriveText);
            drive.setState(KYV_STATE_OFFLINE);
            drive.setHealth(KYV_HEALTH_CRITICAL);
            // A drive without a last-evented entry has nothing to compare with.
            if (i < paired)
            {
                if (driveEventsOn())
                {
                    generateEventOnStatusChange(&drive, &lastEventedPhysicalDrives[i]);
                }
                lastEventedPhysicalDrives[i] = drive;
            }
        }
    }
    // The list's reference; the object may be gone after this.
    dropReference();
}

void kyvStorageController::processDeviceAddition(IkyvStorageController* previous)
{
    // The cast gives null for a null pointer as well as for another implementation; this object
    // then keeps its own records.
    kyvStorageController* old = dynamic_cast<kyvStorageController*>(previous);
    if (old == nullptr)
    {
        return;
    }
    kyvControllerLock lock(controllerMutex);
    kyvControllerLock oldLock(old->controllerMutex);
    controllerInventory = old->controllerInventory;
    physicalDrives = old->physicalDrives;
    // Taking over the last-evented records along with the current ones lets the next comparison
    // start from what the old object last handled, instead of from an empty baseline.
    lastEventedControllerInventory = old->lastEventedControllerInventory;
    lastEventedPhysicalDrives = old->lastEventedPhysicalDrives;
    eventFlags = old->eventFlags;
}
