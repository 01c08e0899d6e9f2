/*
 * Tests the functions that turn the text of the NVMe tools into names, namespace rows, byte
 * counts, vendor ids and SMART records. They work on lines or words passed in, so neither a host
 * nor a tool is needed. The tables put damaged input next to good input, because what happens to
 * short rows, odd numbers and missing values is part of the behaviour. Each failure message
 * carries the name or the input of its case.
 */
#include "resources/nvme/kyvNvmeToolText.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Lines = std::vector<std::string>;
} // namespace

TEST(NvmeAdapterNames, PiecesHoldingTheMarkLoseTheirLineEnd)
{
    struct Case
    {
        const char* name;
        Lines pieces;
        Lines names;
    };
    // The mark is the lower-case text "vmhba", wherever it stands in a piece. "VMHBA4" and
    // "vmHBA4" are passed over, while "vmhba" without a number counts as a name.
    const Case cases[] = {
        {"listing", {"HBA\n", "--------\n", "vmhba4\n", "vmhba6\n"}, {"vmhba4", "vmhba6"}},
        {"mark anywhere", {"nvme-vmhba1\n", "vmhba\n"}, {"nvme-vmhba1", "vmhba"}},
        {"carriage return too", {"vmhba4\r\n"}, {"vmhba4"}},
        {"last piece without line end", {"vmhba4"}, {"vmhba4"}},
        {"case matters", {"VMHBA4\n", "vmHBA4\n"}, {}},
        {"heading and separator only", {"HBA\n", "--------\n"}, {}},
        {"nothing", {}, {}},
        // Unchecked here: the caller refuses what is no safe name.
        {"metacharacters kept", {"vmhba9;touch${IFS}marker\n"}, {"vmhba9;touch${IFS}marker"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kyvNvmeAdapterNames(c.pieces), c.names) << c.name;
    }
}

TEST(NvmeNamespaceListing, RowsAreCountedAndTheThirdWordNamesTheNamespace)
{
    const std::string heading = "Namespace ID  Status  Device Name       Capacity (MB)\n";
    const std::string rule = "------------  ------  ----------------  -------------\n";
    struct Case
    {
        const char* name;
        Lines lines;
        // Equals the number of names plus the number of unnamed rows in each case: a row too short
        // to name its namespace is still counted.
        int count;
        Lines names;
        // Holds the first word of a row with fewer than three words, which is the empty text for a
        // blank line.
        Lines unnamed;
    };
    // Heading and separator are skipped by their content and not by their position, so a listing
    // without them loses no row. The price is that a row with a run of dashes inside its device
    // name is skipped as well.
    const Case cases[] = {
        {"two namespaces",
         {heading, rule, "1  Active  t10.NVMe_A_1  512\n", "2  Active  t10.NVMe_A_2  512\n"},
         2,
         {"t10.NVMe_A_1", "t10.NVMe_A_2"},
         {}},
        {"heading and separator only", {heading, rule}, 0, {}, {}},
        {"two words", {heading, rule, "7  Active\n"}, 1, {}, {"7"}},
        {"one word", {"7\n"}, 1, {}, {"7"}},
        {"blank line", {"   \n"}, 1, {}, {""}},
        {"exactly three words", {"3 Active t10.NVMe_C_3\n"}, 1, {"t10.NVMe_C_3"}, {}},
        {"tabs separate too", {"4\tActive\tt10.NVMe_D_4\t1\n"}, 1, {"t10.NVMe_D_4"}, {}},
        {"separator anywhere in a row", {"5  Active  t10.NVMe-----5\n"}, 0, {}, {}},
        {"no heading", {"1  Active  t10.NVMe_A_1\n"}, 1, {"t10.NVMe_A_1"}, {}},
    };
    for (const Case& c : cases)
    {
        kyvNvmeNamespaceRows rows = kyvNvmeNamespaceListing(c.lines);
        EXPECT_EQ(rows.count, c.count) << c.name;
        EXPECT_EQ(rows.names, c.names) << c.name;
        EXPECT_EQ(rows.unnamed, c.unnamed) << c.name;
    }
}

TEST(NvmeNamespaceBytes, BlockSizeTimesCountFromTheThirdAndFourthWord)
{
    struct Case
    {
        const char* name;
        Lines lines;
        bool known;
        long long bytes;
    };
    // No valid byte count is negative, so finding -7 afterwards proves that a refused input left
    // the output alone.
    const long long kUnchanged = -7;
    // In the first case the third word 512 times the fourth word 3 gives 1536, and the 4096 before
    // them plays no part. 4294967808 is 2^32 + 512: cut to 32 bits it would pass as 512, so it
    // must be refused. Two negative factors would give a positive product, so each is checked by
    // itself. "512B" and "4x" count with their leading digits, 512 * 4 = 2048.
    const Case cases[] = {
        {"one line", {"t10.NVMe_A_1  4096  512  3  1 MiB  512n\n"}, true, 1536},
        {"several lines: the first one's",
         {"t10.NVMe_A_1  512  512  2\n", "t10.NVMe_A_10  512  4096  9\n"},
         true,
         1024},
        // The words of all lines form one list, so a short first line borrows.
        {"short first line", {"t10.NVMe_A_1 512\n", "512 2\n"}, true, 1024},
        {"three words", {"t10.NVMe_A_1  512  512\n"}, false, kUnchanged},
        {"one word", {"t10.NVMe_A_1\n"}, false, kUnchanged},
        {"no words", {}, false, kUnchanged},
        // A block size or count below 1, also one that is no number or too
        // large (0), holds no bytes.
        {"block size no number", {"t10.NVMe_A_1  512  N/A  8\n"}, false, kUnchanged},
        {"count no number", {"t10.NVMe_A_1  512  512  many\n"}, false, kUnchanged},
        {"number then letters", {"t10.NVMe_A_1  512  512B  4x\n"}, true, 2048},
        {"block size beyond 32 bits", {"t10.NVMe_A_1  512  4294967808  2\n"}, false, kUnchanged},
        {"count beyond 64 bits", {"t10.NVMe_A_1  512  512  99999999999999999999\n"}, false, kUnchanged},
        {"negative block size", {"t10.NVMe_A_1  512  -512  4\n"}, false, kUnchanged},
        {"negative count", {"t10.NVMe_A_1  512  512  -4\n"}, false, kUnchanged},
        {"both negative", {"t10.NVMe_A_1  512  -512  -4\n"}, false, kUnchanged},
        {"no blocks", {"t10.NVMe_A_1  512  512  0\n"}, false, kUnchanged},
        {"smallest", {"t10.NVMe_A_1  1  1  1\n"}, true, 1},
        {"product beyond 64 bits", {"t10.NVMe_A_1  512  2147483647  9223372036854775807\n"}, false, kUnchanged},
        {"largest that fits", {"t10.NVMe_A_1  1  1  9223372036854775807\n"}, true, 9223372036854775807LL},
    };
    for (const Case& c : cases)
    {
        // Set anew for each case, so a value from the case before cannot pass for an unchanged
        // one.
        long long bytes = kUnchanged;
        EXPECT_EQ(kyvNvmeNamespaceBytes(kyvNvmeWords(c.lines), bytes), c.known) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

TEST(NvmeSubsystemVendorId, ThePrefixGoesFromSixCharacters)
{
    struct Case
    {
        const char* value;
        const char* id;
    };
    // "0x144d" has exactly six characters and loses its first two. Values of four or seven
    // characters stay whole, prefix included. The rest is neither checked for hex digits nor
    // changed in case, as "0xZZZZ" and "0x144D" show.
    const Case cases[] = {
        {"0x144d", "144d"}, {"0x144D", "144D"}, {"0xZZZZ", "ZZZZ"}, {"", ""}, {"0x14", "0x14"}, {"0x144d0", "0x144d0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kyvNvmeSubsystemVendorId(c.value), c.id) << c.value;
    }
}

// Read-only mode or a failed volatile backup gives Failed and Critical, and is decided first.
// Otherwise temperature, spare or reliability gives Degraded and Warning, and with none of them
// set the drive is Running and OK.
TEST(NvmeSmartRecord, FlagsGiveStateAndHealthByTheFirstRuleThatHolds)
{
    // spare, temperature, reliability, read-only, volatile backup
    struct Case
    {
        const char* name;
        Lines flags;
        const char* state;
        const char* health;
    };
    // A flag is set when its whole text is "true" in upper or lower case. "true " with a blank,
    // "truex", "1" and "yes" all count as false, so an unexpected answer does not raise an alarm.
    const Case cases[] = {
        {"none", {"false", "false", "false", "false", "false"}, "Running", "OK"},
        {"read-only", {"false", "false", "false", "true", "false"}, "Failed", "Critical"},
        {"volatile backup", {"false", "false", "false", "false", "TRUE"}, "Failed", "Critical"},
        {"read-only beats temperature", {"false", "true", "false", "True", "false"}, "Failed", "Critical"},
        {"read-only beats everything", {"true", "true", "true", "true", "false"}, "Failed", "Critical"},
        {"temperature", {"false", "tRuE", "false", "false", "false"}, "Degraded", "Warning"},
        {"spare", {"true", "false", "false", "false", "false"}, "Degraded", "Warning"},
        {"reliability", {"false", "false", "true", "false", "false"}, "Degraded", "Warning"},
        {"other texts are false", {"yes", "1", "true ", "truex", "t"}, "Running", "OK"},
        {"empty values", {"", "", "", "", ""}, "Running", "OK"},
        {"no values at all", {}, "Running", "OK"},
    };
    for (const Case& c : cases)
    {
        Lines values = c.flags;
        // Five flags are followed by two counters, so the list is filled up to seven with empty
        // texts. An empty list stays empty, to cover a record made from no values at all.
        values.resize(values.empty() ? 0 : 7);
        kyvNvmeSmartInfo info = kyvNvmeSmartRecord("SN1", values);
        EXPECT_STREQ(kyvResourceStateMap[info.state], c.state) << c.name;
        EXPECT_STREQ(kyvResourceHealthMap[info.health], c.health) << c.name;
        // All false to begin with, which is also what is expected of flags that the case does not
        // give.
        bool expected[5] = {};
        for (std::size_t i = 0; i < c.flags.size(); ++i)
        {
            std::string lower = c.flags[i];
            for (char& ch : lower)
            {
                // std::tolower() is undefined for negative values, which a plain char can hold, so
                // the character goes through unsigned char first.
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            expected[i] = lower == "true";
        }
        EXPECT_EQ(info.availableSpareBelowThreshold, expected[0]) << c.name;
        EXPECT_EQ(info.temperatureWarning, expected[1]) << c.name;
        EXPECT_EQ(info.reliabilityDegraded, expected[2]) << c.name;
        EXPECT_EQ(info.readOnlyMode, expected[3]) << c.name;
        EXPECT_EQ(info.volatileBackupFailed, expected[4]) << c.name;
        EXPECT_EQ(info.serialNumber, "SN1") << c.name;
        // Both serial number members are filled from the one argument.
        EXPECT_EQ(info.serialNumberCopy, "SN1") << c.name;
    }
}

TEST(NvmeSmartRecord, CountersAreReadEachOnItsOwnAndTakeNoPartInTheRule)
{
    struct Case
    {
        const char* percentage;
        const char* hours;
        long long percentageUsed;
        long long powerOnHours;
    };
    // A counter takes its leading number, so "255%" gives 255 and "12h" gives 12. Text without one
    // gives 0, and so does a number beyond 64 bits, which is not cut to the largest value. An
    // unreadable counter leaves the other one intact: "n/a" with "1234" gives 0 and 1234.
    const Case cases[] = {
        {"7", "1234", 7, 1234}, {"", "1234", 0, 1234},    {"7", "", 7, 0},    {"n/a", "1234", 0, 1234},
        {"7", "lots", 7, 0},    {"255%", "12h", 255, 12}, {"-3", "0", -3, 0}, {"100", "99999999999999999999", 100, 0},
    };
    for (const Case& c : cases)
    {
        // All five flags are false, so the state must stay Running and the health OK even at 255
        // percent used or at -3.
        kyvNvmeSmartInfo info =
            kyvNvmeSmartRecord("", {"false", "false", "false", "false", "false", c.percentage, c.hours});
        EXPECT_EQ(info.percentageUsed, c.percentageUsed) << c.percentage << " / " << c.hours;
        EXPECT_EQ(info.powerOnHours, c.powerOnHours) << c.percentage << " / " << c.hours;
        EXPECT_EQ(info.state, KYV_STATE_RUNNING);
        EXPECT_EQ(info.health, KYV_HEALTH_OK);
    }
}
