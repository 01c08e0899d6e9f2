/*
 * Feeds sequences of controller events to the consistency-check handler and compares what comes
 * out: the events raised, the volume's previous and current check states, and the number of state
 * lines logged. Error events add to the current state; an event that ends the check turns that
 * state into the previous one, puts a fresh one in its place and raises a single event. The
 * handler works on the record inside the controller's own list, so the tests read the results back
 * from that same record.
 */
#include "resources/megaraid/kyvMegaRAIDConsistencyCheckEventHandler.h"
#include "kyvMegaRAIDDriveVolumeFixture.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <syslog.h>
#include <vector>

// A consistency check followed through its events on a volume built in the
// test: what the check's end raises at the RMC, with which text, and what
// the volume's states hold afterwards.
namespace
{
using megaraidtest::kTail;
using megaraidtest::Seen;
using CCState = kyvMegaRAIDLogicalDiskConsistencyCheckState;

constexpr char kVolumeName[] = "600605b00d8a7c2029c1f3e40b6a5a11";

struct Step
{
    std::uint32_t code;
    const char* description;
    // What the handler answers: true when the event is finished with.
    bool handled = true;
};

// The fields of a state a test compares.
struct StateView
{
    int result = 0;
    bool fault = false;
    std::string message;
    std::uint64_t corrected = 0;
    std::uint64_t uncorrectable = 0;
    std::uint64_t inconsistent = 0;
    bool tooMany = false;
};

// The whole view is compared, so a counter that moves when it should not fails the case as much as
// one that stays behind.
bool operator==(const StateView& a, const StateView& b)
{
    return a.result == b.result && a.fault == b.fault && a.message == b.message && a.corrected == b.corrected &&
           a.uncorrectable == b.uncorrectable && a.inconsistent == b.inconsistent && a.tooMany == b.tooMany;
}

void PrintTo(const StateView& s, std::ostream* out)
{
    *out << "{result " << s.result << (s.fault ? " fault" : "") << " \"" << s.message << "\" " << s.corrected << "/"
         << s.uncorrectable << "/" << s.inconsistent << (s.tooMany ? " too-many" : "") << "}";
}

// Reads a state through its base pointer. A default view equals the view of a fresh state, so a
// null pointer or a state of another type is recorded as a failure here; otherwise it would pass
// wherever a case expects an empty state.
StateView viewOf(kyvLogicalDiskConsistencyCheckStateBase* base)
{
    CCState* state = dynamic_cast<CCState*>(base);
    if (state == nullptr)
    {
        ADD_FAILURE() << "no MegaRAID consistency-check state";
        return {};
    }
    // The values fill StateView by position, so their order must follow the order of its fields.
    return {state->getCCResult(),
            state->getCCFaultDetected(),
            state->getCCEventMessage(),
            state->getCorrectedMediumErrorCount(),
            state->getUncorrectableMultipleMediumErrorCount(),
            state->getInconsistentParityCount(),
            state->getTooManyInconsistentParityDetected()};
}

// One sequence and its outcome. After an end event, previous holds the finished check and current
// is back at the defaults; when no end event came, previous stays at the defaults and current
// holds what was found so far.
struct CheckCase
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Seen> events;
    StateView previous;
    StateView current;
    // The old and new state lines written.
    int stateLines;
    bool withoutStates = false;
};

