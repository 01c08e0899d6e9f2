/*
 * Turns JSON descriptions of a host into files under the test's root and reads them back, raw or
 * through the product's own parsers and lookups. A description goes in by one of two ways:
 * hostFromJson fills a HostRoot that writeHost puts on disk, or generateHost does both from a
 * description file, with settings laid over it. The tests share no variables, but they do share
 * the root directory, so a test that reads there writes there first. Where the product has a
 * reader for a generated file, its result is compared instead of the file's layout.
 */
#include "kyvsimHost.h"
#include "common/kyvUtils.h"
#include "platform/kyvNetworkCommands.h"
#include "resources/host/HostResourceManager.h"
#include "support/kyvTestSupport.h"

#include <ctime> // struct tm, used by hbaapi.h
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <hbaapi.h>
#include <sstream>
#include <vendorhbaapi.h>

namespace
{
// Serves descriptions and generated files alike. The check is an EXPECT because ASSERT cannot be
// used in a function that returns a value: bad text marks the test as failed, and the caller goes
// on with whatever was parsed.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder reader;
    std::string error;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(reader, stream, &value, &error)) << error << " in " << text;
    return value;
}

// The demo is read from the source tree, so the tests notice when the file itself stops fitting
// the generator.
std::string demoPath()
{
    return kyvtest::sourceDir() + "/sim/hosts/demo.json";
}

// A simulated tool's answer is a file named after its words, so it can be read without running the
// tool: "localcli hardware pci list" is the file localcli_hardware_pci_list in /sim/cmd.
std::string toolOutput(const std::vector<std::string>& words)
{
    return kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(words)));
}

// What the firmware step of discovery reads for an interface.
kyvNicFirmwareResult firmwareOf(const std::string& name, std::string& version)
{
    std::string command;
    EXPECT_TRUE(kyvNicGetCommand(name, command));
    // The report is not taken from this call but from kyvNicDetailsFile under the root, so the
    // command has to run before the file is read below.
    kyvUtils::runShellCommand(command, nullptr);
    return kyvNicFirmwareFromReport(kyvNicFirmwareLines(kyvtest::readFile(kyvtest::hostPath(kyvNicDetailsFile))),
                                    version);
}

// The && stops before anything is written when the description is refused, so the root stays as it
// was and `error` keeps the reason of the step that failed.
bool writeRoot(const std::string& description, std::string& error)
{
    kyvsim::HostRoot host;
    return kyvsim::hostFromJson(parse(description), host, error) && kyvsim::writeHost(host, kyvtest::root(), error);
}
} // namespace

