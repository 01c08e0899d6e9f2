/*
 * Checks the plain data behind the Fibre Channel inventory, with no host or vendor library
 * involved: the kyvFCDeviceInfo record, the map from state texts to fcState, and the table of
 * known adapters with its lookup map. The record tests reach the text fields through one static
 * list of setter and getter pairs, so the defaults and the copy are checked on the same fields.
 * The table tests walk fcDeviceList and fcDeviceListKeys by a common index and compare each row
 * with what the map finds for its key. The tests share only constant data, so their order does not
 * matter.
 */
#include "resources/fc/kyvFCDeviceInfo.h"
#include "resources/fc/kyvFCTables.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace
{
using Getter = std::string (kyvFCDeviceInfo::*)() const;
using Setter = void (kyvFCDeviceInfo::*)(std::string);

// Pairs a setter with its getter as member pointers, so that one loop can drive the text fields. A
// text field added to the record is covered by the default and copy tests only after it gets a row
// in textFields().
struct TextField
{
    const char* name;
    Setter set;
    Getter get;
};

const std::vector<TextField>& textFields()
{
    static const std::vector<TextField> fields = {
        {"slot", &kyvFCDeviceInfo::setkyvFCSlot, &kyvFCDeviceInfo::getkyvFCSlot},
        {"model", &kyvFCDeviceInfo::setkyvFCModel, &kyvFCDeviceInfo::getkyvFCModel},
        {"serialNumber", &kyvFCDeviceInfo::setkyvFCSerialNumber, &kyvFCDeviceInfo::getkyvFCSerialNumber},
        {"partNumber", &kyvFCDeviceInfo::setkyvFCPartNumber, &kyvFCDeviceInfo::getkyvFCPartNumber},
        {"firmwareVersion", &kyvFCDeviceInfo::setkyvFCFirmwareVersion, &kyvFCDeviceInfo::getkyvFCFirmwareVersion},
        {"romVersion", &kyvFCDeviceInfo::setkyvFCRomVersion, &kyvFCDeviceInfo::getkyvFCRomVersion},
        {"wwpn", &kyvFCDeviceInfo::setkyvFCWWPN, &kyvFCDeviceInfo::getkyvFCWWPN},
        {"wwnn", &kyvFCDeviceInfo::setkyvFCWWNN, &kyvFCDeviceInfo::getkyvFCWWNN},
        {"description", &kyvFCDeviceInfo::setkyvFCDescription, &kyvFCDeviceInfo::getkyvFCDescription},
        {"manufacturer", &kyvFCDeviceInfo::setkyvFCManufacturer, &kyvFCDeviceInfo::getkyvFCManufacturer},
        {"oemPhyLoc", &kyvFCDeviceInfo::setkyvOemPhyLoc, &kyvFCDeviceInfo::getkyvFCOemPhyLoc},
    };
    return fields;
}

TEST(FCDeviceInfo, DefaultsAreNotAvailableButTheDescription)
{
    kyvFCDeviceInfo info;
    for (const TextField& field : textFields())
    {
        // The name is a plain character pointer, so strcmp is needed; == would compare addresses.
        // The description is the one text field that starts empty.
        std::string expected = std::strcmp(field.name, "description") == 0 ? "" : "Not Available";
        EXPECT_EQ((info.*field.get)(), expected) << field.name;
    }
    EXPECT_EQ(info.fcaEntryCount, 0);
    EXPECT_EQ(info.adapterIndex, 0u);
    EXPECT_EQ(info.adapterHandle, 0u);
    // Sized from the field itself, so the comparison covers the whole name buffer and not just the
    // bytes up to the first terminator.
    const char zeros[sizeof(info.adapterName)] = {};
    EXPECT_EQ(std::memcmp(info.adapterName, zeros, sizeof(zeros)), 0);
    EXPECT_EQ(info.getkyvFCStatus().getFCDeviceState(), KYV_STATE_UNKNOWN);
    EXPECT_EQ(info.getkyvFCStatus().getFCDeviceHealth(), KYV_HEALTH_UNKNOWN);
}

// Gives each text field a value built from its own name, such as "value of wwpn", so a copy that
// mixes up two fields fails as surely as one that drops a field. The record passes through a
// vector and out again, so it is copied twice.
TEST(FCDeviceInfo, CopyCarriesEveryField)
{
    kyvFCDeviceInfo info;
    for (const TextField& field : textFields())
    {
        (info.*field.set)(std::string("value of ") + field.name);
    }
    info.fcaEntryCount = 3;
    info.adapterIndex = 7;
    info.adapterHandle = 0x00020001;
    std::strcpy(info.adapterName, "vmhba64");
    info.setkyvFCStatus(KYV_STATE_LINKDOWN, KYV_HEALTH_CRITICAL);

    std::vector<kyvFCDeviceInfo> cache{info};
    kyvFCDeviceInfo copy = cache.front();
    // The original changing afterwards leaves the copy alone.
    info.setkyvFCWWNN("changed");
    // Overwrites the characters in place. The copy keeps "vmhba64" only if it owns its own bytes.
    std::strcpy(info.adapterName, "changed");

    for (const TextField& field : textFields())
    {
        EXPECT_EQ((copy.*field.get)(), std::string("value of ") + field.name) << field.name;
    }
    EXPECT_EQ(copy.fcaEntryCount, 3);
    EXPECT_EQ(copy.adapterIndex, 7u);
    EXPECT_EQ(copy.adapterHandle, 0x00020001u);
    EXPECT_STREQ(copy.adapterName, "vmhba64");
    EXPECT_EQ(copy.getkyvFCStatus().getFCDeviceState(), KYV_STATE_LINKDOWN);
    EXPECT_EQ(copy.getkyvFCStatus().getFCDeviceHealth(), KYV_HEALTH_CRITICAL);
}

struct StatusCase
{
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
};

class FCDeviceStatus : public ::testing::TestWithParam<StatusCase>
{
};

// The pairs include unlikely ones, such as an unknown state with health OK, so a setter or getter
// that derived one value from the other would fail.
TEST_P(FCDeviceStatus, BothBytesComeBackUnchanged)
{
    kyvFCDeviceInfo info;
    info.setkyvFCStatus(GetParam().state, GetParam().health);
    kyvFCDeviceStatusInfo status = info.getkyvFCStatus();
    EXPECT_EQ(status.getFCDeviceState(), GetParam().state);
    EXPECT_EQ(status.getFCDeviceHealth(), GetParam().health);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FCDeviceStatus,
                         ::testing::Values(StatusCase{KYV_STATE_ONLINE, KYV_HEALTH_OK},
                                           StatusCase{KYV_STATE_LINKDOWN, KYV_HEALTH_CRITICAL},
                                           StatusCase{KYV_STATE_DIAGNOSTIC_MODE, KYV_HEALTH_WARNING},
                                           StatusCase{KYV_STATE_UNCONFIGURED_BAD, KYV_HEALTH_UNKNOWN},
                                           StatusCase{KYV_STATE_UNKNOWN, KYV_HEALTH_OK}));

TEST(FCStateToEnumMap, SevenExactStateTexts)
{
    const std::map<std::string, fcState> expected = {
        {"Linkdown", FC_STATE_LINKDOWN},
        {"Error", FC_STATE_ERROR},
        {"Offline", FC_STATE_OFFLINE},
        {"Online", FC_STATE_ONLINE},
        {"Diagnostic mode", FC_STATE_DIAGNOSTIC_MODE},
        {"Loopback", FC_STATE_LOOPBACK},
        {"Bypassed", FC_STATE_BYPASSED},
    };
    EXPECT_EQ(fcStateToEnumMap, expected);
    // Fixes the number as well as the enumerator: reordering fcState would pass the map comparison
    // above but fail here.
    EXPECT_EQ(fcStateToEnumMap.at("Diagnostic mode"), 4);

    // Every key is the name of a resource state.
    std::set<std::string> stateNames(kyvResourceStateMap, kyvResourceStateMap + KYV_RESOURCE_STATE_COUNT);
    for (const auto& [key, value] : fcStateToEnumMap)
    {
        EXPECT_EQ(stateNames.count(key), 1u) << key;
    }
    // Lookup is by exact text: a lower-case first letter, a trailing blank or a capital M in
    // "Mode" is enough to miss.
    for (const char* miss : {"Unknown", "online", "Online ", "Diagnostic Mode", ""})
    {
        EXPECT_EQ(fcStateToEnumMap.count(miss), 0u) << miss;
    }
}

TEST(FCDeviceList, EveryRowIsReachedByItsOwnKey)
{
    // A map keeps one entry per key, so two rows with the same key would leave it smaller than the
    // table.
    ASSERT_EQ(fcPciIdsModelNameMap.size(), FC_DEVICE_LIST_ROWS) << "keys are distinct";
    for (std::size_t i = 0; i < FC_DEVICE_LIST_ROWS; ++i)
    {
        const DEV_LIST& row = fcDeviceList[i];
        auto found = fcPciIdsModelNameMap.find(fcDeviceListKeys[i]);
        ASSERT_NE(found, fcPciIdsModelNameMap.end()) << "row " << i;
        EXPECT_EQ(std::memcmp(&found->second, &row, sizeof(row)), 0) << "row " << i;

        // Zero-terminated within their fields, both part numbers alike.
        EXPECT_LT(strnlen(row.modelName, sizeof(row.modelName)), sizeof(row.modelName));
        EXPECT_LT(strnlen(row.partNumberQZ, sizeof(row.partNumberQZ)), sizeof(row.partNumberQZ));
        EXPECT_GT(strnlen(row.partNumberQZ, sizeof(row.partNumberQZ)), 0u) << "row " << i;
        EXPECT_STREQ(row.partNumberZELM, row.partNumberQZ) << "row " << i;
        // The server maker is the subsystem vendor of every row.
        EXPECT_EQ(fcDeviceListKeys[i][2], fcDeviceListKeys[0][2]) << "row " << i;
    }
}

class FCModelLookup : public ::testing::TestWithParam<int>
{
};

// A key that differs from a row in one identifier only finds nothing: the
// identifier takes a value no row has in that place.
TEST_P(FCModelLookup, NeedsAllFourIdentifiers)
{
    const auto position = static_cast<std::size_t>(GetParam());
    int unused = 0;
    // One more than the highest value in this position cannot occur in any row: if the highest
    // were 100, the test would use 101. The second value tried, -1, covers the low end.
    for (const FC_PCI_IDS_KEY& key : fcDeviceListKeys)
    {
        unused = std::max(unused, key[position] + 1);
    }
    for (std::size_t i = 0; i < FC_DEVICE_LIST_ROWS; ++i)
    {
        FC_PCI_IDS_KEY key = fcDeviceListKeys[i];
        for (int value : {unused, -1})
        {
            key[position] = value;
            EXPECT_EQ(fcPciIdsModelNameMap.count(key), 0u) << "row " << i << ", identifier " << position;
        }
    }
}

// The order must match the positions inside FC_PCI_IDS_KEY. Range(0, 4) excludes its end, so the
// index stays between 0 and 3.
std::string identifierName(const ::testing::TestParamInfo<int>& identifier)
{
    static const char* const names[] = {"Vendor", "Device", "SubsystemVendor", "SubsystemDevice"};
    return names[identifier.param];
}

INSTANTIATE_TEST_SUITE_P(Identifiers, FCModelLookup, ::testing::Range(0, 4), identifierName);

} // namespace
