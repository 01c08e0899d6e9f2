/*
 * Exercises a storage controller from claiming and port paths through event switches, port-derived
 * status and events to drive and volume synchronisation. ScriptedController replaces drive status
 * discovery with a lookup by serial number and opens the inherited state, so a test can set a
 * current list beside a last-evented one and run a single step. The outcome is then compared as
 * small value structs: the lists left behind, the events that reached the RMC fixture and the log
 * lines. Synchronisation runs with controllerMutex held, and the last test reads the inventories
 * from a second thread meanwhile.
 */
#include "resources/storage/kyvStorageController.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

namespace
{
const char kLoc[] = "00A1B2C3D4E5F601";
const char kLoc2[] = "00A1B2C3D4E5F602";
// Stands for a location that is not available. The tables expect it to be treated like an empty
// string: no event can be raised at it.
const char kNoLoc[] = "FFFFFFFFFFFFFFFF";
// Inventory pushes are counted by how often this line is logged, so the log has to be cleared
// before the step under test.
const char kPush[] = "Signalling for inventory push to RMC on cache build.";
const char kOnline[] = "The storage controller port(s) are now online.";
// The wording for a controller with a single port. With more ports the expected text names a
// number of ports instead.
const char kOnePortLost[] = "The storage controller port has gone offline or will be removed from the system, or has "
                            "been in recovery state for >= 60 seconds.";

// A generic controller whose drive status comes from a script by serial
// number, with its state open to the test.
class ScriptedController : public kyvStorageController
{
public:
    // The call is recorded before the lookup, so statusCalls shows order and repeats even for
    // drives that the script does not know. For those the state is left as it was, and the result
    // is still 0.
    int discoverPhysicalDiskStatus(kyvDiskInfo& disk) override
    {
        statusCalls.push_back(disk.getSerialNumber());
        auto found = script.find(disk.getSerialNumber());
        if (found != script.end())
        {
            disk.setState(found->second);
        }
        return 0;
    }

    std::map<std::string, KYV_RESOURCE_STATE> script;
    std::vector<std::string> statusCalls;

    using kyvStorageController::controllerInventory;
    using kyvStorageController::controllerMutex;
    using kyvStorageController::eventFlags;
    using kyvStorageController::foundOnFirstDiscoveryPass;
    using kyvStorageController::lastControllerEvent;
    using kyvStorageController::lastEventedControllerInventory;
    using kyvStorageController::lastEventedLogicalDisks;
    using kyvStorageController::lastEventedPhysicalDrives;
    using kyvStorageController::logicalDisks;
    using kyvStorageController::physicalDrives;
};

// A drive as the tables write it.
struct Drive
{
    std::string serial;
    std::string location;
    // "-1" marks a drive without a usable slot. A remembered drive needs either a location or a
    // slot to survive a cycle: location "" with slot "3" is kept, while location "" with slot "-1"
    // is dropped.
    std::string slot;
    KYV_RESOURCE_STATE state;
    bool missing;
};

bool operator==(const Drive& a, const Drive& b)
{
    return a.serial == b.serial && a.location == b.location && a.slot == b.slot && a.state == b.state &&
           a.missing == b.missing;
}

void PrintTo(const Drive& d, std::ostream* out)
{
    *out << "{" << d.serial << " " << d.location << " " << d.slot << " " << kyvResourceStateName(d.state)
         << (d.missing ? " missing" : "") << "}";
}

// Builds the full record for a table entry. Health is not in the tables but follows from the
// state: only KYV_STATE_RUNNING gives OK, so even an unknown state counts as critical.
kyvDiskInfo diskOf(const Drive& d)
{
    kyvDiskInfo disk;
    disk.setSerialNumber(d.serial);
    disk.setPhysicalLocation(d.location);
    disk.setSlot(d.slot);
    disk.setState(d.state);
    disk.setHealth(d.state == KYV_STATE_RUNNING ? KYV_HEALTH_OK : KYV_HEALTH_CRITICAL);
    disk.setDeviceMissing(d.missing);
    // This link starts the drive log lines that the tables expect: serial "A" gives "0:0:A:0".
    disk.setOSSCSILink("0:0:" + d.serial + ":0");
    return disk;
}

// Reduces records to the five fields that the tables compare. Differences in health, event text or
// page flags do not show up here and need checks of their own.
std::vector<Drive> drivesOf(const std::vector<kyvDiskInfo>& disks)
{
    std::vector<Drive> drives;
    for (const kyvDiskInfo& disk : disks)
    {
        drives.push_back({disk.getSerialNumber(), disk.getPhysicalLocation(), disk.getSlot(), disk.getState(),
                          disk.getDeviceMissing()});
    }
    return drives;
}

// One event as the RMC received it.
struct Seen
{
    int id;
    std::string location;
    std::string serial; // of the drive payload; empty for a controller
    std::string text;
};

bool operator==(const Seen& a, const Seen& b)
{
    return a.id == b.id && a.location == b.location && a.serial == b.serial && a.text == b.text;
}

void PrintTo(const Seen& s, std::ostream* out)
{
    *out << "{" << s.id << " " << s.location << " " << s.serial << " \"" << s.text << "\"}";
}

// The base set-up has to come first. The log is cleared last, so that lines written while the
// fixture starts are not taken for output of the test.
class ControllerEvents : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        kyvtest::RmcFixture::SetUp();
        // This flag does not belong to one controller object and outlives a test, so it is set
        // each time rather than left to the order in which tests run.
        kyvJsonAggregator::firstInventoryPushComplete = true;
        kyvtest::clearLog();
    }

    // Parses the payloads received so far, in order. Nothing is consumed, so a second call within
    // a test returns the earlier events again along with the new ones.
    std::vector<Seen> events() const
    {
        std::vector<Seen> seen;
        for (const std::string& text : payloads("MPEventGen"))
        {
            Json::Value event = kyvtest::parsedJson(text);
            const Json::Value& data = event["VariableData"];
            // The serial number is read only from drive payloads, which keeps controller events
            // comparable with an empty one. A member absent from the JSON object reads as 0 or an
            // empty string and then shows up as a mismatch.
            seen.push_back({event["ID"].asInt(), event["PhysicalLocation"].asString(),
                            data["Type"] == "Drive" ? data["Data"]["SerialNumber"].asString() : std::string(),
                            data["EventInfo"].asString()});
        }
        return seen;
    }
};

