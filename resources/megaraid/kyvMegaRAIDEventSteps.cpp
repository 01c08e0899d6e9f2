/*
 * Carries out what the event rules decide: it withholds an event, moves a record's status, asks
 * for a rebuild or raises a volume event. A rule consults the gate first, then sets the status,
 * then raises the event, since the payload copies the record as it stands. No step takes the
 * controller's lock itself.
 */
#include "resources/megaraid/kyvMegaRAIDEventSteps.h"

#include "common/kyvLog.h"
#include "resources/megaraid/kyvLogicalDiskExtInfo.h"
#include "resources/megaraid/kyvMegaRAID9560Gate.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/storage/SASResourceManager.h"

#include <utility>

void kyvSetEventStatus(kyvStatusInfo& record, KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH health)
{
    record.setEventState(state);
    record.setState(state);
    record.setEventHealth(health);
    record.setHealth(health);
}

void kyvRequestInventoryPush()
{
    // The push is requested before the invalidation, so that a rebuild set off by the latter
    // already finds the request.
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    SASResourceManager::invalidateInventoryCache();
}

void kyvRaiseVolumeEvent(kyvMegaRAIDController& controller, kyvLogicalDiskInfo& volume, int eventId, std::string text)
{
    // Stored in the live record before the copy below, so the payload carries the text too.
    volume.setEventInfoString(std::move(text));
    kyvLogicalDiskExtInfo payload;
    payload.logicalDisk = volume;
    controller.getPhyDiskListForLD(volume, payload.physicalDisks);
    SASResourceManager::generateEvent(eventId, false, payload);
}

bool kyvEventWithheldBy9560Gate(kyvMegaRAIDController& controller, std::uint32_t code, const std::string& subject)
{
    const std::string location = controller.getPciLocation();
    switch (kyvMegaRAID9560Gate::check(controller.getChipsetID(), controller.getBoardID(), location))
    {
    case kyvMegaRAID9560Gate::REPORTED:
        return false;
    case kyvMegaRAID9560Gate::INSPECTION_DISABLED:
        return true;
    case kyvMegaRAID9560Gate::NON_QEL_SYSTEM:
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                      "Ignoring event [%u] on %s due to MegaRAID 9560 [%s] being installed on non-QEL system.", code,
                      subject.c_str(), location.c_str());
        return true;
    case kyvMegaRAID9560Gate::NOT_COMPLIANT:
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                      "Ignoring event [%u] on %s due to MegaRAID 9560 [%s] or its hosting chassis not following I/O "
                      "loading rules.",
                      code, subject.c_str(), location.c_str());
        return true;
    }
    // Reached only by a result that matches no case; such an event is let through.
    return false;
}
