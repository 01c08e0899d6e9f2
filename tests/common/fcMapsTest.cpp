/*
 * Checks how two localcli listings become static lookup maps that lead from a node WWN to an
 * adapter name and on to a PCI address. Canned tool answers replace the real commands, and the
 * results are read back through the kyvUtils getters, the maps themselves and the log. The PCI
 * listing has to be processed first, since the name map accepts only adapters found there. Further
 * cases cover empty, failing and malformed listings, leftover scratch files, and a listing that
 * runs on a second thread while signal handlers are in place.
 */
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Pair = std::pair<std::string, std::string>;
// These argument lists select which canned answer a command gets, so they must match the command
// the code runs word for word.
const std::vector<std::string> kPciList = {"localcli", "hardware", "pci", "list"};
const std::vector<std::string> kFcList = {"localcli", "storage", "san", "fc", "list"};
const char kTopologyFile[] = "/opt/qel/kyv/data/fc_topology.txt";
const char kNameFile[] = "/opt/qel/kyv/data/fc_name.txt";

std::string fixture(const char* name)
{
    return kyvtest::readFile(kyvtest::sourceDir() + "/tests/fixtures/" + name);
}

void answerWithHostFixtures()
{
    kyvtest::setToolAnswer(kPciList, fixture("localcli-hardware-pci-list.txt"));
    kyvtest::setToolAnswer(kFcList, fixture("localcli-storage-san-fc-list.txt"));
}

// The order matters: initFcNameMap checks adapters against the map that initFcInfoMap fills. The
// results are static, so they outlive this local object and can be read through another one.
void buildMaps()
{
    kyvUtils utils;
    utils.initFcInfoMap();
    utils.initFcNameMap();
}

// Both paths must be gone after success and after failure alike, so tests call this on error paths
// too.
void expectNoScratchFiles()
{
    EXPECT_FALSE(kyvtest::hostFileExists(kTopologyFile));
    EXPECT_FALSE(kyvtest::hostFileExists(kNameFile));
}
} // namespace

TEST(FcMaps, NodeWwnLeadsToAdapterAndPciAddress)
{
    answerWithHostFixtures();
    buildMaps();
    kyvUtils utils;
    struct Case
    {
        const char* wwn;
        const char* adapter;
        const char* address;
    };
    // The adapter found for a WWN is the key for the address: 20:00:00:24:ff:7e:1c:30 gives
    // vmhba4, which gives 0000:af:00.0. A failed first lookup passes NotAvailable on as the key,
    // and that yields NotAvailable again.
    const Case cases[] = {
        {"20:00:00:10:9b:aa:bb:01", "vmhba2", "0000:5e:00.0"},
        {"20:00:00:10:9b:aa:bb:02", "vmhba3", "0000:5e:00.1"},
        {"20:00:00:24:ff:7e:1c:30", "vmhba4", "0000:af:00.0"},
        {"20:00:00:24:ff:7e:1c:31", "NotAvailable", "NotAvailable"}, // vmhba64 is not in the PCI list
        {"20:00:00:24:FF:7E:1C:30", "NotAvailable", "NotAvailable"}, // the tool's spelling only
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wwn);
        std::string adapter = utils.getFcOsDevicename(c.wwn);
        EXPECT_EQ(adapter, c.adapter);
        EXPECT_EQ(utils.getFcPciStr(adapter), c.address);
    }
    // Every PCI function with a VMkernel name is known, not only adapters.
    EXPECT_EQ(utils.getFcGeoIDPciStr("vmnic1"), Pair("0000:3b:00.1", "vmnic1"));
    EXPECT_EQ(utils.getFcGeoIDPciStr("vmhba0"), Pair("0000:18:00.0", "vmhba0"));
    // The sizes differ because the first map counts every named PCI function, network and storage
    // alike, while the second holds only the Fibre Channel adapters among them. vmhba64 is in
    // neither.
    EXPECT_EQ(kyvUtils::fcGeoIDMap.size(), 6u);
    EXPECT_EQ(kyvUtils::fcNameMap.size(), 3u);
    EXPECT_TRUE(utils.OsNameInHardwarePciList("vmhba4"));
    EXPECT_FALSE(utils.OsNameInHardwarePciList("vmhba64"));
    EXPECT_FALSE(utils.OsNameInHardwarePciList("VMHBA4"));
    EXPECT_EQ(utils.getFcGeoIDInfo("vmhba9"), std::vector<std::string>{});
    EXPECT_EQ(utils.getFcGeoIDInfo("vmhba2"), (std::vector<std::string>{"vmhba2", "vmhba2", "vmhba2"}));

    EXPECT_TRUE(kyvtest::logContains("-----Printing FcGEoID PCIe location map-----"));
    EXPECT_TRUE(kyvtest::logContains("vmhba2       0000:5e:00.0        vmhba2"));
    EXPECT_TRUE(kyvtest::logContains("-----Printing FcNameMap-----"));
    EXPECT_TRUE(kyvtest::logContains("20:00:00:10:9b:aa:bb:01       vmhba2"));
    expectNoScratchFiles();
}

