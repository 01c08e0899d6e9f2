// The chipset SATA RAID controller over the generated chipset host: its
// registration and claim, the firmware version from the RAID platform
// report through the tool stand-in, the host-number port order with the
// platform's port count, the record it hands out and its event texts.
#include "resources/storage/kyvLewisburgSATARAIDController.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "kyvChipsetRaidHost.h"
#include "resources/storage/kyvIMSMPlatformReport.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/kyvStorageControllerFactory.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned kChipset = 0x28268086;
const unsigned kBoard = 0x00018086;
const char kAddress[] = "0000:00:17.0";
const char kQz[] = "3A7EPID07070001";
const char kZelm1[] = "3A7EPID08080101";
const char kZelm2[] = "3A7EPID08080102";
const char kUnknownFamily[] = "3A7EPID09090001";
const std::vector<std::string> kReportCommand = {"mdadm", "--detail-platform"};
// Tests count this exact line to tell a remembered miss from a repeated search.
const char kNoTool[] = "Unable to find mdadm at standard locations.";
const char kUnknownModel[] = "Unable to determine max # supported controller ports due to unrecognized server model.";

std::string hostPort(int number)
{
    return "/sys/class/scsi_host/host" + std::to_string(number);
}

using chipsettest::chipsetHost;
using chipsettest::startHost;

// `count` far-layout hosts on ATA ports 1 up, host numbers from `first`.
Json::Value withHosts(Json::Value description, int first, int count)
{
    // The description came in by value, so the caller's copy keeps its own hosts. With first 2 and
    // count 6 the new list holds hosts 2 to 7 on ATA ports 1 to 6.
    Json::Value hosts(Json::arrayValue);
    for (int i = 0; i < count; ++i)
    {
        Json::Value entry;
        entry["number"] = first + i;
        entry["pci"] = kAddress;
        entry["layout"] = "far";
        entry["ata"] = i + 1;
        hosts.append(entry);
    }
    // Replaces the whole list rather than adding to it, so the case's hosts are the ones on the
    // machine.
    description["storage"]["hosts"] = hosts;
    return description;
}

// Controllers are reference counted, so the smart pointer gives back its reference instead of
// deleting the object outright.
struct ControllerDeleter
{
    void operator()(kyvStorageController* controller) const { controller->dropReference(); }
};
using ControllerPtr = std::unique_ptr<kyvStorageController, ControllerDeleter>;

// Claims directly, without the factory, so the result belongs to the test alone. A failed claim is
// recorded and yields an empty pointer; a fatal assertion is not possible in a function that
// returns a value.
ControllerPtr claimed(const char* address = kAddress)
{
    std::string location = address;
    kyvStorageController* out = nullptr;
    EXPECT_TRUE(kyvLewisburgSATARAIDController::claimDevice(kChipset, kBoard, location, true, &out));
    return ControllerPtr(out);
}

// The controller the generic factory makes of the host's SCSI hosts, through
// the class registry; the factory keeps its own reference.
kyvLewisburgSATARAIDController* discovered()
{
    // The returned pointer is borrowed: it stays valid through the factory's reference, until the
    // fixture's teardown shuts the factory down. If no such controller turns up, a failure is
    // recorded and null comes back, which callers must check before using it.
    std::vector<IkyvStorageController*> out;
    EXPECT_EQ(kyvStorageControllerFactory::getInstance()->discoverControllers(out), 0);
    kyvLewisburgSATARAIDController* found = nullptr;
    for (IkyvStorageController* controller : out)
    {
        if (found == nullptr)
        {
            found = dynamic_cast<kyvLewisburgSATARAIDController*>(controller);
        }
        // Dropped for each controller, the chosen one included, since discovery handed out one
        // reference per entry.
        controller->dropReference();
    }
    EXPECT_NE(found, nullptr);
    return found;
}

// Keeps the record's order, so comparing the result checks the sorting as well as the set of
// ports.
std::vector<std::string> recordPorts(const kyvStorageControllerInfo& record)
{
    std::vector<std::string> names;
    for (const kyvStorageControllerPortInfo& port : record.getControllerPortVector())
    {
        names.push_back(port.getOSInstanceName());
    }
    return names;
}

