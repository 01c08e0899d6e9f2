/*
 * Checks how kyvUtils writes times, turns stamps into epoch seconds, subtracts timespecs and reads
 * boot and shutdown times from the host summary log. Stamps are read as local time, so the results
 * depend on TZ, which is state of the whole process; the fixtures set it before each of their
 * tests. The log tests build on the stamp rules: a short stamp becomes 0, while one without digits
 * raises an exception that the fetch calls turn into -1 and one warning. Output arguments start
 * with marker values, so that an untouched argument differs from one set to 0.
 */
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <syslog.h>

namespace
{
// Local time is 5 h 30 min ahead of UTC and has no daylight saving time, so
// a mix-up of local and UTC time shows, whatever the machine's own zone.
constexpr const char kZone[] = "XYZ-5:30";
// 18000 + 1800 = 19800 seconds, and it has to change together with kZone. The sign in kZone is
// negative because a POSIX TZ offset is what must be added to local time to get UTC.
constexpr long kZoneOffset = 5 * 3600 + 30 * 60;

class TimeTexts : public ::testing::Test
{
protected:
    void SetUp() override { useZone(kZone); }

    // tzset is needed because localtime_r need not look at TZ again by itself. The setting
    // outlasts the test, so a test that depends on a zone has to set its own.
    static void useZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