// ---- Claiming, identity and port paths --------------------------------------

struct ClaimCase
{
    const char* name;
    unsigned pciId;
    unsigned subsysId;
    bool claimed;
    // Not looked at for an unclaimed model, since the test returns before comparing it.
    unsigned char family;
};

void PrintTo(const ClaimCase& c, std::ostream* out)
{
    *out << c.name;
}

// The two MegaRaid rows have different chip and board numbers but expect the same family, 2.
const ClaimCase kClaimCases[] = {
    {"Unlisted", 0x12345678, 0, false, 0},
    {"ChipsetSataRaid", 0x28268086, 0, true, 1},
    {"MegaRaidBoard", 0x005d1000, 0x5d01d55a, true, 2},
    {"MegaRaidAnyBoard", 0x10e21000, 0x77771000, true, 2},
    {"SmartRaid", 0x0a01d5a0, 0x0a02d55a, true, 4},
};

class Claim : public ::testing::TestWithParam<ClaimCase>
{
};

TEST_P(Claim, GivesAnObjectForListedModelsOnly)
{
    const ClaimCase& c = GetParam();
    std::string location = "0000:3b:00.0";
    // Starts as a non-null value that is never dereferenced. The nullptr check after a refused
    // claim can therefore pass only if claimDevice() wrote the pointer itself.
    kyvStorageController* controller = reinterpret_cast<kyvStorageController*>(0x1);
    EXPECT_EQ(kyvStorageController::claimDevice(c.pciId, c.subsysId, location, true, &controller), c.claimed);
    if (!c.claimed)
    {
        EXPECT_EQ(controller, nullptr);
        return;
    }
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getFamilyFlags(), c.family);
    EXPECT_TRUE(controller->getNewDevice());
    EXPECT_TRUE(controller->getFoundOnFirstDiscoveryPass());
    EXPECT_EQ(controller->getChipsetID(), c.pciId);
    EXPECT_EQ(controller->getBoardID(), c.subsysId);
    EXPECT_EQ(controller->getPciLocation(), location);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Claimed device [0000:3b:00.0 0x"));

    // Address matching has to cover the whole string. One extra character and one missing
    // character must both fail, which a comparison limited to either length would let through.
    char same[] = "0000:3b:00.0";
    char longer[] = "0000:3b:00.00";
    char shorter[] = "0000:3b:00.";
    EXPECT_TRUE(controller->isMatchingController(c.pciId, c.subsysId, same, nullptr));
    EXPECT_FALSE(controller->isMatchingController(c.pciId, c.subsysId, longer, nullptr));
    EXPECT_FALSE(controller->isMatchingController(c.pciId, c.subsysId, shorter, nullptr));
    // An identifier that is off by one must fail as well, even with the right address.
    EXPECT_FALSE(controller->isMatchingController(c.pciId + 1, c.subsysId, same, nullptr));
    EXPECT_FALSE(controller->isMatchingController(c.pciId, c.subsysId + 1, same, nullptr));
    // Gives back the reference that came with the successful claim; the refused case returned
    // earlier and has none to drop.
    controller->dropReference();
}

INSTANTIATE_TEST_SUITE_P(Models, Claim, ::testing::ValuesIn(kClaimCases), kyvtest::CaseName());

TEST(PortPaths, KeepTheirOrderAndIgnoreIndicesBeyondTheList)
{
    ScriptedController controller;
    for (std::string path : {"/sys/class/scsi_host/host0", "/sys/class/scsi_host/host1", "/sys/class/scsi_host/host2"})
    {
        controller.addPort(path);
    }
    // The later paths move down by one: host1 is now at index 0 and host2 at index 1.
    controller.deletePort(0);
    EXPECT_EQ(controller.getPortVector(),
              (std::vector<std::string>{"/sys/class/scsi_host/host1", "/sys/class/scsi_host/host2"}));

    kyvtest::clearLog();
    std::string replacement = "/sys/class/scsi_host/host9";
    // Two paths are left, so index 2 is the first one beyond the end and 7 lies well past it.
    // Neither call may change or extend the list.
    controller.setPort(2, replacement);
    controller.deletePort(7);
    EXPECT_EQ(controller.getPort(2), "");
    EXPECT_EQ(controller.getPortListSize(), 2u);
    EXPECT_EQ(controller.getPort(1), "/sys/class/scsi_host/host2");
    // The log was cleared just before the three calls, so each of these lines must come from its
    // own out-of-range index.
    for (const char* operation : {"setPort", "deletePort", "getPort"})
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, std::string(operation) + ": index")) << operation;
    }
    controller.setPort(1, replacement);
    EXPECT_EQ(controller.getPort(1), replacement);
}

// ---- Event switches ---------------------------------------------------------

// A controller created after start-up, "Running"/"OK" at a usable location,
// with drives in every state the announcement cares about.
void prepareNewController(ScriptedController& controller)
{
    controller.controllerInventory.setState(KYV_STATE_RUNNING);
    controller.controllerInventory.setHealth(KYV_HEALTH_OK);
    controller.controllerInventory.setPhysicalLocation(kLoc);
    controller.controllerInventory.setEventInfoString(kOnline);
    // Copied after the fields are set, so that the controller has no status change pending and any
    // event must come from the announcement.
    controller.lastEventedControllerInventory = controller.controllerInventory;
    // Only the first three drives are expected to be announced. GONE is marked missing and NOWHERE
    // has no usable location, so both are passed over without an event.
    controller.physicalDrives = {
        diskOf({"RUN", "00A1B2C3D4E5F611", "0", KYV_STATE_RUNNING, false}),
        diskOf({"PFA", "00A1B2C3D4E5F612", "1", KYV_STATE_PREDICTIVE_FAILURE, false}),
        diskOf({"FAIL", "00A1B2C3D4E5F613", "2", KYV_STATE_FAILED, false}),
        diskOf({"GONE", "00A1B2C3D4E5F614", "3", KYV_STATE_OFFLINE, true}),
        diskOf({"NOWHERE", kNoLoc, "4", KYV_STATE_RUNNING, false}),
    };
    // Index 1 is PFA, so this line depends on the order of the list above. The other drives have
    // no text and their events are expected with an empty one.
    controller.physicalDrives[1].setEventInfoString("Predicted");
    controller.lastEventedPhysicalDrives = controller.physicalDrives;
}