TEST(FcMaps, HostWithoutFibreChannelAdapters)
{
    kyvtest::setToolAnswer(kPciList, fixture("localcli-hardware-pci-list.txt"));
    // An empty listing is logged as an error, yet the PCI map built before it stays usable, as the
    // vmnic0 lookup below shows.
    kyvtest::setToolAnswer(kFcList, "");
    buildMaps();
    kyvUtils utils;
    EXPECT_TRUE(kyvtest::logContains("Error occurred in gathering localcli storage SAN information"));
    EXPECT_TRUE(kyvUtils::fcNameMap.empty());
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:aa:bb:01"), "NotAvailable");
    EXPECT_EQ(utils.getFcPciStr("NotAvailable"), "NotAvailable");
    EXPECT_EQ(utils.getFcPciStr("vmnic0"), "0000:3b:00.0");
    EXPECT_FALSE(kyvtest::logContains("-----Printing FcNameMap-----"));
    expectNoScratchFiles();
}

TEST(FcMaps, FailingToolLeavesTheMapsAsTheyWere)
{
    kyvtest::setToolAnswer(kPciList, "", 1, "localcli: not available\n");
    // This listing is good, so the empty name map below results from the failed PCI listing alone.
    kyvtest::setToolAnswer(kFcList, fixture("localcli-storage-san-fc-list.txt"));
    buildMaps();
    EXPECT_TRUE(kyvtest::logContains("Error occurred in gathering FC topology information."));
    EXPECT_TRUE(kyvUtils::fcGeoIDMap.empty());
    EXPECT_TRUE(kyvUtils::fcNameMap.empty()) << "no adapter is known without the PCI list";
    expectNoScratchFiles();
}

TEST(FcMaps, ScratchFilesOfAnInterruptedRunAddNoPhantomAdapters)
{
    answerWithHostFixtures();
    kyvtest::writeHostFile(kTopologyFile, "   Address: 0000:99:00.0\n   VMkernel Name: vmhba9\n");
    // The leftover entry names vmhba2, an adapter the PCI list does know. The check for known
    // adapters would let it through, so only discarding the old file keeps this WWN out of the
    // map.
    kyvtest::writeHostFile(kNameFile, "   Adapter: vmhba2\n   Node Name: 20:00:00:00:00:00:00:99\n");
    buildMaps();
    kyvUtils utils;
    EXPECT_EQ(utils.getFcPciStr("vmhba9"), "NotAvailable");
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:00:00:00:00:99"), "NotAvailable");
    EXPECT_EQ(utils.getFcOsDevicename("20:00:00:10:9b:aa:bb:01"), "vmhba2");
    expectNoScratchFiles();
}

TEST(FcMaps, NameMapNeedsTheInfoMapFirst)
{
    answerWithHostFixtures();
    kyvUtils utils;
    // The info map is skipped on purpose. The listing is valid, but no adapter in it can be
    // matched, so nothing is stored.
    utils.initFcNameMap();
    EXPECT_TRUE(kyvUtils::fcNameMap.empty());
    EXPECT_FALSE(utils.OsNameInHardwarePciList("vmhba2"));
    expectNoScratchFiles();
}

