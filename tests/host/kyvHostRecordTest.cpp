/*
 * Checks the small text file that carries start and stop times from one run of the daemon to the
 * next, and the boot time worked out along with it. START puts the current time into the record,
 * creating it if needed; STOP turns that time into last_start and adds last_stop. An existing
 * record is changed through a temporary file that replaces it, so a failed update leaves the old
 * one whole. The remaining tests cover reading a single value and a record name taken by something
 * else.
 */
#include "common/kyvUtils.h"
#include "kyvSysinfoStandIn.h"
#include "resources/host/HostResourceManager.h"
#include "support/kyvTestSupport.h"

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <syslog.h>
#include <unistd.h>

namespace
{
const char kRecord[] = "/var/tmp/qelKYVStartup.txt";
const char kTemporary[] = "/var/tmp/qelKYVStartuptmp.txt";

std::string record()
{
    return kyvtest::readFile(kyvtest::hostPath(kRecord));
}

// Uses the manager's own parser on text already read; a missing key gives 0.
long valueIn(const std::string& text, const std::string& key)
{
    std::istringstream stream(text);
    return HostResourceManager::startupValueFrom(stream, key);
}

// Replaces every "{start}" with the value.
std::string withStart(std::string text, long start)
{
    const std::string mark = "{start}";
    // Searches from the beginning after each replacement. This ends because the digits put in
    // cannot contain the mark, and it is needed for records with two current_start lines.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    {
        text.replace(at, mark.size(), std::to_string(start));
    }
    return text;
}

// Runs START on a fresh manager and gives the start time it recorded,
// checked to lie between the clock readings around it.
long start(HostResourceManager& manager)
{
    // The recorded time is in whole seconds and may fall on a later second than this reading, so
    // tests get a range and not an exact value.
    long before = static_cast<long>(std::time(nullptr));
    manager.kyvStartUpFileOperations(START);
    long after = static_cast<long>(std::time(nullptr));
    long recorded = valueIn(record(), "current_start");
    // A record without the key gives 0, which is a valid outcome for some cases and must not fail
    // the range check.
    if (recorded != 0)
    {
        EXPECT_GE(recorded, before);
        EXPECT_LE(recorded, after);
    }
    // Without a recorded time the reading from before the start is returned; the texts expected in
    // those cases hold no mark, so it goes unused.
    return recorded != 0 ? recorded : before;
}

TEST(StartupRecord, FirstStartCreatesThreeLinesDirectlyInVarTmp)
{
    HostResourceManager manager;
    long started = start(manager);
    EXPECT_EQ(record(), withStart("current_start {start}\nlast_start 0\nlast_stop 0\n", started));
    EXPECT_TRUE(kyvtest::logContains("Successful in creating the file"));
    // The directory text is followed directly by the file name.
    struct stat info = {};
    // Fails if a directory of that name was made, that is, if the first part of the file name was
    // taken for a folder.
    EXPECT_NE(stat(kyvtest::hostPath("/var/tmp/qel").c_str(), &info), 0);
}

struct RewriteCase
{
    const char* name;
    const char* before;
    // "{start}" stands for the start time of the run.
    const char* after;
};

// Failure messages show the case by its name.
void PrintTo(const RewriteCase& item, std::ostream* out)
{
    *out << item.name;
}

// A line is matched by containing the key, not by starting with it: "x current_start_old 5 y" is
// replaced as a whole. A record without the key gets none added, and an empty file stays empty,
// unlike a missing one, which is created with three lines.
const RewriteCase kStartOnExistingRecord[] = {
    {"AfterACleanStop", "last_start 100\nlast_stop 200\ncurrent_start 0\n",
     "last_start 100\nlast_stop 200\ncurrent_start {start}\n"},
    {"WithoutTheKeyStaysWithout", "last_start 100\nlast_stop 200\n", "last_start 100\nlast_stop 200\n"},
    {"ALineThatContainsTheKeyIsReplacedWhole", "x current_start_old 5 y\nlast_stop 1\n",
     "current_start {start}\nlast_stop 1\n"},
    {"BlankAndOtherLinesAreCopied", "\nlast_start 1\n\nnote\ncurrent_start 9\n",
     "\nlast_start 1\n\nnote\ncurrent_start {start}\n"},
    {"ALastLineGetsItsLineFeed", "last_stop 7\ncurrent_start 3", "last_stop 7\ncurrent_start {start}\n"},
    {"EveryLineWithTheKey", "current_start 1\ncurrent_start 2\n", "current_start {start}\ncurrent_start {start}\n"},
    {"AnEmptyRecordStaysEmpty", "", ""},
};