TEST_F(ControllerEvents, ANewControllerAnnouncesItselfAtEveryCallWhileNew)
{
    ScriptedController controller;
    prepareNewController(controller);
    // The controller comes first, then the drives in list order, each with the event for its
    // state: 540 for running, 539 for predictive failure and 538 for failed.
    const std::vector<Seen> announcement = {
        {397, kLoc, "", kOnline},
        {540, "00A1B2C3D4E5F611", "RUN", ""},
        {539, "00A1B2C3D4E5F612", "PFA", "Predicted"},
        {538, "00A1B2C3D4E5F613", "FAIL", ""},
    };
    ASSERT_TRUE(controller.enableEvents());
    EXPECT_EQ(controller.eventFlags, 4u);
    EXPECT_EQ(events(), announcement);
    EXPECT_EQ(drivesOf(controller.lastEventedPhysicalDrives), drivesOf(controller.physicalDrives));
    EXPECT_EQ(controller.lastEventedControllerInventory.getHealth(), KYV_HEALTH_OK);

    ASSERT_TRUE(controller.enableEvents());
    // events() adds up over the test. The second call repeats all four events and makes eight;
    // once the device is no longer new, the third call leaves the number at eight.
    EXPECT_EQ(events().size(), 2 * announcement.size());

    controller.setNewDevice(false);
    ASSERT_TRUE(controller.enableEvents());
    EXPECT_EQ(events().size(), 2 * announcement.size());
}

TEST_F(ControllerEvents, AFirstPassControllerOnlySwitchesEventsOn)
{
    ScriptedController controller;
    prepareNewController(controller);
    // This alone turns the announcement off: the controller is otherwise prepared exactly as in
    // the previous test.
    controller.foundOnFirstDiscoveryPass = true;
    ASSERT_TRUE(controller.enableEvents());
    EXPECT_EQ(controller.eventFlags, 4u);
    EXPECT_TRUE(events().empty());

    ASSERT_TRUE(controller.disableEvents());
    EXPECT_EQ(controller.eventFlags, 0u);
    // isEventsEnabled() is expected to stay true although eventFlags has just gone to 0, so it
    // must not be read as the state of those flags.
    EXPECT_TRUE(controller.isEventsEnabled());
}

TEST_F(ControllerEvents, ARemovedControllerKeepsItsSwitches)
{
    // On a live controller enabling leaves 4 and disabling leaves 0. Starting from 0, 4 and 7
    // shows that after removal neither call touches the value, whichever bits were set.
    for (std::uint32_t flags : {0u, 4u, 7u})
    {
        ScriptedController controller;
        prepareNewController(controller);
        controller.eventFlags = flags;
        controller.markRemoved();
        EXPECT_FALSE(controller.enableEvents());
        EXPECT_FALSE(controller.disableEvents());
        EXPECT_EQ(controller.eventFlags, flags);
        EXPECT_TRUE(controller.isEventsEnabled());
        // It still hands out what it had.
        EXPECT_EQ(controller.getInventory().getPhysicalLocation(), kLoc);
        EXPECT_EQ(controller.getPhysicalDrivesInventory().size(), 5u);
    }
    EXPECT_TRUE(events().empty());
}

// ---- Controller status from the ports ---------------------------------------

struct StatusCase
{
    const char* name;
    std::vector<KYV_RESOURCE_STATE> ports;
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
    // An empty string is a real expectation: a warning carries no text, and whatever was there
    // before must be gone.
    std::string text;
};

void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

// Created ports count as running. A port in recovery makes the controller recovering; offline
// ports beside running ones make it degraded; with none running, it is offline if all ports are
// offline and failed if they are mixed. One faulty port of three is a warning, two are critical.
// The number in the text is a threshold and not a count: with both of two ports down it still
// reads "At least 1 of 2".
const StatusCase kStatusCases[] = {
    {"NoPorts", {}, KYV_STATE_RUNNING, KYV_HEALTH_OK, kOnline},
    {"AllRunning",
     {KYV_STATE_RUNNING, KYV_STATE_CREATED, KYV_STATE_RUNNING},
     KYV_STATE_RUNNING,
     KYV_HEALTH_OK,
     kOnline},
    {"OneOfThreeInRecovery",
     {KYV_STATE_RECOVERY, KYV_STATE_RUNNING, KYV_STATE_RUNNING},
     KYV_STATE_RECOVERING,
     KYV_HEALTH_WARNING,
     ""},
    {"TwoOfThreeInRecovery",
     {KYV_STATE_RECOVERY, KYV_STATE_RECOVERY, KYV_STATE_RUNNING},
     KYV_STATE_RECOVERING,
     KYV_HEALTH_CRITICAL,
     "At least 2 of 3 ports of the storage controller have gone offline or will be removed from the system, or "
     "have been in recovery state for >= 60 seconds."},
    {"OneOfFourOffline",
     {KYV_STATE_RUNNING, KYV_STATE_OFFLINE, KYV_STATE_RUNNING, KYV_STATE_RUNNING},
     KYV_STATE_DEGRADED,
     KYV_HEALTH_WARNING,
     ""},
    {"TwoOfThreeOffline",
     {KYV_STATE_OFFLINE, KYV_STATE_RUNNING, KYV_STATE_OFFLINE},
     KYV_STATE_DEGRADED,
     KYV_HEALTH_CRITICAL,
     "At least 2 of 3 ports of the storage controller have gone offline or will be removed from the system, or "
     "have been in recovery state for >= 60 seconds."},
    {"AllOther",
     {KYV_STATE_CANCEL, KYV_STATE_ERROR},
     KYV_STATE_FAILED,
     KYV_HEALTH_CRITICAL,
     "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the system, or "
     "have been in recovery state for >= 60 seconds."},
    {"AllOffline",
     {KYV_STATE_OFFLINE, KYV_STATE_OFFLINE},
     KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL,
     "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the system, or "
     "have been in recovery state for >= 60 seconds."},
    {"OfflineAndOther",
     {KYV_STATE_OFFLINE, KYV_STATE_CANCEL},
     KYV_STATE_FAILED,
     KYV_HEALTH_CRITICAL,
     "At least 1 of 2 ports of the storage controller have gone offline or will be removed from the system, or "
     "have been in recovery state for >= 60 seconds."},
    {"SinglePortInRecovery", {KYV_STATE_RECOVERY}, KYV_STATE_RECOVERING, KYV_HEALTH_CRITICAL, kOnePortLost},
    {"SinglePortOffline", {KYV_STATE_OFFLINE}, KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, kOnePortLost},
    {"SinglePortRunning", {KYV_STATE_RUNNING}, KYV_STATE_RUNNING, KYV_HEALTH_OK, kOnline},
};

