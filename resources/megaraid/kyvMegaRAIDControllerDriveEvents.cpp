// The drive rules of the event analysis: find the drive an event names,
// move its status, raise 538, 539 or 540 with the drive as payload, take in
// a newly inserted drive, and ask for a rebuild and push after an insertion
// or a removal.

#include "resources/megaraid/kyvMegaRAIDController.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "resources/megaraid/kyvMegaRAIDEventSteps.h"
#include "resources/megaraid/kyvSASEventDetail.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/storage/SASResourceManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t kPredictiveFailure = 0x0057;
constexpr std::uint32_t kInserted = 0x005b;
constexpr std::uint32_t kSmartPredictiveFailure = 0x0060;
constexpr std::uint32_t kRemoved = 0x0070;
constexpr std::uint32_t kStateChange = 0x0072;

constexpr int kEventFailed = 538;
constexpr int kEventPredictiveFailure = 539;
constexpr int kEventOK = 540;

// A firmware drive state of a state change, as the inventory names it, and
// whether it is a good (health code 1) or a bad (4) one, by the drive cache's
// own table.
KYV_RESOURCE_STATE stateOfFirmware(std::uint16_t state)
{
    // Goes through the drive cache's text for the state, so that an event and a discovery name the
    // same firmware state alike.
    return kyvResourceStateOfText(kyvPdStateText(state).c_str());
}

bool isGoodFirmwareState(std::uint16_t state)
{
    // The good and bad tests leave a gap: a state with a health code other than 1 or 4 is neither,
    // and the state change then raises no event.
    return kyvPdHealthCode(state) == 1;
}

bool isBadFirmwareState(std::uint16_t state)
{
    return kyvPdHealthCode(state) == 4;
}

// 540 goes without a text: the drive is fine again.
void emitDriveEvent(kyvMegaRAIDController& controller, kyvDiskInfo& drive, int eventId, bool isServiceEvent,
                    KYV_SAS_EVENT_DETAIL* event)
{
    const std::string location = drive.getPhysicalLocation();
    // The text must be in the record before the event is generated, since the drive itself is the
    // payload.
    drive.setEventInfoString(eventId == kEventOK ? std::string() : controller.getAddEventInfo(event));
    SASResourceManager::generateEvent(eventId, location, isServiceEvent, drive);
}

// Reports a state change only when it moves the drive's event health. That field is the memory of
// what was last reported: a CRITICAL drive that turns good raises 540 and becomes OK, and a second
// good state then finds OK and is skipped.
void analyzeStateChange(kyvMegaRAIDController& controller, kyvDiskInfo& drive, KYV_SAS_EVENT_DETAIL* event)
{
    KYV_LOG_INFO(KYV_STOR_MR_TAG, "KYV has realized that PD status has been changed New status: %u", event->newState);
    const std::uint16_t state = static_cast<std::uint16_t>(event->newState);
    // The mapped state stays also when nothing is reported.
    drive.setEventState(stateOfFirmware(state));
    drive.setState(stateOfFirmware(state));
    if (isGoodFirmwareState(state))
    {
        if (drive.getEventHealth() == KYV_HEALTH_OK)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Skipping the event as fru is already OK");
            return;
        }
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Setting the event id 540 to PDEventID");
        drive.setEventHealth(KYV_HEALTH_OK);
        drive.setHealth(KYV_HEALTH_OK);
        emitDriveEvent(controller, drive, kEventOK, false, event);
    }
    else if (isBadFirmwareState(state))
    {
        if (drive.getEventHealth() == KYV_HEALTH_CRITICAL)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Skipping the event as fru is already BAD state");
            return;
        }
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Setting the event id 538 to PDEventID");
        kyvSetEventStatus(drive, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
        emitDriveEvent(controller, drive, kEventFailed, true, event);
    }
    else
    {
        // Only the two state fields have changed here; health and event health keep their values,
        // so a later good or bad state is still judged against the last reported health.
        KYV_LOG_INFO(KYV_STOR_MR_TAG, "State variable not recognized by KYV SAS RM. Skipping the event");
    }
}

// The result points into the caller's vector and is valid only while that vector lives unchanged.
// The ids are compared as unsigned values, so the search does not depend on the key being valid.
const kyvStoreLibInterface::PD_INFO* findCacheEntry(const std::vector<kyvStoreLibInterface::PD_INFO>& entries,
                                                    std::uint32_t enclosure, std::uint32_t slot)
{
    for (const kyvStoreLibInterface::PD_INFO& entry : entries)
    {
        if (entry.enclDeviceId == enclosure && entry.slotNumber == slot)
        {
            return &entry;
        }
    }
    return nullptr;
}

