// The MegaRAID controller's side of the library events: the event texts,
// the status comparison of two drive or volume records, the dispatch of an
// event to the controllers it names, and the analysis frame with the
// controller and battery rules. Drive and volume rules live in files of
// their own.
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/megaraid/kyvMegaRAIDEventSteps.h"
#include "resources/megaraid/kyvSASEventDetail.h"
#include "resources/storage/SASResourceManager.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace
{
// Turns library events into the program's own events. handleEvent filters by category and
// severity, finds the controllers with the event's serial number and passes it to
// analyzeAndGenerateEvent, which picks the rule set by category while holding controllerMutex. The
// controller and battery rules share the event health kept in controllerInventory: it remembers
// what was last reported, and so decides whether a further event is news. They update it before
// emitControllerEvent sends that same record. The generateEventOnStatusChange overloads work from
// two records instead and return whether an event was raised.
constexpr const char kGuide[] = ". Please refer to MegaRAID Software User Guide for further details.";

// Each kind has a pair: the failure event (538, 681, 398) is raised as a service event, the return
// to health (540, 683, 397) is not.
constexpr int kEventDriveFailed = 538;
constexpr int kEventDriveBack = 540;
constexpr int kEventVolumeCritical = 681;
constexpr int kEventVolumeOk = 683;
constexpr int kEventControllerOk = 397;
constexpr int kEventControllerCritical = 398;

// handleEvent lets severities 2 to 6 through. The controller rules then use 2 for recovery and 4
// to 6 for failure, and drop 3.
constexpr std::uint32_t kSeverityInfo = 2;
constexpr std::uint32_t kSeverityCritical = 4;
constexpr std::uint32_t kSeverityDead = 6;

bool isOneOf(std::uint32_t code, std::initializer_list<std::uint32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The controller's recovery codes: the only events that restore its health.
bool isRecoveryCode(std::uint32_t code)
{
    return isOneOf(code, {0x000c, 0x01c4, 0x01f9, 0x01ff});
}

// The battery codes, each with its RMC event and whether it degrades the
// controller; 0 for a code without an event.
int batteryEventFor(std::uint32_t code, bool& degrades)
{
    // Set for the degrading groups and cleared again in the two cases that do not degrade. Codes
    // 0x008e and 0x0092 both give event 1179, but only the second degrades the controller.
    // Severity plays no part.
    degrades = true;
    if (isOneOf(code, {0x008e, 0x00fd, 0x0133, 0x017a}))
    {
        degrades = false;
        return 1179;
    }
    if (isOneOf(code, {0x0092, 0x009a, 0x00c8, 0x00d3, 0x014a}))
    {
        return 1179;
    }
    if (isOneOf(code, {0x0096, 0x00a1}))
    {
        return 1181;
    }
    if (isOneOf(code, {0x0091, 0x01af}))
    {
        return 1182;
    }
    if (code == 0x0182)
    {
        return 1183;
    }
    degrades = false;
    return 0;
}

// The detail is dereferenced unchecked, so callers must have ruled out null, as handleEvent and
// analyzeAndGenerateEvent do.
std::string messagePrefix(const KYV_SAS_EVENT_DETAIL* detail)
{
    return "[Msg # " + int_to_hex(detail->eventCode) + "] " + detail->description;
}

// A drive that is out of service, and one that is in it again.
bool driveOut(KYV_RESOURCE_STATE state)
{
    return state == KYV_STATE_FAILED || state == KYV_STATE_OFFLINE;
}
bool driveIn(KYV_RESOURCE_STATE state)
{
    return state == KYV_STATE_ONLINE || state == KYV_STATE_REBUILD || state == KYV_STATE_UNCONFIGURED_BAD;
}
} // namespace

std::string kyvMegaRAIDController::getAddEventInfo(KYV_SAS_EVENT_DETAIL* detail)
{
    return messagePrefix(detail) + kGuide;
}

std::string kyvMegaRAIDController::getAddEventInfo(KYV_SAS_EVENT_DETAIL* detail, std::string& extra)
{
    return messagePrefix(detail) + ". " + extra + kGuide;
}

std::string kyvMegaRAIDController::getAddEventInfoWithOptionalDetail(KYV_SAS_EVENT_DETAIL* detail, std::string& extra)
{
    // An empty extra leaves out the comma and brackets as well, which gives the same text as the
    // form without a detail.
    return messagePrefix(detail) + (extra.empty() ? std::string() : ", (" + extra + ")") + kGuide;
}

// Drives are compared by state, not health. True means an event was raised; a null record, an
// unchanged state or a change that matches neither rule gives false.
bool kyvMegaRAIDController::generateEventOnStatusChange(kyvDiskInfo* current, kyvDiskInfo* previous)
{
    if (current == nullptr || previous == nullptr)
    {
        return false;
    }
    const KYV_RESOURCE_STATE currentState = current->getState();
    const KYV_RESOURCE_STATE previousState = previous->getState();
    std::string slot = current->getSlot();
    // The current record may lack its slot, so the previous one fills in. The slot serves only the
    // log here, whereas the location, completed the same way below, also goes into the event.
    if (slot.empty())
    {
        slot = previous->getSlot();
    }
    if (currentState == previousState)
    {
        return false;
    }
    std::string location = current->getPhysicalLocation();
    if (location.empty())
    {
        location = previous->getPhysicalLocation();
    }
    const std::string serial = getInventory().getSerialNumber();
    KYV_LOG_INFO(KYV_STOR_MR_TAG,
                 "Controller [%s] @ [%s]: Physical Drive @ [%s, %s]: Detected disk status change. [CurrState=%s, "
                 "PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
                 serial.c_str(), pciLocation.c_str(), slot.c_str(), location.c_str(),
                 kyvResourceStateName(currentState), kyvResourceStateName(previousState),
                 kyvResourceHealthName(current->getHealth()), kyvResourceHealthName(previous->getHealth()));
    // Only a crossing between the two groups counts. FAILED to REBUILD raises 540 and ONLINE to
    // OFFLINE raises 538, while FAILED to OFFLINE stays within one group and is merely logged.
    if (driveOut(previousState) && driveIn(currentState))
    {
        SASResourceManager::generateEvent(kEventDriveBack, location, false, *current);
        return true;
    }
    if (driveIn(previousState) && driveOut(currentState))
    {
        SASResourceManager::generateEvent(kEventDriveFailed, location, true, *current);
        return true;
    }
    KYV_LOG_INFO(KYV_STOR_MR_TAG,
                 "Controller [%s] @ [%s]: Physical Drive @ [%s, %s]: Event not generated for status change.",
                 serial.c_str(), pciLocation.c_str(), slot.c_str(), location.c_str());
    return false;
}

// Volumes are compared by health, so a change of state that leaves the health as it was returns
// false without a log line.
bool kyvMegaRAIDController::generateEventOnStatusChange(kyvLogicalDiskInfo* current, kyvLogicalDiskInfo* previous)
{
    if (current == nullptr || previous == nullptr)
    {
        return false;
    }
    const KYV_RESOURCE_HEALTH currentHealth = current->getHealth();
    const KYV_RESOURCE_HEALTH previousHealth = previous->getHealth();
    std::string name = current->getDurableName();
    if (name.empty())
    {
        name = previous->getDurableName();
    }
    if (currentHealth == previousHealth)
    {
        return false;
    }
    const std::string serial = getInventory().getSerialNumber();
    KYV_LOG_INFO(KYV_STOR_MR_TAG,
                 "Controller [%s] @ [%s]: Logical Disk [%s]: Detected status change. [CurrState=%s, PrevState=%s, "
                 "CurrHealth=%s, PrevHealth=%s]",
                 serial.c_str(), pciLocation.c_str(), name.c_str(), kyvResourceStateName(current->getState()),
                 kyvResourceStateName(previous->getState()), kyvResourceHealthName(currentHealth),
                 kyvResourceHealthName(previousHealth));
    // Once the health has changed, only the new value chooses the event: WARNING to CRITICAL
    // raises 681, while OK to WARNING is logged and returns false.
    if (currentHealth == KYV_HEALTH_OK)
    {
        SASResourceManager::generateEvent(kEventVolumeOk, false, *current);
        return true;
    }
    if (currentHealth == KYV_HEALTH_CRITICAL)
    {
        SASResourceManager::generateEvent(kEventVolumeCritical, true, *current);
        return true;
    }
    KYV_LOG_INFO(KYV_STOR_MR_TAG, "Controller [%s] @ [%s]: Logical Disk [%s]: Event not generated for status change.",
                 serial.c_str(), pciLocation.c_str(), name.c_str());
    return false;
}

void kyvMegaRAIDController::handleEvent(KYV_SAS_EVENT_DETAIL* detail)
{
    if (detail == nullptr)
    {
        return;
    }
    const std::string& category = detail->eventLocale;
    // ALL_EVENT is let past here only so that its arrival is logged; it is dropped further down,
    // after the severity test.
    if (!kyvEventCategoryHandedOn(category) && category != "ALL_EVENT")
    {
        return;
    }
    KYV_LOG_INFO(KYV_STOR_MR_TAG, "Locale received: %s, eventClass= %d", category.c_str(),
                 static_cast<int>(detail->severity));
    if (detail->severity < kSeverityInfo || detail->severity > kSeverityDead)
    {
        KYV_LOG_INFO(KYV_STOR_MR_TAG, "Event received for lesser severity ignoring the FW event.");
        return;
    }
    if (category == "ALL_EVENT")
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Received event of other locale ignoring the FW event.");
        return;
    }

    std::vector<IkyvStorageController*> controllers;
    kyvMegaRAIDControllerFactory::getInstance()->getControllers(kFamilyFlags, controllers);
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Checking list of controllers size=%zu", controllers.size());
    // Every reference taken is dropped on the way out, also when an analysis throws.
    struct DropReferences
    {
        // dropAtEnd is declared after controllers and is therefore destroyed before it, so the
        // list it refers to still exists when the references are dropped.
        std::vector<IkyvStorageController*>& list;
        ~DropReferences() { kyvDropReferences(list); }
    } dropAtEnd{controllers};

    bool found = false;
    for (IkyvStorageController* controller : controllers)
    {
        kyvStorageControllerInfo record;
        // The serial number comes from a discovery made for this event, and record is used only
        // for the comparison. A controller whose discovery fails is skipped like one with another
        // serial number, and the loop goes on after a match.
        if (controller->discoverInventory(record) < 0 || record.getSerialNumber() != detail->ctrlSerialNumber)
        {
            continue;
        }
        // The list holds the general interface, so an object of another class yields null here and
        // does not count as found.
        if (auto* megaRaid = dynamic_cast<kyvMegaRAIDController*>(controller))
        {
            megaRaid->analyzeAndGenerateEvent(detail);
            found = true;
        }
    }
    // An unmatched event below severity 4 ends without this warning. A controller that is listed
    // but failed its discovery above also leads here.
    if (!found && detail->severity >= kSeverityCritical)
    {
        KYV_LOG_WARNING(KYV_STOR_MR_TAG,
                        "Ignoring CRITICAL/FATAL/DEAD event (%d, %d) received for controller[%s] absent in KYV "
                        "inventory.",
                        static_cast<int>(detail->eventCode), static_cast<int>(detail->severity),
                        detail->ctrlSerialNumber.c_str());
    }
}