class ControllerStatus : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ControllerStatus, FollowsThePortStates)
{
    const StatusCase& c = GetParam();
    ScriptedController controller;
    // Old text placed here on purpose, so that rows expecting an empty text prove that it was
    // cleared and not merely never set.
    controller.controllerInventory.setEventInfoString("stale");
    for (KYV_RESOURCE_STATE state : c.ports)
    {
        kyvStorageControllerPortInfo port;
        port.setState(state);
        controller.controllerInventory.addControllerPort(port);
    }
    // The result is 0 for faulty controllers too; the outcome is read from the inventory.
    EXPECT_EQ(controller.computeControllerStatus(), 0);
    EXPECT_EQ(controller.getInventory().getState(), c.state);
    EXPECT_EQ(controller.getInventory().getHealth(), c.health);
    EXPECT_EQ(controller.getInventory().getEventInfoString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Ports, ControllerStatus, ::testing::ValuesIn(kStatusCases), kyvtest::CaseName());

// ---- Controller events ------------------------------------------------------

struct HealthSequenceCase
{
    const char* name;
    const char* location;
    KYV_RESOURCE_STATE state; // of every step
    // The first entry is the starting point and the rest are steps, so events has one entry fewer:
    // three healths go with two events.
    std::vector<KYV_RESOURCE_HEALTH> healths;
    std::vector<int> events; // by step from the second: 0 none
};

void PrintTo(const HealthSequenceCase& c, std::ostream* out)
{
    *out << c.name;
}

// Event 398 reports reaching critical and 397 reaching OK, while reaching warning raises nothing.
// An event is not repeated until the other one has been sent. In the long row, critical to OK
// sends 397, so the later return from warning to OK is silent; then critical sends 398, and going
// to warning and back to critical is silent until OK sends 397 again. Starting from warning, with
// no earlier event, either one may come first.
const HealthSequenceCase kHealthSequences[] = {
    {"OkWarningCritical", kLoc, KYV_STATE_RUNNING, {KYV_HEALTH_OK, KYV_HEALTH_WARNING, KYV_HEALTH_CRITICAL}, {0, 398}},
    {"CriticalWarningOk", kLoc, KYV_STATE_RUNNING, {KYV_HEALTH_CRITICAL, KYV_HEALTH_WARNING, KYV_HEALTH_OK}, {0, 397}},
    {"RepeatedStepsWaitForTheOtherEvent",
     kLoc,
     KYV_STATE_RUNNING,
     {KYV_HEALTH_CRITICAL, KYV_HEALTH_OK, KYV_HEALTH_WARNING, KYV_HEALTH_OK, KYV_HEALTH_WARNING, KYV_HEALTH_CRITICAL,
      KYV_HEALTH_WARNING, KYV_HEALTH_CRITICAL, KYV_HEALTH_WARNING, KYV_HEALTH_OK},
     {397, 0, 0, 0, 398, 0, 0, 0, 397}},
    {"FirstEventFromWarningGoingUp", kLoc, KYV_STATE_RUNNING, {KYV_HEALTH_WARNING, KYV_HEALTH_OK}, {397}},
    {"FirstEventFromWarningGoingDown", kLoc, KYV_STATE_RUNNING, {KYV_HEALTH_WARNING, KYV_HEALTH_CRITICAL}, {398}},
    {"UnknownAndOkPairsRaiseNothing",
     kLoc,
     KYV_STATE_RUNNING,
     {KYV_HEALTH_OK, KYV_HEALTH_UNKNOWN, KYV_HEALTH_OK},
     {0, 0}},
    {"UnknownLastEventedState", kLoc, KYV_STATE_UNKNOWN, {KYV_HEALTH_OK, KYV_HEALTH_CRITICAL, KYV_HEALTH_OK}, {0, 0}},
    {"LocationNotAvailable", kNoLoc, KYV_STATE_RUNNING, {KYV_HEALTH_OK, KYV_HEALTH_CRITICAL, KYV_HEALTH_OK}, {0, 0}},
    {"NoLocation", "", KYV_STATE_RUNNING, {KYV_HEALTH_OK, KYV_HEALTH_CRITICAL}, {0}},
};

// Takes the parameter through WithParamInterface, because ControllerEvents already brings the test
// base class and TestWithParam would add a second one.
class ControllerHealth : public ControllerEvents, public ::testing::WithParamInterface<HealthSequenceCase>
{
};

TEST_P(ControllerHealth, RaisesOneEventPerWayThroughWarning)
{
    const HealthSequenceCase& c = GetParam();
    ScriptedController controller;
    controller.controllerInventory.setPhysicalLocation(c.location);
    controller.controllerInventory.setState(c.state);
    controller.controllerInventory.setHealth(c.healths.front());
    controller.lastEventedControllerInventory = controller.controllerInventory;

    std::vector<Seen> expected;
    for (std::size_t step = 1; step < c.healths.size(); ++step)
    {
        // Held for the whole step, so the change of health, the decision and the copy to the
        // last-evented record form one unit.
        kyvControllerLock lock(controller.controllerMutex);
        controller.controllerInventory.setHealth(c.healths[step]);
        const int id = c.events[step - 1];
        EXPECT_EQ(controller.generateEventOnStatusChange(), id != 0) << "step " << step;
        if (id != 0)
        {
            expected.push_back({id, c.location, "", ""});
        }
        // Moves the starting point on after every step, also when no event was raised. Without it,
        // each step would be compared with the first health instead of the one before.
        controller.lastEventedControllerInventory = controller.controllerInventory;
    }
    EXPECT_EQ(events(), expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ControllerHealth, ::testing::ValuesIn(kHealthSequences), kyvtest::CaseName());

TEST_F(ControllerEvents, AControllerChangeIsLoggedWithTheStatusNames)
{
    ScriptedController controller;
    controller.controllerInventory.setPhysicalLocation(kLoc);
    controller.controllerInventory.setState(KYV_STATE_RUNNING);
    controller.controllerInventory.setHealth(KYV_HEALTH_OK);
    controller.lastEventedControllerInventory = controller.controllerInventory;
    controller.controllerInventory.setState(KYV_STATE_DEGRADED);
    controller.controllerInventory.setHealth(KYV_HEALTH_WARNING);
    // Running to degraded together with OK to warning is a detected change without an event, so
    // both the detection line and the "not generated" line are expected.
    EXPECT_FALSE(controller.generateEventOnStatusChange());
    const std::string names = "[CurrState=Degraded, PrevState=Running, CurrHealth=Warning, PrevHealth=OK]";
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, std::string(kLoc) + ": Detected controller status change. " + names));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, std::string(kLoc) +
                                                     ": Event not generated for controller status change. " + names));

    // A state byte beyond the table is named "Unknown", not read beyond it.
    controller.lastEventedControllerInventory = controller.controllerInventory;
    controller.controllerInventory.setState(static_cast<KYV_RESOURCE_STATE>(200));
    controller.controllerInventory.setHealth(KYV_HEALTH_CRITICAL);
    EXPECT_TRUE(controller.generateEventOnStatusChange());
    EXPECT_TRUE(kyvtest::logContains("[CurrState=Unknown, PrevState=Degraded, CurrHealth=Critical"));
}

