/*
 * Feeds made-up SMBIOS tables to kyvUtils and checks the map it builds from PCI address to GeoID,
 * read back both as whole text and as split elements. A test makes a table, buildMap puts it in
 * place and runs the start-up steps, and expectLookups compares the answers; log lines show how
 * failures are reported. The map and the split expression belong to the class, not to an object,
 * so temporaries and static calls can be mixed freely once the steps have run in order.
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
using Elements = std::vector<std::string>;

namespace
{
// The daemon's start-up order: open the table, read the facts, build the map.
void buildMap(const kyvsim::SmbiosTable& table)
{
    // The table has to be in place before the next step opens it.
    writeDevice(table);
    kyvUtils().initializeSMBIOS();
    // The family has to be read before the map is built, because building closes the table and
    // leaves no records to read.
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
}

// Six devices give five map entries: two share 0000:5e:00.0, and the record cut to length 13 is
// filed under 0000:00:00.0 instead of its own 0000:12:00.0. The on-board device at the shared
// address is added first here, yet it is the one whose GeoID is kept.
kyvsim::SmbiosTable qzHost()
{
    kyvsim::SmbiosTable table;
    table.system(systemRecord(kQz))
        .onboard(pci("Onboard SAS r002u01p0i04", "0000:5e:00.0")) // shares the slot's address
        .slot(pci("PCIe Slot 1 r001u05p1i03", "0000:5e:00.0"))
        .slot(pci("PCIe Slot 2 r001u05p1i02", "0000:af:00.0"))
        .slot(pci("xr001u05p1i03", "0000:5f:00.0"))
        .slot(pci("Old slot r001u06p1i01", "0000:12:00.0", 13))
        .onboard(pci("Onboard LAN r001u05p0i01", "0000:3b:02.1"));
    return table;
}

// The designations differ in what surrounds the GeoID: nothing, a word before it, or more text
// after it. "LAN r003i02s01xyz" is cut to the ten characters r003i02s01, while the slot's "riser
// B" stays.
kyvsim::SmbiosTable zelmHost(const char* family)
{
    kyvsim::SmbiosTable table;
    table.system(systemRecord(family))
        .slot(pci("Slot r002i01s07", "0000:17:00.0"))
        .slot(pci("Slot r002i01s08 riser B", "0000:18:00.0"))
        .onboard(pci("LAN r003i02s01xyz", "0000:3b:00.0"))
        .onboard(pci("r004i01s02", "0000:3c:00.0"));
    return table;
}
} // namespace

// The elements are the digit groups of geoID without their letters. An address with no entry gives
// "NotAvailable", an entry without a GeoID gives empty text, and both give no elements.
struct LookupCase
{
    const char* address;
    std::string geoID;
    Elements elements;
};

void expectLookups(const std::vector<LookupCase>& cases)
{
    kyvUtils utils;
    for (const LookupCase& c : cases)
    {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(utils.getGeoIDStr(c.address), c.geoID);
        EXPECT_EQ(utils.getGeoIDInfo(c.address), c.elements);
    }
}

TEST(GeoIDMap, QzSlotsAndOnboardDevices)
{
    buildMap(qzHost());
    expectLookups({
        {"0000:5e:00.0", "r002u01p0i04", {"002", "01", "0", "04"}}, // the on-board record wins
        {"0000:af:00.0", "r001u05p1i02", {"001", "05", "1", "02"}},
        {"0000:5f:00.0", "", {}},                                   // no GeoID as a word of its own
        {"0000:00:00.0", "r001u06p1i01", {"001", "06", "1", "01"}}, // too short for bus fields
        {"0000:3b:02.1", "r001u05p0i01", {"001", "05", "0", "01"}},
        {"0000:99:00.0", "NotAvailable", {}},
        {"0000:AF:00.0", "NotAvailable", {}}, // addresses compare as exact text
    });
    EXPECT_TRUE(kyvtest::logContains("GeoID not available for PCI address [0000:99:00.0]."));
    EXPECT_TRUE(kyvtest::logContains("Error detecting GeoId : "));
    EXPECT_TRUE(kyvtest::logContains(
        "designation: PCIe Slot 1 r001u05p1i03, segmentGroupNum: 0x0, busNum: 0x5e, evFuncNum: 0x0"));
    // Function 1 of device 2 is logged as 0x1, not as the packed 0x11, so the device number does
    // not show in this line.
    EXPECT_TRUE(kyvtest::logContains(
        "designation: Onboard LAN r001u05p0i01, segmentGroupNum: 0x0, busNum: 0x3b, evFuncNum: 0x1"));
    // Neither the address used twice nor the short record counts as a warning.
    EXPECT_EQ(kyvtest::logCount("[WARNING]"), 0);
}

class GeoIDMapZelm : public ::testing::TestWithParam<const char*>
{
};

TEST_P(GeoIDMapZelm, GeoIDIsTheTextAfterTheFirstBlank)
{
    buildMap(zelmHost(GetParam()));
    expectLookups({
        {"0000:17:00.0", "r002i01s07", {"002", "01", "07"}},
        {"0000:18:00.0", "r002i01s08 riser B", {}},          // slots keep the whole rest
        {"0000:3b:00.0", "r003i02s01", {"003", "02", "01"}}, // devices keep a GeoID's length
        {"0000:3c:00.0", "r004i01s02", {"004", "01", "02"}}, // no blank: the whole designation
    });
    // The trailing words are what prevents the split; the same form without them splits at
    // 0000:17:00.0.
    EXPECT_TRUE(kyvtest::logContains("Error decoding GeoID [r002i01s08 riser B]: [1] - ["));
}

INSTANTIATE_TEST_SUITE_P(Models, GeoIDMapZelm, ::testing::Values(kZelm1, kZelm2));

TEST(GeoIDMap, UnsupportedFamilyFindsGeoIDsButCannotSplitThem)
{
    kyvsim::SmbiosTable table;
    table.system(systemRecord("")).slot(pci("Slot r001u05p1i03", "0000:5e:00.0"));
    buildMap(table);
    kyvUtils utils;
    EXPECT_EQ(utils.getGeoIDStr("0000:5e:00.0"), "r001u05p1i03");
    EXPECT_EQ(utils.getGeoIDInfo("0000:5e:00.0"), Elements{});
    // Asked again to show that a failed split is not remembered: each call logs its own line,
    // which makes the count below 2.
    EXPECT_EQ(utils.getGeoIDInfo("0000:5e:00.0"), Elements{});
    EXPECT_EQ(kyvtest::logCount("Failed to decode GeoID [r001u05p1i03]: Unknown or unsupported platform type."), 2);
}

TEST(GeoIDMap, BuildingClosesTheTableAndPrintsTheMapInAddressOrder)
{
    buildMap(qzHost());
    void* records = nullptr;
    // Type 9 is the slot record that the map was just built from, so -1 here means the table is
    // closed, not that the record is absent.
    EXPECT_EQ(getSmbiosRecordsByType(9, &records, nullptr), -1);
    EXPECT_TRUE(kyvUtils::smbiosVmwareInit) << "the flag stays set";

    std::vector<std::string> printed;
    bool inPrintout = false;
    for (const kyvtest::LogLine& line : kyvtest::logLines())
    {
        if (line.text.find("-----Printing GEoID PCIe location map-----") != std::string::npos)
        {
            inPrintout = true;
        }
        else if (inPrintout)
        {
            // 11 is the length of "KYV_UTILS: ", so the entry starts right after the logger's
            // prefix.
            std::string entry = line.text.substr(line.text.find("KYV_UTILS: ") + 11);
            if (!entry.empty() && entry.back() == '\n')
            {
                entry.pop_back();
            }
            printed.push_back(entry);
        }
    }
    // The order is that of the address text, not of the records. The entry with an empty GeoID is
    // printed too, with its padding blanks.
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "0000:00:00.0       r001u06p1i01",
                           "0000:3b:02.1       r001u05p0i01",
                           "0000:5e:00.0       r002u01p0i04",
                           "0000:5f:00.0       ",
                           "0000:af:00.0       r001u05p1i02",
                       }));
}

TEST(GeoIDMap, WithoutSmbiosTheMapStaysEmpty)
{
    kyvUtils().initializeSMBIOS();
    kyvUtils::initGeoIDMap();
    EXPECT_TRUE(kyvtest::logContains("Unable to fetch SMBIOS record, so could not populate GeoID values"));
    EXPECT_TRUE(kyvtest::logContains("-----Printing GEoID PCIe location map-----"));
    expectLookups({{"0000:5e:00.0", "NotAvailable", {}}});
}

TEST(GeoIDMap, MissingRecordKindsAreReportedAndTheOtherKindKept)
{
    kyvsim::SmbiosTable table;
    table.system(systemRecord(kQz)).onboard(pci("Onboard r001u05p0i01", "0000:3b:00.0"));
    buildMap(table);
    EXPECT_TRUE(kyvtest::logContains("Unable to fetch smbios type 9 record"));
    EXPECT_FALSE(kyvtest::logContains("Unable to fetch smbios type 41 record"));
    expectLookups({{"0000:3b:00.0", "r001u05p0i01", {"001", "05", "0", "01"}}});
}

TEST(GeoIDMap, ManyThreadsSplitWithTheOnePattern)
{
    buildMap(qzHost());
    // A start gate: each thread counts itself in and spins until all 16 have arrived, so the
    // lookups run as close together as possible.
    std::atomic<int> waiting{16};
    std::vector<Elements> seen(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        threads.emplace_back([&, i] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
            {
                std::this_thread::yield();
            }
            // The vector has its full size before the threads start and each one writes its own
            // element, so no lock is needed. The index is captured by value because the loop goes
            // on changing it.
            seen[i] = kyvUtils().getGeoIDInfo("0000:af:00.0");
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (const Elements& elements : seen)
    {
        EXPECT_EQ(elements, (Elements{"001", "05", "1", "02"}));
    }
    EXPECT_EQ(kyvUtils::geoIDSplitExpression, "^r([0-9]{3})u([0-9]{2})p([0-9])i([0-9]{2})$");
}
