/*
 * Feeds volume events to a controller built in memory and compares everything they leave behind
 * with a table of cases. One parameterized test lists three drives and up to two volumes, passes
 * each step to analyzeAndGenerateEvent in order, and then checks the raised events, the volume
 * records and the log. Steps of one case share the controller, so a later step meets the status
 * that an earlier one left. Expected values that depend on the forward-all switch are chosen in
 * the table through kForwardAll, which lets the same test body serve both settings.
 */
#include "kyvMegaRAIDDriveVolumeFixture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// The volume rules of the MegaRAID event analysis on volumes built in the
// test: events in turn on one volume, the volume's status afterwards, the
// events at the RMC with the member drives in full, the requests and the
// line written. Runs with the forward-all switch off and on.
namespace
{
using megaraidtest::kAlreadyBad;
using megaraidtest::kForwardAll;
using megaraidtest::kTail;
using megaraidtest::Seen;

// The two names differ only in their last two characters, so an event that names the wrong record
// fails the comparison.
constexpr char kName[] = "600605b00d8a7c2029c1f3e40b6a5a11";
constexpr char kCopyName[] = "600605b00d8a7c2029c1f3e40b6a5a99";

struct Step
{
    std::uint32_t code;
    std::uint32_t severity;
};

// An event raised: its id, the code whose text it carries, and which of the
// two listed records it is about.
struct Raised
{
    int id;
    std::uint32_t code;
    // 0 is the first record and 1 the second. It selects the volume name and the member drives
    // that the event must carry.
    int record = 0;
};

// The cases fill this by position. The trailing flags are all bool, so a case that sets twoRecords
// has to spell out the three before it, and a flag inserted among them would shift the later
// values without a compile error.
struct VolumeCase
{
    const char* name;
    // The starting status is given to both listed records, not just the one the events name.
    KYV_RESOURCE_STATE priorState;
    KYV_RESOURCE_HEALTH priorHealth;
    std::vector<Step> steps;
    // The first record's status afterwards.
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
    std::vector<Raised> raised;
    bool push;
    bool invalidate;
    // The line must appear exactly once. Null means that no particular line is checked, not that
    // nothing is logged.
    const char* line; // or null
    bool deleted = false;
    // The event names target 9, which no record has; no volume is listed;
    // a second record has the same id.
    bool otherTarget = false;
    bool noVolumes = false;
    bool twoRecords = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the bytes of the struct, so it has to stay in the namespace of VolumeCase.
void PrintTo(const VolumeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Expected where an event of severity 4 is dropped with the switch off. With the switch on, the
// same cases expect the event to be raised and check no line.
const char kCritical[] = "Ignoring FATAL event as device already in CRITICAL state.";

// Severity matters as much as the code: 0x008b at severity 2 marks the volume deleted and
// invalidates the cache, while at 3 it does neither. Log lines give codes in decimal, so 0x00f9
// appears as 249 and 0x00fb as 251. In PartiallyDegradedThenDegraded with the switch on, 0x00fb is
// raised as a second event although the state stays partially degraded from 0x00fa.
const VolumeCase kCases[] = {
    {"CreatedWithNoVolumeListed",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x008a, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     true,
     true,
     nullptr,
     false,
     false,
     true},
    {"CreatedAtCriticalSeverity",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x008a, 4}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     true,
     true,
     nullptr},
    {"DeletedAtInfo",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x008b, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     true,
     "Invalidate cache as LD has been deleted",
     true},
    {"DeletedAtWarning",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x008b, 3}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     kAlreadyBad},
    // The second finds Warning: dropped, or reported again unchanged.
    {"PartiallyDegradedThenDegraded",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00fa, 3}, {0x00fb, 4}},
     KYV_STATE_PARTIALLY_DEGRADED,
     KYV_HEALTH_WARNING,
     kForwardAll ? std::vector<Raised>{{681, 0x00fa}, {681, 0x00fb}} : std::vector<Raised>{{681, 0x00fa}},
     false,
     false,
     kForwardAll ? nullptr : kCritical},
    {"PartiallyDegradedTwice",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00fa, 3}, {0x00fa, 3}},
     KYV_STATE_PARTIALLY_DEGRADED,
     KYV_HEALTH_WARNING,
     {{681, 0x00fa}},
     false,
     false,
     kAlreadyBad},
    {"OfflineOnADegradedVolume",
     KYV_STATE_DEGRADED,
     KYV_HEALTH_WARNING,
     {{0x00fc, 5}},
     KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL,
     {{681, 0x00fc}},
     false,
     false,
     nullptr},
    {"OfflineRepeated",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00fc, 4}, {0x00fc, 4}},
     KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL,
     kForwardAll ? std::vector<Raised>{{681, 0x00fc}, {681, 0x00fc}} : std::vector<Raised>{{681, 0x00fc}},
     false,
     false,
     kForwardAll ? nullptr : kCritical},
    {"OptimalOnAHealthyVolume",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00f9, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     "Ignoring event ID 249  INFO event as device is already in OK state"},
    {"OptimalAfterOffline",
     KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL,
     {{0x00f9, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{683, 0x00f9}},
     false,
     false,
     nullptr},
    {"OtherInfoCode",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x0100, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     "Ignoring event ID 256  INFO event as device is already in OK state"},
    // Reported only with the switch on, and then as a failure.
    {"OtherCriticalCode",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x0100, 4}},
     kForwardAll ? KYV_STATE_FAILED : KYV_STATE_OPTIMAL,
     kForwardAll ? KYV_HEALTH_CRITICAL : KYV_HEALTH_OK,
     kForwardAll ? std::vector<Raised>{{681, 0x0100}} : std::vector<Raised>{},
     false,
     false,
     kForwardAll ? nullptr : kCritical},
    {"Dead",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00fc, 6}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     nullptr},
    {"TwoRecordsWithOneId",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00fc, 4}},
     KYV_STATE_OFFLINE,
     KYV_HEALTH_CRITICAL,
     {{681, 0x00fc, 0}, {681, 0x00fc, 1}},
     false,
     false,
     nullptr,
     false,
     false,
     false,
     true},
    {"AbsentVolumeCritical",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00fb, 5}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     "Ignoring CRITICAL/FATAL event (251, 5) received for VD[9] absent in KYV inventory.",
     false,
     true},
    {"AbsentVolumeInfo",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x00f9, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     nullptr,
     false,
     true},
    // A consistency check goes to its handler first ...
    {"CheckOnAListedVolume",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x003a, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{1388, 0x003a}},
     false,
     false,
     "Inside MR_EVT_LD_CC_DONE"},
    // ... which a volume the controller does not list never reaches.
    {"CheckOnAnUnlistedVolume",
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {{0x003a, 2}},
     KYV_STATE_OPTIMAL,
     KYV_HEALTH_OK,
     {},
     false,
     false,
     nullptr,
     false,
     true},
};

