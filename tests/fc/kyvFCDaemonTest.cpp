// kyvExecutive on the demo host: its Fibre Channel adapters in the
// inventory the RMC receives, a port going down while it runs, and the
// vendor libraries freed at the stop.
#include "kyvDaemonFixture.h"
#include "support/kyvTestJson.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
class FcDaemon : public kyvtest::DaemonFixture
{
protected:
    // The adapters of the last inventory the RMC received.
    Json::Value pushedAdapters() const
    {
        Json::Value adapters;
        for (const kyvsimRmcCommand& command : commands())
        {
            if (command.command.name == "WriteInventory")
            {
                adapters = kyvtest::parsedJson(command.command.payload)["HostDataCollection"]["FibreChannelDevices"];
            }
        }
        return adapters;
    }
};

TEST_F(FcDaemon, DemoAdaptersAreInventoriedWatchedAndReleased)
{
    // Short waits for the Fibre Channel manager; the others keep theirs.
    generate({"CacheRefreshInSeconds={\"FibreChannelDevices\": 20}"});
    start();
    ASSERT_TRUE(eventually([this] { return pushedAdapters().size() == 2; }));
    Json::Value adapters = pushedAdapters();
    Json::Value first;
    first["Model"] = "32Gb 2-port Fibre Channel Host Adapter";
    first["SerialNumber"] = "FC5A00123";
    first["PartNumber"] = "EXAMPLE-FC-P00";
    first["FirmwareVersion"] = "14.0.505.11";
    first["RomVersion"] = "14.0.505.11";
    first["WWPN"] = "10:00:00:10:9b:8a:21:01";
    first["WWNN"] = "20:00:00:10:9b:8a:21:01";
    first["Manufacturer"] = "";
    first["Oem"]["Description"] = "PCI 0000:5e:00.0 r001u05p1i01";
    first["Oem"]["PhysicalLocation"] = "070301050101FF02";
    first["Status"]["State"] = "Online";
    first["Status"]["Health"] = "OK";
    EXPECT_EQ(adapters[0], first);
    EXPECT_EQ(adapters[1]["Manufacturer"].asString(), "QLogic Corp.");
    EXPECT_EQ(adapters[1]["PartNumber"].asString(), "");
    EXPECT_EQ(adapters[1]["Oem"]["PhysicalLocation"].asString(), "070301050102FF02");

    // The second adapter's port goes down: a service event with the adapter.
    // The RMC holds the document a while before the daemon has its answer,
    // and events pass only once the daemon has it.
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    changeFixture([](Json::Value& fixture) { fixture["adapters"][0]["ports"][0]["state"] = 6; },
                  "/sim/hba/fcvendor2.json");
    ASSERT_TRUE(eventually([this] { return !eventsOf(386).empty(); }));
    for (const Json::Value& event : eventsOf(386))
    {
        EXPECT_EQ(event["PhysicalLocation"].asString(), "070301050102FF02") << event;
        EXPECT_EQ(event["VariableData"]["Data"]["WWNN"].asString(), "20:00:00:24:ff:7e:1c:30");
    }

    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* library : {"fcvendor1", "fcvendor2"})
    {
        std::string calls = kyvtest::readFile(kyvtest::hostPath(std::string("/sim/hba/") + library + ".calls"));
        EXPECT_NE(calls.find("FreeLibrary"), std::string::npos) << library;
    }
}
} // namespace
