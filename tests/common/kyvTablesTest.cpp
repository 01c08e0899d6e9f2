/*
 * Compares the constant tables that the program shares with expected values typed out here, so
 * that a changed, dropped or shifted entry fails a test. Version texts, module names, states,
 * health names and loading rules are checked entry by entry. The PCI vendor table is checked by
 * sample lookups, by the form and order of its rows and, where the host has the same release of
 * the list installed, against that list. The last test looks at process-wide caches instead of
 * constants and therefore depends on what ran before it.
 */
#include "common/kyvCommonDefs.h"
#include "common/kyvPCIVendorTable.h"
#include "common/kyvUtils.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

TEST(SharedTables, VersionTexts)
{
    EXPECT_EQ(KYV_VERSION, "3.5.1.2");
    // The log text is the bare version behind "Version-", so a new version number has to be
    // entered in both.
    EXPECT_EQ(KYV_VERSION_LOG, "Version-3.5.1.2");
}

TEST(SharedTables, ModuleNamesHaveFifteenRowsAndNoOthers)
{
    // The keys are plain integers cast to MODULE_NAME, so renumbering an enumerator fails here
    // even when its name and text stay the same. The numbers form two runs, 0 to 7 and 100 to 106.
    const std::pair<int, const char*> rows[] = {
        {0, "FibreChannelDevices"},    {1, "HostOSInfo"},
        {2, "StorageControllers"},     {3, "EthernetDevices"},
        {4, "NVMeControllers"},        {5, "GPUDevices"},
        {6, "InfiniBandDevices"},      {7, "TrustedPlatformModule"},
        {100, "ProcessorTelemetry"},   {101, "MemoryTelemetry"},
        {102, "NetworkTelemetry"},     {103, "StorageTelemetry"},
        {104, "FileServiceTelemetry"}, {105, "NumastatTelemetry"},
        {106, "NvdimmTelemetry"},
    };
    // The loop below proves that these fifteen rows exist; the size proves that there is no
    // sixteenth.
    EXPECT_EQ(KYV_MODULE_NAME_MAP.size(), 15u);
    for (const auto& row : rows)
    {
        auto found = KYV_MODULE_NAME_MAP.find(static_cast<MODULE_NAME>(row.first));
        // This has to be an ASSERT, since going on would dereference the end iterator.
        ASSERT_NE(found, KYV_MODULE_NAME_MAP.end()) << row.first;
        EXPECT_STREQ(found->second, row.second);
    }
    // These are the neighbours of the two runs: 8 follows the first, 99 comes before the second
    // and 107 follows it.
    for (int absent : {8, 99, 107})
    {
        EXPECT_EQ(KYV_MODULE_NAME_MAP.count(static_cast<MODULE_NAME>(absent)), 0u) << absent;
    }
}

TEST(SharedTables, StateAndHealthNamesByIndex)
{
    const char* const states[] = {"Unknown",
                                  "Bypassed",
                                  "Cancel",
                                  "Cancel/Recovery",
                                  "Created",
                                  "Degraded",
                                  "Deleted",
                                  "Deleted/Recovery",
                                  "Diagnostic mode",
                                  "Down",
                                  "Error",
                                  "Failed",
                                  "Linkdown",
                                  "Loopback",
                                  "Offline",
                                  "Online",
                                  "Optimal",
                                  "Other",
                                  "Partially degraded",
                                  "Predictive failure",
                                  "Rebuild",
                                  "Recovering",
                                  "Recovery",
                                  "Running",
                                  "Unconfigured bad"};
    // The tables are indexed without a bounds check, so their lengths are settled at compile time,
    // before the loop reads 25 entries.
    static_assert(sizeof(kyvResourceStateMap) / sizeof(kyvResourceStateMap[0]) == 25, "25 state names");
    static_assert(sizeof(kyvResourceHealthMap) / sizeof(kyvResourceHealthMap[0]) == 4, "4 health names");
    for (std::size_t i = 0; i < 25; ++i)
    {
        EXPECT_STREQ(kyvResourceStateMap[i], states[i]) << i;
    }
    // The loop above knows only positions. These lines tie the enumerators to them:
    // KYV_STATE_ONLINE must be 15 and KYV_STATE_UNCONFIGURED_BAD must be 24, so an enumerator
    // inserted in the middle needs its text at the same place.
    EXPECT_STREQ(kyvResourceStateMap[KYV_STATE_ONLINE], "Online");
    EXPECT_STREQ(kyvResourceStateMap[KYV_STATE_UNCONFIGURED_BAD], "Unconfigured bad");
    EXPECT_STREQ(kyvResourceHealthMap[KYV_HEALTH_UNKNOWN], "Unknown");
    EXPECT_STREQ(kyvResourceHealthMap[KYV_HEALTH_CRITICAL], "Critical");
    EXPECT_STREQ(kyvResourceHealthMap[KYV_HEALTH_OK], "OK");
    EXPECT_STREQ(kyvResourceHealthMap[KYV_HEALTH_WARNING], "Warning");
    // Both types take a single byte; a wider underlying type could change the layout of structures
    // that hold one.
    EXPECT_EQ(sizeof(KYV_RESOURCE_STATE), 1u);
    EXPECT_EQ(sizeof(KYV_RESOURCE_HEALTH), 1u);
}

