#include "resources/nic/kyvNICTables.h"
#include "common/kyvUtils.h"
#include "resources/nic/NICPhysicalAdapter.h"
#include "support/kyvTestSupport.h"

#include "common/smbiosFixtures.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace
{
const char kNoPartNumber[] = "Unable to obtain the PartNumber of Ethernet/Infiniband instance";

// The four identifier texts of a key, in the lookups' order (vendor, device,
// subsystem vendor, subsystem device), as the hardware list writes them.
struct IdTexts
{
    std::string vendor, device, subVendor, subDevice;
};

std::string hex(int value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04x", static_cast<unsigned>(value));
    return text;
}

IdTexts textsOf(const NIC_PCI_IDS_KEY& key)
{
    return {hex(key[0]), hex(key[2]), hex(key[1]), hex(key[3])};
}

using smbiosfixture::useFamily;

std::string modelOf(const IdTexts& ids, std::string model = "")
{
    NICPhysicalAdapter().getNICModel(ids.vendor, ids.device, ids.subVendor, ids.subDevice, model);
    return model;
}

std::string partNumberOf(const IdTexts& ids)
{
    return NICPhysicalAdapter().getPartNumValue(ids.vendor, ids.device, ids.subVendor, ids.subDevice);
}
} // namespace

TEST(NICModelTable, EveryKeyReachesItsRowAndEveryRowIsReached)
{
    useFamily(smbiosfixture::kQz);
    EXPECT_EQ(nicPciIdsModelNameMap.size(), NIC_PCI_IDS_KEYS) << "two keys of the table are equal";
    std::set<std::size_t> reached;
    for (const NIC_PCI_IDS_ENTRY& entry : nicDeviceListKeys)
    {
        ASSERT_LT(entry.row, NIC_DEVICE_LIST_ROWS);
        const DEV_LIST& row = nicDeviceList[entry.row];
        SCOPED_TRACE(row.modelName);
        ASSERT_LT(strnlen(row.modelName, sizeof(row.modelName)), sizeof(row.modelName));
        EXPECT_EQ(modelOf(textsOf(entry.key)), row.modelName);
        EXPECT_EQ(partNumberOf(textsOf(entry.key)), row.partNumberQZ);
        reached.insert(entry.row);
    }
    EXPECT_EQ(reached.size(), NIC_DEVICE_LIST_ROWS);
    EXPECT_FALSE(kyvtest::logContains(kNoPartNumber));
}