class VolumeRules : public megaraidtest::MegaRAIDEvents, public ::testing::WithParamInterface<VolumeCase>
{
};

TEST_P(VolumeRules, StatusEventsAndRequests)
{
    const VolumeCase& c = GetParam();
    // The other volume's drive sits between the two members of the first, so the drives in an
    // event have to be picked by membership and not by position in the list.
    controller.physicalDrives = {megaraidtest::drive("WFK0AB12", "252:0", KYV_STATE_ONLINE, KYV_HEALTH_OK),
                                 megaraidtest::drive("S45NNE0M100001", "252:2", KYV_STATE_ONLINE, KYV_HEALTH_OK),
                                 megaraidtest::drive("WFK0AB13", "252:1", KYV_STATE_ONLINE, KYV_HEALTH_OK)};
    if (!c.noVolumes)
    {
        // With twoRecords both volumes have id "0" and one event must reach both. They still
        // differ in name and member drives, which tells the two raised events apart.
        controller.logicalDisks = {
            megaraidtest::volume("0", kName, {"WFK0AB12", "WFK0AB13"}, c.priorState, c.priorHealth),
            megaraidtest::volume(c.twoRecords ? "0" : "1", kCopyName, {"S45NNE0M100001"}, c.priorState, c.priorHealth)};
    }

    for (const Step& step : c.steps)
    {
        // The event is built anew for each step, so nothing done to one through the pointer
        // carries over to the next.
        KYV_SAS_EVENT_DETAIL event =
            megaraidtest::volumeEvent(step.code, step.severity, c.otherTarget ? 9 : 0, "Volume event text");
        controller.analyzeAndGenerateEvent(&event);
    }

    std::vector<Seen> expected;
    std::string lastText;
    for (const Raised& raised : c.raised)
    {
        std::string text = "[Msg # " + int_to_hex(raised.code) + "] Volume event text" + kTail;
        // Only the first record's text is followed, because logicalDisks[0] is the one inspected
        // below. It stays empty when nothing was raised, which then requires the record's text to
        // be empty too.
        lastText = raised.record == 0 ? text : lastText;
        expected.push_back(raised.record == 0 ? Seen{raised.id, "", "Volume", kName, text, {"WFK0AB12", "WFK0AB13"}}
                                              : Seen{raised.id, "", "Volume", kCopyName, text, {"S45NNE0M100001"}});
    }
    // Comparing whole vectors checks the number and order of the events as well as their contents.
    EXPECT_EQ(events(), expected);
    if (!c.noVolumes)
    {
        // Guards the indexing below and also shows that a deletion event leaves the record in the
        // list, marked by its flag.
        ASSERT_EQ(controller.logicalDisks.size(), 2u);
        const kyvLogicalDiskInfo& volume = controller.logicalDisks[0];
        // The plain status and the event status must have moved together, for state and for
        // health.
        EXPECT_EQ(volume.getState(), c.state);
        EXPECT_EQ(volume.getEventState(), c.state);
        EXPECT_EQ(volume.getHealth(), c.health);
        EXPECT_EQ(volume.getEventHealth(), c.health);
        EXPECT_EQ(volume.getDeletedEventReceived(), c.deleted);
        // The live record keeps the text of its last event.
        EXPECT_EQ(volume.getEventInfoString(), lastText);
        // An event for id 0 must leave volume 1 alone. When both records share the id, the second
        // one changes as well, so this check does not apply.
        if (!c.twoRecords)
        {
            EXPECT_EQ(controller.logicalDisks[1].getEventHealth(), c.priorHealth);
        }
    }
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kPushLine), c.push ? 1 : 0);
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kInvalidateLine), c.invalidate ? 1 : 0);
    if (c.line != nullptr)
    {
        // In a case with two steps, a count of one means that only one of them wrote the line.
        // PartiallyDegradedTwice raises its first event and logs its second as already bad.
        EXPECT_EQ(kyvtest::logCount(c.line), 1) << c.line;
    }
    // An event for an unlisted volume must stop before the consistency check handler, whose line
    // in CheckOnAListedVolume begins with this text.
    if (c.otherTarget)
    {
        EXPECT_EQ(kyvtest::logCount("Inside MR_EVT_LD_CC"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, VolumeRules, ::testing::ValuesIn(kCases), kyvtest::CaseName());
} // namespace
