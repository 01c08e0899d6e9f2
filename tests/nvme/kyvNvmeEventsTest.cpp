// The NVMe events at the simulated RMC: what a health change raises through
// the event manager, and the test events of the command-line client.
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "kyvNvmeHost.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "resources/nvme/kyvNvmeEventManager.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>
#include <ostream>

namespace
{
using kyvtest::parsedJson;

// Combines the simulated RMC with an NVMe host. SetUp() asks the virtual hostDescription() for the
// host file, so a derived fixture can supply another host without repeating the set-up.
class NvmeEvents : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because hostDescription() in a derived fixture writes a file
        // into the simulated host.
        RmcFixture::SetUp();
        kyvtest::writeNvmeHost(hostDescription());
    }
    // The host's description file: the demo host.
    virtual std::string hostDescription() { return kyvtest::sourceDir() + "/sim/hosts/demo.json"; }
    // A push of the inventory document; the first lets every event pass.
    static void firstPush() { kyvJsonAggregator::getInstance()->createInventoryJsonString(); }

    // The events keep the order of the payloads, on which the check for the controller event
    // before the drive event depends.
    std::vector<Json::Value> events() const
    {
        std::vector<Json::Value> parsed;
        for (const std::string& text : payloads("MPEventGen"))
        {
            parsed.push_back(parsedJson(text));
        }
        return parsed;
    }
};

// The event manager's view of one device: its records as the store holds
// them and the SMART record just read.
struct Device
{
    kyvStorageControllerInfo controller;
    kyvNVMeDiskInfo drive;
};

// Controller and drive share a serial number, but their locations end in 3 and in 4, so an event
// that took its location from the wrong record would show.
Device storedDevice(KYV_RESOURCE_HEALTH health)
{
    Device device;
    device.controller.setDeviceName("vmhba4");
    device.controller.setSerialNumber("EXS4NV0A0001");
    device.controller.setPhysicalLocation("0000000100020003");
    device.controller.setHealth(health);
    device.drive.setSerialNumber("EXS4NV0A0001");
    device.drive.setPhysicalLocation("0000000100020004");
    device.drive.setHealth(health);
    return device;
}

// Spreads the low five bits over the warning flags: 0x9 is 0x1 + 0x8 and sets the low spare and
// the read-only flags. The health is passed separately and not derived from the bits, so a case
// can combine a warning with no bit at all.
kyvNvmeSmartInfo smartRecord(KYV_RESOURCE_HEALTH health, unsigned bits)
{
    kyvNvmeSmartInfo smart;
    smart.serialNumber = "EXS4NV0A0001";
    smart.availableSpareBelowThreshold = (bits & 0x1) != 0;
    smart.temperatureWarning = (bits & 0x2) != 0;
    smart.reliabilityDegraded = (bits & 0x4) != 0;
    smart.readOnlyMode = (bits & 0x8) != 0;
    smart.volatileBackupFailed = (bits & 0x10) != 0;
    // These two numbers reappear in the expected event texts below and must be changed together
    // with them.
    smart.percentageUsed = 12;
    smart.powerOnHours = 3456;
    smart.health = health;
    return smart;
}

// One step from a stored health to the health just read, with what the event manager must make of
// it.
struct ChangeCase
{
    const char* name;
    KYV_RESOURCE_HEALTH stored;
    KYV_RESOURCE_HEALTH smart;
    unsigned bits;
    // Whether the tracking reports a difference. This is independent of events: a step from
    // critical to warning is a change but raises none.
    bool changed;
    // 0: no events.
    int controllerEvent;
    int driveEvent;
    bool serviceEvent;
    const char* eventInfo;
    // A debug line of a change that raises nothing.
    bool ignored;
};

// GoogleTest finds this overload through the namespace of ChangeCase and prints the case by its
// name instead of its raw bytes.
void PrintTo(const ChangeCase& item, std::ostream* out)
{
    *out << item.name;
}

// Each text names the single condition that was chosen and its own bit, not the whole set of bits
// that was read.
const char kReadOnly[] =
    "The NVMe media has been placed in Read Only mode, [SMART Info : 0x8, PercentageUsed : 12, PowerOnHours : 3456]";