// A drive put in: its record from the drive cache joins the list at once,
// so a following event finds it before the rebuild has run. Without a valid
// key it is appended, even beside a record of the same drive.
void analyzeInsertion(kyvMegaRAIDController& controller, std::vector<kyvDiskInfo>& drives, KYV_SAS_EVENT_DETAIL* event,
                      bool keyValid, const std::string& key)
{
    kyvDiskInfo inserted;
    std::vector<kyvStoreLibInterface::PD_INFO> entries =
        kyvStoreLibInterface::getInstance()->getPDInventoryForCtrl(controller.getCtrlId());
    const kyvStoreLibInterface::PD_INFO* found = findCacheEntry(entries, event->enclIndex, event->slotNumber);
    if (found == nullptr)
    {
        KYV_LOG_WARNING(KYV_STOR_MR_TAG,
                        "Unable to fetch inventory of newly inserted drive [Slot %d]; No drive event will be "
                        "generated.",
                        static_cast<std::int32_t>(event->slotNumber));
        return;
    }
    // Works on a copy, because the entry found is const and the attribute reader takes a reference
    // it may write through.
    kyvStoreLibInterface::PD_INFO entry = *found;
    controller.discoverPhysicalDiskAttributes(inserted, entry);
    KYV_LOG_INFO(KYV_STOR_MR_TAG, "KYV has realized that PD has been inserted to existing  location");

    int eventId = kEventOK;
    // A drive that arrives in a critical state is announced as 538 with its state in the text; in
    // any other health it is announced as 540 with an empty text.
    if (inserted.getHealth() == KYV_HEALTH_CRITICAL)
    {
        std::string detail = std::string("Drive is in ") + kyvResourceStateName(inserted.getState()) + " state";
        inserted.setEventInfoString(controller.getAddEventInfo(event, detail));
        eventId = kEventFailed;
    }
    else
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Setting the event id 540 to PDEventID");
        inserted.setEventInfoString("");
    }

    auto same = drives.end();
    if (keyValid)
    {
        // Matches by slot and not by serial number, so a new drive put into a known slot takes
        // over the record of the one that was there.
        same = std::find_if(drives.begin(), drives.end(),
                            [&key](const kyvDiskInfo& drive) { return drive.getSlot() == key; });
    }
    if (same != drives.end())
    {
        *same = inserted;
    }
    else
    {
        // Appending may move the vector's elements, so pointers into the drive list must not be
        // held across this call; the caller looks up its drive only on the other paths.
        drives.push_back(inserted);
    }
    // The payload is the local record, which equals the one just stored, so it does not matter
    // whether that was replaced or appended. The push is asked for last, with the list already up
    // to date.
    SASResourceManager::generateEvent(eventId, inserted.getPhysicalLocation(), false, inserted);
    kyvRequestInventoryPush();
}
} // namespace