TEST(HostDescription, UnfitDescriptionsAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        const char* description;
        // Part of the message; the wording around it may change without breaking the row.
        const char* reason;
    };
    // Many rows stay close to a description that would be accepted, so that the reason found is
    // the one meant. State 256 is one above the largest byte, the PCI list has function 1 where
    // the controller asks for function 0, and of the members 8 and 9 just 8 is a drive, so the
    // message has to name 9.
    const Case cases[] = {
        {"not_an_object", "[]", "a host description is a JSON object"},
        {"unknown_member", R"({"nics2": []})", "unknown member \"nics2\""},
        {"bad_pci_address", R"({"pci": {"devices": [{"address": "0000:3b:00"}]}})", "is no PCI address"},
        {"pci_id_no_text", R"({"pci": {"devices": [{"address": "0000:3b:00.0", "vendorId": 32902}]}})",
         "\"vendorId\" is a text"},
        {"devices_missing", R"({"pci": {}})", "\"devices\" is an array"},
        {"tool_without_command", R"({"tools": [{"output": "x"}]})", "\"command\" is an array of words"},
        {"tool_output_numbers", R"({"tools": [{"command": ["localcli"], "output": [1]}]})", "lines are texts"},
        {"relative_file", R"({"files": {"etc/x": "y"}})", "is no absolute host path"},
        {"escaping_file", R"({"files": {"/etc/../../x": "y"}})", "is no absolute host path"},
        {"config_not_object", R"({"config": 3})", "config is an object"},
        {"memory_not_object", R"({"memory": 3})", "memory is an object"},
        {"memory_not_whole", R"({"memory": {"freeMB": 1.5}})", "\"freeMB\" is a whole number of MB"},
        {"smbios_bad_slot", R"({"smbios": {"family": "x", "slots": [{"designation": "s", "pci": "zz"}]}})", "smbios"},
        {"ethernet_not_an_array", R"({"ethernet": {}})", "\"ethernet\" is an array of interfaces"},
        {"ethernet_no_name", R"({"ethernet": [{"pci": "0000:3b:00.0"}]})", "needs a \"name\" and a \"pci\" address"},
        {"ethernet_bad_address", R"({"ethernet": [{"name": "vmnic0", "pci": "3b:00.0"}]})", "\"pci\" address"},
        {"ethernet_speed_fraction", R"({"ethernet": [{"name": "vmnic0", "pci": "0000:3b:00.0", "speed": 2.5}]})",
         "\"speed\" is a text"},
        {"ethernet_entry_no_object", R"({"ethernet": ["vmnic0"]})", "an interface is an object"},
        {"fc_no_libraries", R"({"fibreChannel": {}})", "\"libraries\" is an array"},
        {"fc_library_path_name", R"({"fibreChannel": {"libraries": [{"name": "../x"}]}})", "a library has a \"name\""},
        {"fc_adapter_without_name", R"({"fibreChannel": {"libraries": [{"name": "v", "adapters": [{}]}]}})",
         "an adapter is an object with a \"name\""},
        {"fc_bad_port_state",
         R"({"fibreChannel": {"libraries": [{"name": "v", "adapters": [{"name": "a", "ports": [{"state": "up"}]}]}]}})",
         "a port \"state\" is online"},
        {"megaraid_not_an_object", R"({"megaRaid": []})", "\"megaRaid\" is an object"},
        {"megaraid_controller_without_pci", R"({"megaRaid": {"controllers": [{"id": 0}]}})",
         "a controller is an object with its \"pci\" address"},
        {"megaraid_address_pci_lacks",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0"}]},
             "pci": {"devices": [{"address": "0000:d8:00.1", "vendorId": "0x1000"}]}})",
         "megaRaid: no pci device has the address 0000:d8:00.0"},
        {"megaraid_bad_address", R"({"megaRaid": {"controllers": [{"pci": "d8:00.0"}]}})",
         "megaRaid: \"d8:00.0\" is no PCI address"},
        {"megaraid_unknown_member", R"({"megaRaid": {"controller": []}})", "unknown member \"controller\""},
        {"megaraid_drives_not_an_array", R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": {}}]}})",
         "megaRaid: a controller's \"drives\" is an array of at most 256 drives"},
        {"megaraid_drive_interface", R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [{}]}]}})",
         "megaRaid: a drive's \"interface\" is \"SAS\" or \"SATA\""},
        {"megaraid_drive_slot_text",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [{"interface": "SAS", "slot": "1"}]}]}})",
         "megaRaid: a drive's \"slot\" is a number"},
        {"megaraid_drive_media",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [{"interface": "SAS", "media": "NVM"}]}]}})",
         "megaRaid: a drive's \"media\" is \"HDD\" or \"SSD\""},
        {"megaraid_drive_unknown_member",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [{"interface": "SAS", "size": 1}]}]}})",
         "megaRaid: unknown member \"size\" of a drive"},
        {"megaraid_volumes_not_an_array", R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "volumes": {}}]}})",
         "megaRaid: a controller's \"volumes\" is an array of at most 256 volumes"},
        {"megaraid_volume_state_byte",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "volumes": [{"state": 256}]}]}})",
         "megaRaid: a volume's \"state\" is a number from 0 to 255"},
        {"megaraid_volume_short_id",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "volumes": [{"id": "600a00"}]}]}})",
         "megaRaid: a volume's \"id\" is 32 hexadecimal digits"},
        {"megaraid_volume_member_no_drive",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [{"interface": "SAS", "deviceId": 8}],
                                           "volumes": [{"members": [8, 9]}]}]}})",
         "megaRaid: a volume's member 9 is no drive of its controller"},
        {"chipset_raid_not_an_object", R"({"chipsetRaid": []})", "\"chipsetRaid\" is an object"},
        {"chipset_raid_tool_elsewhere", R"({"chipsetRaid": {"mdadm": "/opt/mdadm"}})",
         "\"mdadm\" is \"/usr/sbin/mdadm\", \"/sbin/mdadm\" or null"},
        {"chipset_raid_platform_unnamed", R"({"chipsetRaid": {"platforms": [{"version": "1"}]}})",
         "\"chipsetRaid\": a platform names its \"pci\" address or its \"controller\" text"},
        {"chipset_raid_unknown_member", R"({"chipsetRaid": {"tool": "/sbin/mdadm"}})",
         "\"chipsetRaid\": unknown member \"tool\""},
        {"chipset_raid_report_numbers", R"({"chipsetRaid": {"report": [1]}})", "\"report\": lines are texts"},
        {"megaraid_volume_unknown_member",
         R"({"megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "volumes": [{"raid": "RAID1"}]}]}})",
         "megaRaid: unknown member \"raid\" of a volume"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new host and a new error text for each row, so nothing left by one refusal can satisfy
        // the next.
        kyvsim::HostRoot host;
        std::string error;
        EXPECT_FALSE(kyvsim::hostFromJson(parse(c.description), host, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The demo root as the daemon meets it: the configuration names log files
// inside the root, and the PCI list answers the identifier lookups.
TEST(HostDescription, DemoRootServesTheDaemon)
{
    std::string error;
    // The empty braces are the settings: none, so the configuration checked below is that of the
    // demo alone.
    ASSERT_TRUE(kyvsim::generateHost(demoPath(), kyvtest::root(), {}, error)) << error;

    Json::Value config = parse(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/kyv.conf")));
    EXPECT_EQ(config["KYVLogLocation"].asString(), kyvtest::root() + "/var/log/qel/kyv.log");
    EXPECT_EQ(config["DebugLogLocation"].asString(), kyvtest::root() + "/var/log/qel/kyv_debug.log");
    EXPECT_EQ(config["InventoryQueryIntervalInSeconds"].asInt(), 10);

    // Directories count as well as files: /dev is looked for in the same way as the file
    // /sim/host.env.
    for (const char* path : {"/vmfs/devices/char/mem/smbios", "/opt/qel/kyv/data", "/var/run", "/var/tmp", "/dev",
                             "/sim/rmc/doorbell", "/sim/host.env"})
    {
        EXPECT_TRUE(kyvtest::hostFileExists(path)) << path;
    }

    // The daemon saves the list where the lookups read it.
    kyvtest::writeHostFile("/opt/qel/kyv/data/kyv_hwlist.txt", toolOutput({"localcli", "hardware", "pci", "list"}));
    // The lookups depend on the list written just above; asked before it, they would have no
    // addresses to search.
    kyvUtils utils;
    EXPECT_EQ(utils.get_vendor_device("0000:3b:00.1"), std::make_pair(std::string("0x0e01"), std::string("0xe7a0")));
    EXPECT_EQ(utils.get_subvendor_subdevice("0000:3b:00.1"),
              std::make_pair(std::string("0x5a02"), std::string("0xe75a")));
    // This address shares bus 3b with the one asked before but lies in domain 0001, so a lookup
    // that ignored the domain could mix up the two.
    EXPECT_EQ(utils.get_vendor_device("0001:3b:00.0"), std::make_pair(std::string("0xa824"), std::string("0x144d")));

    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    EXPECT_EQ(HostResourceManager().getTotalPhysicalMemory(), (std::vector<double>{1536.0, 1152.0}));
    std::string environment = kyvtest::readFile(kyvtest::hostPath("/sim/host.env"));
    // The quotes are part of the text searched for. They keep the value one word for a shell that
    // reads the file, even if the root's path has a blank in it.
    EXPECT_NE(environment.find("KYV_RMC_SOCKET='" + kyvtest::root() + "/dev/ipmi0'"), std::string::npos);
}

TEST(HostDescription, SettingsAndToolAnswersGoOverTheDescription)
{
    std::string description = kyvtest::hostPath("/host.json");
    // The description lies in the same root that the host is then generated into. It is made to
    // compete with itself: "pci" alone would produce a PCI list, while "tools" gives its own
    // answer to that very command, a failing one.
    kyvtest::writeHostFile("/host.json", R"({
      "config": {"LoggingLevel": "Error", "EnableResources": ["HostOSInfo"]},
      "pci": {"headerColon": false, "devices": [{"address": "0000:3b:00.0", "vmkernelName": "vmnic0"}]},
      "tools": [{"command": ["localcli", "network", "nic", "list"], "output": ["Name  PCI Device", "vmnic0  0000:3b:00.0"]},
                {"command": ["localcli", "hardware", "pci", "list"], "exitStatus": 1, "errorText": "broken\n"}],
      "files": {"/etc/config/qel/kyv/hba.conf": ["lib ${ROOT}/lib/x.so"]},
      "rmc": {"doorBell": "WriteInventory"}
    })");
    std::string error;
    // Settings are name=value and replace single members of "config". LoggingLevel is Error in the
    // description and Info here, so Info has to win. A value is read as JSON where it is JSON, so
    // true becomes a boolean.
    ASSERT_TRUE(kyvsim::generateHost(description, kyvtest::root(),
                                     {"CaptureUnhandledExceptionStack=true", "LoggingLevel=Info", "CliMode=prod"},
                                     error))
        << error;
    Json::Value config = parse(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/kyv.conf")));
    EXPECT_TRUE(config["CaptureUnhandledExceptionStack"].asBool());
    EXPECT_EQ(config["LoggingLevel"].asString(), "Info");
    EXPECT_EQ(config["CliMode"].asString(), "prod"); // no JSON: a text
    // No setting names this member, so it has to come through untouched: the settings go over the
    // description's configuration and do not replace it as a whole.
    EXPECT_EQ(config["EnableResources"][0].asString(), "HostOSInfo");

    // Output given as an array of lines gets a newline after each one, the last included.
    EXPECT_EQ(toolOutput({"localcli", "network", "nic", "list"}), "Name  PCI Device\nvmnic0  0000:3b:00.0\n");
    // The description's own answer for the PCI list wins over the generated one.
    EXPECT_EQ(toolOutput({"localcli", "hardware", "pci", "list"}), "");
    // The exit status lies beside the answer in a file ending in .rc, as a bare number without a
    // newline.
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/sim/cmd/localcli_hardware_pci_list.rc")), "1");
    // ${ROOT} in a described file becomes the path of the root, which the description cannot know
    // beforehand.
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/hba.conf")),
              "lib " + kyvtest::root() + "/lib/x.so\n");
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/sim/rmc/doorbell")), "WriteInventory");
}

TEST(HostDescription, PciListBlocksEndWithAnEmptyLine)
{
    // Just the two fields looked for below are set; the rest keep their defaults.
    kyvsim::HostPciDevice device;
    device.address = "0000:af:00.0";
    device.vmkernelName = "vmhba2";
    // The same device goes in twice, so that the header of the second block can be searched for
    // right behind the empty line that ends the first.
    for (bool colon : {true, false})
    {
        SCOPED_TRACE(colon);
        std::string text = kyvsim::pciListText({device, device}, colon);
        std::string header = colon ? "0000:af:00.0:\n" : "0000:af:00.0\n";
        // rfind with position 0 matches at the start of the text and nowhere else, so this says
        // that the list begins with the header.
        EXPECT_EQ(text.rfind(header, 0), 0u);
        EXPECT_NE(text.find("   Address: 0000:af:00.0\n"), std::string::npos);
        EXPECT_NE(text.find("   VMkernel Name: vmhba2\n"), std::string::npos);
        EXPECT_NE(text.find("\n\n" + header), std::string::npos);
        // The last block needs its empty line too, not just those with a block behind them; hence
        // two newlines at the very end.
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    }
}

TEST(HostEthernet, InterfacesBecomeTheTableAndTheirReports)
{
    std::string error;
    // The first interface leaves out driver, states, duplex and MTU, the second its address,
    // description and firmware, so that between them the defaults show up in the rows below.
    ASSERT_TRUE(writeRoot(R"({"ethernet": [
        {"name": "vmnic0", "pci": "0000:3b:00.0", "speed": 25000, "mac": "02:00:5e:10:00:01",
         "description": "Example Networks   dual port", "firmwareVersion": "7.10 0x80004cf2"},
        {"name": "vmnic1", "pci": "0000:3b:00.1", "linkStatus": "Down", "speed": "N/A", "duplex": "Half",
         "mtu": 9000, "driver": "exnic2", "adminStatus": "Down"}]})",
                          error))
        << error;
    std::string table = kyvtest::readFile(kyvtest::hostPath("/sim/cmd/localcli_network_nic_list"));
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(kyvParseNicList(table, rows), KYV_NIC_LIST_OK) << table;
    ASSERT_EQ(rows.size(), 2u);
    // The speed was described as the number 25000 and arrives as text, and the three blanks inside
    // the description arrive as one. The driver exnic, both states Up, Full and 1500 are defaults.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"vmnic0", "0000:3b:00.0", "exnic", "Up", "Up", "25000", "Full",
                                                 "02:00:5e:10:00:01", "1500", "Example Networks dual port"}));
    // "N/A" passes through as the speed although it is no number. The MAC address
    // 02:00:00:00:00:00 and the adapter text stand in for members that were not described.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"vmnic1", "0000:3b:00.1", "exnic2", "Down", "Down", "N/A", "Half",
                                                 "02:00:00:00:00:00", "9000", "Example Networks Ethernet adapter"}));

    std::string version;
    EXPECT_EQ(firmwareOf("vmnic0", version), KYV_NIC_FW_FOUND);
    EXPECT_EQ(version, "7.10 0x80004cf2");
    // Without a "firmwareVersion" the report has no line for it, which is a result of its own. The
    // text in `version` is not looked at here, as the variable was already filled by the call for
    // vmnic0.
    EXPECT_EQ(firmwareOf("vmnic1", version), KYV_NIC_FW_NO_LINE);
}