// ---- Drive events -----------------------------------------------------------

struct DriveEventCase
{
    const char* name;
    Drive previous;
    Drive current;
    int event; // 0 none
    // May be nullptr only where event is 0, because the test builds a string from it only when an
    // event is expected.
    const char* location;
    const char* line; // a line it writes, or nullptr
};

void PrintTo(const DriveEventCase& c, std::ostream* out)
{
    *out << c.name;
}

// The new state chooses the event: 538 for offline or failed, 539 for predictive failure and 540
// for running. Failed to offline is the exception and stays silent, though offline to failed is
// reported. A change of the missing flag alone is no state change. The event goes to the current
// location, or to the previous one if the current is unusable; with neither, only a log line
// remains.
const DriveEventCase kDriveEventCases[] = {
    {"RunningToOffline",
     {"A", kLoc, "1", KYV_STATE_RUNNING, false},
     {"A", kLoc, "1", KYV_STATE_OFFLINE, false},
     538,
     kLoc,
     "0:0:A:0: 00A1B2C3D4E5F601 - Detected disk status change. [CurrState=Offline, PrevState=Running"},
    {"PredictiveFailureToOffline",
     {"A", kLoc, "1", KYV_STATE_PREDICTIVE_FAILURE, false},
     {"A", kLoc, "1", KYV_STATE_OFFLINE, false},
     538,
     kLoc,
     nullptr},
    {"FailedToOffline",
     {"A", kLoc, "1", KYV_STATE_FAILED, false},
     {"A", kLoc, "1", KYV_STATE_OFFLINE, false},
     0,
     nullptr,
     "0:0:A:0: Event not generated for disk status change."},
    {"OfflineToRunning",
     {"A", kLoc, "1", KYV_STATE_OFFLINE, false},
     {"A", kLoc, "1", KYV_STATE_RUNNING, false},
     540,
     kLoc,
     nullptr},
    {"RunningToPredictiveFailure",
     {"A", kLoc, "1", KYV_STATE_RUNNING, false},
     {"A", kLoc, "1", KYV_STATE_PREDICTIVE_FAILURE, false},
     539,
     kLoc,
     nullptr},
    {"OfflineToFailed",
     {"A", kLoc, "1", KYV_STATE_OFFLINE, false},
     {"A", kLoc, "1", KYV_STATE_FAILED, false},
     538,
     kLoc,
     nullptr},
    {"SameStateRaisesNothing",
     {"A", kLoc, "1", KYV_STATE_RUNNING, false},
     {"A", kLoc, "1", KYV_STATE_RUNNING, true},
     0,
     nullptr,
     nullptr},
    {"BothLocationsUnusable",
     {"A", kNoLoc, "1", KYV_STATE_RUNNING, false},
     {"A", "", "1", KYV_STATE_FAILED, false},
     0,
     nullptr,
     "0:0:A:0: Invalid physical location detected. [OldLoc=FFFFFFFFFFFFFFFF, NewLoc=, CurrState=Failed, "
     "PrevState=Running, CurrHealth=Critical, PrevHealth=OK]"},
    {"OnlyTheCurrentLocationUsable",
     {"A", kNoLoc, "1", KYV_STATE_RUNNING, false},
     {"A", kLoc2, "1", KYV_STATE_FAILED, false},
     538,
     kLoc2,
     nullptr},
    {"OnlyThePreviousLocationUsable",
     {"A", kLoc, "1", KYV_STATE_RUNNING, false},
     {"A", "", "1", KYV_STATE_FAILED, false},
     538,
     kLoc,
     nullptr},
    {"TheCurrentLocationWins",
     {"A", kLoc, "1", KYV_STATE_RUNNING, false},
     {"A", kLoc2, "1", KYV_STATE_FAILED, false},
     538,
     kLoc2,
     nullptr},
};

class DriveEvent : public ControllerEvents, public ::testing::WithParamInterface<DriveEventCase>
{
};

TEST_P(DriveEvent, FollowsTheStateChange)
{
    const DriveEventCase& c = GetParam();
    ScriptedController controller;
    kyvDiskInfo previous = diskOf(c.previous);
    kyvDiskInfo current = diskOf(c.current);
    // Only the current record gets a text, so finding it in the event shows which of the two
    // records the payload was made from.
    current.setEventInfoString("Drive text");
    bool raised = false;
    {
        // The inner scope releases the mutex before the results are checked, which is why the
        // return value is kept in a variable outside it.
        kyvControllerLock lock(controller.controllerMutex);
        raised = controller.generateEventOnStatusChange(&current, &previous);
    }
    EXPECT_EQ(raised, c.event != 0);
    std::vector<Seen> expected;
    if (c.event != 0)
    {
        // A drive back at "Running" carries no stale text.
        expected.push_back({c.event, c.location, "A", c.event == 540 ? "" : "Drive text"});
    }
    EXPECT_EQ(events(), expected);
    // The text has to disappear from the drive record too, not just from the event, so that it
    // cannot turn up in a later one.
    EXPECT_EQ(current.getEventInfoString(), c.event == 540 ? "" : "Drive text");
    // The previous record serves for comparison only and must come out unchanged.
    EXPECT_EQ(drivesOf({previous}), std::vector<Drive>{c.previous});
    if (c.line != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContains(c.line)) << c.line;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, DriveEvent, ::testing::ValuesIn(kDriveEventCases), kyvtest::CaseName());