void kyvMegaRAIDController::analyzeAndGenerateEvent(KYV_SAS_EVENT_DETAIL* event)
{
    if (event == nullptr)
    {
        return;
    }
    // discoverPhysicalDiskInventory takes the same mutex, so no event is analysed while the drive
    // list is being rebuilt. A category that matches none of the branches below has no effect.
    kyvControllerLock lock(controllerMutex);
    kyvConfig* config = kyvConfig::getInstance();
    const std::string& category = event->eventLocale;
    if (category == "LD_EVENT")
    {
        analyzeLogicalDiskEvent(event);
    }
    else if (category == "PD_EVENT")
    {
        analyzePhysicalDiskEvent(event);
    }
    else if (category == "CTRL_EVENT")
    {
        analyzeControllerEvent(event, config->isForwardAllMegaRAIDCriticalOrHigherEventsEnabled());
    }
    else if (category == "BBU_EVENT")
    {
        analyzeBatteryEvent(event);
    }
}

// Callers set the new event status first, because the event is given controllerInventory itself.
// The message text is stored in that record before the call for the same reason.
void kyvMegaRAIDController::emitControllerEvent(int eventId, bool isServiceEvent, KYV_SAS_EVENT_DETAIL* event)
{
    const std::string location = controllerInventory.getPhysicalLocation();
    controllerInventory.setEventInfoString(getAddEventInfo(event));
    SASResourceManager::generateEvent(eventId, location, isServiceEvent, controllerInventory);
}

