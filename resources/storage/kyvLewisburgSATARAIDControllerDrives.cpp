// The chipset SATA RAID controller's drives: bays numbered by ATA port, and
// its own pairing of a discovery cycle's drives with the previous cycle's,
// which also knows a drive by its SCSI link, refills what the discovery
// left empty or unrefined, and keeps no placeholder for a drive that went.
// Both run inside the drive discovery's hold of controllerMutex.

#include "resources/storage/kyvLewisburgSATARAIDController.h"

#include "common/kyvLog.h"
#include "common/kyvModelTable.h"
#include "common/kyvUtils.h"
#include "resources/storage/SASResourceManager.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
// Pass 1 also knows a drive by its SCSI link when its place is not known.
bool matches(const kyvDiskInfo& reference, const kyvDiskInfo& candidate, bool byLink)
{
    // Place is asked first, and the link is compared whenever that test fails, whatever the reason
    // for it.
    if (kyvStorageSamePlace(reference, candidate))
    {
        return true;
    }
    // Two records without a link must not count as equal, or drives that have nothing in common
    // would be paired through their empty texts.
    const std::string link = reference.getOSSCSILink();
    return byLink && !link.empty() && link == candidate.getOSSCSILink();
}

// True only when the fresh text is a shorter piece of the remembered one. Remembered "ABC-1234"
// with fresh "ABC" gives true, so the longer text is kept; fresh "XYZ" gives false and stands as a
// real change.
bool changedOrPartOf(const std::string& fresh, const std::string& remembered)
{
    return fresh != remembered && remembered.find(fresh) != std::string::npos;
}

// The remembered record's values where the fresh discovery found none, or
// only a part of the remembered text, or an unrefined protocol.
void carryOver(const kyvDiskInfo& remembered, kyvDiskInfo& fresh)
{
    if (fresh.getSerialNumber().empty())
    {
        fresh.setSerialNumber(remembered.getSerialNumber());
    }
    if (fresh.getPartNumber().empty())
    {
        fresh.setPartNumber(remembered.getPartNumber());
    }
    if (fresh.getModel().empty() || changedOrPartOf(fresh.getModel(), remembered.getModel()))
    {
        fresh.setModel(remembered.getModel());
    }
    if (fresh.getCapacityBytes() == 0)
    {
        fresh.setCapacityBytes(remembered.getCapacityBytes());
    }
    const std::string protocol = fresh.getProtocol();
    // Besides an empty text, "ATA" and "0xf" also give way to the remembered protocol, so a cycle
    // that got no further than these does not show up as a change in attributesDiffer.
    if (protocol.empty() || protocol == "ATA" || protocol == "0xf")
    {
        fresh.setProtocol(remembered.getProtocol());
    }
    if (fresh.getMediaType().empty())
    {
        fresh.setMediaType(remembered.getMediaType());
    }
    if (fresh.getRevision().empty() || changedOrPartOf(fresh.getRevision(), remembered.getRevision()))
    {
        fresh.setRevision(remembered.getRevision());
    }
    if (fresh.getOSDeviceName().empty())
    {
        fresh.setOSDeviceName(remembered.getOSDeviceName());
    }
    // Unlike the fields above, these two flags are taken over unconditionally; what the fresh
    // record held is overwritten.
    fresh.setIfSSDWearPageSupported(remembered.getIfSSDWearPageSupported());
    fresh.setIfTempPageSupported(remembered.getIfTempPageSupported());
}

// Meant to run after carryOver: a field the discovery left empty has been refilled by then and
// compares equal. The serial number, slot and location are not compared here, as the
// synchronisation handles them separately.
bool attributesDiffer(const kyvDiskInfo& left, const kyvDiskInfo& right)
{
    return left.getProtocol() != right.getProtocol() || left.getRevision() != right.getRevision() ||
           left.getMediaType() != right.getMediaType() || left.getModel() != right.getModel() ||
           left.getPartNumber() != right.getPartNumber() || left.getCapacityBytes() != right.getCapacityBytes();
}

// Serves two purposes: the final status of a drive that has gone, and the artificial baseline
// against which a drive is announced as having arrived.
void markOffline(kyvDiskInfo& disk)
{
    disk.setState(KYV_STATE_OFFLINE);
    disk.setHealth(KYV_HEALTH_CRITICAL);
}
} // namespace

