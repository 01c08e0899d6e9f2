/*
 * Turns a change in an NVMe device's health into one controller event and one drive event. The
 * poll passes in the last known controller record, the drive record and a fresh SMART reading; the
 * old health comes from the controller record alone. A difference is mapped to a pair of event
 * ids, a service event also gets a text from the first warning bit set, and both events go out
 * through NVMeResourceManager. No state is kept here, so the caller must store the new health or
 * the next poll finds the same change again.
 */
#include "resources/nvme/kyvNvmeEventManager.h"

#include "common/kyvLog.h"
#include "resources/nvme/NVMeResourceManager.h"

#include <array>

const char eventInfoVolatileMemoryBackupFailed[] = "The Volatile Memory Backup device has failed";
const char eventInfoReadOnly[] = "The NVMe media has been placed in Read Only mode";
const char eventInfoReliabilityDegraded[] =
    "The NVMe subsystem reliability has been degraded due to significant media related/internal errors";
const char eventInfoTempAboveOrBelowThreshold[] =
    "The Temperature is above an over temperature threshold or below an under temperature threshold";
const char eventInfoSpareThreshold[] = "The available spare space has fallen below the available spare threshold";

namespace
{
constexpr const char kTag[] = "NVME_EVENT_MGR";

// The two id ranges run in opposite directions: controller ids rise from OK to critical, drive ids
// fall, so one cannot be derived from the other by a fixed offset.
constexpr int kControllerOk = 835;
constexpr int kControllerWarning = 836;
constexpr int kControllerCritical = 837;
constexpr int kDriveCritical = 538;
constexpr int kDriveWarning = 539;
constexpr int kDriveOk = 540;

struct WarningBit
{
    // A pointer to member, so one loop can test a different field of the reading for each row.
    bool kyvNvmeSmartInfo::*flag;
    const char* text;
    // Printed in the event text only; the test uses the flag.
    const char* bit;
};

// Highest bit first: only the first one set is reported.
const std::array<WarningBit, 5> kWarningBits = {{
    {&kyvNvmeSmartInfo::volatileBackupFailed, eventInfoVolatileMemoryBackupFailed, "0x10"},
    {&kyvNvmeSmartInfo::readOnlyMode, eventInfoReadOnly, "0x8"},
    {&kyvNvmeSmartInfo::reliabilityDegraded, eventInfoReliabilityDegraded, "0x4"},
    {&kyvNvmeSmartInfo::temperatureWarning, eventInfoTempAboveOrBelowThreshold, "0x2"},
    {&kyvNvmeSmartInfo::availableSpareBelowThreshold, eventInfoSpareThreshold, "0x1"},
}};
} // namespace

kyvNvmeEventManager* kyvNvmeEventManager::getInstance()
{
    static kyvNvmeEventManager instance;
    return &instance;
}

// Only the health is compared; a reading that differs in state alone returns false.
bool kyvNvmeEventManager::trackStatusChange(kyvStorageControllerInfo controller, kyvNVMeDiskInfo drive,
                                            kyvNvmeSmartInfo smart)
{
    if (controller.getHealth() == smart.health)
    {
        return false;
    }
    KYV_LOG_DEBUG(kTag, "State Change Detected for %s", controller.getDeviceName().c_str());
    analyzeAndGenerateEvent(controller, drive, smart);
    // Also true when the change has no event, such as critical to warning, so pollDevice still
    // updates the inventory with the new reading.
    return true;
}

void kyvNvmeEventManager::analyzeAndGenerateEvent(kyvStorageControllerInfo controller, kyvNVMeDiskInfo drive,
                                                  kyvNvmeSmartInfo smart)
{
    int controllerEventId = 0;
    int driveEventId = 0;
    bool serviceEvent = false;
    std::string text;
    if (!fetchPropertiesToGenerateEvent(controller, smart, controllerEventId, driveEventId, serviceEvent))
    {
        KYV_LOG_DEBUG(kTag, "Ignoring generating NVMe controller and drive events");
        return;
    }
    if (serviceEvent)
    {
        getEventInfoDescription(smart, text);
    }
    // The records are by-value copies, so the text travels with these events and does not reach
    // the caller's records. On a recovery it is empty and replaces any earlier text.
    controller.setEventInfoString(text);
    drive.setEventInfoString(text);
    // Each event is delivered before the next is raised; a lost controller
    // event does not hold back the drive's.
    NVMeResourceManager::generateEvent(controllerEventId, controller.getPhysicalLocation(), serviceEvent, controller);
    NVMeResourceManager::generateEvent(driveEventId, drive.kyvNVMeOemInfo::getPhysicalLocation(), serviceEvent, drive);
}

// Writes the outputs only when it returns true. OK to critical gives 837 and 538 as a service
// event; warning to OK gives 835 and 540 without one. Critical to warning matches no branch and
// returns false, as does any change involving a health other than these three.
bool kyvNvmeEventManager::fetchPropertiesToGenerateEvent(const kyvStorageControllerInfo& controller,
                                                         const kyvNvmeSmartInfo& smart, int& controllerEventId,
                                                         int& driveEventId, bool& serviceEvent)
{
    KYV_RESOURCE_HEALTH before = controller.getHealth();
    KYV_RESOURCE_HEALTH now = smart.health;
    if ((before == KYV_HEALTH_CRITICAL || before == KYV_HEALTH_WARNING) && now == KYV_HEALTH_OK)
    {
        controllerEventId = kControllerOk;
        driveEventId = kDriveOk;
        serviceEvent = false;
        return true;
    }
    if ((before == KYV_HEALTH_OK || before == KYV_HEALTH_WARNING) && now == KYV_HEALTH_CRITICAL)
    {
        controllerEventId = kControllerCritical;
        driveEventId = kDriveCritical;
        serviceEvent = true;
        return true;
    }
    if (before == KYV_HEALTH_OK && now == KYV_HEALTH_WARNING)
    {
        controllerEventId = kControllerWarning;
        driveEventId = kDriveWarning;
        serviceEvent = true;
        return true;
    }
    KYV_LOG_DEBUG(kTag, "No corresponding status change identified for %s", controller.getDeviceName().c_str());
    return false;
}

// With both the read-only and the temperature flag set, the text names read-only mode and 0x8,
// because that row comes first. With no flag set, the text is left as it was, which is empty for
// the caller here, and the event still goes out.
void kyvNvmeEventManager::getEventInfoDescription(kyvNvmeSmartInfo smart, std::string& text)
{
    for (const WarningBit& warning : kWarningBits)
    {
        if (smart.*warning.flag)
        {
            text = std::string(warning.text) + ", [SMART Info : " + warning.bit +
                   ", PercentageUsed : " + std::to_string(smart.percentageUsed) +
                   ", PowerOnHours : " + std::to_string(smart.powerOnHours) + "]";
            return;
        }
    }
    KYV_LOG_DEBUG(kTag, "Smart Log Critical Warning bit fields are not set");
}
