/*
 * Checks how the two platform paths and the card manufacturer are obtained, and how a scoped mutex
 * holder takes and gives back its lock. The first part runs the code against a simulated SMBIOS
 * device and judges it by returned texts and by the number of exact log lines. The manufacturer
 * cases share one body that asks twice, closes the table, writes a good one and asks again. The
 * expected line counts are totals, so a test must start with none of these lines in the log and
 * with nothing looked up yet.
 */
#include "common/platformCheck.h"
#include "common/kyvMutexLocker.h"
#include "platform/smbios.h"
#include "support/kyvTestSupport.h"

#include "smbiosFixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <syslog.h>
#include <system_error>

using namespace smbiosfixture;

namespace
{
const char kNoDeviceLine[] = "Error starting SMBIOS table, Error : 2 , Reason : No such file or directory";
const char kNoRecordLine[] = "Unable to fetch smbios type 1 record";

// Compares the whole text and the priority, so a longer line that merely contains the text, or the
// same text at another level, is not counted.
int linesAt(int priority, const std::string& text)
{
    int count = 0;
    for (const kyvtest::LogLine& line : kyvtest::logLines())
    {
        count += (line.priority == priority && line.text == text) ? 1 : 0;
    }
    return count;
}

kyvsim::SmbiosTable goodTable()
{
    kyvsim::SmbiosTable table;
    table.system(systemRecord(kQz, "QEL"));
    return table;
}
} // namespace

TEST(PlatformCheck, GettersSetThePathsBeforeSetDirectoryPath)
{
    EXPECT_EQ(platformCheck::getStartupFilePath(), "/var/tmp/qel");
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/qel/kyv");
    EXPECT_EQ(linesAt(LOG_INFO, kNoDeviceLine), 1) << "one run set both paths";
    // This lookup logs the missing device once more, so it has to come after the line count above.
    EXPECT_EQ(platformCheck::getCardManufacturer(), "");
}

TEST(PlatformCheck, SetDirectoryPathSetsThePathsWhateverSmbiosDoes)
{
    platformCheck::setDirectoryPath();
    EXPECT_EQ(linesAt(LOG_INFO, kNoDeviceLine), 1);
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/qel/kyv");
    EXPECT_EQ(platformCheck::getStartupFilePath(), "/var/tmp/qel");
    // The count is still 1 after both getters, so they used the paths already set and did not run
    // the setup again.
    EXPECT_EQ(linesAt(LOG_INFO, kNoDeviceLine), 1);
}

// One device content with the results expected from it. The line counts cover the first two calls
// together, so 2 means that both tries logged the line.
struct ManufacturerCase
{
    const char* name;
    // Called from the test body and not while the case list is built, so the device is written for
    // the test that reads it.
    std::function<void()> prepare;
    std::string first;
    std::string afterRepair; // once the device holds a good table
    int noDeviceLines;
    int noRecordLines;
};