std::string firmwareOf(kyvStorageController& controller)
{
    // The caller owns the returned C string and must release it with free(). Null means no
    // firmware and becomes "(none)", which keeps it apart from an empty version.
    char* text = controller.discoverFirmwareVersion();
    if (text == nullptr)
    {
        return "(none)";
    }
    std::string version(text);
    std::free(text);
    return version;
}

class ChipsetController : public kyvtest::RmcFixture
{
protected:
    void TearDown() override
    {
        // The factory is one shared instance that keeps its controllers between tests. They are
        // released here, before the base fixture is torn down, and pointers from discovered() end
        // with them.
        kyvStorageControllerFactory::getInstance()->shutdownFactory();
        kyvtest::RmcFixture::TearDown();
    }
};

// ---- Registration and claim ---------------------------------------------------

TEST(ChipsetRegistration, TheClassIsRegisteredWhenTheLibraryLoads)
{
    // Reads the registry without creating a controller first, so the entry has to come from
    // start-up of the linked library.
    const auto& classes = kyvRegistryManager<_KYV_STORAGE_CONTROLLER_CLASS_METADATA>::_registryList();
    auto found = std::find_if(classes.begin(), classes.end(), [](const _KYV_STORAGE_CONTROLLER_CLASS_METADATA& entry) {
        return entry.className == "kyvLewisburgSATARAIDController";
    });
    // Fatal, because the next lines dereference the iterator.
    ASSERT_NE(found, classes.end());
    EXPECT_EQ(found->claimDevice, &kyvLewisburgSATARAIDController::claimDevice);
    EXPECT_EQ(found->refreshVendorInterfaceCache, &kyvLewisburgSATARAIDController::refreshVendorInterfaceCache);
}

// One PCI identity and whether the class should accept it.
struct ClaimCase
{
    const char* name;
    unsigned pciId;
    unsigned subsysId;
    bool claims;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const ClaimCase& c, std::ostream* out)
{
    *out << c.name;
}

// The first two cases share a device id and differ in the board, so the board must not matter,
// even when it is 0. The third has the same low half, 0x8086, but another upper half, so matching
// the vendor part alone would be too broad.
const ClaimCase kClaimCases[] = {
    {"ChipsetAnyBoard", 0x28268086, 0x12345678, true},
    {"ChipsetZeroBoard", 0x28268086, 0, true},
    {"OtherIntelDevice", 0xa1828086, 0x00018086, false},
    // Listed models of other families.
    {"MegaRAID", 0x005d1000, 0x5d01d55a, false},
    {"SmartRAID", 0x0a01d5a0, 0x0a01d55a, false},
    {"Unlisted", 0x12345678, 0, false},
};

class Claim : public ::testing::TestWithParam<ClaimCase>
{
};