// Starting from event health OK, a severity 4 event sets CRITICAL and raises 398, and a following
// severity 5 event is dropped unless forwardAll is set. Code 0x01c4 at severity 2 then sets OK and
// raises 397, and a second recovery code is dropped.
void kyvMegaRAIDController::analyzeControllerEvent(KYV_SAS_EVENT_DETAIL* event, bool forwardAll)
{
    const KYV_RESOURCE_HEALTH eventHealth = controllerInventory.getEventHealth();
    if (event->severity == kSeverityInfo)
    {
        if (!isRecoveryCode(event->eventCode))
        {
            return;
        }
        // Anything other than OK goes on, so a recovery code also lifts the WARNING set by
        // analyzeBatteryEvent.
        if (eventHealth == KYV_HEALTH_OK)
        {
            KYV_LOG_INFO(KYV_STOR_MR_TAG, "Dropping the event as Device already in OK state.");
            return;
        }
        kyvSetEventStatus(controllerInventory, KYV_STATE_RUNNING, KYV_HEALTH_OK);
        emitControllerEvent(kEventControllerOk, false, event);
        return;
    }
    // For events that came through handleEvent this stops severity 3, the one value between the
    // recovery and failure ranges.
    if (event->severity < kSeverityCritical || event->severity > kSeverityDead)
    {
        return;
    }
    // Only CRITICAL holds a repeat back; from WARNING the event is still a worsening and goes
    // through. With forwardAll, repeats are sent too and the status is simply set again to the
    // same values.
    if (eventHealth == KYV_HEALTH_CRITICAL && !forwardAll)
    {
        KYV_LOG_INFO(KYV_STOR_MR_TAG, "Dropping the event as Device already in CRITICAL state.");
        return;
    }
    kyvSetEventStatus(controllerInventory, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
    emitControllerEvent(kEventControllerCritical, true, event);
}

// Unlike the controller rules, this one does not suppress repeats: each listed code raises its
// event, whether or not the health changes.
void kyvMegaRAIDController::analyzeBatteryEvent(KYV_SAS_EVENT_DETAIL* event)
{
    bool degrades = false;
    const int eventId = batteryEventFor(event->eventCode, degrades);
    if (eventId == 0)
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Ignoring BBU event (%d: %s) class [%d] received for controller [%s].",
                      static_cast<int>(event->eventCode), event->description.c_str(), static_cast<int>(event->severity),
                      event->ctrlSerialNumber.c_str());
        return;
    }
    const KYV_RESOURCE_HEALTH eventHealth = controllerInventory.getEventHealth();
    // A battery problem may only worsen the health. Lowering CRITICAL to WARNING here would make
    // analyzeControllerEvent treat the next failure as new and raise 398 again.
    if (degrades && eventHealth != KYV_HEALTH_CRITICAL && eventHealth != KYV_HEALTH_WARNING)
    {
        kyvSetEventStatus(controllerInventory, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING);
    }
    emitControllerEvent(eventId, false, event);
}