TEST(PCIVendors, LookupsUseTheKeyUnchanged)
{
    // A null name marks a key that must be absent. The lookup does not fold case, strip "0x" or
    // pad: "10de" is found but "10DE" is not, and "100" does not reach "1000". The octal bytes in
    // one name are the UTF-8 form of a u with two dots.
    const std::pair<const char*, const char*> cases[] = {
        {"10de", "NVIDIA Corporation"},
        {"1000", "Broadcom / LSI"},
        {"8086", "Intel Corporation"},
        {"1077", "QLogic Corp."},
        {"10df", "Emulex Corporation"},
        {"0001", "SafeNet (wrong ID)"},
        {"fffe", "VMWare Inc (temporary ID)"},
        {"1052", "?Young Micro Systems"},
        {"15cf", "Hilscher Gesellschaft f\303\274r Systemautomation mbH"},
        {"10DE", nullptr},
        {"0x1000", nullptr},
        {"ffff", nullptr},
        {"100", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases)
    {
        auto found = kyvPCIVendorsMap.find(c.first);
        if (c.second == nullptr)
        {
            EXPECT_EQ(found, kyvPCIVendorsMap.end()) << c.first;
        }
        else
        {
            ASSERT_NE(found, kyvPCIVendorsMap.end()) << c.first;
            EXPECT_EQ(found->second, c.second);
        }
    }
}

TEST(PCIVendors, EveryRowOfTheTableIsInTheMap)
{
    // The strictly rising ids checked below rule out duplicates, so map and table must agree in
    // their count.
    EXPECT_EQ(kyvPCIVendorsMap.size(), kyvPCIVendorTableRows);
    // A table cut short could still be well formed and sorted; this lower bound catches it.
    EXPECT_GT(kyvPCIVendorTableRows, 2000u);
    // Lookups are case-sensitive, so an id with a capital letter would be missed by a lower-case
    // key. regex_match must cover the whole id, which also holds it to four digits.
    const std::regex key("[0-9a-f]{4}");
    std::string previous;
    for (std::size_t i = 0; i < kyvPCIVendorTableRows; ++i)
    {
        const kyvPCIVendorRow& row = kyvPCIVendorTable[i];
        EXPECT_TRUE(std::regex_match(row.id, key)) << row.id;
        // Strictly less means sorted and free of duplicates at once. The first row passes because
        // the empty string sorts before any id.
        EXPECT_LT(previous, row.id);
        EXPECT_FALSE(std::string(row.name).empty()) << row.id;
        previous = row.id;
    }
}

// When the list the table came from is installed, every vendor line of it
// must be in the map, name for name, and nothing else.
TEST(PCIVendors, MatchesTheInstalledListOfTheSameRelease)
{
    std::ifstream list("/usr/share/misc/pci.ids");
    if (!list)
    {
        GTEST_SKIP() << "pci.ids is not installed";
    }
    std::string line;
    std::string version;
    std::size_t vendors = 0;
    const std::regex versionLine("#\\s*Version:\\s*(\\S+)");
    // Vendor lines start in the first column with two spaces after the id. Device lines are
    // indented by a tab and so do not match.
    const std::regex vendorLine("([0-9a-f]{4})  (.+)");
    // The line that starts with "C " opens the device classes, whose ids are not vendors, so
    // reading ends there.
    while (std::getline(list, line) && line.compare(0, 2, "C ") != 0)
    {
        std::smatch m;
        if (version.empty() && std::regex_match(line, m, versionLine))
        {
            version = m[1];
            if (version != kyvPCIVendorTableVersion)
            {
                // GTEST_SKIP returns from the test, so lists of different releases are not
                // compared any further.
                GTEST_SKIP() << "installed list " << version << ", table " << kyvPCIVendorTableVersion;
            }
        }
        else if (std::regex_match(line, m, vendorLine) && m[1] != "ffff")
        {
            // The id ffff is kept out of the count because the map must not hold it, as the lookup
            // test above requires.
            ++vendors;
            auto found = kyvPCIVendorsMap.find(m[1]);
            ASSERT_NE(found, kyvPCIVendorsMap.end()) << line;
            EXPECT_EQ(found->second, m[2].str());
        }
    }
    // Each vendor line was found in the map, so equal counts leave no room for an entry that the
    // list lacks.
    EXPECT_EQ(vendors, kyvPCIVendorsMap.size());
}

TEST(IOLoadingRules, FiveRulesInTrialOrder)
{
    // Holds just the fields that differ between the rules. The vendor and device id and the bay
    // offset are the same in each sub rule and are compared as constants in the loop.
    struct Sub
    {
        std::uint32_t subsystemId;
        const char* slot;
        int box;
    };
    struct Rule
    {
        const char* name;
        std::vector<Sub> subs;
    };
    // Rules are compared by index, so their order counts. The last four all begin with the same
    // sub rule, {0x40001000, "03", 1}, and differ only in what follows it.
    const Rule rules[] = {
        {"Corvan 280 MegaRAID 9560 8SFF Low-Cost", {{0x40101000, "03", 1}}},
        {"Corvan 280 MegaRAID 9560 8SFF Half-Width", {{0x40001000, "03", 1}}},
        {"Corvan 280 MegaRAID 9560 8SFF Full-Width", {{0x40001000, "03", 1}, {0x40001000, "08", 1}}},
        {"Corvan 280 MegaRAID 9560 10SFF Mixed-Width", {{0x40001000, "03", 1}, {0x40101000, "08", 2}}},
        {"Corvan 280 MegaRAID 9560 10SFF Full-Width",
         {{0x40001000, "03", 1}, {0x40001000, "08", 1}, {0x40101000, "05", 2}}},
    };
    ASSERT_EQ(QZ_MEGARAID_9560_IO_LOADING_RULEBOOK.size(), 5u);
    for (std::size_t r = 0; r < 5; ++r)
    {
        const _KYV_IO_LOADING_RULE& rule = QZ_MEGARAID_9560_IO_LOADING_RULEBOOK[r];
        EXPECT_EQ(rule.ruleName, rules[r].name);
        ASSERT_EQ(rule.subRules.size(), rules[r].subs.size()) << rule.ruleName;
        for (std::size_t s = 0; s < rule.subRules.size(); ++s)
        {
            const _KYV_IO_LOADING_SUB_RULE& sub = rule.subRules[s];
            EXPECT_EQ(sub.vendorDeviceId, 0x10E21000u);
            EXPECT_EQ(sub.subsystemId, rules[r].subs[s].subsystemId);
            EXPECT_EQ(sub.pcieSlot, rules[r].subs[s].slot);
            EXPECT_EQ(sub.storageEnclosureBoxNumber, rules[r].subs[s].box);
            EXPECT_EQ(sub.driveBayOffset, 0);
        }
    }
}

TEST(IOLoadingRules, ARuleIsAPlainValue)
{
    // Rule 4 has three sub rules and starts with slot "03". Changing and shortening the copy must
    // leave the shared rulebook as it was, so a rule may not share its sub rules with its copies.
    _KYV_IO_LOADING_RULE copy = QZ_MEGARAID_9560_IO_LOADING_RULEBOOK[4];
    copy.subRules[0].pcieSlot = "99";
    copy.subRules.pop_back();
    EXPECT_EQ(QZ_MEGARAID_9560_IO_LOADING_RULEBOOK[4].subRules.size(), 3u);
    EXPECT_EQ(QZ_MEGARAID_9560_IO_LOADING_RULEBOOK[4].subRules[0].pcieSlot, "03");
}

TEST(UtilsCaches, AreEmptyAtLoad)
{
    // The caches are static, so this holds only while nothing earlier in the same process has
    // filled them.
    EXPECT_TRUE(kyvUtils::geoIDMap.empty());
    EXPECT_TRUE(kyvUtils::fcGeoIDMap.empty());
    EXPECT_TRUE(kyvUtils::fcNameMap.empty());
    for (const std::string* text :
         {&kyvUtils::OSVersion, &kyvUtils::OSName, &kyvUtils::platformFamily, &kyvUtils::systemManufacturer,
          &kyvUtils::geoIDSplitExpression, &kyvUtils::geoIDSplitExpressionDimm, &kyvUtils::primaryIPv4Address,
          &kyvUtils::auxIPv4Address})
    {
        EXPECT_TRUE(text->empty());
    }
}