TEST(FcMaps, NameListEdgeCases)
{
    struct Case
    {
        const char* name;
        const char* listing;
        // Compared with the whole map, so an extra entry fails the case just as a missing one
        // does.
        std::map<std::string, std::string> expected;
        const char* logLine;
    };
    // In the second case vmhba2 has a blank node name and is skipped without upsetting the next
    // record, so two adapters leave one entry. In the third, the valid vmhba2 record after the
    // stray first line is dropped as well: the whole output is refused.
    const Case cases[] = {
        {"the later of two adapters with one node name wins",
         "   Adapter: vmhba2\n   Node Name: 20:00:00:00:00:00:00:01\n"
         "   Adapter: vmhba3\n   Node Name: 20:00:00:00:00:00:00:01\n",
         {{"20:00:00:00:00:00:00:01", "vmhba3"}},
         "-----Printing FcNameMap-----"},
        {"an empty node name is not stored",
         "   Adapter: vmhba2\n   Node Name:\n   Adapter: vmhba3\n   Node Name: 20:00:00:00:00:00:00:03\n",
         {{"20:00:00:00:00:00:00:03", "vmhba3"}},
         "-----Printing FcNameMap-----"},
        {"output that does not start with an adapter is not read",
         "   Node Name: 20:00:00:00:00:00:00:01\n   Adapter: vmhba2\n   Node Name: 20:00:00:00:00:00:00:02\n",
         {},
         "Unable to find localcli storage SAN information."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Seeding the map directly stands in for the PCI step. Both adapters are known here, so a
        // missing entry can only come from the listing's own content.
        kyvUtils::fcGeoIDMap = {{"vmhba2", {"0000:5e:00.0", "vmhba2"}}, {"vmhba3", {"0000:5e:00.1", "vmhba3"}}};
        // The map and the log outlast an iteration; without clearing them, entries or messages of
        // the previous case could satisfy or spoil this one.
        kyvUtils::fcNameMap.clear();
        kyvtest::clearLog();
        kyvtest::setToolAnswer(kFcList, c.listing);
        kyvUtils().initFcNameMap();
        EXPECT_EQ(kyvUtils::fcNameMap, c.expected);
        EXPECT_TRUE(kyvtest::logContains(c.logLine));
        expectNoScratchFiles();
    }
}

TEST(FcMaps, PciListWhoseFirstLineIsNoAddressIsNotRead)
{
    // The second and third lines form a usable record for vmhba3, yet the map stays empty because
    // the first line decides whether anything is read.
    kyvtest::setToolAnswer(kPciList, "   VMkernel Name: vmhba2\n   Address: 0000:5e:00.0\n   VMkernel Name: vmhba3\n");
    kyvUtils().initFcInfoMap();
    EXPECT_TRUE(kyvtest::logContains("Unable to find FC topology information."));
    EXPECT_TRUE(kyvUtils::fcGeoIDMap.empty());
    // The heading is printed even for an empty map, unlike the name map's heading, which is absent
    // when its listing is empty.
    EXPECT_TRUE(kyvtest::logContains("-----Printing FcGEoID PCIe location map-----"));
    expectNoScratchFiles();
}

namespace
{
// Does nothing when called; the test needs only its address, to recognise its own handler later.
void noteSignal(int) {}
} // namespace

// The maps are built on the Fibre Channel manager's thread while the main
// thread installs its signal handlers: running the listing must not change
// the process's handler for SIGINT, neither while it runs nor after.
TEST(FcMaps, ListingLeavesTheSignalHandlersAlone)
{
    answerWithHostFixtures();
    // The delay keeps the listing running long enough for the main thread to sample the handler in
    // the middle of it.
    kyvtest::setToolDelay(kPciList, 0.3);
    struct sigaction mine = {};
    mine.sa_handler = noteSignal;
    struct sigaction saved = {};
    // Asserted before the thread starts, because returning from the test with an unjoined thread
    // would terminate the process.
    ASSERT_EQ(sigaction(SIGINT, &mine, &saved), 0);
    std::thread maps([] { kyvUtils().initFcInfoMap(); });
    // The deadline keeps the test from hanging if the command is never started.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (kyvtest::countToolCalls("localcli hardware pci list") == 0 && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct sigaction during = {};
    // A null new action only queries the current handler. This has to happen before the join,
    // while the listing may still be running.
    sigaction(SIGINT, nullptr, &during);
    maps.join();
    struct sigaction after = {};
    // One call both reads the handler left after the listing and puts back the one saved at the
    // start, so later tests do not inherit noteSignal.
    sigaction(SIGINT, &saved, &after);
    EXPECT_EQ(during.sa_handler, &noteSignal);
    EXPECT_EQ(after.sa_handler, &noteSignal);
    EXPECT_EQ(kyvUtils().getFcPciStr("vmhba2"), "0000:5e:00.0");
}