class StartOnExistingRecord : public ::testing::TestWithParam<RewriteCase>
{
};

TEST_P(StartOnExistingRecord, ChangesOnlyTheCurrentStartLine)
{
    // The record has to exist before the start, or the test would exercise creation instead.
    kyvtest::writeHostFile(kRecord, GetParam().before);
    // A temporary file left by an interrupted update is not carried over.
    kyvtest::writeHostFile(kTemporary, "last_stop 1\nlast_stop 2\nlast_stop 3\n");
    HostResourceManager manager;
    long started = start(manager);
    EXPECT_EQ(record(), withStart(GetParam().after, started));
    EXPECT_FALSE(kyvtest::hostFileExists(kTemporary));
    // This message belongs to a new record; here an existing one must have been rewritten.
    EXPECT_FALSE(kyvtest::logContains("Successful in creating the file"));
    EXPECT_FALSE(kyvtest::logContains("Unable to update the kyv startup file"));
}

INSTANTIATE_TEST_SUITE_P(Records, StartOnExistingRecord, ::testing::ValuesIn(kStartOnExistingRecord),
                         kyvtest::CaseName());

// The first start creates the file and the next two replace its current_start line, so three lines
// remain however often the daemon starts.
TEST(StartupRecord, RepeatedStartsDoNotMakeTheRecordGrow)
{
    HostResourceManager manager;
    start(manager);
    start(manager);
    long started = start(manager);
    EXPECT_EQ(record(), withStart("current_start {start}\nlast_start 0\nlast_stop 0\n", started));
}

TEST(StartupRecord, StopWritesThreeLinesWhateverTheRecordHeld)
{
    // The start only replaces the current_start line and keeps the rest; the stop then drops the
    // unknown lines and the old last_stop 5.
    kyvtest::writeHostFile(kRecord, "garbage\nlast_stop 5\n\n\ncurrent_start 7\nmore\n");
    HostResourceManager manager;
    long started = start(manager);
    long before = static_cast<long>(std::time(nullptr));
    manager.kyvStartUpFileOperations(STOP);
    long after = static_cast<long>(std::time(nullptr));
    long stopped = valueIn(record(), "last_stop");
    EXPECT_GE(stopped, before);
    EXPECT_LE(stopped, after);
    // last_start is the current_start from before the stop, so the times of the finished run stay
    // together.
    EXPECT_EQ(record(), "last_start " + std::to_string(started) + "\nlast_stop " + std::to_string(stopped) +
                            "\ncurrent_start 0\n");
    // Any operation other than START stops.
    manager.kyvStartUpFileOperations(static_cast<KYVOperation>(7));
    // By now current_start is 0. A second stop must not copy that zero, so last_start keeps the
    // time of the real start.
    EXPECT_EQ(valueIn(record(), "last_start"), started);
    EXPECT_EQ(valueIn(record(), "current_start"), 0);
}

// How the update through the temporary file is made to fail.
struct FailedUpdateCase
{
    const char* name;
    void (*prepare)();
    // Whether the directory must hold nothing but the record after the failure.
    bool temporaryRemoved;
};

// Failure messages show the case by its name.
void PrintTo(const FailedUpdateCase& item, std::ostream* out)
{
    *out << item.name;
}

