#include "kyvMegaRAIDDriveVolumeFixture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// The drive rules of the MegaRAID event analysis on drives built in the
// test: the drive's new status, the event at the RMC, the rebuild and push
// requests and the line written, from the status the drive had. The
// program runs with "ForwardAllMegaRAIDCriticalOrHigherEvents" off and on
// (KYVTEST_FORWARD_ALL).
namespace
{
using megaraidtest::kAlreadyBad;
using megaraidtest::kForwardAll;
using megaraidtest::kTail;
using megaraidtest::Seen;

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr char kSerial[] = "WFK0AB12";

struct DriveCase
{
    const char* name;
    // The first listed drive, 252:0, before the event.
    KYV_RESOURCE_STATE priorState;
    KYV_RESOURCE_HEALTH priorHealth;
    std::uint32_t code;
    std::uint32_t severity;
    std::uint32_t newState;
    // The event's drive serial number and address.
    const char* serial;
    std::uint32_t enclosure;
    std::uint32_t slot;
    // What the drive holds afterwards (State and EventState, Health and
    // EventHealth alike).
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
    int event; // 0: none
    // Whether the rebuild and push were asked for.
    bool requests;
    // A line the event writes, or null.
    const char* line;
    // The listed drive has no serial number; no drive is listed at all.
    bool listedWithoutSerial = false;
    bool noDrives = false;
};

void PrintTo(const DriveCase& c, std::ostream* out)
{
    *out << c.name;
}

const char kRemoved[] = "KYV has realized that PD has been removed";

const DriveCase kCases[] = {
    {"RemovalOfAHealthyDrive", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0070, 2, 0, kSerial, 252, 0, KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL, 538, true, kRemoved},
    // Asks again, raises nothing.
    {"SecondRemoval", KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, 0x0070, 3, 0, kSerial, 252, 0, KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL, 0, true, kRemoved},
    // A critical removal follows the severity row: no requests.
    {"CriticalRemoval", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0070, 4, 0, kSerial, 252, 0, KYV_STATE_FAILED,
     KYV_HEALTH_CRITICAL, 538, false, "Setting the event id 538 to PDEventID"},
    {"StateChangeToRebuildOnAFailedDrive", KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, 0x0072, 2, 0x14, kSerial, 252, 0,
     KYV_STATE_REBUILD, KYV_HEALTH_OK, 540, false, "Setting the event id 540 to PDEventID"},
    {"StateChangeToOnlineWhenOk", KYV_STATE_REBUILD, KYV_HEALTH_OK, 0x0072, 2, 0x18, kSerial, 252, 0, KYV_STATE_ONLINE,
     KYV_HEALTH_OK, 0, false, "Skipping the event as fru is already OK"},
    // Unconfigured bad is reported as Failed.
    {"StateChangeTo01", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0072, 2, 0x01, kSerial, 252, 0, KYV_STATE_FAILED,
     KYV_HEALTH_CRITICAL, 538, false, "Setting the event id 538 to PDEventID"},
    {"StateChangeTo03", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0072, 2, 0x03, kSerial, 252, 0, KYV_STATE_UNKNOWN,
     KYV_HEALTH_OK, 0, false, "State variable not recognized by KYV SAS RM. Skipping the event"},
    // The mapped state stays though nothing is reported.
    {"StateChangeToOfflineWhenCritical", KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, 0x0072, 2, 0x10, kSerial, 252, 0,
     KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, 0, false, "Skipping the event as fru is already BAD state"},
    {"StateChangeAtWarningSeverity", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0072, 3, 0x11, kSerial, 252, 0,
     KYV_STATE_ONLINE, KYV_HEALTH_OK, 0, false, nullptr},
    {"PredictiveFailureAtInfo", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0057, 2, 0, kSerial, 252, 0,
     KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING, 539, false,
     "Reporting predictive failure event on PD [WFK0AB12] @ slot [0] for controller [SK1]."},
    {"PredictiveFailureOnAWarnedDrive", KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING, 0x0057, 3, 0, kSerial, 252, 0,
     KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING, 0, false, kAlreadyBad},
    // Only Warning counts as already reported: a failed drive is moved.
    {"SmartPredictiveFailureOnACriticalDrive", KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, 0x0060, 3, 0, kSerial, 252, 0,
     KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING, 539, false, nullptr},
    {"SmartPredictiveFailureOnAWarnedDrive", KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING, 0x0060, 3, 0, kSerial,
     252, 0, KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING, 0, false, kAlreadyBad},
    {"SmartPredictiveFailureAtInfo", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0060, 2, 0, kSerial, 252, 0, KYV_STATE_ONLINE,
     KYV_HEALTH_OK, 0, false, nullptr},
    {"FatalOnAHealthyDrive", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0100, 5, 0, kSerial, 252, 0, KYV_STATE_FAILED,
     KYV_HEALTH_CRITICAL, 538, false, "Inside LSI_FATAL"},
    {"CriticalOnACriticalDrive", KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, 0x0100, 4, 0, kSerial, 252, 0,
     kForwardAll ? KYV_STATE_FAILED : KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, kForwardAll ? 538 : 0, false,
     kForwardAll ? "Setting the event id 538 to PDEventID"
                 : "Ignoring FATAL event as device already in CRITICAL state."},
    {"Dead", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0100, 6, 0, kSerial, 252, 0, KYV_STATE_ONLINE, KYV_HEALTH_OK, 0, false,
     nullptr},
    {"OtherInfoCode", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0100, 2, 0, kSerial, 252, 0, KYV_STATE_ONLINE, KYV_HEALTH_OK,
     0, false, nullptr},
    // The callback found no serial number: the slot key finds the drive.
    {"FoundThroughTheKey", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0070, 2, 0, "NotAvailable", 252, 0, KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL, 538, true, kRemoved},
    {"EmptySerialFoundThroughTheKey", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0070, 2, 0, "", 252, 0, KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL, 538, true, kRemoved, true},
    // An empty serial number matches nothing, and no key is made.
    {"EmptySerialWithoutAKey", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0070, 2, 0, "", kNone, kNone, KYV_STATE_ONLINE,
     KYV_HEALTH_OK, 0, false, "Disk slot information from AEN callback (-1:-1) not valid.", true},
    {"FoundBySerialWithoutAKey", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0100, 4, 0, kSerial, kNone, kNone, KYV_STATE_FAILED,
     KYV_HEALTH_CRITICAL, 538, false, "Disk slot information from AEN callback (-1:-1) not valid."},
    {"DriveNotListed", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0100, 4, 0, "ZZ000001", 9, 7, KYV_STATE_ONLINE, KYV_HEALTH_OK,
     0, false,
     "Ignoring CRITICAL/FATAL/WARNING event (256, 4) received for PD [ZZ000001] @ slot [7] absent in KYV inventory."},
    {"NoDriveListed", KYV_STATE_ONLINE, KYV_HEALTH_OK, 0x0070, 4, 0, kSerial, 252, 0, KYV_STATE_ONLINE, KYV_HEALTH_OK,
     0, false, nullptr, false, true},
};

class DriveRules : public megaraidtest::MegaRAIDEvents, public ::testing::WithParamInterface<DriveCase>
{
};

TEST_P(DriveRules, StatusEventAndRequests)
{
    const DriveCase& c = GetParam();
    kyvDiskInfo first = megaraidtest::drive(c.listedWithoutSerial ? "" : kSerial, "252:0", c.priorState, c.priorHealth);
    kyvDiskInfo second = megaraidtest::drive("WFK0AB13", "252:1", KYV_STATE_ONLINE, KYV_HEALTH_OK);
    if (!c.noDrives)
    {
        controller.physicalDrives = {first, second};
    }

    KYV_SAS_EVENT_DETAIL event =
        megaraidtest::driveEvent(c.code, c.severity, c.serial, c.enclosure, c.slot, "Drive event text");
    event.newState = c.newState;
    controller.analyzeAndGenerateEvent(&event);

    std::vector<Seen> expected;
    if (c.event != 0)
    {
        std::string text =
            c.event == 540 ? std::string() : "[Msg # " + int_to_hex(c.code) + "] Drive event text" + kTail;
        expected.push_back({c.event, first.getPhysicalLocation(), "Drive", first.getSerialNumber(), text, {}});
    }
    EXPECT_EQ(events(), expected);
    if (c.noDrives)
    {
        EXPECT_TRUE(controller.physicalDrives.empty());
    }
    else
    {
        ASSERT_EQ(controller.physicalDrives.size(), 2u);
        const kyvDiskInfo& drive = controller.physicalDrives[0];
        EXPECT_EQ(drive.getState(), c.state);
        EXPECT_EQ(drive.getEventState(), c.state);
        EXPECT_EQ(drive.getHealth(), c.health);
        EXPECT_EQ(drive.getEventHealth(), c.health);
        // The other drive is never touched.
        EXPECT_EQ(controller.physicalDrives[1].getEventHealth(), KYV_HEALTH_OK);
        EXPECT_EQ(controller.physicalDrives[1].getEventInfoString(), "");
    }
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kPushLine), c.requests ? 1 : 0);
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kInvalidateLine), c.requests ? 1 : 0);
    if (c.line != nullptr)
    {
        EXPECT_EQ(kyvtest::logCount(c.line), 1) << c.line;
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, DriveRules, ::testing::ValuesIn(kCases), kyvtest::CaseName());
} // namespace

