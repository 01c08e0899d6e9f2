// The host manager inside kyvExecutive on the demo host: its record in the
// pushed inventory and its start-up record across a stop and a restart.
#include "kyvDaemonFixture.h"
#include "resources/host/HostResourceManager.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace
{
const char kRecord[] = "/var/tmp/qelKYVStartup.txt";

long valueIn(const std::string& text, const std::string& key)
{
    std::istringstream stream(text);
    return HostResourceManager::startupValueFrom(stream, key);
}

class DaemonHost : public kyvtest::DaemonFixture
{
protected:
    bool sentBootEvents() const
    {
        std::vector<std::string> order = received();
        return std::any_of(order.begin(), order.end(), [](const std::string& name) {
            return name == "MPEventGen:356" || name == "MPEventGen:359" || name == "MPEventGen:360";
        });
    }
    std::string record() const { return kyvtest::readFile(kyvtest::hostPath(kRecord)); }
    void stopWithSigterm()
    {
        signal(SIGTERM);
        int status = wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
};

TEST_F(DaemonHost, PushesTheHostRecordAndKeepsTheStartupRecordAcrossARestart)
{
    generate({"EnableResources=[\"HostOSInfo\"]"});
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));

    Json::Value document = firstInventory();
    const Json::Value& oem = document["HostDataCollection"]["Oem"];
    EXPECT_EQ(oem.getMemberNames(), (std::vector<std::string>{"CollectionInfo", "HostOSInfo"}));
    EXPECT_EQ(oem["CollectionInfo"]["CollectionType"], "RemoteSupport");
    EXPECT_EQ(oem["CollectionInfo"]["CollectionFrequencyMin"], 1440);
    const Json::Value& host = oem["HostOSInfo"];
    EXPECT_EQ(host["OSName"], "VMwareESXi");
    EXPECT_EQ(host["OSVersion"], "7.0.3");
    EXPECT_EQ(host["OSType"], 104);
    EXPECT_EQ(host["OSSoftwareSummary"]["KyvSwVersion"], "3.5.1.2");
    EXPECT_EQ(host["OSMemorySummary"]["TotalSystemMemoryGiB"].asDouble(), 1536.0);
    EXPECT_EQ(host["OSMemorySummary"]["TotalFreeSystemMemoryGiB"].asDouble(), 1152.0);
    EXPECT_TRUE(host["IPv4Addresses"].isArray());

    // First start: the record was made and this run's start moved to last_start.
    long started = valueIn(record(), "current_start");
    EXPECT_GT(started, 0);
    EXPECT_EQ(record(), "current_start " + std::to_string(started) + "\nlast_start " + std::to_string(started) +
                            "\nlast_stop 0\n");
    stopWithSigterm();
    long stopped = valueIn(record(), "last_stop");
    EXPECT_GE(stopped, started);
    EXPECT_EQ(record(), "last_start " + std::to_string(started) + "\nlast_stop " + std::to_string(stopped) +
                            "\ncurrent_start 0\n");
    EXPECT_FALSE(sentBootEvents());

    // A restart within the same boot of the host reports no boot. The run
    // above lasted less than a second; let it have started a while before
    // its stop, as a real run does.
    long earlier = stopped - 600;
    kyvtest::writeHostFile(kRecord, "last_start " + std::to_string(earlier) + "\nlast_stop " + std::to_string(stopped) +
                                        "\ncurrent_start 0\n");
    // The log files go on from the first run.
    int from = static_cast<int>(debugLines().size());
    start();
    ASSERT_TRUE(eventually([this, from] {
        return kyvtest::lineIndex(debugLines(), "Success in delivering inventory string to RMC!", from) >= 0;
    }));
    EXPECT_GE(kyvtest::lineIndex(debugLines(), "KYV crashed in current boot so do nothing in point 2", from), 0);
    long restarted = valueIn(record(), "current_start");
    EXPECT_GE(restarted, stopped);
    EXPECT_EQ(record(), "last_start " + std::to_string(restarted) + "\nlast_stop " + std::to_string(stopped) +
                            "\ncurrent_start " + std::to_string(restarted) + "\n");
    stopWithSigterm();
    EXPECT_FALSE(sentBootEvents());
}
} // namespace