// The demo host lists its Ethernet ports in the table discovery reads, each
// with a report that names its firmware.
TEST(HostEthernet, DemoHostHasItsPorts)
{
    std::string error;
    ASSERT_TRUE(kyvsim::generateHost(kyvtest::sourceDir() + "/sim/hosts/demo.json", kyvtest::root(), {}, error))
        << error;
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(kyvParseNicList(kyvtest::readFile(kyvtest::hostPath("/sim/cmd/localcli_network_nic_list")), rows),
              KYV_NIC_LIST_OK);
    // A lower bound and not a count, so further ports in the demo do not break the test.
    ASSERT_GE(rows.size(), 2u);
    for (const std::vector<std::string>& row : rows)
    {
        // Declared inside the loop so that the check for an empty text cannot pass on the version
        // of the row before.
        std::string version;
        EXPECT_EQ(firmwareOf(row[0], version), KYV_NIC_FW_FOUND) << row[0];
        EXPECT_FALSE(version.empty()) << row[0];
    }
}

// Each library is a copy of the stand-in with its own fixture, listed in
// hba.conf in order; adapters with a VMkernel name are in the SAN listing.
TEST(HostDescription, FibreChannelLibrariesAndTheirAdapters)
{
    // The two ports give their state once by name and once by number, the second adapter has no
    // VMkernel name, and the second library is nothing but a name. Each of these is followed into
    // the files below.
    Json::Value description = parse(R"({"fibreChannel": {"libraries": [
      {"name": "vendorA", "fixture": {"loadStatus": 0}, "adapters": [
        {"name": "a-0", "vmkernelName": "vmhba2", "nodeWwn": "20:00:00:00:00:00:00:01", "modelDescription": "Model A",
         "ports": [{"portWwn": "10:00:00:00:00:00:00:01", "state": "linkdown"}, {"state": 8}]},
        {"name": "a-1", "nodeWwn": "20:00:00:00:00:00:00:02"}]},
      {"name": "vendorB"}]}})");
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;

    // One line for each library: its name, a tab and the full path of its copy inside the root, in
    // the order of the description.
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/hba.conf")),
              "vendorA\t" + kyvtest::root() + "/opt/vendor/fc/vendorA.so\n" + "vendorB\t" + kyvtest::root() +
                  "/opt/vendor/fc/vendorB.so\n");
    std::string standIn = kyvtest::readFile(kyvtest::simLibDir() + "/libkyvsim-hba.so");
    // An unreadable library would make the comparisons below compare empty texts and pass, so the
    // test stops here instead.
    ASSERT_FALSE(standIn.empty());
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/opt/vendor/fc/vendorA.so")), standIn);
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/opt/vendor/fc/vendorB.so")), standIn);

    Json::Value fixture = parse(kyvtest::readFile(kyvtest::hostPath("/sim/hba/vendorA.json")));
    // Members of "fixture" go into the library's own file beside its adapters.
    EXPECT_EQ(fixture["loadStatus"].asInt(), 0);
    ASSERT_EQ(fixture["adapters"].size(), 2u);
    // The name "linkdown" has become 6, the HBA API's number for that state, while the 8 given as
    // a number goes through as it is.
    EXPECT_EQ(fixture["adapters"][0]["ports"][0]["state"].asInt(), 6);
    EXPECT_EQ(fixture["adapters"][0]["ports"][1]["state"].asInt(), 8);
    // The VMkernel name serves the SAN listing alone and is kept out of what the library reports.
    EXPECT_FALSE(fixture["adapters"][0].isMember("vmkernelName"));
    // A library described without adapters still gets a file that parses, with no adapters in it.
    EXPECT_EQ(parse(kyvtest::readFile(kyvtest::hostPath("/sim/hba/vendorB.json")))["adapters"].size(), 0u);

    std::string san = toolOutput({"localcli", "storage", "san", "fc", "list"});
    EXPECT_EQ(san.rfind("vmhba2\n   Adapter: vmhba2\n", 0), 0u) << san;
    EXPECT_NE(san.find("   Node Name: 20:00:00:00:00:00:00:01\n"), std::string::npos);
    EXPECT_NE(san.find("   Port Name: 10:00:00:00:00:00:00:01\n"), std::string::npos);
    // The same port that the fixture gives as state 6 appears here in the listing's words.
    EXPECT_NE(san.find("   Port State: LINK DOWN\n"), std::string::npos);
    // The node name of adapter a-1, which has no VMkernel name and so must not be listed.
    EXPECT_EQ(san.find("20:00:00:00:00:00:00:02"), std::string::npos);

    // Written again while a program has the library loaded: the loaded copy
    // stays intact and callable.
    void* loaded = dlopen(kyvtest::hostPath("/opt/vendor/fc/vendorA.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    // Writing into the existing file would change the pages that the loaded library is mapped
    // from. The copy has to be replaced by a new file, so that the mapping keeps the old one.
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
    // Looked up after the second write on purpose, so that both the symbol search and the call
    // below run through the copy loaded before it.
    auto registration = reinterpret_cast<HBA_STATUS (*)(HBA_ENTRYPOINTS*)>(dlsym(loaded, "HBA_RegisterLibrary"));
    ASSERT_NE(registration, nullptr);
    // Starts zeroed, so a handler that is set afterwards can come from nothing but the
    // registration call.
    HBA_ENTRYPOINTS entryPoints{};
    EXPECT_EQ(registration(&entryPoints), HBA_STATUS_OK);
    EXPECT_NE(entryPoints.GetVersionHandler, nullptr);
    dlclose(loaded);
    // The path itself must lead to a complete library again, not to one half written.
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/opt/vendor/fc/vendorA.so")), standIn);
}

// A MegaRAID controller's PCI facts in the storage library's fixture are
// those of the PCI device at its address, though "megaRaid" is read before
// "pci".
TEST(HostDescription, MegaRaidControllersTakeTheirPciDevice)
{
    // The controllers are listed in the opposite order of the PCI devices, and one address is
    // written with a capital D8. Matching by place, or by exact spelling, would give the wrong
    // facts or none.
    Json::Value description = parse(R"({
      "megaRaid": {"simulation": 1, "controllers": [{"pci": "0001:86:00.0", "serial": "SK1"}, {"pci": "0000:D8:00.0", "id": 7}],
                   "faults": [{"type": 0, "cmd": 3, "status": 32770}]},
      "pci": {"devices": [
        {"address": "0000:d8:00.0", "vendorId": "0x1000", "deviceId": "0x10e2", "subVendorId": "0x1000", "subDeviceId": "0x4010"},
        {"address": "0001:86:00.0", "vendorId": "0x1000", "deviceId": "0x005d", "subVendorId": "0x1000", "subDeviceId": "0x0a01"}]}})");
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
    Json::Value fixture = parse(kyvtest::readFile(kyvtest::hostPath("/sim/storelib/fixture.json")));
    EXPECT_EQ(fixture["simulation"].asUInt(), 1u);
    // Faults are handed to the fixture as described; 32770 is above the range of a signed 16-bit
    // number and has to stay as it is.
    EXPECT_EQ(fixture["faults"][0]["status"].asUInt(), 32770u);
    ASSERT_EQ(fixture["controllers"].size(), 2u);
    const Json::Value& first = fixture["controllers"][0];
    // No "id" was given, so the controller gets its place in the list. The second one was given 7
    // and keeps it.
    EXPECT_EQ(first["id"].asUInt(), 0u);
    EXPECT_EQ(first["serial"].asString(), "SK1");
    // The hexadecimal texts arrive as numbers, 0x1000 as 4096, 0x005d as 93 and 0x0a01 as 2561.
    // The address 0001:86:00.0 is taken apart in the same way: segment 1, bus 0x86 as 134, device
    // 0 and function 0.
    EXPECT_EQ(first["pci"], parse(R"({"vendor": 4096, "device": 93, "subvendor": 4096, "subdevice": 2561,
                                      "bus": 134, "dev": 0, "fn": 0, "segment": 1})"));
    const Json::Value& second = fixture["controllers"][1];
    EXPECT_EQ(second["id"].asUInt(), 7u);
    EXPECT_EQ(second["pci"]["device"].asUInt(), 0x10e2u);
    EXPECT_EQ(second["pci"]["subdevice"].asUInt(), 0x4010u);
    EXPECT_EQ(second["pci"]["bus"].asUInt(), 0xd8u);
}