    kyvUtils utils;
};

// Takes the calendar's own numbers, while tm counts years from 1900 and months from 0: March 2026
// is stored as 126 and 2. Weekday and day of the year stay 0 and are not worked out.
tm brokenDown(int year, int month, int day, int hour, int minute, int second)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST_F(TimeTexts, EventAndLogTextsOfGivenMoments)
{
    struct Row
    {
        tm moment;
        const char* eventTime;
        const char* logTime;
    };
    // The two forms differ in the day: the event time pads it to "05", the log time writes a bare
    // "5" with a single blank before it.
    const Row rows[] = {
        {brokenDown(2026, 3, 5, 7, 4, 9), "2026-03-05 07:04:09", "Mar 5 07:04:09"},
        {brokenDown(2026, 12, 31, 23, 59, 59), "2026-12-31 23:59:59", "Dec 31 23:59:59"},
        {brokenDown(2027, 1, 1, 0, 0, 0), "2027-01-01 00:00:00", "Jan 1 00:00:00"},
        {brokenDown(2026, 10, 10, 10, 10, 10), "2026-10-10 10:10:10", "Oct 10 10:10:10"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(kyvUtils::formatTime(row.moment), row.eventTime);
        EXPECT_EQ(kyvUtils::formatDateTime(row.moment), row.logTime);
    }
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month)
    {
        // Day 9 keeps the unpadded form in view for each month, and the month names are expected
        // in English.
        EXPECT_EQ(kyvUtils::formatDateTime(brokenDown(2026, month, 9, 9, 9, 9)),
                  std::string(months[month - 1]) + " 9 09:09:09");
    }
}

// The clock's texts: taken again until the second did not change during the
// calls, then compared with that second in local time (or UTC).
TEST_F(TimeTexts, ClockTextsAreLocalTimeInTheirForms)
{
    // A tick of the clock is rare within such a short span, so five attempts are ample; the first
    // quiet one does the checks and returns.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        time_t before = time(nullptr);
        std::string event = utils.getTime();
        std::string log = kyvUtils::getDateTime();
        std::string utc = utils.getUTCTime();
        if (time(nullptr) != before)
        {
            continue;
        }
        tm local{};
        localtime_r(&before, &local);
        EXPECT_EQ(event, kyvUtils::formatTime(local));
        EXPECT_EQ(log, kyvUtils::formatDateTime(local));
        // The comparisons above use the same formatters as the clock calls might, so a wrong form
        // could pass them; the patterns check the form by itself. The day in the log text must not
        // start with 0.
        EXPECT_TRUE(std::regex_match(event, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
            << event;
        EXPECT_TRUE(std::regex_match(log, std::regex("[A-Z][a-z]{2} [1-9][0-9]? [0-9]{2}:[0-9]{2}:[0-9]{2}"))) << log;

        tm universal{};
        gmtime_r(&before, &universal);
        char expectedUtc[64];
        // Built without kyvUtils from the same second. In kZone local time is 5 h 30 min off, so a
        // local time marked with Z would not match.
        strftime(expectedUtc, sizeof(expectedUtc), "%Y-%m-%dT%H:%M:%SZ", &universal);
        EXPECT_EQ(utc, expectedUtc);
        return;
    }
    FAIL() << "the clock never stood still for the length of three calls";
}

TEST_F(TimeTexts, TimeZoneIsTheLocalAbbreviation)
{
    EXPECT_EQ(utils.getTimeZone(), "XYZ");
    // A second zone within one test shows that the abbreviation follows TZ and is not kept from
    // the first call.
    useZone("UTC0");
    EXPECT_EQ(utils.getTimeZone(), "UTC");
}

struct EpochCase
{
    const char* stamp;
    long expected; // UTC seconds of the stamp read as UTC; 0 stays 0
};

TEST_F(TimeTexts, ToEpocReadsFixedFieldsAsLocalTime)
{
    const long march5 = 1772694249; // 2026-03-05 07:04:09 UTC
    // Only the positions of the digits count: separators may be anything, a blank may stand for a
    // leading zero, and a fraction or offset after the seconds is ignored. Values past their range
    // carry over, so hour 46 is 22 on the next day. A stamp needs at least 20 characters; a
    // shorter one gives 0 and a log line.
    const EpochCase rows[] = {
        {"2026-03-05T07:04:09Z", march5},
        {"2026/03/05 07:04:09Z", march5},
        {"2026-03-05T07:04:09.123456+00:00 trailing", march5},
        {"2026- 3- 5T 7: 4: 9Z", march5},
        {"2026-13-05T07:04:09Z", 1799132649}, // month 13: 2027-01-05
        {"2025-12-31T23:59:60Z", 1767225600}, // second 60: the next day
        {"2026-02-28T46:15:00Z", 1772403300}, // hour 46: 2026-03-01 22:15
        {"2026-03-05T07:04:09", 0},           // 19 characters: no zone letter
        {"", 0},
    };
    for (const EpochCase& row : rows)
    {
        // The same digits read in kZone mean an earlier moment: 07:04:09 there is 01:34:09 UTC, so
        // 1772694249 becomes 1772674449. The 0 of a refused stamp is no time and must not be
        // shifted.
        long expected = row.expected == 0 ? 0 : row.expected - kZoneOffset;
        EXPECT_EQ(utils.toEpoc(row.stamp), expected) << "'" << row.stamp << "'";
    }
    EXPECT_GE(kyvtest::logCount("Invalid time stamp format."), 2);
}

// These stamps have the full 20 characters, so they pass the length check and fail on a number:
// the year, the hour "ab" and the blank seconds. A caller has to expect the exception as well as
// the result 0.
TEST_F(TimeTexts, ToEpocRaisesForAFieldWithoutDigits)
{
    for (const char* stamp : {"YYYY-03-05T07:04:09Z", "2026-03-05Tab:04:09Z", "2026-03-05T07:04:  Z"})
    {
        EXPECT_THROW(utils.toEpoc(stamp), std::invalid_argument) << stamp;
    }
}

TEST(TimeDifference, BorrowsOnceFromTheSeconds)
{
    struct Row
    {
        timespec later;
        timespec earlier;
        timespec difference;
    };
    // Nanoseconds stay within 0 to 999999999 and the seconds carry the sign. 10 s 100 ns less 8 s
    // 200 ns borrows one second and gives 1 s 999999900 ns; a difference of minus 1 s 1 ns is
    // written as -2 s plus 999999999 ns.
    const Row rows[] = {
        {{10, 100}, {8, 200}, {1, 999999900}}, {{10, 300}, {8, 200}, {2, 100}},   {{8, 200}, {8, 200}, {0, 0}},
        {{5, 0}, {4, 999999999}, {0, 1}},      {{4, 0}, {5, 1}, {-2, 999999999}},
    };
    kyvUtils utils;
    for (Row row : rows)
    {
        // No row expects -7, so a field that the call leaves unset is noticed, even where the
        // right answer is 0.
        timespec difference{-7, -7};
        utils.diffTimespec(row.later, row.earlier, difference);
        EXPECT_EQ(difference.tv_sec, row.difference.tv_sec) << row.later.tv_sec << "." << row.later.tv_nsec;
        EXPECT_EQ(difference.tv_nsec, row.difference.tv_nsec) << row.later.tv_sec << "." << row.later.tv_nsec;
    }
}

// The value belongs to the class, so what one object sets the other reads. The first check needs a
// process in which nothing has set it before.
TEST(BootTime, IsKeptClassWide)
{
    kyvUtils one;
    kyvUtils other;
    EXPECT_EQ(other.getSystemCurrentBootTime(), 0);
    one.setSystemCurrentBootTime(1772694249);
    EXPECT_EQ(other.getSystemCurrentBootTime(), 1772694249);
}

// Boot and shutdown times from the host summary log.
constexpr long kUnchanged = 77;
constexpr const char kBootWarning[] = "Error occurred in gathering system boot time information.";
constexpr const char kShutdownWarning[] = "Error occurred in gathering system last shutdown time information.";

struct HostLogCase
{
    const char* name;
    std::optional<std::string> log; // none: the host has no summary log
    // 0 also covers a missing log and a log without a matching line; -1 means that a stamp could
    // not be converted.
    int bootResult;
    long currentBoot; // stamps as UTC seconds; kUnchanged and 0 stay as they are
    long previousBoot;
    int shutdownResult;
    long shutdown;
};

void PrintTo(const HostLogCase& c, std::ostream* os)
{
    *os << c.name;
}

const long kBoot1 = 1772316900;   // 2026-02-28 22:15:00
const long kBoot2 = 1772346605;   // 2026-03-01 06:30:05
const long kBoot3 = 1772694249;   // 2026-03-05 07:04:09
const long kReboot1 = 1772346000; // 2026-03-01 06:20:00
const long kReboot2 = 1772690000; // 2026-03-05 05:53:20

// The last two boot lines and the last reboot line count. Without any boot line the current boot
// stays untouched but the previous one becomes 0. A 19-character stamp gives 0 and still counts as
// success. A malformed stamp leaves both boot values alone, even if the other line was good, and
// boot and shutdown fail independently of each other.
const HostLogCase kHostLogs[] = {
    {"NoLogFile", std::nullopt, 0, kUnchanged, 0, 0, kUnchanged},
    {"NoMatchingLine", "2026-03-01T06:30:05Z cpu0:1)Boot Successful\n2026-03-01T06:31:00Z heartbeat\n", 0, kUnchanged,
     0, 0, kUnchanged},
    {"OneOfEach", "2026-03-01T06:20:00Z bootstop: Host is rebooting\n2026-03-01T06:30:05Z bootstop: Host has booted\n",
     0, kBoot2, 0, 0, kReboot1},
    {"TwoOfEach",
     "2026-02-28T22:15:00Z bootstop: Host has booted\n"
     "2026-03-01T06:20:00Z bootstop: Host is rebooting\n"
     "2026-03-01T06:25:00Z heartbeat: up 8 h\n"
     "2026-03-01T06:30:05Z bootstop: Host has booted\n"
     "2026-03-05T05:53:20Z bootstop: Host is rebooting\n",
     0, kBoot2, kBoot1, 0, kReboot2},
    {"ThreeBootsLastTwoCount",
     "2026-02-28T22:15:00.001Z Host has booted\n2026-03-01T06:30:05.002Z Host has booted\n"
     "2026-03-05T07:04:09.003Z Host has booted\n",
     0, kBoot3, kBoot2, 0, kUnchanged},
    {"LastLineWithoutNewline", "2026-03-05T07:04:09Z Host has booted", 0, kBoot3, 0, 0, kUnchanged},
    {"StampWithoutZoneLetter", "2026-03-05T07:04:09 Host has booted\n2026-03-05T05:53:20 Host is rebooting\n", 0, 0, 0,
     0, 0},
    {"MalformedBootStamp", "2026-02-28T22:15:00Z Host has booted\nunknown-boot-time-stamp Host has booted\n", -1,
     kUnchanged, kUnchanged, 0, kUnchanged},
    {"MalformedShutdownStamp", "2026-03-01T06:30:05Z Host has booted\n[2026-03-05T05:53:20Z] Host is rebooting\n", 0,
     kBoot2, 0, -1, kUnchanged},
};

class HostLog : public ::testing::TestWithParam<HostLogCase>
{
protected:
    void SetUp() override
    {
        // With UTC as local time the stamps convert straight to the constants above, without an
        // offset.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    kyvUtils utils;
};

TEST_P(HostLog, BootAndShutdownTimes)
{
    const HostLogCase& c = GetParam();
    if (c.log)
    {
        kyvtest::writeHostFile("/var/log/vmksummary.log", *c.log);
    }

    long currentBoot = kUnchanged;
    long previousBoot = kUnchanged;
    EXPECT_EQ(utils.fetchSystemBootTime(currentBoot, previousBoot), c.bootResult);
    EXPECT_EQ(currentBoot, c.currentBoot);
    EXPECT_EQ(previousBoot, c.previousBoot);
    // A failure has to be logged exactly once, and a log that is missing or has no match is no
    // failure.
    EXPECT_EQ(kyvtest::logCount(kBootWarning), c.bootResult == 0 ? 0 : 1);

    long shutdown = kUnchanged;
    EXPECT_EQ(utils.fetchSystemShutdownTime(shutdown), c.shutdownResult);
    EXPECT_EQ(shutdown, c.shutdown);
    EXPECT_EQ(kyvtest::logCount(kShutdownWarning), c.shutdownResult == 0 ? 0 : 1);

    for (const kyvtest::LogLine& line : kyvtest::logLines())
    {
        if (line.text.find("Error occurred") != std::string::npos)
        {
            EXPECT_EQ(line.priority, LOG_WARNING) << line.text;
        }
    }
    // The pipeline's output is read directly: no scratch file is left or used.
    EXPECT_FALSE(kyvtest::hostFileExists("/tmp/kyvboot.log"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostLog, ::testing::ValuesIn(kHostLogs), kyvtest::CaseName());

// Results and outputs match those of a malformed stamp: -1, one warning for each call and no
// output touched. The log itself is good, so the failure can come only from the replaced awk.
TEST(HostLogCommand, FailingPipelineIsReportedOnce)
{
    kyvtest::writeHostFile("/var/log/vmksummary.log", "2026-03-01T06:30:05Z Host has booted\n");
    // The pipeline's status is that of its last command.
    kyvtest::writeHostFile("/failing-bin/awk", "#!/bin/sh\nexit 3\n", 0755);
    // The directory goes in front so that its awk is found first; the old PATH stays behind it for
    // the shell and the other tools.
    std::string path = kyvtest::hostPath("/failing-bin") + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);

    kyvUtils utils;
    long currentBoot = kUnchanged;
    long previousBoot = kUnchanged;
    long shutdown = kUnchanged;
    EXPECT_EQ(utils.fetchSystemBootTime(currentBoot, previousBoot), -1);
    EXPECT_EQ(utils.fetchSystemShutdownTime(shutdown), -1);
    EXPECT_EQ(currentBoot, kUnchanged);
    EXPECT_EQ(previousBoot, kUnchanged);
    EXPECT_EQ(shutdown, kUnchanged);
    EXPECT_EQ(kyvtest::logCount(kBootWarning), 1);
    EXPECT_EQ(kyvtest::logCount(kShutdownWarning), 1);
}

} // namespace