// Names the case in test listings.
void PrintTo(const ManufacturerCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformCheckManufacturer : public ::testing::TestWithParam<ManufacturerCase>
{
};

// The first two calls show whether an empty text is looked up again, the third whether a found one
// is kept: "First" stays "First" although the device then holds "QEL".
TEST_P(PlatformCheckManufacturer, IsRetriedOnlyWhileEmpty)
{
    const ManufacturerCase& c = GetParam();
    c.prepare();
    EXPECT_EQ(platformCheck::getCardManufacturer(), c.first);
    EXPECT_EQ(platformCheck::getCardManufacturer(), c.first);
    EXPECT_EQ(linesAt(LOG_INFO, kNoDeviceLine), c.noDeviceLines);
    EXPECT_EQ(linesAt(LOG_WARNING, kNoRecordLine), c.noRecordLines);

    // The table stays open between tries; close it so a retry reads the
    // repaired device.
    SmBiosDeinit();
    writeDevice(goodTable());
    EXPECT_EQ(platformCheck::getCardManufacturer(), c.afterRepair);
}

// An empty text is retried and becomes "QEL". Any other text is final, even the "Undefined" that
// stands for a missing manufacturer string.
INSTANTIATE_TEST_SUITE_P(
    Tables, PlatformCheckManufacturer,
    ::testing::Values(ManufacturerCase{"NoDevice", [] {}, "", "QEL", 2, 0},
                      ManufacturerCase{"NoSystemRecord",
                                       [] {
                                           kyvsim::SmbiosTable table;
                                           // With a slot record the table opens normally, so it is
                                           // the search for the system record that fails, once in
                                           // each of the two tries.
                                           table.slot(pci("Slot 1", "0000:5e:00.0"));
                                           writeDevice(table);
                                       },
                                       "", "QEL", 0, 2},
                      ManufacturerCase{"RecordShorterThan8Bytes",
                                       [] {
                                           kyvsim::SmbiosSystem record = systemRecord(kQz, "Short");
                                           // At length 7 the record is still found, so neither
                                           // line is logged, but no manufacturer is read from it.
                                           record.length = 7;
                                           writeDevice(kyvsim::SmbiosTable().system(record));
                                       },
                                       "", "QEL", 0, 0},
                      ManufacturerCase{"NoManufacturerString",
                                       [] { writeDevice(kyvsim::SmbiosTable().system(systemRecord(kQz, ""))); },
                                       "Undefined", "Undefined", 0, 0},
                      ManufacturerCase{"FirstOfTwoRecords",
                                       [] {
                                           writeDevice(kyvsim::SmbiosTable()
                                                           .system(systemRecord(kQz, "First"))
                                                           .system(systemRecord(kQz, "Second")));
                                       },
                                       "First", "First", 0, 0}),
    [](const ::testing::TestParamInfo<ManufacturerCase>& param) { return std::string(param.param.name); });

namespace
{
// A mutex whose lock can be made to fail, counting what the holder does.
struct ScriptedMutex
{
    bool failLock = false;
    int locks = 0;
    int unlocks = 0;
    void lock()
    {
        // Throws before counting, so locks holds the number of successful acquisitions.
        if (failLock)
        {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        ++locks;
    }
    void unlock() { ++unlocks; }
};
} // namespace

TEST(MutexLocker, HoldsForTheScopeAndReleasesOnAnException)
{
    ScriptedMutex mutex;
    {
        kyvMutexLocker<ScriptedMutex> holder(mutex);
        EXPECT_EQ(mutex.locks, 1);
        EXPECT_EQ(mutex.unlocks, 0);
    }
    EXPECT_EQ(mutex.unlocks, 1);

    std::mutex real;
    EXPECT_THROW(
        {
            kyvMutexLocker<std::mutex> holder(real);
            throw std::runtime_error("leaving");
        },
        std::runtime_error);
    // A thread must not call try_lock on a std::mutex it already owns, so this line depends on the
    // holder having been destroyed while the exception left the block.
    EXPECT_TRUE(real.try_lock()) << "the exception released the lock";
    // Gives back what try_lock took; a mutex must not be destroyed while it is locked.
    real.unlock();

    std::recursive_mutex recursive;
    {
        // A second lock by the same thread is allowed because the mutex is recursive. The holders
        // end in reverse order and give back one level each.
        kyvMutexLocker<std::recursive_mutex> outer(recursive);
        kyvMutexLocker<std::recursive_mutex> inner(recursive);
    }
    EXPECT_TRUE(recursive.try_lock());
    recursive.unlock();
}

// An object whose constructor throws never gets its destructor call, so a lock that was not taken
// must not be followed by an unlock.
TEST(MutexLocker, FailedLockHoldsNothing)
{
    ScriptedMutex mutex;
    mutex.failLock = true;
    try
    {
        kyvMutexLocker<ScriptedMutex> holder(mutex);
        FAIL() << "the lock failure must leave the constructor";
    }
    catch (const std::system_error& error)
    {
        EXPECT_EQ(error.code(), std::errc::resource_deadlock_would_occur);
    }
    EXPECT_EQ(mutex.unlocks, 0);
}
