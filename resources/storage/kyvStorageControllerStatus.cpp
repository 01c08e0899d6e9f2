// The controller's status from its ports, and the controller and drive
// status events. The callers hold controllerMutex; events are raised with it
// held and take no other lock of the controller.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvLog.h"
#include "resources/storage/SASResourceManager.h"

#include <cstdio>

namespace
{
// Both generateEventOnStatusChange overloads use 0 for "no event", so none of these ids may be 0.
const int kEventControllerOk = 397;
const int kEventControllerCritical = 398;
const int kEventDriveFailed = 538;
const int kEventDrivePredictiveFailure = 539;
const int kEventDriveRunning = 540;
struct PortsStatus
{
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
    // Selects the event text in formatControllerEventInfoString; it does not affect state or
    // health.
    STORAGE_EVENT_INFO_TYPE type;
};

// The controller's status from the classes of its n ports, first rule that
// holds; the counts are signed, so n - 1 is -1 for a controller without ports.
PortsStatus statusOfPorts(int n, int online, int recovery, int offline, int other)
{
    const int bad = other + offline;
    // A controller without ports counts as running, because it has no port that could be lost.
    if (n == 0 || online == n)
    {
        return {KYV_STATE_RUNNING, KYV_HEALTH_OK, STORAGE_EVENT_INFO_ONLINE};
    }
    // Some ports are recovering, but at least two are still online. With n = 4, one or two
    // recovering ports give a warning.
    if (online > 0 && recovery > 0 && recovery < n - 1 && bad == 0)
    {
        return {KYV_STATE_RECOVERING, KYV_HEALTH_WARNING, STORAGE_EVENT_INFO_DEGRADED};
    }
    // At most one port is left online. With n = 4 this starts at three recovering ports, with n =
    // 2 at one, and a single recovering port also lands here because n - 1 is 0.
    if (recovery >= n - 1 && bad == 0)
    {
        return {KYV_STATE_RECOVERING, KYV_HEALTH_CRITICAL, STORAGE_EVENT_INFO_PORTS_LOST};
    }
    // From here on at least one port is bad. With n = 4, one or two bad ports are a warning and
    // three are critical by the next rule; recovering ports no longer influence the result.
    if (bad > 0 && bad < n - 1)
    {
        return {KYV_STATE_DEGRADED, KYV_HEALTH_WARNING, STORAGE_EVENT_INFO_DEGRADED};
    }
    if (bad == n - 1)
    {
        return {KYV_STATE_DEGRADED, KYV_HEALTH_CRITICAL, STORAGE_EVENT_INFO_PORTS_LOST};
    }
    // The remaining rules cover controllers whose ports are all bad. A uniform set gives FAILED or
    // OFFLINE, and a mix, such as one offline and one other of two, gives FAILED.
    if (other == n)
    {
        return {KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, STORAGE_EVENT_INFO_PORTS_LOST};
    }
    if (offline == n)
    {
        return {KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, STORAGE_EVENT_INFO_PORTS_LOST};
    }
    if (bad == n)
    {
        return {KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, STORAGE_EVENT_INFO_PORTS_LOST};
    }
    return {KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN, STORAGE_EVENT_INFO_NONE};
}
} // namespace

// 0 means that there is no fixed port count, and computeControllerStatus then judges the
// controller by the ports it shows.
unsigned kyvStorageController::getMaxSupportedControllerPorts()
{
    return 0;
}

