// MegaRAID drive discovery: one drive record per entry of the library's
// drive cache, the event state carried over from the last discovery, and
// the bay location of drives behind controllers with internal drive bays.

#include "resources/megaraid/kyvMegaRAIDController.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/megaraid/kyvIOLoadingHelper.h"
#include "resources/megaraid/kyvMegaRAID9560Gate.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/storage/storage_utils.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace
{
// Rebuilds one controller's drive list from the library's entries. discoverPhysicalDiskInventory
// works under controllerMutex: it sets the former list aside, asks inventoryWithheld whether
// anything may be reported, and then fills one record per entry through
// discoverPhysicalDiskAttributes. Each record is matched against the former list so that
// carryEventStatus can keep the status last reported through events apart from the status just
// read. The attributes have to come first, because the match compares the serial number and slot
// they set.
constexpr const char kFirstFamily[] = "3A7EPID07070001";
constexpr const char kNoLocation[] = "FFFFFFFFFFFFFFFF";

// The models whose drives sit in the server's own drive bays.
bool hasInternalDriveBays(std::uint32_t chipsetId, std::uint32_t boardId)
{
    // For this chipset the board id alone decides, so an unlisted board gives false without the
    // 9560 test being asked.
    if (chipsetId == 0x005D1000u)
    {
        return boardId == 0x93631000u || boardId == 0x9A631000u;
    }
    return kyvIOLoadingHelper::isMegaRAID9560(chipsetId, boardId);
}

// A bay beyond what an int holds cannot be placed.
int bayNumber(long long offset, std::uint32_t slot)
{
    // The sum is formed in 64 bits so that a large slot number cannot wrap into a valid-looking
    // bay: offset 8 with slot 4294967295 gives 4294967303, which is above INT_MAX and returns -1.
    const long long bay = offset + static_cast<long long>(slot);
    return bay > INT_MAX ? -1 : static_cast<int>(bay);
}
} // namespace

// True tells the caller to report nothing. Only NOT_COMPLIANT leaves the switch and reaches the
// messages below; kind and chassis serve the log texts alone and do not affect the answer.
bool kyvMegaRAIDController::inventoryWithheld(const char* kind, const char* chassis)
{
    const std::string location = getPciLocation();
    switch (kyvMegaRAID9560Gate::check(getChipsetID(), getBoardID(), location))
    {
    case kyvMegaRAID9560Gate::REPORTED:
        return false;
    case kyvMegaRAID9560Gate::INSPECTION_DISABLED:
        return true;
    case kyvMegaRAID9560Gate::NON_QEL_SYSTEM:
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "No %s inventory will be reported for MegaRAID 9560 [%s] on non-QEL system.",
                      kind, location.c_str());
        return true;
    case kyvMegaRAID9560Gate::NOT_COMPLIANT:
        break;
    }
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                  "Either MegaRAID 9560 [0x%04X, 0x%04X] @ [%s] or its %s chassis not compliant with I/O loading "
                  "rules. %s inventory with not be reported.",
                  getChipsetID(), getBoardID(), location.c_str(), chassis, kind);
    // The debug line above is written on each refused call, the warning only while this flag is
    // unset, so repeated discovery passes do not flood the log.
    if (!loadingWarningGiven)
    {
        KYV_LOG_WARNING(KYV_STOR_MR_TAG,
                        "MegaRAID 9560 [0x%04X, 0x%04X] @ [%s] or its server chassis not compliant with I/O loading "
                        "rules. Physical drives and RAID volumes attached to this controller may not be "
                        "reported/monitored.",
                        getChipsetID(), getBoardID(), location.c_str());
        loadingWarningGiven = true;
    }
    return true;
}

// Call this after the record's own state and health are set, since they are the fallback. With a
// previous event health of CRITICAL and a fresh health of OK, the record ends with health OK and
// event health still CRITICAL; without a previous record, an UNKNOWN event health becomes OK.
void kyvMegaRAIDController::carryEventStatus(kyvStatusInfo& record, const kyvStatusInfo* previous)
{
    if (previous != nullptr)
    {
        record.setEventState(previous->getEventState());
        record.setEventHealth(previous->getEventHealth());
    }
    // Tested even after a copy, because the previous record's event state may itself have been
    // UNKNOWN. State and health are filled independently of each other.
    if (record.getEventState() == KYV_STATE_UNKNOWN)
    {
        record.setEventState(record.getState());
    }
    if (record.getEventHealth() == KYV_HEALTH_UNKNOWN)
    {
        record.setEventHealth(record.getHealth());
    }
}

