// The volume rules of the event analysis: a consistency check goes to its
// handler first; then the volume's status moves and 681 or 683 is raised
// with the volume and its member drives; creations and deletions ask for a
// rebuild (a creation also for a push).

#include "resources/megaraid/kyvMegaRAIDController.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "resources/megaraid/kyvMegaRAIDConsistencyCheckEventHandler.h"
#include "resources/megaraid/kyvMegaRAIDEventSteps.h"
#include "resources/megaraid/kyvSASEventDetail.h"
#include "resources/storage/SASResourceManager.h"

#include <cstdint>
#include <string>

namespace
{
// These codes mean something only together with the severity, except for creation, which
// analyzeLogicalDiskEvent acts on whatever severity the event carries.
constexpr std::uint32_t kCreated = 0x008a;
constexpr std::uint32_t kDeleted = 0x008b;
constexpr std::uint32_t kOptimal = 0x00f9;
constexpr std::uint32_t kPartiallyDegraded = 0x00fa;
constexpr std::uint32_t kDegraded = 0x00fb;
constexpr std::uint32_t kOffline = 0x00fc;

// In applyVolumeRule an event id of 0 means that nothing is raised, so neither id may be 0.
constexpr int kEventVolumeBad = 681;
constexpr int kEventVolumeOptimal = 683;

// Warning and critical count alike, so a volume that is already degraded does not raise 681 again
// for a lesser or equal fault unless forwarding is on.
bool isBad(KYV_RESOURCE_HEALTH health)
{
    return health == KYV_HEALTH_CRITICAL || health == KYV_HEALTH_WARNING;
}

// The rule for one volume the event names; false when the operation ends.
bool applyVolumeRule(kyvMegaRAIDController& controller, kyvLogicalDiskInfo& volume, KYV_SAS_EVENT_DETAIL* event,
                     bool forwardAll)
{
    const std::uint32_t code = event->eventCode;
    const std::uint32_t severity = event->severity;
    int eventId = 0;
    if (severity == kyvMRSeverityInfo)
    {
        if (code == kDeleted)
        {
            // The record stays in the list with only its flag set; the rebuild asked for below
            // refreshes the inventory. Returning false also stops the caller from visiting further
            // records with this id.
            volume.setDeletedEventReceived(true);
            KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Invalidate cache as LD has been deleted");
            SASResourceManager::invalidateInventoryCache();
            return false;
        }
        // The comparison uses the health that events last set, so a repeated optimal event changes
        // nothing and raises no second 683.
        if (code == kOptimal && volume.getEventHealth() != KYV_HEALTH_OK)
        {
            kyvSetEventStatus(volume, KYV_STATE_OPTIMAL, KYV_HEALTH_OK);
            eventId = kEventVolumeOptimal;
        }
        else
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Ignoring event ID %u  INFO event as device is already in OK state", code);
        }
    }
    else if (severity == kyvMRSeverityWarning)
    {
        if (code == kPartiallyDegraded && !isBad(volume.getEventHealth()))
        {
            kyvSetEventStatus(volume, KYV_STATE_PARTIALLY_DEGRADED, KYV_HEALTH_WARNING);
            eventId = kEventVolumeBad;
        }
        else
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Ignoring WARNING event as device is already in BAD state");
        }
    }
    else if (severity == kyvMRSeverityCritical || severity == kyvMRSeverityFatal)
    {
        // Example: a healthy volume gets 0x00fb and becomes degraded with a warning, raising 681.
        // A following 0x00fc still passes the next test, since warning is not critical, and raises
        // 681 again as offline. A second 0x00fc matches neither test and is raised only with
        // forwardAll.
        if (code == kDegraded && !isBad(volume.getEventHealth()))
        {
            kyvSetEventStatus(volume, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING);
            eventId = kEventVolumeBad;
        }
        else if (code == kOffline && volume.getEventHealth() != KYV_HEALTH_CRITICAL)
        {
            kyvSetEventStatus(volume, KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL);
            eventId = kEventVolumeBad;
        }
        else if (!forwardAll)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Ignoring FATAL event as device already in CRITICAL state.");
        }
        else
        {
            // Reported again; any other code as a failure.
            if (code != kDegraded && code != kOffline)
            {
                // A repeated degraded or offline code skips this step, so an offline volume that
                // reports degraded again keeps its offline status while 681 is still raised.
                kyvSetEventStatus(volume, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
            }
            eventId = kEventVolumeBad;
        }
    }
    if (eventId != 0)
    {
        // Runs after the status has been set, because the payload is a copy of the record and has
        // to show the new state.
        kyvRaiseVolumeEvent(controller, volume, eventId, controller.getAddEventInfo(event));
    }
    // True even when nothing was raised: the volume was found, and the caller goes on to the next
    // record.
    return true;
}
} // namespace

// Works on the live records in logicalDisks, so the controller's lock must be held. The 9560 gate
// comes first, so a withheld event neither changes a status nor asks for a rebuild.
void kyvMegaRAIDController::analyzeLogicalDiskEvent(KYV_SAS_EVENT_DETAIL* event)
{
    const std::uint32_t code = event->eventCode;
    const std::int32_t target = static_cast<std::int32_t>(event->ldTargetId);
    if (kyvEventWithheldBy9560Gate(*this, code, "LD [" + std::to_string(target) + "]"))
    {
        return;
    }

    if (code == kCreated)
    {
        // Handled before the search, since a new volume need not have a record yet; the rebuild is
        // what brings it into the list.
        kyvRequestInventoryPush();
        return;
    }

    const bool forwardAll = kyvConfig::getInstance()->isForwardAllMegaRAIDCriticalOrHigherEventsEnabled();
    // Record ids are decimal text written by discoverLogicalDiskInventory, so target 3 has to be
    // compared as "3".
    const std::string key = std::to_string(target);
    bool found = false;
    // Every record with the id gets the rule, in list order.
    for (kyvLogicalDiskInfo& volume : logicalDisks)
    {
        if (volume.getLogicalDiskID() != key)
        {
            continue;
        }
        // A true result ends the whole analysis, not just this record's turn, so the status rules
        // never see an event that the handler has claimed.
        if (kyvMegaRAIDConsistencyCheckEventHandler::processConsistencyCheckEvents(this, volume, event))
        {
            return;
        }
        if (!applyVolumeRule(*this, volume, event, forwardAll))
        {
            return;
        }
        found = true;
    }
    // Only a degraded or offline report for an unknown volume is worth a warning; other events
    // without a matching record are dropped silently.
    if (!found && (event->severity == kyvMRSeverityCritical || event->severity == kyvMRSeverityFatal) &&
        (code == kDegraded || code == kOffline))
    {
        KYV_LOG_WARNING(KYV_STOR_MR_TAG,
                        "Ignoring CRITICAL/FATAL event (%u, %u) received for VD[%d] absent in KYV inventory.", code,
                        event->severity, target);
    }
}