// Counts the ports by class, lets statusOfPorts judge the counts, and writes state, health and
// event text to controllerInventory. It raises no event itself; callers run
// generateEventOnStatusChange afterwards. With a fixed count of 4 and three running ports shown,
// the fourth counts as offline, so the result is DEGRADED and WARNING.
int kyvStorageController::computeControllerStatus()
{
    kyvStorageControllerInfo record = getInventory();
    const int portCount = static_cast<int>(record.getControllerPortListSize());
    const unsigned fixedCount = getMaxSupportedControllerPorts();
    const int n = fixedCount != 0 ? static_cast<int>(fixedCount) : portCount;

    controllerInventory.setState(KYV_STATE_UNKNOWN);
    controllerInventory.setHealth(KYV_HEALTH_UNKNOWN);

    int online = 0;
    int recovery = 0;
    int offline = 0;
    int other = 0;
    for (int i = 0; i < n; ++i)
    {
        // A port the model has but the controller does not show is lost.
        KYV_RESOURCE_STATE state =
            i < portCount ? record.getControllerPort(static_cast<unsigned>(i)).getState() : KYV_STATE_OFFLINE;
        switch (state)
        {
        case KYV_STATE_CREATED:
        case KYV_STATE_RUNNING:
            ++online;
            break;
        // A port arrives here only after its grace period, since discoverControllerPortStatus
        // reports it as RUNNING until then.
        case KYV_STATE_RECOVERY:
            ++recovery;
            break;
        case KYV_STATE_OFFLINE:
            ++offline;
            break;
        default:
            ++other;
            break;
        }
    }
    const PortsStatus status = statusOfPorts(n, online, recovery, offline, other);
    controllerInventory.setState(status.state);
    controllerInventory.setHealth(status.health);
    // The text is replaced on each computation, and is empty for a merely degraded controller, so
    // no older text goes out with a later event.
    controllerInventory.setEventInfoString(formatControllerEventInfoString(status.type));
    return 0;
}

std::string kyvStorageController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type)
{
    if (type == STORAGE_EVENT_INFO_ONLINE)
    {
        return "The storage controller port(s) are now online.";
    }
    if (type != STORAGE_EVENT_INFO_PORTS_LOST)
    {
        return std::string();
    }
    const std::size_t ports = getInventory().getControllerPortListSize();
    // This check also protects kyvPortsLostText, which computes ports - 1 on an unsigned value
    // that would wrap around at 0.
    if (ports == 0)
    {
        return std::string();
    }
    // A single port needs its own wording, as the general text would read "At least 0 of 1 ports".
    if (ports == 1)
    {
        return "The storage controller port has gone offline or will be removed from the system, or has been in "
               "recovery state for >= 60 seconds.";
    }
    return kyvPortsLostText("the storage controller", ports);
}

// Expects at least one port. For 4 ports the text begins "At least 3 of 4", which fits the
// lost-ports type because that is chosen for n - 1 or n lost ports. A text longer than the buffer
// is cut, not overrun.
std::string kyvPortsLostText(const char* controller, std::size_t ports)
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "At least %zu of %zu ports of %s have gone offline or will be removed from the system, or have been "
                  "in recovery state for >= 60 seconds.",
                  ports - 1, ports, controller);
    return text;
}

// Compares controllerInventory with the last-evented record and returns true only if an event was
// raised. It does not update that record; the caller must do so afterwards, or the same change is
// found again.
bool kyvStorageController::generateEventOnStatusChange()
{
    const KYV_RESOURCE_STATE previousState = lastEventedControllerInventory.getState();
    const KYV_RESOURCE_HEALTH previousHealth = lastEventedControllerInventory.getHealth();
    const std::string location = lastEventedControllerInventory.getPhysicalLocation();
    const KYV_RESOURCE_STATE currentState = controllerInventory.getState();
    const KYV_RESOURCE_HEALTH currentHealth = controllerInventory.getHealth();

    // Health alone decides, so a new state with the same health is ignored. The location must be
    // usable and unchanged, and an UNKNOWN previous state is no baseline to report a change from.
    if (previousHealth == currentHealth || !kyvStorageLocationUsable(location) ||
        location != controllerInventory.getPhysicalLocation() || previousState == KYV_STATE_UNKNOWN)
    {
        return false;
    }
    KYV_LOG_INFO(KYV_STOR_CTLR_TAG,
                 "%s: Detected controller status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
                 location.c_str(), kyvResourceStateName(currentState), kyvResourceStateName(previousState),
                 kyvResourceHealthName(currentHealth), kyvResourceHealthName(previousHealth));

    int eventId = 0;
    // lastControllerEvent bridges the silent WARNING level. After CRITICAL it is 1, so going
    // through WARNING to OK still raises the OK event, while going through WARNING back to
    // CRITICAL does not raise the critical event twice.
    if (currentHealth == KYV_HEALTH_OK &&
        (previousHealth == KYV_HEALTH_CRITICAL || (previousHealth == KYV_HEALTH_WARNING && lastControllerEvent != 0)))
    {
        lastControllerEvent = 0;
        eventId = kEventControllerOk;
    }
    else if (currentHealth == KYV_HEALTH_CRITICAL &&
             (previousHealth == KYV_HEALTH_OK || (previousHealth == KYV_HEALTH_WARNING && lastControllerEvent != 1)))
    {
        lastControllerEvent = 1;
        eventId = kEventControllerCritical;
    }
    if (eventId == 0)
    {
        KYV_LOG_INFO(
            KYV_STOR_CTLR_TAG,
            "%s: Event not generated for controller status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, "
            "PrevHealth=%s]",
            location.c_str(), kyvResourceStateName(currentState), kyvResourceStateName(previousState),
            kyvResourceHealthName(currentHealth), kyvResourceHealthName(previousHealth));
        return false;
    }
    SASResourceManager::generateEvent(eventId, location, eventId == kEventControllerCritical, controllerInventory);
    return true;
}