TEST_P(Claim, OnlyTheChipsetSataRaidFamily)
{
    const ClaimCase& c = GetParam();
    std::string location = kAddress;
    // Starts as a non-null junk pointer that is never dereferenced. A refused claim therefore has
    // to write null itself; had it started as null, leaving it untouched would pass too.
    kyvStorageController* out = reinterpret_cast<kyvStorageController*>(&location);
    EXPECT_EQ(kyvLewisburgSATARAIDController::claimDevice(c.pciId, c.subsysId, location, false, &out), c.claims);
    if (!c.claims)
    {
        EXPECT_EQ(out, nullptr);
        return;
    }
    // Takes ownership before the fatal check, so the reference is dropped even when that check
    // ends the test.
    ControllerPtr controller(out);
    ASSERT_NE(dynamic_cast<kyvLewisburgSATARAIDController*>(out), nullptr);
    EXPECT_EQ(out->getChipsetID(), c.pciId);
    EXPECT_EQ(out->getBoardID(), c.subsysId);
    EXPECT_EQ(out->getFamilyFlags(), 1);
    EXPECT_EQ(out->getPciLocation(), kAddress);
    // Mirrors the false passed to claimDevice() above; claimed() passes true.
    EXPECT_FALSE(out->getFoundOnFirstDiscoveryPass());
    EXPECT_TRUE(out->getNewDevice());
    // The expected text stops after the board's "0x", so one string serves both accepted boards.
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Claimed device [0000:00:17.0 0x28268086 0x"));
}

INSTANTIATE_TEST_SUITE_P(Ids, Claim, ::testing::ValuesIn(kClaimCases), kyvtest::CaseName());

// ---- Firmware from the platform report -------------------------------------

struct FirmwareCase
{
    const char* name;
    const char* report; // what the tool prints before the filter
    // The PCI address the controller is claimed with, which the report's controller lines are
    // searched for.
    const char* address;
    const char* version; // "(none)": no firmware
};

void PrintTo(const FirmwareCase& c, std::ostream* out)
{
    *out << c.name;
}

// A version belongs to the controller line that follows it and is used up by it. In the unpaired
// case 5.5.0.1001 goes to 11.5, the line for 17.0 then has no version left, and 6.1.0.1017 goes to
// 18.0, so the answer for 17.0 is "(none)". The address may also stand in the middle of a device
// path, as 0000:17:00.0 does, and an empty version counts as no firmware.
const FirmwareCase kFirmwareCases[] = {
    {"FirstOfTwoBlocks",
     "Platform : Chipset SATA RAID\nVersion : 5.5.0.1001\nMax Disks : 6\n"
     "Controller : /sys/devices/pci0000:00/0000:00:11.5 (SATA)\n\n"
     "Platform : Chipset SATA RAID\nVersion : 6.1.0.1017\nMax Disks : 8\n"
     "Controller : /sys/devices/pci0000:00/0000:00:17.0 (SATA)\n",
     "0000:00:11.5", "5.5.0.1001"},
    {"SecondOfTwoBlocks",
     "Version : 5.5.0.1001\nController : /sys/devices/pci0000:00/0000:00:11.5 (SATA)\n"
     "Version : 6.1.0.1017\nController : /sys/devices/pci0000:00/0000:00:17.0 (SATA)\n",
     kAddress, "6.1.0.1017"},
    {"SecondControllerLineIsUnpaired",
     "Version : 5.5.0.1001\nController : /sys/devices/pci0000:00/0000:00:11.5 (SATA)\n"
     "Controller : /sys/devices/pci0000:00/0000:00:17.0 (SATA)\n"
     "Version : 6.1.0.1017\nController : /sys/devices/pci0000:00/0000:00:18.0 (SATA)\n",
     kAddress, "(none)"},
    {"AddressInsideALongerDevicePath",
     "Version : 7.0.0.2001\nController : /sys/devices/pci0000:16/0000:16:00.5/0000:17:00.0/ata1 (SATA)\n",
     "0000:17:00.0", "7.0.0.2001"},
    {"EmptyVersion", "Version : \nController : /sys/devices/pci0000:00/0000:00:17.0 (SATA)\n", kAddress, "(none)"},
    {"NoPlatformNamesTheController", "Version : 6.1.0.1017\nController : /sys/devices/pci0000:00/0000:00:11.5\n",
     kAddress, "(none)"},
    {"NoPlatformAtAll", "mdadm: no platform found\n", kAddress, "(none)"},
};

class Firmware : public ::testing::TestWithParam<FirmwareCase>
{
};

TEST_P(Firmware, IsTheVersionOfThePlatformThatNamesTheController)
{
    const FirmwareCase& c = GetParam();
    Json::Value description = chipsetHost();
    // The platform list is emptied so that the case's literal text is what the tool reports.
    description["chipsetRaid"]["platforms"] = Json::Value(Json::arrayValue);
    description["chipsetRaid"]["report"] = c.report;
    startHost(description);
    // The address varies by case while the ids stay the same, so the report lookup is the only
    // thing under test.
    ControllerPtr controller = claimed(c.address);
    EXPECT_EQ(firmwareOf(*controller), c.version);
    // The filter leaves only the version and controller lines.
    EXPECT_FALSE(kyvtest::logContains("Platform : "));
    // The tool runs once even when nothing in its report matches.
    EXPECT_EQ(kyvtest::countToolCalls("mdadm"), 1);
}

INSTANTIATE_TEST_SUITE_P(Reports, Firmware, ::testing::ValuesIn(kFirmwareCases), kyvtest::CaseName());

TEST(FirmwareReport, KeepsTenPlatformsAndFindsTheFirstThatNamesTheAddress)
{
    // Twelve blocks alternate between two addresses: even ones name 17.0, odd ones 17.1. The limit
    // of ten keeps v0 to v9 and drops v10 and v11.
    std::string report;
    for (int i = 0; i < 12; ++i)
    {
        report += "Version : v" + std::to_string(i) + "\nController : /sys/devices/pci0000:00/0000:00:17." +
                  std::to_string(i % 2) + "\n\n";
    }
    const std::vector<kyvIMSMPlatform> platforms = kyvIMSMPlatformsFromReport(report);
    // Fatal, since the next line reads the tenth element.
    ASSERT_EQ(platforms.size(), kIMSMPlatformsMax);
    EXPECT_EQ(platforms[9].version, "v9");
    // Blocks 1, 3, 5, 7 and 9 all name this address; the first in report order wins, which is v1.
    const kyvIMSMPlatform* found = kyvIMSMPlatformOf(platforms, "0000:00:17.1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->version, "v1");
    EXPECT_EQ(kyvIMSMPlatformOf(platforms, "0000:00:18.0"), nullptr);
    // An empty list is a valid input and gives null, as an unknown address does.
    EXPECT_EQ(kyvIMSMPlatformOf({}, kAddress), nullptr);
}

TEST(FirmwareTool, RunsOncePerProcessThroughTheQuotedPrefixedPath)
{
    startHost(chipsetHost());
    ControllerPtr first = claimed();
    // This address is absent from the report. Its "(none)" shows that what the controllers share
    // is the report, not the first controller's answer.
    ControllerPtr second = claimed("0000:00:11.5");
    EXPECT_EQ(firmwareOf(*first), "6.1.0.1017");
    EXPECT_EQ(firmwareOf(*second), "(none)");
    EXPECT_EQ(firmwareOf(*first), "6.1.0.1017");
    EXPECT_EQ(kyvtest::countToolCalls("mdadm"), 1);
    // The quotes enclose the root prefix together with the tool's path, so the shell takes them as
    // one word whatever the test root is called. The arguments and the filter stay outside them.
    EXPECT_TRUE(kyvtest::logContains("The command is '" + kyvtest::root() +
                                     "/usr/sbin/mdadm' --detail-platform | /usr/bin/grep -e \"Version : \" -e "
                                     "\"Controller : \""));
    // The version line directly follows the heading, so the platform line in front of it was
    // filtered out before the output was logged.
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "mdadm output:\nVersion : 6.1.0.1017\nController : "));
}