// A controller's drives in the fixture: interface and media as numbers, a
// serial where that kind of drive reports it, device id and slot by place.
TEST(HostDescription, MegaRaidDrivesAsTheLibraryReportsThem)
{
    // The three drives differ in where the serial number goes: a SAS drive with a plain serial, a
    // SATA drive with one, and a SAS drive that also describes its own page 80.
    Json::Value description = parse(R"({
      "megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [
        {"interface": "SAS", "serial": "SAS1", "vendor": "SEAGATE", "blocks": 100},
        {"interface": "SATA", "serial": "SATA1", "media": "SSD", "logD0": {"maker": "QVD0"}, "deviceId": 40, "slot": 7},
        {"interface": "SAS", "serial": "OWN", "vpd80": {"serial": "PAGE", "badPage": true}}]}]},
      "pci": {"devices": [{"address": "0000:d8:00.0", "vendorId": "0x1000", "deviceId": "0x10e2",
                           "subVendorId": "0x1000", "subDeviceId": "0x4010"}]}})");
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
    Json::Value fixture = parse(kyvtest::readFile(kyvtest::hostPath("/sim/storelib/fixture.json")));
    const Json::Value& drives = fixture["controllers"][0]["drives"];
    ASSERT_EQ(drives.size(), 3u);
    // SAS becomes 2 and the medium left out becomes 0, that of a hard disk. The serial number of a
    // SAS drive moves into its page 80, so there is no "serial" member beside it.
    EXPECT_EQ(drives[0], parse(R"({"interface": 2, "media": 0, "deviceId": 0, "slot": 0, "vendor": "SEAGATE",
                                   "blocks": 100, "vpd80": {"serial": "SAS1"}})"));
    // SATA becomes 3 and SSD 1. Here the serial number goes into "inq36_67" instead of a page, and
    // the device id and slot that were given take precedence over the place.
    EXPECT_EQ(drives[1], parse(R"({"interface": 3, "media": 1, "deviceId": 40, "slot": 7, "inq36_67": "SATA1",
                                   "logD0": {"maker": "QVD0"}})"));
    // A described page 80 wins over "serial": PAGE stays and OWN appears nowhere in it.
    EXPECT_EQ(drives[2]["vpd80"], parse(R"({"serial": "PAGE", "badPage": true})"));
    // The third place gives 2. Numbering on from the drive before would give 41.
    EXPECT_EQ(drives[2]["deviceId"].asUInt(), 2u);
}