// Unlike the controller overload, this one is triggered by the state and not by the health. It may
// empty the event text of current but leaves previous untouched, so the caller has to move its
// baseline forward.
bool kyvStorageController::generateEventOnStatusChange(kyvDiskInfo* current, kyvDiskInfo* previous)
{
    if (current == nullptr || previous == nullptr)
    {
        return false;
    }
    std::string name = previous->getOSSCSILink();
    if (name.empty())
    {
        name = current->getOSSCSILink();
    }
    const KYV_RESOURCE_STATE currentState = current->getState();
    const KYV_RESOURCE_STATE previousState = previous->getState();
    if (currentState == previousState)
    {
        return false;
    }
    const std::string previousLocation = previous->getPhysicalLocation();
    const std::string currentLocation = current->getPhysicalLocation();
    std::string location;
    // The current location wins if it is usable, and the previous one is the fallback, so a drive
    // that no longer reports its place is still reported at the last known one.
    if (kyvStorageLocationUsable(previousLocation))
    {
        location = previousLocation;
    }
    if (kyvStorageLocationUsable(currentLocation))
    {
        location = currentLocation;
    }
    const char* currentStateName = kyvResourceStateName(currentState);
    const char* previousStateName = kyvResourceStateName(previousState);
    const char* currentHealthName = kyvResourceHealthName(current->getHealth());
    const char* previousHealthName = kyvResourceHealthName(previous->getHealth());
    if (location.empty())
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                      "%s: Invalid physical location detected. [OldLoc=%s, NewLoc=%s, CurrState=%s, PrevState=%s, "
                      "CurrHealth=%s, PrevHealth=%s]",
                      name.c_str(), previousLocation.c_str(), currentLocation.c_str(), currentStateName,
                      previousStateName, currentHealthName, previousHealthName);
        return false;
    }
    KYV_LOG_INFO(KYV_STOR_CTLR_TAG,
                 "%s: %s - Detected disk status change. [CurrState=%s, PrevState=%s, CurrHealth=%s, PrevHealth=%s]",
                 name.c_str(), previousLocation.c_str(), currentStateName, previousStateName, currentHealthName,
                 previousHealthName);

    int eventId = 0;
    if (currentState == KYV_STATE_RUNNING)
    {
        // Text left over from an earlier loss must not go out with the running event.
        current->setEventInfoString(std::string());
        eventId = kEventDriveRunning;
    }
    else if (currentState == KYV_STATE_PREDICTIVE_FAILURE)
    {
        eventId = kEventDrivePredictiveFailure;
    }
    else if (currentState == KYV_STATE_FAILED ||
             (currentState == KYV_STATE_OFFLINE &&
              (previousState == KYV_STATE_PREDICTIVE_FAILURE || previousState == KYV_STATE_RUNNING)))
    {
        eventId = kEventDriveFailed;
    }
    if (eventId == 0)
    {
        KYV_LOG_INFO(KYV_STOR_CTLR_TAG, "%s: Event not generated for disk status change.", name.c_str());
        return false;
    }
    SASResourceManager::generateEvent(eventId, location, eventId != kEventDriveRunning, *current);
    return true;
}
