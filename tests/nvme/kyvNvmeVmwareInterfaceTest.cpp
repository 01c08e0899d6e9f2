#include "resources/nvme/kyvNvmeVmwareInterface.h"
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "kyvsimHost.h"
#include "platform/kyvOSInterface.h"
#include "platform/kyvSystemInterfaceFactory.h"
#include "resources/nvme/NVMeDeviceV1.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

namespace
{
using Words = std::vector<std::string>;

// What a device's physical location reads when none was found. It has 16 characters like a real
// location, so a length check alone does not tell the two apart.
const char kNoLocation[] = "FFFFFFFFFFFFFFFF";

// Two adapters: vmhba4 in an add-in slot with two namespaces and a SMART log
// in read-only mode, vmhba7 on the board with one namespace and a healthy
// log. A host bridge stands before them in the PCI list.
const char kHost[] = R"({
  "smbios": {
    "manufacturer": "QEL", "family": "3A7EPID07070001",
    "slots": [{"designation": "PCIe Slot 4 r001u06p1i01", "pci": "0001:3b:00.0"}],
    "onboardDevices": [{"designation": "Onboard NVMe r001u05p0i00", "pci": "0000:86:00.0", "deviceType": 9}]
  },
  "pci": {"devices": [
    {"address": "0000:00:00.0", "vendorId": "0x8086", "deviceId": "0x2020", "className": "Host bridge"},
    {"address": "0000:86:00.0", "vendorId": "0x144d", "deviceId": "0xa80a", "subVendorId": "0x1f0a",
     "subDeviceId": "0x0001", "vmkernelName": "vmhba7", "moduleName": "nvme_pcie"},
    {"address": "0001:3b:00.0", "vendorId": "0x144d", "deviceId": "0xa824", "subVendorId": "0x144d",
     "subDeviceId": "0xa801", "vmkernelName": "vmhba4", "moduleName": "nvme_pcie"}
  ]},
  "nvme": [
    {"name": "vmhba4", "serialNumber": "EXS4NV0A0001", "modelNumber": "EXNV1600MU Rev B",
     "firmwareRevision": "1.2.0", "vendorId": "0x144d", "subsystemVendorId": "0x144d",
     "namespaces": [{"id": 1, "deviceName": "t10.NVMe____EXNV1600MU_A_1", "blockSize": 512, "blockCount": 2},
                    {"id": 2, "deviceName": "t10.NVMe____EXNV1600MU_A_2", "blockSize": 4096, "blockCount": 1}],
     "smart": {"readOnlyMode": "TRUE", "temperatureWarning": true, "percentageUsed": 7, "powerOnHours": 1234}},
    {"name": "vmhba7", "serialNumber": "EXS4NV0C0003", "modelNumber": "EXNV3840RI-B",
     "firmwareRevision": "2.0.1", "subsystemVendorId": "0x1F0A",
     "namespaces": [{"id": 1, "deviceName": "t10.NVMe____EXNV3840RI-B_C_1", "blockSize": 4096, "blockCount": 1000}],
     "smart": {"percentageUsed": 11, "powerOnHours": 17520}}
  ]
})";