// A controller's volumes in the fixture as described, the target by place.
TEST(HostDescription, MegaRaidVolumesAsDescribed)
{
    // The members name device ids, and the drives have none of their own, so they get 0 and 1 by
    // place; that is what makes [1, 0] valid. The block count 5000000000 does not fit into 32
    // bits.
    Json::Value description = parse(R"({
      "megaRaid": {"controllers": [{"pci": "0000:d8:00.0", "drives": [{"interface": "SAS"}, {"interface": "SATA"}],
        "volumes": [{"target": 3, "primary": 1, "spanDepth": 1, "state": 2, "blocks": 5000000000,
                     "id": "600A0098003831314E2B4A4F7976FEFF", "members": [1, 0]}, {"primary": 5}]}]},
      "pci": {"devices": [{"address": "0000:d8:00.0", "vendorId": "0x1000", "deviceId": "0x10e2",
                           "subVendorId": "0x1000", "subDeviceId": "0x4010"}]}})");
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
    Json::Value fixture = parse(kyvtest::readFile(kyvtest::hostPath("/sim/storelib/fixture.json")));
    const Json::Value& volumes = fixture["controllers"][0]["volumes"];
    ASSERT_EQ(volumes.size(), 2u);
    // Compared with the description itself: a fully described volume goes into the fixture
    // unchanged, its members still in the order 1, 0 and its id in capitals.
    EXPECT_EQ(volumes[0], description["megaRaid"]["controllers"][0]["volumes"][0]);
    // The second volume stands at place 1 and so gets target 1. Nothing else is filled in, so
    // members left out stay out.
    EXPECT_EQ(volumes[1], parse(R"({"target": 1, "primary": 5})"));
}