TEST(FirmwareTool, IsFoundAtTheSecondPath)
{
    Json::Value description = chipsetHost();
    // Puts the tool at the other standard location only, so the first lookup has to fail before
    // this one succeeds.
    description["chipsetRaid"]["mdadm"] = "/sbin/mdadm";
    startHost(description);
    EXPECT_EQ(firmwareOf(*claimed()), "6.1.0.1017");
    EXPECT_EQ(kyvtest::countToolCalls("mdadm"), 1);
    EXPECT_TRUE(kyvtest::logContains("The command is '" + kyvtest::root() + "/sbin/mdadm' --detail-platform"));
}

TEST(FirmwareTool, AMissingToolIsNotLookedForAgain)
{
    Json::Value description = chipsetHost();
    // A null value leaves the host without the tool.
    description["chipsetRaid"]["mdadm"] = Json::Value();
    startHost(description);
    ControllerPtr controller = claimed();
    EXPECT_EQ(firmwareOf(*controller), "(none)");
    // A tool that turns up later is not run in this process.
    kyvtest::writeHostFile("/usr/sbin/mdadm", kyvtest::readFile(kyvtest::simBinDir() + "/kyvsim-tool"), 0755);
    EXPECT_EQ(firmwareOf(*controller), "(none)");
    // Two lookups, one line: the miss itself is remembered, not just a found path.
    EXPECT_EQ(kyvtest::logCount(kNoTool), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, kNoTool));
    EXPECT_EQ(kyvtest::countToolCalls("mdadm"), 0);
}