int kyvMegaRAIDController::discoverPhysicalDiskInventory(std::vector<kyvDiskInfo>& out)
{
    kyvControllerLock lock(controllerMutex);
    // The copy must precede the clear, or there would be nothing to match against. Both lists are
    // emptied before the gate is asked, so a withheld pass returns 0 with no drives instead of
    // leaving old ones in place.
    lastEventedPhysicalDrives = physicalDrives;
    physicalDrives.clear();
    out.clear();
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "discoverPhysicalDiskInventory for ctrl %u", ctrlId);

    if (inventoryWithheld("PD", "hosting"))
    {
        return 0;
    }

    std::vector<kyvStoreLibInterface::PD_INFO> entries =
        kyvStoreLibInterface::getInstance()->getPDInventoryForCtrl(ctrlId);
    for (kyvStoreLibInterface::PD_INFO& entry : entries)
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "discoverPhysicalDiskInventory SN:%s", entry.serialNumber.c_str());
        kyvDiskInfo drive;
        discoverPhysicalDiskAttributes(drive, entry);
        // A drive keeps its reported status only at the same place: one
        // that moved starts afresh.
        const kyvDiskInfo* match = nullptr;
        // Serial number and "enclosure:slot" text must both agree. A drive that went from 252:3 to
        // 252:4 finds no match, so its event status is taken from what was just read. The first
        // match ends the search.
        for (const kyvDiskInfo& previous : lastEventedPhysicalDrives)
        {
            if (previous.getSerialNumber() == drive.getSerialNumber() && previous.getSlot() == drive.getSlot())
            {
                match = &previous;
                break;
            }
        }
        carryEventStatus(drive, match);
        // The list stores a copy, so the event status has to be carried over before this point.
        physicalDrives.push_back(drive);
    }

    synchronizePhysicalDrivesInventory();

    copyPresent(physicalDrives, out);
    return 0;
}

void kyvMegaRAIDController::discoverPhysicalDiskAttributes(kyvDiskInfo& drive, kyvStoreLibInterface::PD_INFO& entry)
{
    drive.setProtocol(entry.protocol);
    drive.setMediaType(entry.mediaType);
    drive.setHealth(getHealthEnum(static_cast<int>(entry.healthCode)));
    drive.setState(kyvResourceStateOfText(entry.stateText.c_str()));

    char slot[50];
    // Two unsigned values of at most ten digits, the colon and the terminator need 22 characters,
    // well within the buffer. This text is also half of the key that matches a drive to its former
    // record.
    std::snprintf(slot, sizeof(slot), "%u:%u", entry.enclDeviceId, entry.slotNumber);
    drive.setSlot(slot);

    drive.setModel(entry.model);
    drive.setSerialNumber(entry.serialNumber);
    drive.setCapacityBytes(entry.capacityBytes);
    drive.setRevision(entry.firmwareVersion);
    drive.setManufacturer(entry.vendor);

    const std::string pciAddress = kyvStoreLibInterface::getInstance()->getControllerInventory(ctrlId).pciAddress;
    kyvPhysLocInterface* locations = kyvPhysLocFactory::getPhysLocInterface();
    const std::string controllerLocation = getPciLocation();
    const std::uint32_t chipsetId = getChipsetID();
    const std::uint32_t boardId = getBoardID();
    // This value stays for controllers without internal bays; the branch below replaces it for the
    // others.
    std::string location = kNoLocation;
    if (hasInternalDriveBays(chipsetId, boardId))
    {
        // Outside the first family the slot number is the bay number, so slot 5 is bay 5. Within
        // that family both outcomes below overwrite it.
        int bay = bayNumber(0, entry.slotNumber);
        if (kyvUtils::getPlatformFamily() == kFirstFamily)
        {
            int box = -1;
            int offset = 0;
            if (!kyvIOLoadingHelper::getQZStorageEnclosureBoxNumberAndDriveBayOffset(controllerLocation, box, offset) ||
                box < 1 || offset < 0)
            {
                KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                              "Unable to determine QZ enclosure box # [%d] and drive bay offset [%d] for MegaRAID "
                              "controller [0x%04X, 0x%04X] @ [%s] in chassis compliant with I/O loading rules. PD PL "
                              "will be reported as FFFFFFFFFFFFFFFF.",
                              box, offset, chipsetId, boardId, controllerLocation.c_str());
                if (!bayWarningGiven)
                {
                    KYV_LOG_WARNING(KYV_STOR_MR_TAG,
                                    "Unable to determine enclosure box # [%d] and/or drive bay offset [%d] for "
                                    "MegaRAID 9560 controller [0x%04X, 0x%04X] @ [%s] in "
                                    "I/O-loading-rules-compliant classis. Physical location for attached disk drives "
                                    "may be reported as FFFFFFFFFFFFFFFF.",
                                    box, offset, chipsetId, boardId, controllerLocation.c_str());
                    bayWarningGiven = true;
                }
                // Without this, the plain slot number computed above would go to the location
                // lookup as if the offset were known to be 0.
                bay = -1;
            }
            else
            {
                KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                              "MegaRAID controller [0x%04X, 0x%04X] @ [%s]: QZ enclosure box # [%d] and Drive bay "
                              "offset [%d].",
                              chipsetId, boardId, controllerLocation.c_str(), box, offset);
                // The second box's bays are numbered after the first box's eight.
                if (box == 2)
                {
                    // With offset 0 and slot 3, box 1 gives bay 3 and box 2 gives bay 11.
                    offset += 8;
                }
                bay = bayNumber(offset, entry.slotNumber);
            }
        }
        location = locations->getPhysLocForChassisDriveSlot(controllerLocation, bay);
    }
    else
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Unrecognized or unsupported MegaRAID controller model [%08X, %08X] @ [%s].",
                      chipsetId, boardId, pciAddress.c_str());
    }
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Disk on MegaRAID HBA @ pciloc=[%s] at slot=[%s]: phyloc=[%s]", pciAddress.c_str(),
                  slot, location.c_str());
    drive.setPhysicalLocation(location);

    // The part number lookup gets a writable, null-terminated copy, so entry.model stays untouched
    // whatever happens to the buffer. An empty model becomes just the terminator.
    std::vector<char> model(entry.model.begin(), entry.model.end());
    model.push_back('\0');
    drive.setPartNumber(getDiskPartNumber(model.data()));
}