// The bay is the distance of the drive's ATA number from the lowest port number. With ports 3, 4
// and 5 and a drive on 5, the base is 3 and the offset 2, which is bay 3 for QZ and bay 2 for
// ZELM. The lock is also taken when the calling discovery already holds controllerMutex, so that
// mutex has to let the same thread in again.
int kyvLewisburgSATARAIDController::getDiskSlotNumberFromATADeviceNumber(kyvDiskInfo& disk)
{
    kyvControllerLock lock(controllerMutex);
    const std::vector<kyvStorageControllerPortInfo> ports = controllerInventory.getControllerPortVector();
    // A -1 in the lead is replaced by the next port's number; later it wins.
    int base = -1;
    for (const kyvStorageControllerPortInfo& port : ports)
    {
        base = base == -1 ? port.getATADeviceNumber() : std::min(base, port.getATADeviceNumber());
    }
    const int number = disk.getATADeviceNumber();
    // With an empty port list the base is still -1, and the drive ends in the undetermined case
    // below.
    if (base >= 0)
    {
        for (const kyvStorageControllerPortInfo& port : ports)
        {
            // The drive's number must be one that a port carries. With ports 3 to 5, a drive
            // numbered 9 gets -1 rather than an offset of 6, which would name a bay beyond the
            // ports.
            if (port.getATADeviceNumber() != number)
            {
                continue;
            }
            const int offset = number - base;
            KYV_LOG_DEBUG(KYV_STOR_LB_TAG,
                          "Disk %s found @ Offset [%d]; (ATA device number: [%d]; ATA device base: [%d])",
                          disk.getSerialNumber().c_str(), offset, number, base);
            // QZ counts its bays from 1 and ZELM from 0. For any other platform the offset is
            // known but the numbering is not, so the result is -1.
            switch (kyvPartNumberColumnFor(kyvUtils::getPlatformFamily()))
            {
            case kyvPartNumberColumn::QZ:
                return offset + 1;
            case kyvPartNumberColumn::ZELM:
                return offset;
            case kyvPartNumberColumn::None:
                break;
            }
            return -1;
        }
    }
    KYV_LOG_DEBUG(KYV_STOR_LB_TAG, "Unable to determine disk slot # from ATA device numbers. (%s, %s, %s, %d, %d)",
                  disk.getSerialNumber().c_str(), disk.getModel().c_str(), disk.getOSSCSILink().c_str(), number, base);
    return -1;
}

// Bay 0 is valid on a platform that counts from 0, so only negative results fail. The text "-1" is
// what kyvStorageSlotUsable rejects, which lets the synchronisation put the remembered slot in its
// place.
int kyvLewisburgSATARAIDController::discoverPhysicalDiskSlotNumber(kyvDiskInfo& disk)
{
    const int slot = getDiskSlotNumberFromATADeviceNumber(disk);
    if (slot < 0)
    {
        disk.setSlot("-1");
        return -1;
    }
    disk.setSlot(std::to_string(slot));
    return 0;
}