// Whatever the temporary's name, it cannot take a byte while files may not
// grow (SIGXFSZ ignored, so the write fails instead of ending the test).
void noFileMayGrow()
{
    // By default this signal ends the process; ignored, it lets the write return an error that the
    // code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Lowering the soft limit is enough to make writes fail, and the hard limit stays as it was.
    limit.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

const FailedUpdateCase kFailedUpdates[] = {
    {"TemporaryFileCannotBeWritten", noFileMayGrow, true},
};

// The files in the record's directory other than the record.
std::vector<std::string> othersInVarTmp()
{
    std::vector<std::string> names;
    DIR* directory = opendir(kyvtest::hostPath("/var/tmp").c_str());
    // A directory that cannot be opened counts as holding nothing.
    if (directory == nullptr)
    {
        return names;
    }
    while (dirent* entry = readdir(directory))
    {
        std::string name = entry->d_name;
        // The record's own name is skipped, so an update that has tidied up gives an empty list.
        if (name != "." && name != ".." && name != "qelKYVStartup.txt")
        {
            names.push_back(name);
        }
    }
    closedir(directory);
    return names;
}

class FailedUpdate : public ::testing::TestWithParam<FailedUpdateCase>
{
};

TEST_P(FailedUpdate, KeepsThePreviousRecord)
{
    const char* previous = "last_start 100\nlast_stop 200\ncurrent_start 0\n";
    kyvtest::writeHostFile(kRecord, previous);
    // Must follow the writing of the record, because from here on the test itself cannot write
    // file contents either.
    GetParam().prepare();
    HostResourceManager manager;
    manager.kyvStartUpFileOperations(START);
    EXPECT_EQ(record(), previous);
    EXPECT_TRUE(kyvtest::logContains("Unable to update the kyv startup file, keeping the previous record"));
    // Lists the directory instead of asking for one name, so a leftover is found whatever it is
    // called.
    EXPECT_EQ(othersInVarTmp().empty(), GetParam().temporaryRemoved);
}

TEST_P(FailedUpdate, StopKeepsThePreviousRecordToo)
{
    // A stop that went through would give last_start 300 and current_start 0, so a partial or
    // complete update would show in the comparison.
    const char* previous = "current_start 300\nlast_start 100\nlast_stop 200\n";
    kyvtest::writeHostFile(kRecord, previous);
    GetParam().prepare();
    HostResourceManager manager;
    manager.kyvStartUpFileOperations(STOP);
    EXPECT_EQ(record(), previous);
    EXPECT_TRUE(kyvtest::logContains("Unable to update the kyv startup file, keeping the previous record"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedUpdate, ::testing::ValuesIn(kFailedUpdates), kyvtest::CaseName());

// Files that another user of the world-writable directory planted under the
// record's names.
struct PlantedCase
{
    const char* name;
    void (*plant)();
    bool warned; // the record was refused with a warning
};

void PrintTo(const PlantedCase& item, std::ostream* out)
{
    *out << item.name;
}

const char kTarget[] = "/etc/secret";
// Holds valid keys on purpose: if the link were followed, last_stop would read as 2 and the test
// would notice.
const char kSecret[] = "current_start 1\nlast_start 1\nlast_stop 2\nroot only\n";
// Looks like an unexpected stop, with last_start 100 after last_stop 50; taken over, these numbers
// would appear in the new record.
const char kForged[] = "last_start 100\nlast_stop 50\ncurrent_start 0\n";

void plantTarget()
{
    kyvtest::writeHostFile(kTarget, kSecret);
    // Gives the link's target tight permissions; its content is compared again at the end.
    ASSERT_EQ(chmod(kyvtest::hostPath(kTarget).c_str(), 0600), 0);
}

// A warning is due when the record's own name is taken by a link, a foreign file, a directory or a
// FIFO. Something at the temporary name is passed over silently, as there is no record to refuse.
// Opening a FIFO for reading normally waits for a writer, so that case would hang if the code
// opened it in the plain way. The lambdas capture nothing and so convert to plain function
// pointers.
const PlantedCase kPlanted[] = {
    {"LinkAtTheTemporaryName",
     [] {
         plantTarget();
         ASSERT_EQ(symlink(kyvtest::hostPath(kTarget).c_str(), kyvtest::hostPath(kTemporary).c_str()), 0);
     },
     false},
    {"LinkAtTheRecord",
     [] {
         plantTarget();
         ASSERT_EQ(symlink(kyvtest::hostPath(kTarget).c_str(), kyvtest::hostPath(kRecord).c_str()), 0);
     },
     true},
    {"RecordOfAnotherOwner",
     [] {
         kyvtest::writeHostFile(kRecord, kForged);
         ASSERT_EQ(chown(kyvtest::hostPath(kRecord).c_str(), geteuid() + 1, getegid()), 0);
     },
     true},
    {"DirectoryInItsPlace", [] { ASSERT_EQ(mkdir(kyvtest::hostPath(kRecord).c_str(), 0755), 0); }, true},
    {"FifoInItsPlace", [] { ASSERT_EQ(mkfifo(kyvtest::hostPath(kRecord).c_str(), 0666), 0); }, true},
    {"LeftoverTemporary", [] { kyvtest::writeHostFile(kTemporary, kForged); }, false},
};

class PlantedFile : public ::testing::TestWithParam<PlantedCase>
{
};

TEST_P(PlantedFile, IsNeitherFollowedNorReadAndTheRecordIsTheUsualOne)
{
    GetParam().plant();
    HostResourceManager manager;
    long started = start(manager);
    // The same text as after a first start: whatever stood there adds nothing to the new record.
    EXPECT_EQ(record(), withStart("current_start {start}\nlast_start 0\nlast_stop 0\n", started));
    EXPECT_EQ(kyvtest::logContainsAt(LOG_WARNING, "The kyv startup file "), GetParam().warned);
    // Would be 2 from the link's target or 50 from the forged record.
    EXPECT_EQ(manager.readStartupValue("last_stop"), 0);
    // The stop replaces the record once more, so the checks below cover a file that has gone
    // through both operations.
    manager.kyvStartUpFileOperations(STOP);
    long stopped = valueIn(record(), "last_stop");
    EXPECT_GE(stopped, started);
    EXPECT_EQ(record(), "last_start " + std::to_string(started) + "\nlast_stop " + std::to_string(stopped) +
                            "\ncurrent_start 0\n");

    // The record is a file of the daemon's own, for its eyes only; nothing
    // else is left beside it, and a link's target is as it was.
    struct stat info = {};
    // lstat looks at the name itself; stat would follow a link and report on its target.
    ASSERT_EQ(lstat(kyvtest::hostPath(kRecord).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    // The mask keeps the set-id and sticky bits too, so none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(othersInVarTmp(), std::vector<std::string>{});
    // Only the two link cases create the target.
    if (kyvtest::hostFileExists(kTarget))
    {
        EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(kTarget)), kSecret);
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedFile, ::testing::ValuesIn(kPlanted), kyvtest::CaseName());

struct ValueCase
{
    const char* name;
    const char* record;
    const char* key;
    long value;
};

// Failure messages show the case by its name.
void PrintTo(const ValueCase& item, std::ostream* out)
{
    *out << item.name;
}

// The text is split at white space and the word after the first exact match of the key is read as
// a number. "xlast_start" and "last_start_" are therefore no match and give 0, and a value may
// stand lines below its key. Reading stops at the first character that does not fit, so "12abc"
// gives 12, while "abc" gives 0.
const ValueCase kValues[] = {
    {"FirstOccurrenceWins", "last_stop 5\nlast_stop 6\n", "last_stop", 5},
    {"DigitsBeforeLetters", "last_stop 12abc\n", "last_stop", 12},
    {"SignsAccepted", "last_start -7 last_stop +8\n", "last_stop", 8},
    {"NegativeValue", "last_start -7\n", "last_start", -7},
    {"AnyWhiteSpaceSeparates", "last_start\t\t9\n", "last_start", 9},
    {"ValueOnTheNextLine", "last_start\n\n41\n", "last_start", 41},
    {"KeyWithoutValue", "last_stop 1\nlast_start", "last_start", 0},
    {"ValueNotANumber", "last_start abc\n", "last_start", 0},
    {"KeyOnlyAsAWholeWord", "xlast_start 5 last_start_ 6\n", "last_start", 0},
    {"KeyIsCaseSensitive", "LAST_START 3\n", "last_start", 0},
    {"OtherKeysDoNotCount", "current_start 3\n", "last_start", 0},
};

class StartupValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(StartupValue, IsTheWordAfterTheFirstKey)
{
    kyvtest::writeHostFile(kRecord, GetParam().record);
    // Goes through the file, unlike valueIn, so opening the record and its log lines are covered
    // as well.
    EXPECT_EQ(HostResourceManager().readStartupValue(GetParam().key), GetParam().value);
    EXPECT_TRUE(kyvtest::logContains(std::string("content to match =") + GetParam().key));
    EXPECT_TRUE(kyvtest::logContains("Successful in opening kyv startup file"));
}

INSTANTIATE_TEST_SUITE_P(Records, StartupValue, ::testing::ValuesIn(kValues), kyvtest::CaseName());

TEST(StartupRecord, ValueOfAMissingRecordIsZero)
{
    // 0 is also what a fresh record holds, so a caller cannot tell the two apart by the value.
    EXPECT_EQ(HostResourceManager().readStartupValue("last_stop"), 0);
    EXPECT_TRUE(kyvtest::logContains("Error occurred in opening kyv startup file"));
}

TEST(StartupRecord, BootTimeIsTheStartLessTheUptime)
{
    struct sysinfo info = {};
    ASSERT_EQ(sysinfo(&info), 0);
    // Taken before and after the start in the same way as the code should: with the clock at 10000
    // and 4000 seconds of uptime, the boot was at 6000.
    long before = static_cast<long>(std::time(nullptr)) - static_cast<long>(info.uptime);
    HostResourceManager manager;
    manager.kyvStartUpFileOperations(START);
    ASSERT_EQ(sysinfo(&info), 0);
    long after = static_cast<long>(std::time(nullptr)) - static_cast<long>(info.uptime);
    long bootTime = kyvUtils().getSystemCurrentBootTime();
    // Clock and uptime tick apart: a second either way.
    EXPECT_GE(bootTime, std::min(before, after) - 1);
    EXPECT_LE(bootTime, std::max(before, after) + 1);
}

TEST(StartupRecord, WithoutUptimeTheBootIsASecondBeforeTheStart)
{
    // Set before the start, which is when the boot time is worked out.
    kyvtest::setSysinfoFails(true);
    HostResourceManager manager;
    long started = start(manager);
    kyvtest::setSysinfoFails(false);
    // Without an uptime the boot is placed just before this start: a start at 5000 gives a boot at
    // 4999.
    EXPECT_EQ(kyvUtils().getSystemCurrentBootTime(), started - 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Unable to fetch system Up Time - -1, 38 : "));
}

TEST(StartupRecord, BootTimeIsKnownWhenTheRecordCannotBeMade)
{
    // rmdir removes only an empty directory, so this also shows that no record was there. Without
    // the directory neither the record nor a temporary file can be created.
    ASSERT_EQ(rmdir(kyvtest::hostPath("/var/tmp").c_str()), 0);
    kyvtest::setSysinfoFails(true);
    // There is no record to read the start time from, so the boot time is compared with clock
    // readings taken around the call.
    HostResourceManager manager;
    long before = static_cast<long>(std::time(nullptr));
    manager.kyvStartUpFileOperations(START);
    long after = static_cast<long>(std::time(nullptr));
    kyvtest::setSysinfoFails(false);
    // Both bounds are moved down by one, since the boot is set a second before a start that lies
    // between the two readings.
    EXPECT_GE(kyvUtils().getSystemCurrentBootTime(), before - 1);
    EXPECT_LE(kyvUtils().getSystemCurrentBootTime(), after - 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Error opening the kyv startup file"));
    // A stop that cannot write the record says so and leaves nothing behind.
    kyvtest::clearLog();
    // The same manager goes on to the stop after its failed start, as it would in a daemon that
    // keeps running without a record.
    manager.kyvStartUpFileOperations(STOP);
    EXPECT_FALSE(kyvtest::hostFileExists(kRecord));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Unable to update the kyv startup file"));
}
} // namespace