const char kReliability[] = "The NVMe subsystem reliability has been degraded due to significant media "
                            "related/internal errors, [SMART Info : 0x4, PercentageUsed : 12, PowerOnHours : 3456]";
const char kVolatile[] =
    "The Volatile Memory Backup device has failed, [SMART Info : 0x10, PercentageUsed : 12, PowerOnHours : 3456]";

// A worsening to critical gives events 837 and 538, one from OK to warning 836 and 539, and a
// recovery to OK from either gives 835 and 540. The step from critical to warning and the steps
// from or to unknown raise nothing. With several bits set, the highest one in these cases decides
// the text: 0x1f reports 0x10, 0x9 reports 0x8 and 0x6 reports 0x4.
const ChangeCase kChanges[] = {
    {"OkToOk", KYV_HEALTH_OK, KYV_HEALTH_OK, 0, false, 0, 0, false, "", false},
    {"WarningToCritical", KYV_HEALTH_WARNING, KYV_HEALTH_CRITICAL, 0x8, true, 837, 538, true, kReadOnly, false},
    {"OkToCriticalAllBits", KYV_HEALTH_OK, KYV_HEALTH_CRITICAL, 0x1f, true, 837, 538, true, kVolatile, false},
    {"CriticalToOk", KYV_HEALTH_CRITICAL, KYV_HEALTH_OK, 0, true, 835, 540, false, "", false},
    {"WarningToOk", KYV_HEALTH_WARNING, KYV_HEALTH_OK, 0, true, 835, 540, false, "", false},
    {"CriticalToWarning", KYV_HEALTH_CRITICAL, KYV_HEALTH_WARNING, 0x2, true, 0, 0, false, "", true},
    {"UnknownToOk", KYV_HEALTH_UNKNOWN, KYV_HEALTH_OK, 0, true, 0, 0, false, "", true},
    {"UnknownToCritical", KYV_HEALTH_UNKNOWN, KYV_HEALTH_CRITICAL, 0x8, true, 0, 0, false, "", true},
    {"OkToUnknown", KYV_HEALTH_OK, KYV_HEALTH_UNKNOWN, 0, true, 0, 0, false, "", true},
    {"ReadOnlyWithSpareReportsReadOnly", KYV_HEALTH_OK, KYV_HEALTH_CRITICAL, 0x9, true, 837, 538, true, kReadOnly,
     false},
    {"TemperatureWithReliabilityReportsReliability", KYV_HEALTH_OK, KYV_HEALTH_WARNING, 0x6, true, 836, 539, true,
     kReliability, false},
    // A worsening without a bit still raises its events, with no text.
    {"WarningWithoutABit", KYV_HEALTH_OK, KYV_HEALTH_WARNING, 0, true, 836, 539, true, "", false},
};

class HealthChanges : public NvmeEvents, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(HealthChanges, RaiseTheControllerThenTheDriveEvent)
{
    const ChangeCase& expected = GetParam();
    // Events pass only after an inventory push; without this one, the cases that expect two events
    // would receive none.
    firstPush();
    Device device = storedDevice(expected.stored);
    kyvNvmeSmartInfo smart = smartRecord(expected.smart, expected.bits);
    kyvNvmeEventManager* manager = kyvNvmeEventManager::getInstance();

    // The outputs start with values that no rule gives: -1 for the ids and the opposite of the
    // expected flag. A rule that forgets to write one is noticed, and so is a missing rule that
    // writes one.
    int controllerEvent = -1;
    int driveEvent = -1;
    bool serviceEvent = !expected.serviceEvent;
    bool rule =
        manager->fetchPropertiesToGenerateEvent(device.controller, smart, controllerEvent, driveEvent, serviceEvent);
    // The return value tells whether a rule exists for this step. The call only looks the rule up
    // and sends nothing, so the events counted further down come from the tracking.
    EXPECT_EQ(rule, expected.controllerEvent != 0);
    // No rule leaves the outputs as they were.
    EXPECT_EQ(controllerEvent, rule ? expected.controllerEvent : -1);
    EXPECT_EQ(driveEvent, rule ? expected.driveEvent : -1);
    EXPECT_EQ(serviceEvent, rule ? expected.serviceEvent : !expected.serviceEvent);