// The demo's MegaRAID controllers are in its PCI list and in its SMBIOS
// slots.
TEST(HostDescription, DemoMegaRaidControllersAgreeWithPciAndSlots)
{
    std::string error;
    ASSERT_TRUE(kyvsim::generateHost(demoPath(), kyvtest::root(), {}, error)) << error;
    // The description is read a second time as plain JSON, since the slots and the controllers'
    // addresses are compared as they are written in it.
    Json::Value demo = parse(kyvtest::readFile(demoPath()));
    Json::Value fixture = parse(kyvtest::readFile(kyvtest::hostPath("/sim/storelib/fixture.json")));
    // Stops the test before the loop below indexes two entries that might not be there.
    ASSERT_EQ(fixture["controllers"].size(), 2u);
    // In the order of the demo's controllers, as the loop compares by index; swapping them in the
    // demo means swapping them here.
    const struct
    {
        const char* address;
        unsigned device;
        unsigned subdevice;
    } expected[] = {{"0000:d8:00.0", 0x10e2, 0x4010}, {"0001:86:00.0", 0x005d, 0x0a5d}};
    for (Json::ArrayIndex i = 0; i < 2; ++i)
    {
        const Json::Value& pci = fixture["controllers"][i]["pci"];
        EXPECT_EQ(demo["megaRaid"]["controllers"][i]["pci"].asString(), expected[i].address);
        EXPECT_EQ(pci["vendor"].asUInt(), 0x1000u);
        // A controller takes these numbers from the PCI device at its address, so finding them
        // here shows that the demo's PCI list has that device with the right ids.
        EXPECT_EQ(pci["device"].asUInt(), expected[i].device);
        EXPECT_EQ(pci["subdevice"].asUInt(), expected[i].subdevice);
        // One slot with the address is enough; the loop goes through them all and keeps a match
        // once it has found one.
        bool slotted = false;
        for (const Json::Value& slot : demo["smbios"]["slots"])
        {
            slotted = slotted || slot["pci"].asString() == expected[i].address;
        }
        EXPECT_TRUE(slotted) << expected[i].address;
    }
}