TEST(FirmwareTool, AToolThatCannotBeRunCountsAsMissing)
{
    startHost(chipsetHost());
    // The file still exists but has lost its execute bits, so checking for existence alone would
    // not be enough.
    chmod(kyvtest::hostPath("/usr/sbin/mdadm").c_str(), 0644);
    EXPECT_EQ(firmwareOf(*claimed()), "(none)");
    EXPECT_EQ(kyvtest::logCount(kNoTool), 1);
}

TEST(FirmwareTool, AFailedStartIsTriedAgainAtTheNextCall)
{
    startHost(chipsetHost());
    ControllerPtr controller = claimed();
    {
        // Holds the descriptors until the end of this block, so the pipe cannot be opened inside
        // it and can be afterwards.
        kyvtest::NoFreeDescriptors exhausted;
        char* text = controller->discoverFirmwareVersion();
        // Checked on the raw pointer, and the free() below accepts null.
        EXPECT_EQ(text, nullptr);
        std::free(text);
    }
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "popen('" + kyvtest::root() + "/usr/sbin/mdadm' --detail-platform"));
    // On Linux 24 is EMFILE, too many open files, which shows that the error number reaches the
    // log.
    EXPECT_TRUE(kyvtest::logContains("failed: 24"));
    EXPECT_EQ(kyvtest::countToolCalls("mdadm"), 0);
    // Unlike a missing tool, a failed start is not remembered: the same controller gets its
    // version on the next call, with the first real run of the tool.
    EXPECT_EQ(firmwareOf(*controller), "6.1.0.1017");
    EXPECT_EQ(kyvtest::countToolCalls("mdadm"), 1);
}

TEST(FirmwareTool, TheStopSignalsStayHandledWhileItRuns)
{
    startHost(chipsetHost());
    ControllerPtr controller = claimed();
    std::string version;
    // The lookup runs inside the callback, and the version is checked afterwards to show that the
    // signal handling did not cost the command its output.
    EXPECT_TRUE(kyvtest::stopSignalStaysHandledWhile(kReportCommand, [&] { version = firmwareOf(*controller); }));
    EXPECT_EQ(version, "6.1.0.1017");
}

// ---- Ports, record, status texts -----------------------------------------------

TEST_F(ChipsetController, PortsEndInHostNumberOrderAndTheRecordSaysSata)
{
    startHost(chipsetHost());
    kyvLewisburgSATARAIDController* controller = discovered();
    ASSERT_NE(controller, nullptr);
    // The factory finds the hosts in name order.
    const std::vector<std::string> found = {hostPort(10), hostPort(11), hostPort(2), hostPort(3)};
    // As text "host10" sorts before "host2", because '1' is less than '2'. This is the order
    // before the first inventory discovery.
    EXPECT_EQ(controller->getPortVector(), found);

    kyvStorageControllerInfo record;
    // Discovery sorts the controller's stored ports by number and fills the record from them, so
    // both lists are checked after this call.
    EXPECT_EQ(controller->discoverInventory(record), 0);
    const std::vector<std::string> ordered = {hostPort(2), hostPort(3), hostPort(10), hostPort(11)};
    EXPECT_EQ(controller->getPortVector(), ordered);
    EXPECT_EQ(recordPorts(record), ordered);
    // The ATA number moves together with its port: host2 is first with ATA port 1 and host11 last
    // with ATA port 4. Sorting the names alone would break this pairing.
    EXPECT_EQ(record.getControllerPort(0).getATADeviceNumber(), 1);
    EXPECT_EQ(record.getControllerPort(3).getATADeviceNumber(), 4);
    EXPECT_EQ(record.getProtocol(), "SATA");
    EXPECT_EQ(record.getFirmwareVersion(), "6.1.0.1017");
    EXPECT_EQ(record.getModel(), "Example chipset SATA RAID controller (placeholder)");
    EXPECT_EQ(record.getState(), KYV_STATE_RUNNING);
    EXPECT_EQ(record.getEventInfoString(), "All ports of the Intel SATA RAID controller are now online.");
    // The change to "SATA" is made in the record handed out; the controller's own inventory keeps
    // "SAS/SATA". Its port order, however, is the sorted one.
    EXPECT_EQ(controller->getInventory().getProtocol(), "SAS/SATA");
    EXPECT_EQ(recordPorts(controller->getInventory()), ordered);
}