    // The tracking compares the stored health with the SMART record, looks up the rule by itself
    // and sends the events. Its result says only whether the health differs.
    EXPECT_EQ(manager->trackStatusChange(device.controller, device.drive, smart), expected.changed);
    std::vector<Json::Value> sent = events();
    if (expected.controllerEvent == 0)
    {
        EXPECT_TRUE(sent.empty());
    }
    else
    {
        // Both entries are indexed below, so the test must end here if there are not exactly two.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0]["ID"], expected.controllerEvent);
        EXPECT_EQ(sent[0]["Source"], "KYV");
        EXPECT_EQ(sent[0]["PhysicalLocation"], "0000000100020003");
        EXPECT_EQ(sent[0]["VariableData"]["Type"], "Controller");
        EXPECT_EQ(sent[0]["VariableData"]["EventInfo"], expected.eventInfo);
        EXPECT_EQ(sent[1]["ID"], expected.driveEvent);
        EXPECT_EQ(sent[1]["PhysicalLocation"], "0000000100020004");
        EXPECT_EQ(sent[1]["VariableData"]["Type"], "Drive");
        EXPECT_EQ(sent[1]["VariableData"]["EventInfo"], expected.eventInfo);
    }
    // The next count follows from two lookups. CriticalToWarning finds no rule in the direct call
    // nor in the tracking, which makes 2; OkToOk fails only in the direct call, as the tracking
    // sees no change, which makes 1; a step with events makes 0.
    EXPECT_EQ(kyvtest::logContains("State Change Detected for vmhba4"), expected.changed);
    // Asked directly above, and again by the tracking when it saw a change.
    EXPECT_EQ(kyvtest::logCount("No corresponding status change identified for vmhba4"), expected.controllerEvent != 0
                                                                                             ? 0
                                                                                         : expected.changed ? 2
                                                                                                            : 1);
    EXPECT_EQ(kyvtest::logContains("Ignoring generating NVMe controller and drive events"), expected.ignored);
    // Only the copies that were sent carry the text.
    EXPECT_EQ(device.controller.getEventInfoString(), "");
    EXPECT_EQ(device.drive.getEventInfoString(), "");
    // The tracking leaves the new health out of the record it was given, so the stored value still
    // stands afterwards.
    EXPECT_EQ(device.controller.getHealth(), expected.stored);
}

INSTANTIATE_TEST_SUITE_P(EventManager, HealthChanges, ::testing::ValuesIn(kChanges), kyvtest::CaseName());

// Leaves out the push on purpose, to show what the two ways of raising an event answer while
// events are still held back.
TEST_F(NvmeEvents, BeforeTheFirstPushAChangeIsLostButStillCounts)
{
    Device device = storedDevice(KYV_HEALTH_OK);
    // The result reports the change in health and not the delivery, so it is true although no
    // event arrives.
    EXPECT_TRUE(kyvNvmeEventManager::getInstance()->trackStatusChange(device.controller, device.drive,
                                                                      smartRecord(KYV_HEALTH_WARNING, 0x2)));
    EXPECT_TRUE(events().empty());
    // In contrast, the test event answers whether it was sent, so here it is false.
    EXPECT_FALSE(NVMeResourceManager::generateTestEvent(836, "0000000100020003", false));
    EXPECT_TRUE(events().empty());
}

// One test event id on one platform family, with the kind of record and the description it must
// carry. The description is compared only for controllers.
struct TestEventCase
{
    const char* name;
    int eventId;
    const char* family;
    // "Controller", "Drive", or null for no event.
    const char* type;
    const char* description;
};

void PrintTo(const TestEventCase& item, std::ostream* out)
{
    *out << item.name;
}

const char kFirst[] = "PCI 0000:00:17.0 r001u01p0i00";
const char kSecond[] = "PCI 0000:00:17.0 r001i01s00";