// The daemon's start-up steps the facts rely on: SMBIOS with the platform
// family, the hardware PCI list file and the GeoID map.
void writeHost(const char* description = kHost)
{
    // The description is parsed into a host, the host is written below the test's root, and only
    // then do the start-up steps run, since they work from what was written. ASSERT_TRUE returns
    // from the function on failure, which is why this helper must return void.
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(kyvtest::parsedJson(description), host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
    platformCheck::setDirectoryPath();
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvSystemInterfaceFactory::getSystemInterface()->Initialize();
    kyvUtils::initGeoIDMap();
}

// One object serves all tests of the process. That works because it keeps no facts between calls,
// so a new tool answer takes effect at the next call.
kyvNvmeVmwareInterface& tools()
{
    return *kyvNvmeVmwareInterface::getInstance();
}

// Starts from an empty list, so the result is what this one listing gave.
std::vector<std::string> adapterNames()
{
    std::vector<std::string> names;
    tools().populateNvmeInstances(names);
    return names;
}

// Starts from a default device, so a field that no command supplied shows its default. The name is
// not looked up in the adapter listing first, which lets tests pass names that were never listed.
NVMeDeviceV1 deviceOf(const std::string& name)
{
    NVMeDeviceV1 device;
    tools().fetchNvmeProperties(name, device);
    return device;
}

// Keeps the words apart instead of joining them, so an adapter name with blanks or quotes stays
// one argument of the command.
Words esxcli(const Words& arguments)
{
    Words words{"esxcli"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// These three commands name no adapter: one answer covers all devices, and the reader has to pick
// its own line out of it.
const Words kDeviceList = esxcli({"nvme", "device", "list"});
const Words kPciList = esxcli({"hardware", "pci", "list"});
const Words kCapacityList = esxcli({"storage", "core", "device", "capacity", "list"});

// The SMART reading takes its serial number from this command too, so tests of the log set this
// answer beside the log's own.
Words deviceGet(const std::string& name)
{
    return esxcli({"nvme", "device", "get", "-A", name});
}

Words namespaceList(const std::string& name)
{
    return esxcli({"nvme", "device", "namespace", "list", "-A", name});
}

Words smartGet(const std::string& name)
{
    return esxcli({"nvme", "device", "log", "smart", "get", "-A", name});
}

// Looks for the text anywhere in a recorded call, so a fragment of a name is found whichever
// command holds it.
bool anyCallHolds(const std::string& text)
{
    for (const std::string& call : kyvtest::toolCalls())
    {
        if (call.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}
} // namespace

TEST(NvmeTools, TwoAdaptersListedAndFilled)
{
    writeHost();
    // The order is that of the host's "nvme" entries. In the PCI list vmhba7 stands before vmhba4.
    ASSERT_EQ(adapterNames(), (std::vector<std::string>{"vmhba4", "vmhba7"}));

    NVMeDeviceV1 slotted = deviceOf("vmhba4");
    EXPECT_EQ(slotted.getSerialNumber(), "EXS4NV0A0001");
    EXPECT_EQ(slotted.getModelNumber(), "EXNV1600MU"); // the first word only
    EXPECT_EQ(slotted.getFirmwareVersion(), "1.2.0");
    EXPECT_EQ(slotted.getPCIAddress(), "0001:3b:00.0");
    // An add-in card's maker is looked up by its subsystem vendor id, here 0x144d.
    EXPECT_EQ(slotted.getManufacturer(), "Samsung Electronics Co Ltd");
    // The sum over both namespaces of block size times block count: 1024 + 4096 = 5120 bytes.
    EXPECT_EQ(slotted.getCapacityBytesDetected(), 512 * 2 + 4096 * 1);
    // The address is followed by the last word of the SMBIOS designation "PCIe Slot 4
    // r001u06p1i01".
    EXPECT_EQ(slotted.getPciDescription(), "PCI 0001:3b:00.0 r001u06p1i01");
    // The slot number stays -1 although the designation holds a 4.
    EXPECT_EQ(slotted.getSlot(), -1);
    EXPECT_EQ(slotted.getPhysicalLocation().size(), 16u);
    EXPECT_NE(slotted.getPhysicalLocation(), kNoLocation);

    NVMeDeviceV1 onBoard = deviceOf("vmhba7");
    EXPECT_EQ(onBoard.getSerialNumber(), "EXS4NV0C0003");
    EXPECT_EQ(onBoard.getModelNumber(), "EXNV3840RI-B");
    EXPECT_EQ(onBoard.getPCIAddress(), "0000:86:00.0");
    // A device on the board gets the SMBIOS manufacturer of the system, whatever its own subsystem
    // vendor id 0x1F0A would map to.
    EXPECT_EQ(onBoard.getManufacturer(), "QEL");
    EXPECT_EQ(onBoard.getCapacityBytesDetected(), 4096 * 1000);
    EXPECT_EQ(onBoard.getPciDescription(), "PCI 0000:86:00.0 r001u05p0i00");
    EXPECT_EQ(onBoard.getSlot(), -1);
    EXPECT_NE(onBoard.getPhysicalLocation(), slotted.getPhysicalLocation());
    EXPECT_NE(onBoard.getPhysicalLocation(), kNoLocation);
    // Extended properties are the model table's, not the tools'.
    EXPECT_EQ(onBoard.getModelName(), "");
    EXPECT_EQ(onBoard.getCapacityBytes(), 0);
}

TEST(NvmeTools, EachFactIsOneToolRunAndNothingIsKept)
{
    writeHost();
    // Called for its tool run alone; the names are not needed here.
    adapterNames();
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device list"), 1);
    // The same device is read twice: if anything were remembered from the first reading, the
    // counts below would be 1 instead of 2, and 2 instead of 4 for the capacity listing.
    deviceOf("vmhba4");
    deviceOf("vmhba4");
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device get -A vmhba4"), 2);
    EXPECT_EQ(kyvtest::countToolCalls("esxcli hardware pci list"), 2);
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device namespace list -A vmhba4"), 2);
    // One capacity listing per namespace.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli storage core device capacity list"), 4);
    // Filling a device does not touch the SMART log; that is a separate call.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get"), 0);

    kyvNvmeSmartInfo info;
    // A SMART reading costs two commands: the log itself and the device listing for the serial
    // number.
    tools().getNvmeSmartLogInfo("vmhba7", info);
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba7"), 1);
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device get -A vmhba7"), 1);
    // The total catches any command not counted above: 1 adapter listing, 2 devices at 5 commands
    // each (device, PCI list, namespaces and two capacity listings), and 2 for the SMART reading,
    // 13 in all.
    EXPECT_EQ(kyvtest::toolCalls().size(), 1u + 2 * 5 + 2);
}

TEST(NvmeTools, SmartLogGivesStateHealthAndCounters)
{
    writeHost();
    struct Case
    {
        const char* adapter;
        const char* serialNumber;
        bool readOnly;
        bool temperature;
        long long percentageUsed;
        long long powerOnHours;
        const char* state;
        const char* health;
    };
    const Case cases[] = {
        // Read-only beats the temperature warning.
        {"vmhba4", "EXS4NV0A0001", true, true, 7, 1234, "Failed", "Critical"},
        {"vmhba7", "EXS4NV0C0003", false, false, 11, 17520, "Running", "OK"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.adapter);
        kyvNvmeSmartInfo info;
        info.volatileBackupFailed = true; // overwritten
        tools().getNvmeSmartLogInfo(c.adapter, info);
        EXPECT_EQ(info.serialNumber, c.serialNumber);
        EXPECT_EQ(info.serialNumberCopy, c.serialNumber);
        // kHost gives vmhba4 the read-only mode as the text "TRUE" and the temperature warning as
        // a JSON true. Both have to arrive as true.
        EXPECT_EQ(info.readOnlyMode, c.readOnly);
        EXPECT_EQ(info.temperatureWarning, c.temperature);
        // kHost sets none of these three flags for either adapter, so they must read false, also
        // the one that was true before the call.
        EXPECT_FALSE(info.volatileBackupFailed);
        EXPECT_FALSE(info.availableSpareBelowThreshold);
        EXPECT_FALSE(info.reliabilityDegraded);
        EXPECT_EQ(info.percentageUsed, c.percentageUsed);
        EXPECT_EQ(info.powerOnHours, c.powerOnHours);
        // The state and health values index the name tables, so this checks the words shown for
        // them as well as the values.
        EXPECT_STREQ(kyvResourceStateMap[info.state], c.state);
        EXPECT_STREQ(kyvResourceHealthMap[info.health], c.health);
    }
}

// A SMART listing that lacks a label still gives seven values: the missing
// one is empty.
TEST(NvmeTools, SmartLogWithoutALabel)
{
    // No host is written: the reading needs just these two commands. The listing has no line for
    // the percentage used, between labels that are present.
    kyvtest::setToolAnswer(smartGet("vmhba4"), "   Read Only Mode: false\n"
                                               "   Temperature Warning: false\n"
                                               "   NVM Subsystem Reliability Degradation: TRUE\n"
                                               "   Power On Hours: 99\n");
    kyvtest::setToolAnswer(deviceGet("vmhba4"), "   Serial Number: S1\n");
    kyvNvmeSmartInfo info;
    tools().getNvmeSmartLogInfo("vmhba4", info);
    EXPECT_TRUE(info.reliabilityDegraded);
    // The missing percentage becomes 0 and does not shift the values after it: the power-on hours
    // are still 99.
    EXPECT_EQ(info.percentageUsed, 0);
    EXPECT_EQ(info.powerOnHours, 99);
    // Degraded reliability alone gives Degraded and Warning, a step below the Failed and Critical
    // of read-only mode.
    EXPECT_EQ(info.state, KYV_STATE_DEGRADED);
    EXPECT_EQ(info.health, KYV_HEALTH_WARNING);
    EXPECT_EQ(info.serialNumber, "S1");
}

// Whether the SMART command printed a log: one that printed no line gave
// none, and the reading is that of an empty log. The serial number is the
// adapter's, with or without a log.
TEST(NvmeTools, SmartLogIsReadWhenTheCommandPrintsOne)
{
    struct Case
    {
        const char* name;
        const char* smartOutput;
        int smartExit;
        const char* deviceOutput;
        bool given;
        const char* serialNumber;
        KYV_RESOURCE_HEALTH health;
    };
    // The exit code does not decide alone: "blank_lines" ends with 0 and still counts as no log,
    // since no line holds any text. The last two cases show that a missing serial number changes
    // neither the result nor the health.
    const Case cases[] = {
        {"read", "   Temperature Warning: true\n", 0, "   Serial Number: S1\n", true, "S1", KYV_HEALTH_WARNING},
        {"failed", "", 1, "   Serial Number: S1\n", false, "S1", KYV_HEALTH_OK},
        {"blank_lines", "\n   \n", 0, "   Serial Number: S1\n", false, "S1", KYV_HEALTH_OK},
        {"failed_no_serial", "", 1, "   Model Number: M\n", false, "", KYV_HEALTH_OK},
        {"no_serial", "   Temperature Warning: true\n", 0, "   Model Number: M\n", true, "", KYV_HEALTH_WARNING},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::setToolAnswer(smartGet("vmhba4"), c.smartOutput, c.smartExit);
        kyvtest::setToolAnswer(deviceGet("vmhba4"), c.deviceOutput);
        // A new object for each case, so that no value of the case before can pass for one that
        // was read.
        kyvNvmeSmartInfo info;
        // Unlike the other tests of the log, this one checks the return value, which alone tells
        // an absent log from a healthy one: the health is OK in both.
        EXPECT_EQ(tools().readNvmeSmartLog("vmhba4", info), c.given);
        EXPECT_EQ(info.serialNumber, c.serialNumber);
        EXPECT_EQ(info.health, c.health);
    }
}

// Two ways for esxcli to give nothing: it is not found on the PATH, or it is found but has no
// answer for the commands. Both must lead to the same empty values, so one test body serves both.
class NvmeWithoutTool : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // The host is complete, so what is empty in the test is empty because of the tool and not
        // because of the host's files.
        writeHost();
        if (std::string(GetParam()) == "NotOnPath")
        {
            // The host's PATH without the tool stand-ins: no esxcli at all.
            std::string bin = kyvtest::simBinDir();
            std::string path = std::getenv("PATH");
            std::string kept;
            for (std::size_t start = 0; start <= path.size();)
            {
                std::size_t end = path.find(':', start);
                // find() gives npos for the last entry. Without this, end + 1 would wrap round to
                // 0 and the loop would start over without end.
                end = end == std::string::npos ? path.size() : end;
                std::string entry = path.substr(start, end - start);
                if (!entry.empty() && entry != bin && entry.rfind(bin + "/", 0) != 0)
                {
                    // The colon is put in front of every entry but the first, so the new PATH
                    // holds no empty entry.
                    kept += (kept.empty() ? "" : ":") + entry;
                }
                start = end + 1;
            }
            setenv("PATH", kept.c_str(), 1);
        }
        else
        {
            // These are the commands that the adapter listing, the properties and the SMART log of
            // vmhba4 are read from.
            for (const Words& command : {kDeviceList, kPciList, kCapacityList, deviceGet("vmhba4"),
                                         namespaceList("vmhba4"), smartGet("vmhba4")})
            {
                kyvtest::removeToolAnswer(command);
            }
        }
        // The set-up may have written log lines, and the test expects an exact number of them.
        kyvtest::clearLog();
    }
};

TEST_P(NvmeWithoutTool, EveryPropertyIsEmptyOrDefault)
{
    EXPECT_TRUE(adapterNames().empty());
    EXPECT_TRUE(kyvtest::logContains("Found zero NVMe instances"));

    NVMeDeviceV1 device = deviceOf("vmhba4");
    EXPECT_EQ(device.getSerialNumber(), "");
    EXPECT_EQ(device.getModelNumber(), "");
    EXPECT_EQ(device.getFirmwareVersion(), "");
    EXPECT_EQ(device.getPCIAddress(), "");
    EXPECT_EQ(device.getManufacturer(), "");
    EXPECT_EQ(device.getCapacityBytesDetected(), 0);
    // The address and the designation are both empty, which leaves "PCI" with the two blanks that
    // stand before them.
    EXPECT_EQ(device.getPciDescription(), "PCI  ");
    EXPECT_EQ(device.getSlot(), -1);
    EXPECT_EQ(device.getPhysicalLocation(), kNoLocation);
    for (const char* line :
         {"Cound not fetch Serial Number for vmhba4", "Cound not fetch Model Number for vmhba4",
          "Cound not fetch Firmware Version for vmhba4", "Cound not fetch SubSystem VendorID for vmhba4",
          "Cound not fetch PCI Address for vmhba4", "No namespaces identified for vmhba4"})
    {
        // Exactly one line for each fact: values derived from a missing one, such as the
        // manufacturer or the location, must not report it again.
        EXPECT_EQ(kyvtest::logCount(line), 1) << line;
    }

    // A cache build reads a failed SMART log as a healthy device.
    kyvNvmeSmartInfo info;
    // Preset to values that differ from the defaults, to show that a failed reading overwrites
    // them rather than leaving the caller's.
    info.readOnlyMode = true;
    info.powerOnHours = 5;
    tools().getNvmeSmartLogInfo("vmhba4", info);
    EXPECT_FALSE(info.readOnlyMode);
    EXPECT_EQ(info.powerOnHours, 0);
    EXPECT_EQ(info.serialNumber, "");
    EXPECT_EQ(info.state, KYV_STATE_RUNNING);
    EXPECT_EQ(info.health, KYV_HEALTH_OK);
}

// The parameter doubles as the test's name, so it must be unique and made of characters that
// GoogleTest accepts in names. SetUp() compares it with "NotOnPath"; another value takes the
// branch without answers.
INSTANTIATE_TEST_SUITE_P(Esxcli, NvmeWithoutTool, ::testing::Values("NotOnPath", "Failing"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

// Names from the listing that could change a command line are refused
// before any command holds them.
TEST(NvmeTools, UnsafeAdapterNamesAreSkippedWithTheirLine)
{
    writeHost();
    // A command run by mistake would create "marker" in the current directory. Making that the
    // host's root puts the file where hostFileExists("/marker") looks.
    ASSERT_EQ(chdir(kyvtest::root().c_str()), 0);
    // A shell expands ${IFS} to blanks, so these names would run touch although they hold no blank
    // themselves. That keeps each one whole as the first word of its line.
    kyvtest::setToolAnswer(kDeviceList, "HBA Name  Status  Signature\n"
                                        "--------  ------  ---------\n"
                                        "vmhba9;touch${IFS}marker  Online  nvme-ctl9\n"
                                        "vmhba9$(touch${IFS}marker)  Online  nvme-ctl9\n"
                                        "vmhba9`touch${IFS}marker`  Online  nvme-ctl9\n"
                                        "vmhba4  Online  nvme-ctl0\n");
    kyvtest::clearLog();
    std::vector<std::string> names = adapterNames();
    EXPECT_EQ(names, std::vector<std::string>{"vmhba4"});
    EXPECT_EQ(kyvtest::logCount("is not a safe name: the adapter is left out"), 3);
    // Runs the further commands for the accepted names, so the checks below cover the later calls
    // and not just the listing.
    for (const std::string& name : names)
    {
        deviceOf(name);
        kyvNvmeSmartInfo info;
        tools().getNvmeSmartLogInfo(name, info);
    }
    EXPECT_FALSE(kyvtest::hostFileExists("/marker"));
    // Also shows that a refused name is not cut down to its harmless start and used after all.
    EXPECT_FALSE(anyCallHolds("vmhba9"));
    EXPECT_FALSE(anyCallHolds("marker"));
}

// The adapter names are the first words of the listing's lines, one for
// every line however long it is.
TEST(NvmeTools, AdapterNamesAreTheFirstWordsOfTheListing)
{
    writeHost();
    const std::string heading = "HBA Name  Status  Signature\n--------  ------  ---------\n";
    struct Case
    {
        const char* name;
        // A std::string and not a plain pointer, because one listing holds a NUL in its middle.
        std::string listing;
        std::vector<std::string> names;
    };
    // In "a line longer than a piece", 6 + 2041 = 2047 characters stand before vmhba5. If the rest
    // of a long line were taken for a new line, vmhba5 would be listed as an adapter. The line
    // with a NUL is built with its length of 16, as a string made from the pointer alone would end
    // at the NUL. Headings and separators give no name, since their first word lacks the "vmhba"
    // mark.
    const Case cases[] = {
        {"columns", heading + "vmhba4    Online  nvme-ctl0\nvmhba7    Online  nvme-ctl1\n", {"vmhba4", "vmhba7"}},
        {"tabs and blank lines", "\tvmhba4\tOnline\n\n   \nvmhba7\n", {"vmhba4", "vmhba7"}},
        {"a line longer than a piece",
         "vmhba4" + std::string(2041, ' ') + "vmhba5  Online\nvmhba7\n",
         {"vmhba4", "vmhba7"}},
        {"the mark only in a later column", heading + "nvme0  Online  vmhba4\n", {}},
        {"last line without its end", heading + "vmhba4  Online", {"vmhba4"}},
        // The NUL ends what is read of its line, and the next line is whole.
        {"a line with a NUL",
         heading + std::string("vmhba4\0  Online\n", 16) + "vmhba7  Online\n",
         {"vmhba4", "vmhba7"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::setToolAnswer(kDeviceList, c.listing);
        EXPECT_EQ(adapterNames(), c.names);
    }
}

// Every name reaches its command as one quoted word, also one that was not
// checked first.
TEST(NvmeTools, NamesReachTheToolAsOneWord)
{
    ASSERT_EQ(chdir(kyvtest::root().c_str()), 0);
    // The name holds a blank, single quotes and a semicolon. Putting it between quotes is not
    // enough: the quotes inside it would end the word early unless they are escaped as well.
    const std::string name = "vmhba9 'x';touch${IFS}marker";
    deviceOf(name);
    kyvNvmeSmartInfo info;
    tools().getNvmeSmartLogInfo(name, info);
    EXPECT_FALSE(kyvtest::hostFileExists("/marker"));
    // Once for the device's properties and once for the serial number of the SMART reading. The
    // counts match only if the whole name arrived unchanged as one argument.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device get -A " + name), 2);
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device namespace list -A " + name), 1);
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get -A " + name), 1);
}

TEST(NvmeTools, NamespaceNamesAreCheckedAndMatchedAsFixedText)
{
    ASSERT_EQ(chdir(kyvtest::root().c_str()), 0);
    // 12 + 100 = 112 characters, a long name that must still be accepted, while the one of 256
    // characters below is refused.
    const std::string longName = "t10.NVMe____" + std::string(100, 'L');
    // Five namespaces: two usable names, one with shell text, one too long and one without a name.
    kyvtest::setToolAnswer(namespaceList("vmhba4"), "Namespace ID  Status  Device Name\n"
                                                    "------------  ------  -----------\n"
                                                    "1  Active  t10.NVMe_A.1\n"
                                                    "2  Active  ns;touch${IFS}marker\n"
                                                    "3  Active  " +
                                                        longName + "\n" + "4  Active  " + std::string(256, 'T') + "\n" +
                                                        "5  Active\n");
    // The dot of a name is no wild card: "t10xNVMe_A.1" is another device.
    kyvtest::setToolAnswer(kCapacityList, "Device  Physical Blocksize  Logical Blocksize  Logical Block Count\n"
                                          "t10xNVMe_A.1  512  512  1000\n"
                                          "t10.NVMe_A.1  512  512  2\n" +
                                              longName + "  4096  4096  1\n" + std::string(256, 'T') +
                                              "  4096  4096  1000\n");
    kyvtest::clearLog();
    long long capacity = 0;
    tools().getNvmeCapacityBytesDetected("vmhba4", capacity);
    // The namespaces 1 and 3 alone count, 1024 + 4096 = 5120. Taking the line of "t10xNVMe_A.1"
    // would add 512000 instead of 1024, and the refused long name would add 4096000.
    EXPECT_EQ(capacity, 512 * 2 + 4096 * 1);
    EXPECT_FALSE(kyvtest::hostFileExists("/marker"));
    EXPECT_FALSE(anyCallHolds("marker"));
    // One listing for each accepted name; refused and nameless ones cost no command.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli storage core device capacity list"), 2);
    EXPECT_EQ(kyvtest::logCount("is not a safe name: its capacity is not looked up"), 2);
    EXPECT_TRUE(kyvtest::logContains("Device Name missing for Namespace ID : 5"));
    // The number counts the lines of the listing, with the refused names and the nameless one
    // included.
    EXPECT_TRUE(kyvtest::logContains("Device : vmhba4, Number of Namespaces : 5"));
    EXPECT_TRUE(kyvtest::logContains("The capacityBytesDetected is 5120"));
}

TEST(NvmeTools, NamespacesThatAddNothing)
{
    // One of these six has a usable capacity. The others have too few words, no line at all, a
    // size that is no number, a negative size and a negative count.
    kyvtest::setToolAnswer(namespaceList("vmhba4"), "Namespace ID  Status  Device Name\n"
                                                    "------------  ------  -----------\n"
                                                    "1  Active  t10.NVMe_short\n"
                                                    "2  Active  t10.NVMe_absent\n"
                                                    "3  Active  t10.NVMe_letters\n"
                                                    "4  Active  t10.NVMe_counted\n"
                                                    "5  Active  t10.NVMe_negative\n"
                                                    "6  Active  t10.NVMe_uncounted\n");
    kyvtest::setToolAnswer(kCapacityList, "t10.NVMe_short  512  512\n"
                                          "t10.NVMe_letters  512  N/A  8\n"
                                          "t10.NVMe_counted  512  512  3\n"
                                          "t10.NVMe_negative  512  -512  4\n"
                                          "t10.NVMe_uncounted  512  512  -4\n");
    kyvtest::clearLog();
    // Not 0, to show that the namespaces are added to the caller's value.
    long long capacity = 100;
    tools().getNvmeCapacityBytesDetected("vmhba4", capacity);
    // 100 + 1536 = 1636: an unusable line is passed over and does not stop the ones after it.
    EXPECT_EQ(capacity, 100 + 512 * 3);
    EXPECT_TRUE(kyvtest::logContains("The capacity of namespace t10.NVMe_short is not known (3 words)"));
    for (const char* name : {"t10.NVMe_letters", "t10.NVMe_negative", "t10.NVMe_uncounted"})
    {
        EXPECT_TRUE(kyvtest::logContains(std::string("The capacity of namespace ") + name + " is not known")) << name;
    }
    // A namespace without a line gets a message of its own, apart from one whose line cannot be
    // used.
    EXPECT_TRUE(kyvtest::logContains("Could not fetch namespace attributes for t10.NVMe_absent"));

    // A listing of only its heading and separator names none.
    kyvtest::setToolAnswer(namespaceList("vmhba6"), "Namespace ID  Status  Device Name\n"
                                                    "------------  ------  -----------\n");
    std::vector<std::string> names;
    // An empty listing also returns 0, so a caller has to look at the names to tell it.
    EXPECT_EQ(tools().getNamespaceListsForThisDevice("vmhba6", names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(kyvtest::logContains("Device : vmhba6, Number of Namespaces : 0"));
}

TEST(NvmeTools, FieldsOfTheDeviceListing)
{
    struct Case
    {
        const char* name;
        std::string listing;
        const char* serialNumber;
        const char* modelNumber;
        const char* firmwareVersion;
        const char* subsystemVendorId;
    };
    // Values are cut to one word, so "EXNV 1600 MU" gives "EXNV". The vendor id loses its "0x" and
    // keeps its letter case. In "empty value" the serial number must stay empty and not take in
    // the line that follows.
    const Case cases[] = {
        {"all fields", "   Serial Number: S1\n   Model Number: M1\n   Firmware Revision: F1\n   PCISSVID: 0x144D\n",
         "S1", "M1", "F1", "144D"},
        {"model number with blanks", "   Model Number: EXNV 1600 MU\n", "", "EXNV", "", ""},
        {"no subsystem vendor id", "   Serial Number: S1\n   PCI Vendor ID: 0x144d\n", "S1", "", "", ""},
        {"subsystem vendor id too short", "   PCISSVID: 0x14\n", "", "", "", ""},
        // Five characters after "0x": the pattern takes four of them.
        {"subsystem vendor id too long", "   PCISSVID: 0x144d5\n", "", "", "", "144d"},
        {"key must start the field", "   Drive Serial Number: S9\n   Old Model Number: M9\n", "", "", "", ""},
        {"empty value", "   Serial Number:\n   Model Number: M2\n", "", "M2", "", ""},
        {"nothing", "", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::setToolAnswer(deviceGet("vmhba4"), c.listing);
        NVMeDeviceV1 device = deviceOf("vmhba4");
        EXPECT_EQ(device.getSerialNumber(), c.serialNumber);
        EXPECT_EQ(device.getModelNumber(), c.modelNumber);
        EXPECT_EQ(device.getFirmwareVersion(), c.firmwareVersion);
        // getNvmeSubSystemvendorID() works on text already parsed, so the test runs and parses the
        // command itself.
        std::string fieldText = kyvUtils().parseEsxiCommandOutputAsCsv(
            kyvUtils().executeCliCommandAndFetchOutput("esxcli nvme device get -A vmhba4"));
        // A preset text shows that a missing id empties the argument and does not leave it alone.
        std::string subsystemVendorId = "kept";
        // deviceOf() looks up the same id and logs the same line, so the log is cleared to count
        // the direct call alone.
        kyvtest::clearLog();
        tools().getNvmeSubSystemvendorID("vmhba4", fieldText, subsystemVendorId);
        EXPECT_EQ(subsystemVendorId, c.subsystemVendorId);
        EXPECT_EQ(kyvtest::logCount("Cound not fetch SubSystem VendorID for vmhba4"),
                  std::string(c.subsystemVendorId).empty() ? 1 : 0);
    }
}

// The address is the first "Address" field of the PCI list's 20 lines
// above and including the adapter's line.
TEST(NvmeTools, PciAddressIsTheFirstOfTheWindow)
{
    // vmhba40 stands before vmhba4, so a search for the start of a name would find the wrong
    // device.
    std::vector<kyvsim::HostPciDevice> devices(3);
    devices[0].address = "0000:00:00.0";
    devices[1].address = "0000:86:00.0";
    devices[1].vmkernelName = "vmhba40";
    devices[2].address = "0001:3b:00.0";
    devices[2].vmkernelName = "vmhba4";
    std::string filler;
    // With these 20 lines between them, the address stands 21 lines above the adapter's line and
    // so just outside the window.
    for (int i = 0; i < 20; ++i)
    {
        filler += "   Line " + std::to_string(i) + ": x\n";
    }
    struct Case
    {
        const char* name;
        std::string list;
        const char* address;
    };
    const Case cases[] = {
        {"generated list", kyvsim::pciListText(devices, true), "0001:3b:00.0"},
        {"short blocks: an earlier device's address in the window",
         "0000:86:00.0:\n   Address: 0000:86:00.0\n   VMkernel Name: vmhba7\n\n"
         "0001:3b:00.0:\n   Address: 0001:3b:00.0\n   VMkernel Name: vmhba4\n",
         "0000:86:00.0"},
        {"address beyond the window", "   Address: 0000:86:00.0\n" + filler + "   VMkernel Name: vmhba4\n", ""},
        {"whole word only", "   Address: 0000:86:00.0\n   VMkernel Name: vmhba40\n", ""},
        {"not listed", kyvsim::pciListText({devices[0]}, true), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::setToolAnswer(kPciList, c.list);
        kyvtest::clearLog();
        // Must be overwritten in every case, with an empty text when no address is found.
        std::string address = "kept";
        tools().getNvmePCIAddress("vmhba4", address);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(kyvtest::logCount("Cound not fetch PCI Address for vmhba4"), std::string(c.address).empty() ? 1 : 0);
    }
}

TEST(NvmeTools, AListingThatCannotStartLeavesTheNamesAsTheyWere)
{
    writeHost();
    // The sanitizer build checks an object's type with a pipe when it first
    // meets it: the call is made once while descriptors are free.
    std::vector<std::string> listed;
    tools().populateNvmeInstances(listed);
    kyvtest::clearLog();
    std::vector<std::string> names{"vmhba1"};
    {
        // Holds the descriptors for this block alone; they are free again before the log is
        // checked.
        kyvtest::NoFreeDescriptors exhausted;
        tools().populateNvmeInstances(names);
    }
    // A listing that could not be started differs from one that ran and named nothing: the
    // caller's names stay, an error is logged, and the line about zero instances is not.
    EXPECT_EQ(names, std::vector<std::string>{"vmhba1"});
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Error occurred in identifying NVMe instances."));
    EXPECT_FALSE(kyvtest::logContains("Found zero NVMe instances"));
}
