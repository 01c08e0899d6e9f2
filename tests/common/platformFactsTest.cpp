/*
 * Checks the platform family and system manufacturer texts that are read from SMBIOS. A test
 * writes a table to the simulated device, opens it through initializeSMBIOS and then asks the
 * getters. The first getter call reads both texts and keeps them, even when they are empty, so the
 * order of opening, closing and asking decides what is seen. Counted log lines show how often a
 * read took place. Each test therefore has to start with the texts not yet read.
 */
#include "common/kyvUtils.h"
#include "platform/smbios.h"
#include "support/kyvTestSupport.h"

#include "smbiosFixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace smbiosfixture;

namespace
{
const char kNoSmbiosWarning[] =
    "SMBIOS module could not be initialized. Hence, KYV system information will not be populated.";
const char kNoRecordLine[] = "Could not retrieve system information from SMBIOS table.";

// Asserts that the table is open, because a getter asked without one would fix empty texts. A
// failed assertion leaves this helper only; the calling test goes on.
void openTable(const kyvsim::SmbiosTable& table)
{
    writeDevice(table);
    kyvUtils().initializeSMBIOS();
    ASSERT_TRUE(kyvUtils::smbiosVmwareInit);
}
} // namespace

class PlatformFamily : public ::testing::TestWithParam<const char*>
{
};

// The second record differs in family and manufacturer, so taking either text from it would show.
// "Unsupported Family" must come back unchanged.
TEST_P(PlatformFamily, IsTheFamilyOfTheFirstSystemRecord)
{
    openTable(kyvsim::SmbiosTable().system(systemRecord(GetParam())).system(systemRecord("3A7EPID00000000", "Other")));
    EXPECT_TRUE(kyvtest::logContains("SMBIOS table initiated"));
    EXPECT_EQ(kyvUtils::getPlatformFamily(), GetParam());
    EXPECT_EQ(kyvUtils::getSystemManufacturer(), "QEL");
    EXPECT_TRUE(kyvtest::logContains(std::string("platformFamily is [") + GetParam() + "]"));
    EXPECT_TRUE(kyvtest::logContains("System Manufacturer is [QEL]"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlatformFamily, ::testing::Values(kQz, kZelm1, kZelm2, "Unsupported Family"));

// One warning covers the failed open and three getter calls. The empty texts are kept, unlike the
// card manufacturer in platformCheck, which is looked up again while it is empty.
TEST(PlatformFacts, NoSmbiosWarnsOnceAndKeepsEmptyTexts)
{
    kyvUtils().initializeSMBIOS();
    EXPECT_FALSE(kyvUtils::smbiosVmwareInit);
    EXPECT_TRUE(kyvtest::logContains("Error starting SMBIOS table, Error : 2 , Reason : No such file or directory"));
    EXPECT_EQ(kyvUtils::getPlatformFamily(), "");
    EXPECT_EQ(kyvUtils::getSystemManufacturer(), "");
    EXPECT_EQ(kyvUtils::getPlatformFamily(), "");
    EXPECT_EQ(kyvtest::logCount(kNoSmbiosWarning), 1);
}

// The getter runs before the table is opened, so the empty texts are already fixed and a good
// table opened later changes neither of them.
TEST(PlatformFacts, FirstReadFixesTheTextsForGood)
{
    EXPECT_EQ(kyvUtils::getPlatformFamily(), "") << "asked before the table was opened";
    openTable(kyvsim::SmbiosTable().system(systemRecord(kQz)));
    EXPECT_EQ(kyvUtils::getPlatformFamily(), "");
    EXPECT_EQ(kyvUtils::getSystemManufacturer(), "");
}

TEST(PlatformFacts, EitherGetterReadsBothFactsOnce)
{
    openTable(kyvsim::SmbiosTable().system(systemRecord(kZelm2, "QEL")));
    EXPECT_EQ(kyvUtils::getSystemManufacturer(), "QEL");
    SmBiosDeinit(); // a second read could no longer find anything
    EXPECT_EQ(kyvUtils::getPlatformFamily(), kZelm2);
    // One line for two getter calls: the family was read during the manufacturer call, and the
    // second getter returned the kept text.
    EXPECT_EQ(kyvtest::logCount("platformFamily is ["), 1);
}

TEST(PlatformFacts, TableClosedBeforeTheFirstReadGivesEmptyTexts)
{
    openTable(kyvsim::SmbiosTable().system(systemRecord(kQz)));
    // After this call the open table no longer yields the system record, as the empty family and
    // the log line below show.
    kyvUtils::initGeoIDMap();
    EXPECT_EQ(kyvUtils::getPlatformFamily(), "");
    EXPECT_TRUE(kyvtest::logContains(kNoRecordLine));
}

struct RecordCase
{
    const char* name;
    std::uint8_t length;
    const char* family;
    const char* expectedFamily;
    const char* expectedManufacturer;
};

// Names the case in test listings.
void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlatformFactsRecord : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(PlatformFactsRecord, LengthDecidesWhatIsKnown)
{
    const RecordCase& c = GetParam();
    kyvsim::SmbiosSystem record = systemRecord(c.family, "QEL");
    // The strings are set whatever the length is, so in the short cases a text goes missing
    // because of the length alone.
    record.length = c.length;
    openTable(kyvsim::SmbiosTable().system(record));
    EXPECT_EQ(kyvUtils::getPlatformFamily(), c.expectedFamily);
    EXPECT_EQ(kyvUtils::getSystemManufacturer(), c.expectedManufacturer);
}

// In a type 1 record the number of the family string is the byte at offset 26, so it exists from
// length 27 on. The cases sit on both sides of the two limits: 27 and 26 for the family, 8 and 7
// for the manufacturer.
INSTANTIATE_TEST_SUITE_P(Lengths, PlatformFactsRecord,
                         ::testing::Values(RecordCase{"Full", 27, kQz, kQz, "QEL"},
                                           // No Family string: not empty, and no supported platform.
                                           RecordCase{"NoFamilyString", 27, "", "Undefined", "QEL"},
                                           RecordCase{"Before24Layout", 26, kQz, "", "QEL"},
                                           RecordCase{"Shortest20Layout", 8, kQz, "", "QEL"},
                                           RecordCase{"ShorterThan8", 7, kQz, "", ""}),
                         [](const ::testing::TestParamInfo<RecordCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(PlatformFacts, SixteenThreadsAtOnceReadSmbiosOnce)
{
    openTable(kyvsim::SmbiosTable().system(systemRecord(kZelm1, "QEL")));
    // A starting gate: each thread counts itself down and spins until the value is 0, so the first
    // reads begin nearly together.
    std::atomic<int> waiting{16};
    std::vector<std::string> seen(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
    {
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
            {
                std::this_thread::yield();
            }
            // Even threads ask for the family and odd ones for the manufacturer, so both getters
            // compete for the first read. Each thread writes its own element of a vector that is
            // already sized, which needs no lock.
            seen[static_cast<std::size_t>(i)] =
                (i % 2 == 0) ? kyvUtils::getPlatformFamily() : kyvUtils::getSystemManufacturer();
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], (i % 2 == 0) ? kZelm1 : "QEL") << i;
    }
    // Sixteen callers leave one line of each kind, so a single read served them, and the loop
    // above showed that nobody got a half-filled result.
    EXPECT_EQ(kyvtest::logCount("platformFamily is ["), 1);
    EXPECT_EQ(kyvtest::logCount("System Manufacturer is ["), 1);
}