TEST(NICModelTable, IdentifierTextsBecomeKeyElements)
{
    struct Case
    {
        const char* text;
        int element;
    };
    const Case cases[] = {
        {"0x10ab", 0x10ab},
        {"10ab", 0x10ab},
        {"0X10AB", 0x10ab},
        {" \t0x10ab", 0x10ab},
        {"0x10abzz", 0x10ab},
        {"0x10ab 0x22", 0x10ab},
        {"", -1},
        {"zz", -1},
        {"  ", -1},
        {"0x", 0},
        {"0xg", 0},
        {"+0x5", 5},
        {"-1", -1},
        {"0xffffffff", -1},
        {"0x7fffffff", 0x7fffffff},
        // sscanf would keep the low half, 0x8086, and match a known vendor.
        {"0x100008086", -1},
        {"0x00000000000000001", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(nicPciIdKeyElement(c.text), c.element) << '"' << c.text << '"';
    }
    EXPECT_EQ(nicPciIdsKey("0x1", "0x2", "0x3", "0x4"), (NIC_PCI_IDS_KEY{1, 3, 2, 4}));
}

// A key that differs from a known one in any identifier, or lacks one, finds
// no model and no part number.
TEST(NICModelTable, EveryIdentifierMustMatch)
{
    useFamily(smbiosfixture::kZelm1);
    const IdTexts known = textsOf(nicDeviceListKeys[0].key);
    ASSERT_EQ(modelOf(known), nicDeviceList[0].modelName);
    struct Case
    {
        const char* name;
        IdTexts ids;
    };
    const Case cases[] = {
        {"vendor", {"0xe7a1", known.device, known.subVendor, known.subDevice}},
        {"device", {known.vendor, "0x0e09", known.subVendor, known.subDevice}},
        {"subsystem vendor", {known.vendor, known.device, "0xe75b", known.subDevice}},
        {"subsystem device", {known.vendor, known.device, known.subVendor, "0x5a09"}},
        {"empty subsystem device", {known.vendor, known.device, known.subVendor, ""}},
        {"empty vendor", {"", known.device, known.subVendor, known.subDevice}},
        {"device and subsystem device swapped", {known.vendor, known.subDevice, known.subVendor, known.device}},
        {"vendor and subsystem vendor swapped", {"0xe75a", known.device, "0xe7a0", known.subDevice}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::clearLog();
        EXPECT_EQ(modelOf(c.ids), "");
        EXPECT_EQ(modelOf(c.ids, "kept as it was"), "kept as it was");
        EXPECT_EQ(partNumberOf(c.ids), "");
        EXPECT_EQ(kyvtest::logCount(kNoPartNumber), 1);
    }
    // The same identifiers without the prefix, or in upper case, are the
    // same key.
    EXPECT_EQ(modelOf({"E7A0", "0E01", "0XE75A", "5a01"}), nicDeviceList[0].modelName);
}

struct FamilyCase
{
    const char* name;
    const char* family;
    bool hasPartNumber;
};

class NICPartNumber : public ::testing::TestWithParam<FamilyCase>
{
};

// The model comes from the identifiers alone; the part number also needs a
// supported platform family, named exactly.
TEST_P(NICPartNumber, NeedsASupportedFamily)
{
    useFamily(GetParam().family);
    const NIC_PCI_IDS_ENTRY& entry = nicDeviceListKeys[5];
    const DEV_LIST& row = nicDeviceList[entry.row];
    EXPECT_EQ(modelOf(textsOf(entry.key)), row.modelName);
    EXPECT_EQ(partNumberOf(textsOf(entry.key)), GetParam().hasPartNumber ? row.partNumberZELM : "");
    EXPECT_EQ(kyvtest::logCount(kNoPartNumber), GetParam().hasPartNumber ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Families, NICPartNumber,
    ::testing::Values(FamilyCase{"QZ", "3A7EPID07070001", true}, FamilyCase{"ZELM1", "3A7EPID08080101", true},
                      FamilyCase{"ZELM2", "3A7EPID08080102", true}, FamilyCase{"OtherFamily", "3A7EPID07070002", false},
                      FamilyCase{"LowerCase", "3a7epid07070001", false},
                      FamilyCase{"LongerText", "3A7EPID08080101 ", false}, FamilyCase{"NoFamily", "", false}),
    kyvtest::CaseName());

// The shipped rows hold one text in both columns, so the column choice shows
// only on a row whose columns differ.
TEST(NICPartNumber, ColumnFollowsTheFamily)
{
    DEV_LIST row = {"Example", "ZELM-PART", "QZ-PART"};
    struct Case
    {
        const char* family;
        bool found;
        const char* partNumber;
    };
    const Case cases[] = {
        {"3A7EPID07070001", true, "QZ-PART"},
        {"3A7EPID08080101", true, "ZELM-PART"},
        {"3A7EPID08080102", true, "ZELM-PART"},
        {"3A7EPID0808010", false, "unchanged"},
        {"", false, "unchanged"},
    };
    for (const Case& c : cases)
    {
        std::string partNumber = "unchanged";
        EXPECT_EQ(kyvDevListPartNumber(row, c.family, partNumber), c.found) << c.family;
        EXPECT_EQ(partNumber, c.partNumber) << c.family;
    }
    // A field filled to its last byte is read no further than the field.
    std::memset(row.partNumberQZ, 'Q', sizeof(row.partNumberQZ));
    std::string partNumber;
    ASSERT_TRUE(kyvDevListPartNumber(row, "3A7EPID07070001", partNumber));
    EXPECT_EQ(partNumber, std::string(sizeof(row.partNumberQZ), 'Q'));
}