// ---- Drive synchronisation --------------------------------------------------

struct DriveSyncCase
{
    const char* name;
    // Goes into the last-evented list. A remembered drive can meet a fresh one by location or by
    // slot: in SlotMatchKeepsTheDrive the location differs, but slot 4 is the same, so the drive
    // is kept at its new location without a push.
    std::vector<Drive> remembered;
    // States are given as unknown because the script supplies the real ones during the cycle.
    // Drive C, without location or slot, is never asked for its status and so stays unknown
    // although the script has it as failed.
    std::vector<Drive> fresh;
    std::map<std::string, KYV_RESOURCE_STATE> script;
    // Turns off only the events. Lists, status calls and pushes are expected to be the same as
    // with events on, as the two SerialChange rows show.
    bool eventsOn;
    std::vector<Drive> current; // also the new last-evented list
    std::vector<std::string> statusCalls;
    // Counts drives that appear, vanish, return or are replaced. First discovery gives 2, for A
    // and B but not for the unusable C. Two vanished drives also give 2, even though the one
    // without a location cannot raise an event.
    int pushes;
    std::vector<Seen> events;
};

void PrintTo(const DriveSyncCase& c, std::ostream* out)
{
    *out << c.name;
}

// The text expected in the old drive's event when serial OLD gives way to NEW at one location.
const char kSerialChange[] =
    "Detected change in disk serial number (Current serial number: NEW; Last known serial number: OLD).";

// In TwoRememberedMatchOneFresh the first record of A matches by location and the second by slot
// 5. Each match asks for the status, hence two calls; running to running is silent, while failed
// to running raises 540, and a single drive is left. A vanished drive stays as an offline record
// marked missing, and such a record is carried on without another push or event. In SerialChange
// the old drive leaves with 538 before the new one arrives with 540, and the swap counts as one
// push.
const DriveSyncCase kDriveSyncCases[] = {
    {"FirstDiscovery",
     {},
     {{"A", kLoc, "0", KYV_STATE_UNKNOWN, false},
      {"B", kLoc2, "1", KYV_STATE_UNKNOWN, false},
      {"C", kNoLoc, "-1", KYV_STATE_UNKNOWN, false}},
     {{"A", KYV_STATE_RUNNING}, {"B", KYV_STATE_FAILED}, {"C", KYV_STATE_FAILED}},
     true,
     {{"A", kLoc, "0", KYV_STATE_RUNNING, false},
      {"B", kLoc2, "1", KYV_STATE_FAILED, false},
      {"C", kNoLoc, "-1", KYV_STATE_UNKNOWN, false}},
     {"A", "B"},
     2,
     {{538, kLoc2, "B", "Fresh text"}}},
    {"EmptyFreshList",
     {{"A", kLoc, "0", KYV_STATE_RUNNING, false}, {"B", "", "3", KYV_STATE_RUNNING, false}},
     {},
     {},
     true,
     {{"A", kLoc, "0", KYV_STATE_OFFLINE, true}, {"B", "", "3", KYV_STATE_OFFLINE, true}},
     {},
     2,
     {{538, kLoc, "A", ""}}},
    {"UnusableRememberedRecordsAreDropped",
     {{"X", kNoLoc, "-1", KYV_STATE_RUNNING, false}, {"Y", "", "-1", KYV_STATE_RUNNING, true}},
     {},
     {},
     true,
     {},
     {},
     0,
     {}},
    {"SlotMatchKeepsTheDrive",
     {{"A", kLoc, "4", KYV_STATE_RUNNING, false}},
     {{"A", kLoc2, "4", KYV_STATE_UNKNOWN, false}},
     {{"A", KYV_STATE_RUNNING}},
     true,
     {{"A", kLoc2, "4", KYV_STATE_RUNNING, false}},
     {"A"},
     0,
     {}},
    {"TwoRememberedMatchOneFresh",
     {{"A", kLoc, "-1", KYV_STATE_RUNNING, false}, {"A", "", "5", KYV_STATE_FAILED, false}},
     {{"A", kLoc, "5", KYV_STATE_UNKNOWN, false}},
     {{"A", KYV_STATE_RUNNING}},
     true,
     {{"A", kLoc, "5", KYV_STATE_RUNNING, false}},
     {"A", "A"},
     0,
     {{540, kLoc, "A", ""}}},
    {"OldPlaceholderStays",
     {{"A", kLoc, "0", KYV_STATE_OFFLINE, true}},
     {},
     {},
     true,
     {{"A", kLoc, "0", KYV_STATE_OFFLINE, true}},
     {},
     0,
     {}},
    // Its loss was pushed, so is its return.
    {"ADriveReturnsToItsPlaceholder",
     {{"A", kLoc, "0", KYV_STATE_OFFLINE, true}},
     {{"A", kLoc, "0", KYV_STATE_UNKNOWN, false}},
     {{"A", KYV_STATE_RUNNING}},
     true,
     {{"A", kLoc, "0", KYV_STATE_RUNNING, false}},
     {"A"},
     1,
     {{540, kLoc, "A", ""}}},
    // A placeholder made earlier in the cycle is no drive found again.
    {"TwoPlaceholdersAtOnePlace",
     {{"A", kLoc, "0", KYV_STATE_OFFLINE, true}, {"A", kLoc, "0", KYV_STATE_OFFLINE, true}},
     {},
     {},
     true,
     {{"A", kLoc, "0", KYV_STATE_OFFLINE, true}},
     {"A"},
     0,
     {}},
    {"SerialChange",
     {{"OLD", kLoc, "0", KYV_STATE_FAILED, false}},
     {{"NEW", kLoc, "0", KYV_STATE_UNKNOWN, false}},
     {{"NEW", KYV_STATE_RUNNING}},
     true,
     {{"NEW", kLoc, "0", KYV_STATE_RUNNING, false}},
     {"NEW"},
     1,
     {{538, kLoc, "OLD", kSerialChange}, {540, kLoc, "NEW", ""}}},
    {"SerialChangeWithEventsOff",
     {{"OLD", kLoc, "0", KYV_STATE_FAILED, false}},
     {{"NEW", kLoc, "0", KYV_STATE_UNKNOWN, false}},
     {{"NEW", KYV_STATE_RUNNING}},
     false,
     {{"NEW", kLoc, "0", KYV_STATE_RUNNING, false}},
     {"NEW"},
     1,
     {}},
    {"NewFailedDriveWithEventsOff",
     {},
     {{"B", kLoc2, "1", KYV_STATE_UNKNOWN, false}},
     {{"B", KYV_STATE_FAILED}},
     false,
     {{"B", kLoc2, "1", KYV_STATE_FAILED, false}},
     {"B"},
     1,
     {}},
};