// A version line of 100,000 characters gives the record its first 255,
// with one warning naming the field.
TEST_F(ChipsetController, AFirmwareVersionOf100000CharactersIsCutTo255)
{
    // The prefix has 10 characters, so 99,990 nines bring the version to exactly 100,000.
    const std::string version = "6.1.0.1017" + std::string(100000 - 10, '9');
    Json::Value description = chipsetHost();
    description["chipsetRaid"]["platforms"][0]["version"] = version;
    startHost(description);
    kyvLewisburgSATARAIDController* controller = discovered();
    // Fatal, because the pointer is used on the following lines and discovered() can return null.
    ASSERT_NE(controller, nullptr);
    kyvStorageControllerInfo record;
    EXPECT_EQ(controller->discoverInventory(record), 0);
    EXPECT_EQ(record.getFirmwareVersion(), version.substr(0, 255));
    EXPECT_EQ(kyvtest::logCount("Chipset RAID firmware version of 100000 characters cut to 255."), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Chipset RAID firmware version of"));
}

TEST_F(ChipsetController, TheControllerEventsCarryItsOwnRecord)
{
    startHost(chipsetHost());
    kyvLewisburgSATARAIDController* controller = discovered();
    ASSERT_NE(controller, nullptr);
    kyvStorageControllerInfo record;
    // Sets the starting point while the ports are online and events are still off, so the later
    // discovery has a change to report.
    controller->discoverInventory(record);
    ASSERT_TRUE(kyvStorageLocationUsable(record.getPhysicalLocation()));
    controller->enableEvents();
    // Set by hand because no inventory push takes place in this test before the event is expected.
    kyvJsonAggregator::firstInventoryPushComplete = true;

    // Takes down each of the host's four ports, so the next discovery sees the whole controller
    // lost.
    for (int number : {2, 3, 10, 11})
    {
        kyvtest::writeHostFile(hostPort(number) + "/state", "offline\n");
    }
    controller->discoverInventory(record);
    const std::vector<std::string> events = payloads("MPEventGen");
    // Fatal, as the only element is read next. Exactly one event is expected for the four lost
    // ports, not one per port.
    ASSERT_EQ(events.size(), 1u);
    const Json::Value event = kyvtest::parsedJson(events[0]);
    EXPECT_EQ(event["ID"].asInt(), 398);
    EXPECT_EQ(event["VariableData"]["Data"]["Protocol"].asString(), "SAS/SATA");
    // The total is the platform's port count of 8, not the four hosts present, and the lost figure
    // is one less than the total.
    EXPECT_EQ(event["VariableData"]["EventInfo"].asString(),
              "At least 7 of 8 ports of the Intel SATA RAID controller have gone offline or will be removed from "
              "the system, or have been in recovery state for >= 60 seconds.");
    // The event above carries the controller's own "SAS/SATA" while the caller's record still says
    // "SATA", so the two must stay separate objects.
    EXPECT_EQ(record.getProtocol(), "SATA");
}

struct PortCountCase
{
    const char* name;
    const char* family;
    // Hosts on the machine before any cut, numbered from 2.
    int hosts;
    // The smaller of the host count and the platform's port count, or the full host count when the
    // platform is unknown.
    int kept;
    bool unknownModelLine;
};

void PrintTo(const PortCountCase& c, std::ostream* out)
{
    *out << c.name;
}

// The second family has 4 ports, so six hosts are cut to 4. The first has 8, so six hosts stay and
// ten are cut to 8. An unrecognized family sets no limit and logs a line instead.
const PortCountCase kPortCountCases[] = {
    {"SecondFamilyFirstModel", kZelm1, 6, 4, false},
    {"SecondFamilySecondModel", kZelm2, 6, 4, false},
    {"FirstFamilyKeepsAllOfSix", kQz, 6, 6, false},
    {"FirstFamilyCutsTenToEight", kQz, 10, 8, false},
    {"UnknownPlatformKeepsEveryHost", kUnknownFamily, 6, 6, true},
};

// Needs the controller fixture for its teardown as well as the parameter, so it combines the
// fixture with GoogleTest's parameter interface.
class PortCount : public ChipsetController, public ::testing::WithParamInterface<PortCountCase>
{
};

TEST_P(PortCount, KeepsTheLowestHostNumbersAndComputesTheStatusFromThem)
{
    const PortCountCase& c = GetParam();
    // With ten hosts the numbers run from 2 to 11. The lowest eight are 2 to 9; cutting in name
    // order would wrongly keep host10 and host11, so the sort must come before the cut.
    Json::Value description = withHosts(chipsetHost(), 2, c.hosts);
    description["smbios"]["family"] = c.family;
    startHost(description);
    // The hosts past the fourth are offline: counted, they would degrade it.
    for (int i = 4; i < c.hosts; ++i)
    {
        kyvtest::writeHostFile(hostPort(2 + i) + "/state", "offline\n");
    }
    kyvLewisburgSATARAIDController* controller = discovered();
    ASSERT_NE(controller, nullptr);
    kyvStorageControllerInfo record;
    controller->discoverInventory(record);

    std::vector<std::string> expected;
    for (int i = 0; i < c.kept; ++i)
    {
        expected.push_back(hostPort(2 + i));
    }
    EXPECT_EQ(controller->getPortVector(), expected);
    EXPECT_EQ(recordPorts(record), expected);
    // With 4 kept, the offline hosts have been cut and the controller is running. With 6 or 8
    // kept, some offline ports remain and it is degraded.
    const bool allOnline = c.kept <= 4;
    EXPECT_EQ(record.getState(), allOnline ? KYV_STATE_RUNNING : KYV_STATE_DEGRADED);
    EXPECT_EQ(record.getHealth(), allOnline ? KYV_HEALTH_OK : KYV_HEALTH_WARNING);
    // A second discovery finds the cut ports gone until the factory adds them back.
    controller->discoverInventory(record);
    EXPECT_EQ(recordPorts(record), expected);
    // Two discoveries have run by now, so an unknown model is reported once and not at each of
    // them.
    EXPECT_EQ(kyvtest::logCount(kUnknownModel), c.unknownModelLine ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Platforms, PortCount, ::testing::ValuesIn(kPortCountCases), kyvtest::CaseName());

// A chipset controller whose port records a test sets.
class TextProbe : public kyvLewisburgSATARAIDController
{
public:
    // Fills the port records directly instead of discovering them, so the count can be set
    // independently of the simulated host.
    explicit TextProbe(int ports)
    {
        for (int i = 0; i < ports; ++i)
        {
            kyvStorageControllerPortInfo port;
            port.setOSInstanceName(hostPort(i));
            controllerInventory.addControllerPort(port);
        }
    }
};

struct TextCase
{
    const char* name;
    const char* family;
    // Matters to the text only on an unknown platform; a known one uses its own port count.
    int ports;
    STORAGE_EVENT_INFO_TYPE type;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// The arguments must be string literals, because adjacent literals are joined at compile time.
#define KYV_LOST_TEXT(lost, all)                                                                                       \
    "At least " lost " of " all " ports of the Intel SATA RAID controller have gone offline or will be removed "       \
    "from the system, or have been in recovery state for >= 60 seconds."

// The text names one port fewer than the total. Known families use the platform's count, so the
// first gives 7 of 8 despite two records and the second 3 of 4 despite one. An unknown platform
// uses the records: three give 2 of 3 and one gives 0 of 1, while none gives an empty text rather
// than a negative number. Types other than online and lost have no text here.
const TextCase kTextCases[] = {
    {"OnlineFirstFamily", kQz, 2, STORAGE_EVENT_INFO_ONLINE,
     "All ports of the Intel SATA RAID controller are now online."},
    {"OnlineUnknownPlatform", kUnknownFamily, 0, STORAGE_EVENT_INFO_ONLINE,
     "All ports of the Intel SATA RAID controller are now online."},
    {"LostFirstFamilyCountsEight", kQz, 2, STORAGE_EVENT_INFO_PORTS_LOST, KYV_LOST_TEXT("7", "8")},
    {"LostSecondFamilyCountsFour", kZelm1, 1, STORAGE_EVENT_INFO_PORTS_LOST, KYV_LOST_TEXT("3", "4")},
    {"LostUnknownPlatformOnePort", kUnknownFamily, 1, STORAGE_EVENT_INFO_PORTS_LOST, KYV_LOST_TEXT("0", "1")},
    {"LostUnknownPlatformThreePorts", kUnknownFamily, 3, STORAGE_EVENT_INFO_PORTS_LOST, KYV_LOST_TEXT("2", "3")},
    {"LostUnknownPlatformNoPorts", kUnknownFamily, 0, STORAGE_EVENT_INFO_PORTS_LOST, ""},
    {"DegradedIsEmpty", kQz, 2, STORAGE_EVENT_INFO_DEGRADED, ""},
    {"NoneIsEmpty", kQz, 2, STORAGE_EVENT_INFO_NONE, ""},
};

class EventText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(EventText, CountsThePlatformsPortsOrTheRecords)
{
    const TextCase& c = GetParam();
    Json::Value description = chipsetHost();
    description["smbios"]["family"] = c.family;
    startHost(description);
    // Built after the host has started, so the platform family is in place when the text asks for
    // it.
    TextProbe controller(c.ports);
    EXPECT_EQ(controller.formatControllerEventInfoString(c.type), c.text);
}

INSTANTIATE_TEST_SUITE_P(Types, EventText, ::testing::ValuesIn(kTextCases), kyvtest::CaseName());

// ---- The host-number order ----------------------------------------------------

TEST(HostNumberOrder, IsAStrictWeakOrderingOverAMixedList)
{
    // Mixes entries that share the number 2 (in another directory and with a leading zero),
    // entries without a usable number, a number of eleven digits, and a path with a number in two
    // of its components.
    const std::vector<std::string> entries = {
        "/sys/class/scsi_host/host10",
        "/sys/class/scsi_host/host2",
        "/sys/class/scsi_host/host3",
        "/sys/other/host2",
        "/sys/class/scsi_host/host02",
        "/sys/class/scsi_host/host",
        "/sys/class/scsi_host/hostX",
        "",
        "scsi_host",
        "/sys/class/scsi_host/host99999999999",
        "/sys/class/scsi_host/host1/host0",
    };
    auto less = kyvHostNumberOrder;
    // Two entries are equivalent when neither sorts before the other, which is how std::sort
    // judges them too.
    auto equivalent = [&](const std::string& a, const std::string& b) { return !less(a, b) && !less(b, a); };
    for (const std::string& a : entries)
    {
        // No entry may sort before itself. std::sort has undefined behaviour if this or one of the
        // rules checked below fails.
        EXPECT_FALSE(less(a, a)) << a;
        for (const std::string& b : entries)
        {
            EXPECT_FALSE(less(a, b) && less(b, a)) << a << " / " << b;
            for (const std::string& c : entries)
            {
                // Tried over each triple, since a comparison that mixes numbers with text can hold
                // for pairs and still run in a circle.
                if (less(a, b) && less(b, c))
                {
                    EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
                }
                // Equivalence has to carry over as well: host2, host02 and /sys/other/host2 must
                // form one group.
                if (equivalent(a, b) && equivalent(b, c))
                {
                    EXPECT_TRUE(equivalent(a, c)) << a << " ~ " << b << " ~ " << c;
                }
            }
        }
    }

    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), kyvHostNumberOrder);
    // Numbered entries first by number (equal numbers in either order),
    // then the others by their text.
    const std::vector<std::string> unnumbered(sorted.end() - 5, sorted.end());
    // Eleven nines are too large for a 32-bit number, so that entry is ordered as text among the
    // unnumbered ones, ahead of "hostX" because digits precede letters.
    const std::vector<std::string> byText = {"", "/sys/class/scsi_host/host", "/sys/class/scsi_host/host99999999999",
                                             "/sys/class/scsi_host/hostX", "scsi_host"};
    EXPECT_EQ(unnumbered, byText);
    // The last component counts: host0 gives 0, not the 1 in its parent directory.
    EXPECT_EQ(sorted[0], "/sys/class/scsi_host/host1/host0");
    // Index 0 is number 0 and indexes 1 to 3 are the three entries numbered 2, in an order the
    // test leaves open, so host3 is at 4.
    EXPECT_EQ(sorted[4], "/sys/class/scsi_host/host3");
    EXPECT_EQ(sorted[5], "/sys/class/scsi_host/host10");
}

} // namespace