// For 835 and 837 the description follows the family: the first family gets kFirst, both models of
// the second get kSecond and others get an empty text. For 836 it is kSecond on both families
// tried. The drive samples carry no description to compare, and 708 has no sample.
const TestEventCase kTestEvents[] = {
    {"RecoveryOnTheFirstFamily", 835, "3A7EPID07070001", "Controller", kFirst},
    {"CriticalOnTheSecondFamily", 837, "3A7EPID08080101", "Controller", kSecond},
    {"RecoveryOnTheSecondFamilysOtherModel", 835, "3A7EPID08080102", "Controller", kSecond},
    {"CriticalElsewhere", 837, "3A7EPID09090909", "Controller", ""},
    {"WarningOnTheFirstFamily", 836, "3A7EPID07070001", "Controller", kSecond},
    {"WarningElsewhere", 836, "3A7EPID09090909", "Controller", kSecond},
    {"DriveWarning", 539, "3A7EPID07070001", "Drive", ""},
    {"DriveCritical", 538, "3A7EPID09090909", "Drive", ""},
    {"AnotherId", 708, "3A7EPID07070001", nullptr, ""},
};

// The demo host in the case's platform family.
class TestEvents : public NvmeEvents, public ::testing::WithParamInterface<TestEventCase>
{
protected:
    // Copies the demo host, replaces only its SMBIOS family and returns the path of the copy.
    // SetUp() calls this while it writes the host, so the family is in place before the test body
    // starts.
    std::string hostDescription() override
    {
        Json::Value host = parsedJson(kyvtest::readFile(NvmeEvents::hostDescription()));
        host["smbios"]["family"] = GetParam().family;
        kyvtest::writeHostFile("/family-host.json", Json::writeString(Json::StreamWriterBuilder(), host));
        return kyvtest::hostPath("/family-host.json");
    }
};

TEST_P(TestEvents, CarryTheSampleRecordAndAnswerWhetherTheyWereSent)
{
    const TestEventCase& expected = GetParam();
    // The expected description depends on the family, so the test first makes sure that the
    // changed host description really took effect.
    ASSERT_EQ(kyvUtils::getPlatformFamily(), expected.family);
    firstPush();

    // The location passed here must come back unchanged twice: in the event itself and in the
    // record inside it.
    bool sent = NVMeResourceManager::generateTestEvent(expected.eventId, "0A0B0C0D0E0F0102", false);
    std::vector<Json::Value> received = events();
    // An id without a sample is refused: the call returns false, nothing reaches the RMC and a log
    // line names the id. The text can hold 708 because just one case has no type.
    if (expected.type == nullptr)
    {
        EXPECT_FALSE(sent);
        EXPECT_TRUE(received.empty());
        EXPECT_TRUE(kyvtest::logContains("No NVMe test event for id 708"));
        return;
    }
    EXPECT_TRUE(sent);
    // A test event stands alone, unlike a health change, which sends a controller and a drive
    // event together.
    ASSERT_EQ(received.size(), 1u);
    const Json::Value& event = received[0];
    EXPECT_EQ(event["ID"], expected.eventId);
    EXPECT_EQ(event["Source"], "KYV-CLI");
    EXPECT_EQ(event["PhysicalLocation"], "0A0B0C0D0E0F0102");
    const Json::Value& data = event["VariableData"];
    EXPECT_EQ(data["Type"], expected.type);
    EXPECT_EQ(data["EventInfo"], "Injected Event");
    EXPECT_EQ(data["Data"]["Protocol"], "NVMe");
    EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"], "0A0B0C0D0E0F0102");
    EXPECT_FALSE(data["Data"]["SerialNumber"].asString().empty());
    EXPECT_FALSE(data["Data"]["Manufacturer"].asString().empty());
    // The type is a plain character pointer, so it is wrapped in a string to compare the text and
    // not the address.
    if (std::string(expected.type) == "Controller")
    {
        EXPECT_EQ(data["Data"]["Oem"]["Description"], expected.description);
        EXPECT_FALSE(data["Data"]["Model"].asString().empty());
    }
    else
    {
        // The sample drive has a slot of its own and empty part number and media type, whereas a
        // drive found by discovery has slot -1 and media type SSD.
        EXPECT_EQ(data["Data"]["Oem"]["Slot"], 2);
        EXPECT_EQ(data["Data"]["PartNumber"], "");
        EXPECT_EQ(data["Data"]["MediaType"], "");
        // The detected capacity is not the rated one.
        EXPECT_GT(data["Data"]["Oem"]["CapacityBytesDetected"].asUInt64(), data["Data"]["CapacityBytes"].asUInt64());
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, TestEvents, ::testing::ValuesIn(kTestEvents), kyvtest::CaseName());

} // namespace
