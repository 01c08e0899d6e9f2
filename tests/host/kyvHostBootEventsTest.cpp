/*
 * Puts a start-up record and a boot time in place, runs the boot logic once, and checks what comes
 * out: the events sent, the debug line that names the decision, and the record left behind. Both
 * inputs must be set before genOSBootLogic is called, because it reads the record file and a boot
 * time shared by the process. A second fixture raises a test event, for which no record is
 * written.
 */
#include "common/kyvUtils.h"
#include "core/kyvRmcFixture.h"
#include "resources/host/HostResourceManager.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>
#include <ostream>
#include <syslog.h>

namespace
{
const char kRecord[] = "/var/tmp/qelKYVStartup.txt";

const char kGraceful[] = "In gen OS boot logic.Last shutdown was graceful.";
const char kNotGraceful[] = "In gen OS boot logic.Last shutdown was not-graceful.";
const char kPoint2[] = "KYV crashed in current boot so do nothing in point 2";
const char kPoint3[] = "KYV crashed in current boot so do nothing in point 3";
const char kUpdate[] = "After sending OS boots events, we can set current_start to last_start";

// A record prepared by an earlier run, the host's boot time of this run, and
// what the boot logic makes of them. Times are small numbers: only their
// order counts.
struct BootCase
{
    const char* name;
    const char* record; // nullptr: no record
    long bootTime;
    // In the order in which they must be sent.
    std::vector<int> events;
    const char* decisionLine; // nullptr: none of the four
    const char* recordAfter;  // nullptr: still none
};

// Failure messages show the case by its name.
void PrintTo(const BootCase& item, std::ostream* out)
{
    *out << item.name;
}

// The order of the times decides. With last_start 1000, last_stop 2000 and a boot at 3000, the
// stop followed the start and the boot followed both, so 359 and 356 are sent. With last_start
// 2000 and last_stop 1000 the last run has no stop of its own, so 360 takes the place of 359. The
// comparison with the boot time is strict: a boot at 3000 against a stop or start at 3000 is no
// reboot.
const BootCase kBootCases[] = {
    {"FirstStart",
     "current_start 5000\nlast_start 0\nlast_stop 0\n",
     4000,
     {},
     nullptr,
     "current_start 5000\nlast_start 5000\nlast_stop 0\n"},
    {"ShutdownThenBoot",
     "last_start 1000\nlast_stop 2000\ncurrent_start 5000\n",
     3000,
     {359, 356},
     kGraceful,
     "last_start 5000\nlast_stop 2000\ncurrent_start 5000\n"},
    {"CleanStopAndRestartWithinOneBoot",
     "last_start 1000\nlast_stop 3000\ncurrent_start 5000\n",
     2000,
     {},
     kPoint2,
     "last_start 5000\nlast_stop 3000\ncurrent_start 5000\n"},
    {"BootAtTheMomentOfTheStopIsNoReboot",
     "last_start 1000\nlast_stop 3000\ncurrent_start 5000\n",
     3000,
     {},
     kPoint2,
     "last_start 5000\nlast_stop 3000\ncurrent_start 5000\n"},
    {"UnexpectedStopThenBoot",
     "last_start 2000\nlast_stop 1000\ncurrent_start 5000\n",
     3000,
     {360, 356},
     kNotGraceful,
     "last_start 5000\nlast_stop 1000\ncurrent_start 5000\n"},
    {"CrashAndRestartWithinOneBoot",
     "last_start 3000\nlast_stop 1000\ncurrent_start 5000\n",
     2000,
     {},
     kPoint3,
     "last_start 5000\nlast_stop 1000\ncurrent_start 5000\n"},
    {"BootAtTheMomentOfTheLastStartIsNoReboot",
     "last_start 3000\nlast_stop 1000\ncurrent_start 5000\n",
     3000,
     {},
     kPoint3,
     "last_start 5000\nlast_stop 1000\ncurrent_start 5000\n"},
    {"StartEqualToStop",
     "last_start 2000\nlast_stop 2000\ncurrent_start 5000\n",
     9000,
     {},
     nullptr,
     "last_start 5000\nlast_stop 2000\ncurrent_start 5000\n"},
    // Without a current start the record is rewritten as it was.
    {"NoCurrentStart",
     "last_start 1000\nlast_stop 2000\ncurrent_start 0\n",
     3000,
     {359, 356},
     kGraceful,
     "last_start 1000\nlast_stop 2000\ncurrent_start 0\n"},
    {"NoRecord", nullptr, 3000, {}, nullptr, nullptr},
};

class BootEvents : public kyvtest::RmcFixture, public ::testing::WithParamInterface<BootCase>
{
};

TEST_P(BootEvents, AreDecidedFromTheRecordAndTheBootTime)
{
    const BootCase& expected = GetParam();
    if (expected.record != nullptr)
    {
        // A case without a record skips this, so the boot logic meets a missing file and not an
        // empty one.
        kyvtest::writeHostFile(kRecord, expected.record);
    }
    // Set through one temporary object and used through another, so the value outlives both.
    kyvUtils().setSystemCurrentBootTime(expected.bootTime);
    HostResourceManager().genOSBootLogic();

    std::vector<int> ids;
    for (const std::string& text : payloads("MPEventGen"))
    {
        Json::Value event = kyvtest::parsedJson(text);
        ids.push_back(event["ID"].asInt());
        EXPECT_EQ(event["Source"], "KYV");
        EXPECT_FALSE(event.isMember("PhysicalLocation"));
        EXPECT_FALSE(event.isMember("VariableData"));
        EXPECT_FALSE(event["EventTime"].asString().empty());
    }
    // Vectors compare in order, so the event about the last shutdown has to come before 356.
    EXPECT_EQ(ids, expected.events);

    // Looks for all four lines, so a second, wrong decision fails the case just as a missing one
    // does.
    for (const char* line : {kGraceful, kNotGraceful, kPoint2, kPoint3})
    {
        // Compares the text; two char pointers would compare as addresses.
        bool logged = expected.decisionLine != nullptr && std::string(line) == expected.decisionLine;
        EXPECT_EQ(kyvtest::logContainsAt(LOG_DEBUG, line), logged) << line;
    }
    if (expected.recordAfter != nullptr)
    {
        EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(kRecord)), expected.recordAfter);
        // Expected even when current_start is 0 and the record comes out unchanged.
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, kUpdate));
    }
    else
    {
        // Creating the record is left to the start operation; the boot logic must not do it.
        EXPECT_FALSE(kyvtest::hostFileExists(kRecord));
        EXPECT_FALSE(kyvtest::logContains(kUpdate));
        EXPECT_TRUE(kyvtest::logContains("Error occurred in opening kyv startup file"));
    }
}

INSTANTIATE_TEST_SUITE_P(Records, BootEvents, ::testing::ValuesIn(kBootCases), kyvtest::CaseName());

class HostTestEvent : public kyvtest::RmcFixture
{
};

TEST_F(HostTestEvent, IsRaisedWithTheGivenIdOnALocalManager)
{
    HostResourceManager().generateTestEvent(434);
    std::vector<std::string> texts = payloads("MPEventGen");
    ASSERT_EQ(texts.size(), 1u);
    Json::Value event = kyvtest::parsedJson(texts.front());
    EXPECT_EQ(event["ID"], 434);
    EXPECT_EQ(event["Source"], "KYV-CLI");
    EXPECT_FALSE(event.isMember("PhysicalLocation"));
    EXPECT_FALSE(event.isMember("VariableData"));
}
} // namespace