// Takes an event through the 9560 gate, the insertion rule, the search for the drive and then one
// chain of rules by severity and code. At most one rule applies, and an event that fits none
// changes nothing. The caller holds the controller mutex, as the drive list is read and written
// throughout.
void kyvMegaRAIDController::analyzePhysicalDiskEvent(KYV_SAS_EVENT_DETAIL* event)
{
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Inside SASEventDetail->eventLocale.compare('PD_EVENT') == 0");
    const std::uint32_t code = event->eventCode;
    // Read as signed so that an unset position shows as negative: 0xFFFFFFFF becomes -1 and fails
    // the key test below.
    const std::int32_t enclosure = static_cast<std::int32_t>(event->enclIndex);
    const std::int32_t slot = static_cast<std::int32_t>(event->slotNumber);

    if (kyvEventWithheldBy9560Gate(*this, code,
                                   "PD [" + event->pdSerialNumber + "] @ slot [" + std::to_string(slot) + "]"))
    {
        return;
    }

    // The drive's "enclosure:slot" as discovery writes it into Slot.
    std::string key;
    const bool keyValid = enclosure >= 0 && slot >= 0;
    if (keyValid)
    {
        char text[32];
        // Enclosure 252 and slot 3 give "252:3". The form must stay the same as the one in the
        // records' slot field, or the match by slot finds nothing.
        std::snprintf(text, sizeof(text), "%d:%d", enclosure, slot);
        key = text;
    }
    else
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "MegaRAID [%s]: Disk slot information from AEN callback (%d:%d) not valid.",
                      getPciLocation().c_str(), enclosure, slot);
    }

    // Comes before the test for an empty list and before the search, since the first drive of a
    // controller has neither a list to be in nor a record to be found.
    if (code == kInserted)
    {
        analyzeInsertion(*this, physicalDrives, event, keyValid, key);
        return;
    }
    if (physicalDrives.empty())
    {
        return;
    }

    kyvDiskInfo* drive = nullptr;
    for (kyvDiskInfo& candidate : physicalDrives)
    {
        const std::string serial = candidate.getSerialNumber();
        // Either the serial number or the slot is enough, and the first record in list order wins.
        // Empty serial numbers are left out, as two drives without one would otherwise count as
        // the same.
        if ((!serial.empty() && !event->pdSerialNumber.empty() && serial == event->pdSerialNumber) ||
            (keyValid && candidate.getSlot() == key))
        {
            drive = &candidate;
            break;
        }
    }
    const std::uint32_t severity = event->severity;
    if (drive == nullptr)
    {
        // An unknown drive never raises an event; only a severity of warning, critical or fatal
        // leaves a line.
        if (severity == kyvMRSeverityWarning || severity == kyvMRSeverityCritical || severity == kyvMRSeverityFatal)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG,
                         "Ignoring CRITICAL/FATAL/WARNING event (%u, %u) received for PD [%s] @ slot [%d] absent in "
                         "KYV inventory.",
                         code, severity, event->pdSerialNumber.c_str(), slot);
        }
        return;
    }

    if ((severity == kyvMRSeverityInfo || severity == kyvMRSeverityWarning) && code == kRemoved)
    {
        drive->setEventState(KYV_STATE_OFFLINE);
        drive->setState(KYV_STATE_OFFLINE);
        KYV_LOG_INFO(KYV_STOR_MR_TAG, "KYV has realized that PD has been removed");
        // Must be read before the health is overwritten below. A drive already CRITICAL was
        // reported before, so its removal changes the state to OFFLINE but raises no second 538.
        const bool report = drive->getEventHealth() != KYV_HEALTH_CRITICAL;
        if (report)
        {
            drive->setEventHealth(KYV_HEALTH_CRITICAL);
            drive->setHealth(KYV_HEALTH_CRITICAL);
        }
        // Asked for even when no event is raised, because the inventory has changed either way.
        kyvRequestInventoryPush();
        if (report)
        {
            emitDriveEvent(*this, *drive, kEventFailed, false, event);
        }
    }
    else if (severity == kyvMRSeverityInfo && code == kStateChange)
    {
        analyzeStateChange(*this, *drive, event);
    }
    else if ((severity == kyvMRSeverityInfo || severity == kyvMRSeverityWarning) && code == kPredictiveFailure)
    {
        const std::string controllerSerial = event->ctrlSerialNumber;
        KYV_LOG_INFO(KYV_STOR_MR_TAG, "Error reported on PD [%s] @ slot [%d] for controller [%s].",
                     event->pdSerialNumber.c_str(), slot, controllerSerial.c_str());
        // The drive's event health is WARNING once a predictive failure has been reported, so a
        // repeat stops here and raises no second 539.
        if (drive->getEventHealth() == KYV_HEALTH_WARNING)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Ignoring WARNING event as device is already in BAD state");
            return;
        }
        kyvSetEventStatus(*drive, KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING);
        KYV_LOG_INFO(KYV_STOR_MR_TAG,
                     severity == kyvMRSeverityInfo
                         ? "Reporting predictive failure event on PD [%s] @ slot [%d] for controller [%s]."
                         : "Reporting predictive failure event on PD [%s] @ slot [%d] for controller [%s]",
                     event->pdSerialNumber.c_str(), slot, controllerSerial.c_str());
        emitDriveEvent(*this, *drive, kEventPredictiveFailure, true, event);
    }
    else if (severity == kyvMRSeverityWarning && code == kSmartPredictiveFailure)
    {
        // The same repeat test as for code 0x57, so whichever of the two codes comes first raises
        // 539 and the other is then ignored. This code counts only at warning severity.
        if (drive->getEventHealth() == KYV_HEALTH_WARNING)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Ignoring WARNING event as device is already in BAD state");
            return;
        }
        kyvSetEventStatus(*drive, KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING);
        emitDriveEvent(*this, *drive, kEventPredictiveFailure, true, event);
    }
    else if (severity == kyvMRSeverityCritical || severity == kyvMRSeverityFatal)
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Inside LSI_FATAL");
        // A drive already CRITICAL is skipped unless the configuration forwards all such events;
        // with that setting on, each repeat raises 538 again.
        if (drive->getEventHealth() == KYV_HEALTH_CRITICAL &&
            !kyvConfig::getInstance()->isForwardAllMegaRAIDCriticalOrHigherEventsEnabled())
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Ignoring FATAL event as device already in CRITICAL state.");
            return;
        }
        kyvSetEventStatus(*drive, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Setting the event id 538 to PDEventID");
        emitDriveEvent(*this, *drive, kEventFailed, true, event);
    }
}
