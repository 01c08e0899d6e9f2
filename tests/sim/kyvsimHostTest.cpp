#include "kyvsimHost.h"
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{
Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder reader;
    std::string error;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(reader, stream, &value, &error)) << error << " in " << text;
    return value;
}

std::string demoPath()
{
    return kyvtest::sourceDir() + "/sim/hosts/demo.json";
}

std::string toolOutput(const std::vector<std::string>& words)
{
    return kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(words)));
}
} // namespace

TEST(HostDescription, UnfitDescriptionsAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        const char* description;
        const char* reason;
    };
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
        {"smbios_bad_slot", R"({"smbios": {"family": "x", "slots": [{"designation": "s", "pci": "zz"}]}})", "smbios"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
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
    ASSERT_TRUE(kyvsim::generateHost(demoPath(), kyvtest::root(), {}, error)) << error;

    Json::Value config = parse(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/kyv.conf")));
    EXPECT_EQ(config["KYVLogLocation"].asString(), kyvtest::root() + "/var/log/qel/kyv.log");
    EXPECT_EQ(config["DebugLogLocation"].asString(), kyvtest::root() + "/var/log/qel/kyv_debug.log");
    EXPECT_EQ(config["InventoryQueryIntervalInSeconds"].asInt(), 10);

    for (const char* path : {"/vmfs/devices/char/mem/smbios", "/opt/qel/kyv/data", "/var/run", "/var/tmp", "/dev",
                             "/sim/rmc/doorbell", "/sim/host.env"})
    {
        EXPECT_TRUE(kyvtest::hostFileExists(path)) << path;
    }

    // The daemon saves the list where the lookups read it.
    kyvtest::writeHostFile("/opt/qel/kyv/data/kyv_hwlist.txt", toolOutput({"localcli", "hardware", "pci", "list"}));
    kyvUtils utils;
    EXPECT_EQ(utils.get_vendor_device("0000:3b:00.1"), std::make_pair(std::string("0x1572"), std::string("0x8086")));
    EXPECT_EQ(utils.get_subvendor_subdevice("0000:3b:00.1"),
              std::make_pair(std::string("0x0007"), std::string("0x8086")));
    EXPECT_EQ(utils.get_vendor_device("0001:3b:00.0"), std::make_pair(std::string("0xa824"), std::string("0x144d")));

    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    std::string environment = kyvtest::readFile(kyvtest::hostPath("/sim/host.env"));
    EXPECT_NE(environment.find("KYV_RMC_SOCKET='" + kyvtest::root() + "/dev/ipmi0'"), std::string::npos);
}

TEST(HostDescription, SettingsAndToolAnswersGoOverTheDescription)
{
    std::string description = kyvtest::hostPath("/host.json");
    kyvtest::writeHostFile("/host.json", R"({
      "config": {"LoggingLevel": "Error", "EnableResources": ["HostOSInfo"]},
      "pci": {"headerColon": false, "devices": [{"address": "0000:3b:00.0", "vmkernelName": "vmnic0"}]},
      "tools": [{"command": ["localcli", "network", "nic", "list"], "output": ["Name  PCI Device", "vmnic0  0000:3b:00.0"]},
                {"command": ["localcli", "hardware", "pci", "list"], "exitStatus": 1, "errorText": "broken\n"}],
      "files": {"/etc/config/qel/kyv/hba.conf": ["lib ${ROOT}/lib/x.so"]},
      "rmc": {"doorBell": "WriteInventory"}
    })");
    std::string error;
    ASSERT_TRUE(kyvsim::generateHost(description, kyvtest::root(),
                                     {"CaptureUnhandledExceptionStack=true", "LoggingLevel=Info", "CliMode=prod"},
                                     error))
        << error;
    Json::Value config = parse(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/kyv.conf")));
    EXPECT_TRUE(config["CaptureUnhandledExceptionStack"].asBool());
    EXPECT_EQ(config["LoggingLevel"].asString(), "Info");
    EXPECT_EQ(config["CliMode"].asString(), "prod"); // no JSON: a text
    EXPECT_EQ(config["EnableResources"][0].asString(), "HostOSInfo");

    EXPECT_EQ(toolOutput({"localcli", "network", "nic", "list"}), "Name  PCI Device\nvmnic0  0000:3b:00.0\n");
    // The description's own answer for the PCI list wins over the generated one.
    EXPECT_EQ(toolOutput({"localcli", "hardware", "pci", "list"}), "");
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/sim/cmd/localcli_hardware_pci_list.rc")), "1");
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/etc/config/qel/kyv/hba.conf")),
              "lib " + kyvtest::root() + "/lib/x.so\n");
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/sim/rmc/doorbell")), "WriteInventory");
}

TEST(HostDescription, PciListBlocksEndWithAnEmptyLine)
{
    kyvsim::HostPciDevice device;
    device.address = "0000:af:00.0";
    device.vmkernelName = "vmhba2";
    for (bool colon : {true, false})
    {
        SCOPED_TRACE(colon);
        std::string text = kyvsim::pciListText({device, device}, colon);
        std::string header = colon ? "0000:af:00.0:\n" : "0000:af:00.0\n";
        EXPECT_EQ(text.rfind(header, 0), 0u);
        EXPECT_NE(text.find("   Address: 0000:af:00.0\n"), std::string::npos);
        EXPECT_NE(text.find("   VMkernel Name: vmhba2\n"), std::string::npos);
        EXPECT_NE(text.find("\n\n" + header), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    }
}