void PrintTo(const CheckCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds the expected event for the test volume. The text passed in starts with the event code as
// four hex digits, so code 0x3A appears as "[Msg # 0x003a]"; the members are the volume's two
// drives in volume order.
Seen volumeEventSeen(int id, const std::string& text)
{
    return {id, "", "Volume", kVolumeName, text + kTail, {"WFK0AB12", "WFK0AB13"}};
}

// Expected results are 1 for done without errors, 2 for done with errors, 3 for aborted, 4 for
// failed and 5 for failed uncorrectable. The state keeps the text of the first error, so two
// corrected errors at 0x100 and 0x200 leave the 0x100 message with a count of 2. Counted errors
// write two state lines, as do most endings: the first case has three such events and so 6 lines.
// Code 0x40 sets the too-many flag and writes none; with it set, the summary says "> 10" although
// only 3 were counted.
const CheckCase kCases[] = {
    {"CorrectedTwiceThenDone",
     {{0x39, "Corrected medium error at LBA 0x100"},
      {0x39, "Corrected medium error at LBA 0x200"},
      {0x3A, "Consistency Check done"}},
     {volumeEventSeen(1387, "[Msg # 0x003a] Consistency Check done, (# Corrected medium errors = 2)")},
     {2, true, "Corrected medium error at LBA 0x100", 2, 0, 0, false},
     {},
     6},
    {"DoneOnACleanVolume",
     {{0x3A, "Consistency Check done"}},
     {volumeEventSeen(1388, "[Msg # 0x003a] Consistency Check done")},
     {1, false, "", 0, 0, 0, false},
     {},
     2},
    {"TooMuchParityThenDoneWithInconsistencies",
     {{0x40, "Parity logging disabled"},
      {0x3F, "Inconsistent parity at LBA 0x1"},
      {0x3F, "Inconsistent parity at LBA 0x2"},
      {0x3F, "Inconsistent parity at LBA 0x3"},
      {0x3B, "Consistency Check done with inconsistencies"}},
     {volumeEventSeen(1387,
                      "[Msg # 0x003b] Consistency Check done with inconsistencies, (# Inconsistent parity > 10)")},
     {2, true, "Inconsistent parity at LBA 0x1", 0, 0, 3, true},
     {},
     8},
    // The too-many flag alone is no error.
    {"ParityLoggingOffThenDone",
     {{0x40, "Parity logging disabled"}, {0x3A, "Consistency Check done"}},
     {volumeEventSeen(1388, "[Msg # 0x003a] Consistency Check done")},
     {1, false, "", 0, 0, 0, true},
     {},
     2},
    {"AbortedAfterADoubleMediumError",
     {{0x3C, "Double medium errors at LBA 0x7"}, {0x38, "Consistency Check aborted"}},
     {volumeEventSeen(1385, "[Msg # 0x0038] Consistency Check aborted, (Double medium errors at LBA 0x7)")},
     {3, true, "Double medium errors at LBA 0x7", 0, 1, 0, false},
     {},
     4},
    {"AbortedOnACleanVolume",
     {{0x38, "Consistency Check aborted"}},
     {volumeEventSeen(1387, "[Msg # 0x0038] Consistency Check aborted")},
     {3, false, "", 0, 0, 0, false},
     {},
     2},
    // A failed check reports no summary, whatever it found.
    {"FailedAfterErrors",
     {{0x39, "Corrected medium error at LBA 0x100"}, {0x3D, "Consistency Check failed"}},
     {volumeEventSeen(1385, "[Msg # 0x003d] Consistency Check failed")},
     {4, true, "Corrected medium error at LBA 0x100", 1, 0, 0, false},
     {},
     4},
    {"FailedUncorrectableAfterErrors",
     {{0x3C, "Double medium errors at LBA 0x7"}, {0x3E, "Consistency Check failed uncorrectable"}},
     {volumeEventSeen(1385, "[Msg # 0x003e] Consistency Check failed uncorrectable, (# Uncorrectable multiple "
                            "medium errors = 1)")},
     {5, true, "Double medium errors at LBA 0x7", 0, 1, 0, false},
     {},
     4},
    {"OwnershipLossAbort",
     {{0xC6, "Consistency Check aborted on ownership loss"}},
     {volumeEventSeen(1387, "[Msg # 0x00c6] Consistency Check aborted on ownership loss")},
     {3, false, "", 0, 0, 0, false},
     {},
     0},
    // Consumed without effect: the check in progress keeps what it found.
    {"ConsumedCodes",
     {{0x39, "Corrected medium error at LBA 0x100"}, {0x41, "Consistency Check progress"}, {0x131, "CC started"}},
     {},
     {},
     {0, true, "Corrected medium error at LBA 0x100", 1, 0, 0, false},
     2},
    {"OtherCodePassedOn", {{0xF9, "State change to optimal", false}}, {}, {}, {}, 0},
    // A record that never went through discovery gets fresh states.
    {"VolumeWithoutStates",
     {{0x39, "Corrected medium error at LBA 0x100"}, {0x3A, "Consistency Check done"}},
     {volumeEventSeen(1387, "[Msg # 0x003a] Consistency Check done, (# Corrected medium errors = 1)")},
     {2, true, "Corrected medium error at LBA 0x100", 1, 0, 0, false},
     {},
     4,
     true},
};

class ConsistencyCheck : public megaraidtest::MegaRAIDEvents, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(ConsistencyCheck, RaisesOneEventWhenTheCheckEnds)
{
    const CheckCase& c = GetParam();
    // The drive between the two members belongs to no volume, so an event that listed all the
    // controller's drives instead of the volume's members would fail the comparison.
    controller.physicalDrives = {megaraidtest::drive("WFK0AB12", "252:0", KYV_STATE_ONLINE, KYV_HEALTH_OK),
                                 megaraidtest::drive("S45NNE0M100001", "252:2", KYV_STATE_ONLINE, KYV_HEALTH_OK),
                                 megaraidtest::drive("WFK0AB13", "252:1", KYV_STATE_ONLINE, KYV_HEALTH_OK)};
    controller.logicalDisks = {
        megaraidtest::volume("0", kVolumeName, {"WFK0AB12", "WFK0AB13"}, KYV_STATE_OPTIMAL, KYV_HEALTH_OK)};
    kyvLogicalDiskInfo& volume = controller.logicalDisks[0];
    if (c.withoutStates)
    {
        // Drops the states the volume was built with, so that the first event meets a volume that
        // has none.
        volume.cleanExistingObjReferences();
    }

    for (const Step& step : c.steps)
    {
        // The fourth detail, the event's own text, becomes both the state's message and the body
        // of the raised event; the third argument matches the volume's ID.
        KYV_SAS_EVENT_DETAIL event = megaraidtest::volumeEvent(step.code, 2, 0, step.description);
        EXPECT_EQ(kyvMegaRAIDConsistencyCheckEventHandler::processConsistencyCheckEvents(&controller, volume, &event),
                  step.handled)
            << std::hex << step.code;
    }

    // Comparing the whole list also catches an event raised too early, for example by an error in
    // the middle of a check.
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(viewOf(volume.getPreviousCCState()), c.previous);
    EXPECT_EQ(viewOf(volume.getCurrentCCState()), c.current);
    // The count is exact and the cases share one volume name, so it holds only if no lines of an
    // earlier case are left in the log.
    EXPECT_EQ(kyvtest::logCount("MegaRAID CC State [" + std::string(kVolumeName) + "] - "), c.stateLines);
    // The live record keeps the text of the event it raised.
    EXPECT_EQ(volume.getEventInfoString(), c.events.empty() ? "" : c.events.back().text);
    // The line is expected for the volume stripped of its states and must be absent in the other
    // cases.
    EXPECT_EQ(kyvtest::logContains("has no current consistency-check state"), c.withoutStates);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ConsistencyCheck, ::testing::ValuesIn(kCases), kyvtest::CaseName());

// The state lines show the finished check as the old one and the fresh
// one as new.
class ConsistencyCheckLines : public megaraidtest::MegaRAIDEvents
{
};

TEST_F(ConsistencyCheckLines, ShowTheFinishedCheckAsOld)
{
    controller.logicalDisks = {megaraidtest::volume("3", "vd3", {}, KYV_STATE_OPTIMAL, KYV_HEALTH_OK)};
    // 0x3C records a double medium error and 0x3A then ends the check, which makes it a check done
    // with errors: result 2, fault true. Both events carry the same text, but the message in the
    // old state is the one kept from the error.
    for (std::uint32_t code : {0x3Cu, 0x3Au})
    {
        KYV_SAS_EVENT_DETAIL event = megaraidtest::volumeEvent(code, 2, 3, "Double medium errors");
        kyvMegaRAIDConsistencyCheckEventHandler::processConsistencyCheckEvents(&controller, controller.logicalDisks[0],
                                                                               &event);
    }
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "MegaRAID CC State [vd3] - Old: [2], [true], [Double medium errors]"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "MegaRAID CC State [vd3] - New: [0], [false], []"));
    EXPECT_TRUE(kyvtest::logContains("Inside MR_EVT_LD_CC_DONE"));
    // A volume without members: the payload has no "Drives".
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(events()[0].members.empty());
}
} // namespace