namespace
{
class LongTexts : public megaraidtest::MegaRAIDEvents
{
};

// The longest description the library gives (128 bytes) and a serial number
// far beyond any drive's travel whole into the texts and payloads.
TEST_F(LongTexts, FullDescriptionsAndSerialNumbers)
{
    const std::string description(128, 'd');
    const std::string serial(300, 'S');
    controller.physicalDrives = {megaraidtest::drive(serial, "252:0", KYV_STATE_ONLINE, KYV_HEALTH_OK)};
    controller.logicalDisks = {megaraidtest::volume("0", "vd0", {serial}, KYV_STATE_OPTIMAL, KYV_HEALTH_OK)};

    KYV_SAS_EVENT_DETAIL removal = megaraidtest::driveEvent(0x0070, 2, serial, 252, 0, description);
    controller.analyzeAndGenerateEvent(&removal);
    KYV_SAS_EVENT_DETAIL error = megaraidtest::volumeEvent(0x003c, 2, 0, description);
    controller.analyzeAndGenerateEvent(&error);
    KYV_SAS_EVENT_DETAIL aborted = megaraidtest::volumeEvent(0x0038, 2, 0, description);
    controller.analyzeAndGenerateEvent(&aborted);

    const std::string location = controller.physicalDrives[0].getPhysicalLocation();
    std::vector<Seen> expected = {
        {538, location, "Drive", serial, "[Msg # 0x0070] " + description + kTail, {}},
        {1385, "", "Volume", "vd0", "[Msg # 0x0038] " + description + ", (" + description + ")" + kTail, {serial}}};
    EXPECT_EQ(events(), expected);
}
} // namespace