class DriveSync : public ControllerEvents, public ::testing::WithParamInterface<DriveSyncCase>
{
};

TEST_P(DriveSync, PairsTheCycleWithTheLastOne)
{
    const DriveSyncCase& c = GetParam();
    ScriptedController controller;
    controller.script = c.script;
    // Set directly instead of through enableEvents(), whose announcement for a new controller
    // would mix with the events of the cycle.
    controller.eventFlags = c.eventsOn ? 4u : 0u;
    for (const Drive& d : c.remembered)
    {
        controller.lastEventedPhysicalDrives.push_back(diskOf(d));
        // Remembered records start with both page flags true and fresh ones with false, so a true
        // value after the cycle can only have been carried over from the remembered record.
        controller.lastEventedPhysicalDrives.back().setIfTempPageSupported(true);
        controller.lastEventedPhysicalDrives.back().setIfSSDWearPageSupported(true);
    }
    for (const Drive& d : c.fresh)
    {
        controller.physicalDrives.push_back(diskOf(d));
        controller.physicalDrives.back().setEventInfoString("Fresh text");
        controller.physicalDrives.back().setIfTempPageSupported(false);
        controller.physicalDrives.back().setIfSSDWearPageSupported(false);
    }
    kyvtest::clearLog();
    {
        kyvControllerLock lock(controller.controllerMutex);
        controller.synchronizePhysicalDrivesInventory();
    }
    EXPECT_EQ(drivesOf(controller.getPhysicalDrivesInventory()), c.current);
    // Both lists have to end up the same, since this one is what the next cycle is compared with.
    EXPECT_EQ(drivesOf(controller.lastEventedPhysicalDrives), c.current);
    EXPECT_EQ(controller.statusCalls, c.statusCalls);
    EXPECT_EQ(kyvtest::logCount(kPush), c.pushes);
    EXPECT_EQ(events(), c.events);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Inside synchronizePhysicalDrivesInventory last part of code"));

    // Flags carry over only to the same drive, by serial number.
    for (const kyvDiskInfo& disk : controller.physicalDrives)
    {
        bool remembered = false;
        for (const Drive& d : c.remembered)
        {
            // Goes by serial number alone. In SerialChange the new drive takes over the place of
            // OLD but not its flags, so false is expected there.
            remembered = remembered || d.serial == disk.getSerialNumber();
        }
        EXPECT_EQ(disk.getIfTempPageSupported(), remembered) << disk.getSerialNumber();
        EXPECT_EQ(disk.getIfSSDWearPageSupported(), remembered) << disk.getSerialNumber();
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, DriveSync, ::testing::ValuesIn(kDriveSyncCases), kyvtest::CaseName());

TEST_F(ControllerEvents, TheSerialChangeTextIsCutAt255Characters)
{
    ScriptedController controller;
    controller.eventFlags = 4;
    const std::string oldSerial(200, 'O');
    const std::string newSerial(200, 'N');
    // No script is set, so the status lookup leaves both drives failed. The old drive still gets
    // its event, because it is being replaced and not because its state changed.
    controller.lastEventedPhysicalDrives = {diskOf({oldSerial, kLoc, "0", KYV_STATE_FAILED, false})};
    controller.physicalDrives = {diskOf({newSerial, kLoc, "0", KYV_STATE_FAILED, false})};
    {
        kyvControllerLock lock(controller.controllerMutex);
        controller.synchronizePhysicalDrivesInventory();
    }
    // The old drive's event, then the new drive's against an offline baseline.
    std::vector<Seen> seen = events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].serial, newSerial);
    const std::string expected = std::string("Detected change in disk serial number (Current serial number: ") +
                                 newSerial + "; Last known serial number: " + oldSerial + ").";
    // The fixed start of the text takes 62 characters, leaving 193 of the 200 characters of the
    // new serial number. The old serial number therefore does not reach the text at all.
    EXPECT_EQ(seen[0].text, expected.substr(0, 255));
    // The limit applies to the text only: the payload still carries the old serial number in full.
    EXPECT_EQ(seen[0].serial, oldSerial);
}

// ---- Volume synchronisation -------------------------------------------------

struct Volume
{
    // The key by which volumes of two cycles are matched. A previous record with an empty name
    // cannot be matched and is dropped with a log line.
    std::string durableName;
    bool missing;
    bool deleted;
};

bool operator==(const Volume& a, const Volume& b)
{
    return a.durableName == b.durableName && a.missing == b.missing && a.deleted == b.deleted;
}

void PrintTo(const Volume& v, std::ostream* out)
{
    *out << "{" << v.durableName << (v.missing ? " missing" : "") << (v.deleted ? " deleted" : "") << "}";
}

struct VolumeSyncCase
{
    const char* name;
    std::vector<Volume> previous;
    std::vector<Volume> fresh;
    std::vector<Volume> current;
    const char* line; // a line it writes, or nullptr
    // Defaults to 0 so that rows without a push can leave it out.
    int pushes = 0;   // inventory pushes asked for
};

void PrintTo(const VolumeSyncCase& c, std::ostream* out)
{
    *out << c.name;
}