// Needs the fresh discovery in physicalDrives and the previous cycle's result in
// lastEventedPhysicalDrives. Pass 1 walks the remembered drives and finds those that went, were
// swapped or changed; pass 2 walks the fresh ones and finds those that are new. Inventory pushes
// happen whether or not drive events are on.
void kyvLewisburgSATARAIDController::synchronizePhysicalDrivesInventory()
{
    // The fresh records pass 1 paired with a remembered drive: pass 2 must
    // not take one for a new drive because pass 1 gave it its place.
    std::vector<bool> paired(physicalDrives.size(), false);
    for (std::size_t i = 0; i < lastEventedPhysicalDrives.size(); ++i)
    {
        kyvDiskInfo& previous = lastEventedPhysicalDrives[i];
        // With no location, slot or link there is nothing to pair by, and the drive would be
        // reported as gone although it may still be present.
        if (!kyvStorageLocationUsable(previous.getPhysicalLocation()) && !kyvStorageSlotUsable(previous.getSlot()) &&
            previous.getOSSCSILink().empty())
        {
            KYV_LOG_DEBUG(KYV_STOR_LB_TAG,
                          "Skipping disk @ index %zu due to invalid location info and SCSI link. [%s, %s]", i,
                          previous.getPhysicalLocation().c_str(), previous.getSlot().c_str());
            continue;
        }
        // The first match in discovery order wins, whether it came by place or by link.
        auto found = std::find_if(physicalDrives.begin(), physicalDrives.end(),
                                  [&previous](const kyvDiskInfo& fresh) { return matches(previous, fresh, true); });
        if (found == physicalDrives.end())
        {
            // Work on a copy, so that the remembered record keeps its last status as the baseline
            // for the event. The copy is not added to physicalDrives, so the drive is forgotten at
            // the end of this cycle and its departure is not detected again.
            kyvDiskInfo gone(previous);
            KYV_LOG_DEBUG(KYV_STOR_LB_TAG, "%s - %s: Disk detected as offline in the current discovery cycle.",
                          gone.getOSSCSILink().c_str(), gone.getPhysicalLocation().c_str());
            char text[256];
            std::snprintf(text, sizeof(text),
                          "Disk (SCSI link: %s) detected to be offline in the current discovery cycle.",
                          gone.getOSSCSILink().c_str());
            gone.setEventInfoString(text);
            markOffline(gone);
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
            if (driveEventsOn())
            {
                generateEventOnStatusChange(&gone, &previous);
            }
            continue;
        }

        paired[static_cast<std::size_t>(found - physicalDrives.begin())] = true;
        kyvDiskInfo& fresh = *found;
        // Read before carryOver, which may fill an empty serial from the remembered record and so
        // hide the difference.
        const std::string freshSerial = fresh.getSerialNumber();
        // An empty fresh serial pushes nothing here, because carryOver puts the remembered one
        // back.
        if (!freshSerial.empty() && freshSerial != previous.getSerialNumber())
        {
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
        }
        if (driveEventsOn() && freshSerial != previous.getSerialNumber())
        {
            // The remembered drive's last status against an offline baseline.
            kyvDiskInfo oldDrive(previous);
            char text[256];
            std::snprintf(text, sizeof(text),
                          "Detected change in disk serial number (Current serial number: %s; Last known serial "
                          "number: %s).",
                          freshSerial.c_str(), previous.getSerialNumber().c_str());
            oldDrive.setEventInfoString(text);
            // This alters the remembered record itself, after oldDrive has saved its status. The
            // event call at the end of the loop therefore sets the replacement drive against an
            // offline baseline too, so a swap is handled as one drive leaving and another
            // arriving.
            markOffline(previous);
            generateEventOnStatusChange(&oldDrive, &previous);
            fresh.setEventInfoString(std::string());
        }
        // Must come before the comparison, or a field that merely was not read this time would
        // count as a change and push the inventory.
        carryOver(previous, fresh);
        if (attributesDiffer(previous, fresh))
        {
            KYV_LOG_DEBUG(KYV_STOR_LB_TAG,
                          "%s - %s: Detected change in inventory attributes. Updated inventory will be pushed to RMC.",
                          fresh.getOSSCSILink().c_str(), fresh.getPhysicalLocation().c_str());
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
        }
        // A drive paired by its link may have no place of its own this time, so it takes over the
        // remembered one.
        if (!kyvStorageSlotUsable(fresh.getSlot()))
        {
            fresh.setSlot(previous.getSlot());
        }
        if (!kyvStorageLocationUsable(fresh.getPhysicalLocation()))
        {
            fresh.setPhysicalLocation(previous.getPhysicalLocation());
        }
        // The fresh status has to be in place before the event call compares it with the
        // remembered one.
        discoverPhysicalDiskStatus(fresh);
        if (driveEventsOn())
        {
            generateEventOnStatusChange(&fresh, &previous);
        }
    }

    for (std::size_t j = 0; j < physicalDrives.size(); ++j)
    {
        kyvDiskInfo& fresh = physicalDrives[j];
        // Stricter than pass 1: a link alone does not make a drive new. Such a record is not
        // announced, but it stays in physicalDrives and so enters the next baseline.
        if (!kyvStorageLocationUsable(fresh.getPhysicalLocation()) && !kyvStorageSlotUsable(fresh.getSlot()))
        {
            KYV_LOG_DEBUG(KYV_STOR_LB_TAG, "Skipping disk @ index %zu due to invalid location info. [%s, %s]", j,
                          fresh.getPhysicalLocation().c_str(), fresh.getSlot().c_str());
            continue;
        }
        // The comparison by place also catches an unpaired record at a remembered drive's place,
        // as when that drive was paired with an earlier record in the list.
        const bool remembered =
            paired[j] || std::any_of(lastEventedPhysicalDrives.begin(), lastEventedPhysicalDrives.end(),
                                     [&fresh](const kyvDiskInfo& previous) { return matches(fresh, previous, false); });
        if (remembered)
        {
            continue;
        }
        discoverPhysicalDiskStatus(fresh);
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        if (driveEventsOn())
        {
            // Copied after the status was computed, so that baseline and drive differ in state and
            // health only.
            kyvDiskInfo baseline(fresh);
            KYV_LOG_DEBUG(KYV_STOR_LB_TAG,
                          "%s - %s: Detected new disk at previously-empty location in current discovery cycle.",
                          baseline.getOSSCSILink().c_str(), baseline.getPhysicalLocation().c_str());
            markOffline(baseline);
            generateEventOnStatusChange(&fresh, &baseline);
        }
    }
    // Both passes read the old list, so it is replaced last. Skipped drives are carried along and
    // departed ones drop out; this happens with events off as well, so changes from that time are
    // not announced later.
    lastEventedPhysicalDrives = physicalDrives;
}
