// The Ethernet manager inside kyvExecutive on the demo host: the demo's
// ports in the pushed inventory, a link that goes down and comes back as
// events at the simulated RMC, and the tool runs of its cycles.
#include "daemon/kyvDaemonFixture.h"
#include "nicHostFixture.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
const std::vector<std::string> kSettings = {"EnableResources=[\"EthernetDevices\"]",
                                            "CacheRefreshInSeconds={\"EthernetDevices\": 20}"};

class DaemonEthernet : public kyvtest::DaemonFixture
{
protected:
    void SetUp() override
    {
        DaemonFixture::SetUp();
        demo = kyvtest::parsedJson(kyvtest::readFile(kyvtest::sourceDir() + "/sim/hosts/demo.json"));
    }

    bool hasReceived(const std::string& name) const
    {
        std::vector<std::string> order = received();
        return std::find(order.begin(), order.end(), name) != order.end();
    }
    void setLinkOfVmnic0(const std::string& linkStatus)
    {
        demo["ethernet"][0]["linkStatus"] = linkStatus;
        kyvtest::replaceListing(demo);
    }

    Json::Value demo;
};

TEST_F(DaemonEthernet, ReportsTheDemoPortsAndTheirLinks)
{
    generate(kSettings);
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));

    Json::Value devices = firstInventory()["HostDataCollection"]["EthernetDevices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["Oem"]["DeviceName"], "vmnic0");
    EXPECT_EQ(devices[0]["Status"]["State"], "Online");
    EXPECT_EQ(devices[1]["Oem"]["DeviceName"], "vmnic1");
    EXPECT_EQ(devices[1]["Status"]["State"], "Linkdown");
    for (const Json::Value& device : devices)
    {
        EXPECT_EQ(device["Manufacturer"], "QEL");
        EXPECT_FALSE(device["Model"].asString().empty());
        EXPECT_EQ(device["Oem"]["PhysicalLocation"].asString().size(), 16u);
        EXPECT_NE(device["Oem"]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
    }
    // The link down at start-up raised nothing.
    EXPECT_EQ(received(), (std::vector<std::string>{"MPEventGen:434", "WriteInventory"}));

    setLinkOfVmnic0("Down");
    ASSERT_TRUE(eventually([this] { return hasReceived("MPEventGen:1384"); }));
    setLinkOfVmnic0("Up");
    ASSERT_TRUE(eventually([this] { return hasReceived("MPEventGen:1390"); }));
    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(received(), (std::vector<std::string>{"MPEventGen:434", "WriteInventory", "MPEventGen:1384",
                                                    "MPEventGen:1390", "MPEventGen:435"}));
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), 4u);
    for (const Json::Value& event : {sent[1], sent[2]})
    {
        EXPECT_EQ(event["Source"], "KYV");
        EXPECT_EQ(event["PhysicalLocation"], devices[0]["Oem"]["PhysicalLocation"]);
        EXPECT_EQ(event["VariableData"]["Type"], "EthernetDevice");
        EXPECT_EQ(event["VariableData"]["Data"]["Oem"]["DeviceName"], "vmnic0");
    }
    EXPECT_EQ(sent[1]["VariableData"]["EventInfo"],
              "The connectivity between the Ethernet port and the switch has been lost.");
    EXPECT_EQ(sent[2]["VariableData"]["EventInfo"], "");

    // One listing per build and per poll, at most one poll per build.
    int builds = debugCount("NIC_RM: Building NIC Cache");
    int polls = debugCount("NIC_RM: Getting list of interfaces");
    EXPECT_GE(builds, 3);
    EXPECT_LE(polls, builds);
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic list"), builds + polls);
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic get -n vmnic0"), builds);
    EXPECT_FALSE(kyvtest::hostFileExists("/opt/qel/kyv/data/kyv_niclist.txt"));
}

// A tool that prints a firmware version of 100,000 characters makes no such
// inventory nor events: the RMC gets its first 255 characters, and the log
// one warning however often the adapter is built.
TEST_F(DaemonEthernet, AFirmwareVersionFromTheToolIsCutTo255Characters)
{
    const std::string demoVersion = "7.10 0x80004cf2 1.2839.0";
    const std::string version = "7.10 " + std::string(100000 - 5, 'f');
    generate(kSettings, [&](kyvsim::HostRoot& host) {
        for (kyvsim::HostToolAnswer& tool : host.tools)
        {
            if (tool.command == std::vector<std::string>{"localcli", "network", "nic", "get", "-n", "vmnic0"})
            {
                std::size_t at = tool.output.find(demoVersion);
                ASSERT_NE(at, std::string::npos);
                tool.output.replace(at, demoVersion.size(), version);
            }
        }
    });
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    Json::Value devices = firstInventory()["HostDataCollection"]["EthernetDevices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["FirmwareVersion"], version.substr(0, 255));
    EXPECT_EQ(devices[1]["FirmwareVersion"], demoVersion);

    // The build that finds the link down reads the version again.
    setLinkOfVmnic0("Down");
    ASSERT_TRUE(eventually([this] { return hasReceived("MPEventGen:1384"); }));
    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    for (const Json::Value& event : eventsOf(1384))
    {
        EXPECT_EQ(event["VariableData"]["Data"]["FirmwareVersion"], version.substr(0, 255));
    }
    EXPECT_EQ(warningCount("Ethernet firmware version of 100000 characters cut to 255."), 1);
}
} // namespace