// A volume that is no longer reported is kept as a placeholder marked missing, until its deleted
// flag is set; then it is left out, whether or not it was already missing. A fresh record takes
// precedence over the remembered one, so a volume still reported stays even if marked deleted.
// Equal names leave one placeholder. Vanishing asks for no push here, but a return from missing
// asks for one.
const VolumeSyncCase kVolumeSyncCases[] = {
    {"EmptyPreviousList", {}, {{"V1", false, false}}, {{"V1", false, false}}, nullptr},
    {"ThreeVanishedVolumes",
     {{"V1", false, false}, {"V2", false, false}, {"V3", false, false}},
     {},
     {{"V1", true, false}, {"V2", true, false}, {"V3", true, false}},
     "Controller [SN SN-1]: Added placeholder for LD [V3] in latest inventory."},
    {"EmptyDurableName",
     {{"", false, false}, {"", true, false}},
     {},
     {},
     "Controller [SN SN-1]: Found a logical disk with empty durable name. [LogicalDiskID = 7]"},
    {"DuplicateName", {{"V1", false, false}, {"V1", false, false}}, {}, {{"V1", true, false}}, nullptr},
    {"StillMissing",
     {{"V1", true, false}},
     {},
     {{"V1", true, false}},
     "Controller [SN SN-1]: Re-added missing LD [V1] to latest inventory."},
    {"DeletedPlaceholderIsOmitted",
     {{"V1", true, true}, {"V2", true, false}},
     {},
     {{"V2", true, false}},
     "Controller [SN SN-1]: Omitting LD [V1] that has received deleted-event. (Device missing)"},
    {"DeletedVolumeNotYetMissing",
     {{"V1", false, true}},
     {},
     {},
     "Controller [SN SN-1]: Omitting LD [V1] that has received deleted-event. (Device not missing)"},
    {"DeletedVolumeStillReportedStays",
     {{"V1", false, true}},
     {{"V1", false, false}},
     {{"V1", false, false}},
     "Controller [SN SN-1]: Found LD [V1] in latest inventory."},
    // Left out of the inventory while missing: its return is pushed.
    {"ReturningVolumeReplacesItsPlaceholder",
     {{"V1", true, false}},
     {{"V1", false, false}},
     {{"V1", false, false}},
     nullptr,
     1},
};

class VolumeSync : public ::testing::TestWithParam<VolumeSyncCase>
{
};

TEST_P(VolumeSync, KeepsPlaceholdersUntilTheDeletedEvent)
{
    const VolumeSyncCase& c = GetParam();
    ScriptedController controller;
    // The serial number appears in the controller's log lines, where it forms the "[SN SN-1]" that
    // the table expects.
    controller.controllerInventory.setSerialNumber("SN-1");
    // The fixed ID 7 is what identifies a volume without a name in the log, and the RAID level
    // lets the test see that a placeholder kept the fields that the table does not list.
    auto volumeOf = [](const Volume& v) {
        kyvLogicalDiskInfo volume;
        volume.setDurableName(v.durableName);
        volume.setDeviceMissing(v.missing);
        volume.setDeletedEventReceived(v.deleted);
        volume.setLogicalDiskID("7");
        volume.setRAIDLevel("RAID1");
        return volume;
    };
    for (const Volume& v : c.previous)
    {
        controller.lastEventedLogicalDisks.push_back(volumeOf(v));
    }
    for (const Volume& v : c.fresh)
    {
        controller.logicalDisks.push_back(volumeOf(v));
    }
    // Has to come right before the cycle, because pushes and controller lines are counted over the
    // whole log.
    kyvtest::clearLog();
    {
        kyvControllerLock lock(controller.controllerMutex);
        controller.synchronizeLogicalDiskInventory();
    }
    std::vector<Volume> current;
    for (const kyvLogicalDiskInfo& volume : controller.getLogicalDiskInventory())
    {
        current.push_back({volume.getDurableName(), volume.getDeviceMissing(), volume.getDeletedEventReceived()});
        // A placeholder is the whole previous record.
        EXPECT_EQ(volume.getRAIDLevel(), "RAID1");
    }
    EXPECT_EQ(current, c.current);
    EXPECT_EQ(kyvtest::logCount(kPush), c.pushes);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Controller [SN SN-1]: Inside synchronizeLogicalDiskInventory"));
    if (c.line != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, c.line)) << c.line;
    }
    if (c.previous.empty())
    {
        // With no previous volumes the entry line must be the only one: there is nothing to
        // compare, and the fresh list passes through as it is.
        EXPECT_EQ(kyvtest::logCount("Controller [SN SN-1]:"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, VolumeSync, ::testing::ValuesIn(kVolumeSyncCases), kyvtest::CaseName());

// ---- Sharing ----------------------------------------------------------------

TEST_F(ControllerEvents, CopiesAndReferencesFromAnotherThreadDuringSynchronisation)
{
    ScriptedController* controller = new ScriptedController();
    controller->eventFlags = 4;
    controller->script = {{"A", KYV_STATE_RUNNING}, {"B", KYV_STATE_FAILED}};
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Taken on behalf of the reader before its thread starts, and dropped by the reader at its
    // end. The reader thus keeps the controller alive independently of the reference that the main
    // thread drops last.
    controller->takeReference();
    std::thread reader([&] {
        // The second condition ensures at least one pass, even if all twenty cycles are over
        // before the thread gets to run.
        while (!done.load() || reads.load() == 0)
        {
            controller->takeReference();
            kyvStorageControllerInfo copy = controller->getInventory();
            std::vector<kyvDiskInfo> drives = controller->getPhysicalDrivesInventory();
            // Only A and B exist, so a copy may hold up to two drives at whatever moment it is
            // taken. The reader does not lock controllerMutex itself.
            EXPECT_LE(drives.size(), 2u);
            controller->dropReference();
            reads.fetch_add(1);
        }
        controller->dropReference();
    });
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        // Covers everything from clearing the list to the end of the synchronisation, during which
        // the current list is incomplete.
        kyvControllerLock lock(controller->controllerMutex);
        controller->lastEventedPhysicalDrives = controller->physicalDrives;
        controller->physicalDrives.clear();
        // A is reported in even cycles only, so it vanishes and returns in turn while B is always
        // there.
        if (cycle % 2 == 0)
        {
            controller->physicalDrives.push_back(diskOf({"A", kLoc, "0", KYV_STATE_UNKNOWN, false}));
        }
        controller->physicalDrives.push_back(diskOf({"B", kLoc2, "1", KYV_STATE_UNKNOWN, false}));
        controller->synchronizePhysicalDrivesInventory();
    }
    done.store(true);
    // The reader must have finished before the final checks, so that the main thread alone uses
    // the controller from here on.
    reader.join();
    // The last cycle is number 19, an odd one, so A is left as an offline placeholder. It comes
    // after B because placeholders are added behind the drives that were found.
    EXPECT_EQ(
        drivesOf(controller->getPhysicalDrivesInventory()),
        (std::vector<Drive>{{"B", kLoc2, "1", KYV_STATE_FAILED, false}, {"A", kLoc, "0", KYV_STATE_OFFLINE, true}}));
    // Cycle 0 finds B failed; A comes and goes as 540 and 538.
    EXPECT_EQ(events().front(), (Seen{538, kLoc2, "B", ""}));
    controller->dropReference();
}
} // namespace
