// The host manager's whole life on the simulated host, with only the host
// enabled and every wait shrunk: start-up record, boot logic, builds at every
// wake-up, the inventory push, and the stop.
#include "core/kyvFactory.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "resources/host/HostResourceManager.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace
{
const std::vector<std::string> kEsxtop = {"esxtop", "-c", "/opt/qel/kyv/data/esxtopconf", "-b", "-n", "1"};
const std::vector<std::string> kVersionGet = {"localcli", "system", "version", "get"};
const char kRecord[] = "/var/tmp/qelKYVStartup.txt";
const char kBuildLine[] = "Starting Host resource manager cache build.";

// Builds one header row and one data row. The comma at the end of the header is needed, because
// without it the parser does not reach the values. 1048576 and 262144 MB come out as 1024 and 256
// GiB.
std::string memorySample(int totalMB, int freeMB)
{
    return "\"T\",\"\\\\esx\\Memory\\Machine MBytes\",\"\\\\esx\\Memory\\Free MBytes\",\n\"t\",\"" +
           std::to_string(totalMB) + "\",\"" + std::to_string(freeMB) + "\",\n";
}

// Reads with the manager's own parser, so a missing key gives 0, the same as a recorded zero.
long valueIn(const std::string& text, const std::string& key)
{
    std::istringstream stream(text);
    return HostResourceManager::startupValueFrom(stream, key);
}

class HostLifeCycle : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first here and last in TearDown, so its set-up spans the tools and
        // interfaces added in between.
        RmcFixture::SetUp();
        kyvtest::installFakeInterfaces({{"vmk0", AF_INET, "10.1.1.7"}, {"vmk1", AF_INET, "10.1.1.8"}});
        kyvtest::setToolAnswer(kEsxtop, memorySample(1048576, 262144));
        kyvtest::setToolAnswer(kVersionGet, "   Product: VMware ESXi\n   Version: 8.0.2\n");
    }
    void TearDown() override
    {
        // The loop reads the fake interfaces in each build, so its thread must be over before they
        // are removed. For a test that has stopped already this does nothing.
        stop();
        kyvJsonAggregator::getInstance()->stopkyvJsonAggregator();
        kyvtest::uninstallFakeInterfaces();
        RmcFixture::TearDown();
    }

    void start()
    {
        // init stays in the refresh loop until a stop is requested, so it needs a thread of its
        // own.
        thread = std::thread([this] { manager->init(); });
    }
    void stop()
    {
        // After a join the thread is no longer joinable, which makes a second stop harmless and
        // keeps the stop operation from rewriting the record twice.
        if (thread.joinable())
        {
            // The request has to come before the join, which would otherwise wait for a loop that
            // does not end.
            manager->stopResourceManagerJob();
            thread.join();
        }
    }
    std::string record() const { return kyvtest::readFile(kyvtest::hostPath(kRecord)); }
    bool ready()
    {
        return eventually([this] { return manager->isInventoryReady(0); });
    }

    // Both pointers lead to the same manager: a build made through host is read back through
    // manager. The second one gives access to members the base type may not offer.
    kyvResourceManager* manager = kyvFactory().createInstance(1);
    HostResourceManager* host = HostResourceManager::getInstance();
    std::thread thread;
};

TEST_F(HostLifeCycle, RecordAfterTheFirstStartTheBootLogicAndTheStop)
{
    start();
    ASSERT_TRUE(ready());
    std::string afterBoot = record();
    long started = valueIn(afterBoot, "current_start");
    EXPECT_GT(started, 0);
    // The start writes zeros for the last start and stop, and the boot logic then copies
    // current_start to last_start. With both old times zero no event is due.
    EXPECT_EQ(afterBoot, "current_start " + std::to_string(started) + "\nlast_start " + std::to_string(started) +
                             "\nlast_stop 0\n");
    EXPECT_TRUE(payloads("MPEventGen").empty());

    stop();
    std::string afterStop = record();
    long stopped = valueIn(afterStop, "last_stop");
    EXPECT_GE(stopped, started);
    // The stop moves the running start to last_start and clears current_start, which is what the
    // next boot logic compares.
    EXPECT_EQ(afterStop, "last_start " + std::to_string(started) + "\nlast_stop " + std::to_string(stopped) +
                             "\ncurrent_start 0\n");
    EXPECT_EQ(kyvtest::logCount("During stop"), 1);
}

TEST_F(HostLifeCycle, AStartAfterACleanStopAndARebootReportsBothBeforeTheFirstBuild)
{
    // A clean stop long before this host booted.
    kyvtest::writeHostFile(kRecord, "last_start 1000\nlast_stop 2000\ncurrent_start 0\n");
    start();
    ASSERT_TRUE(ready());
    std::vector<int> ids;
    for (const std::string& text : payloads("MPEventGen"))
    {
        ids.push_back(kyvtest::parsedJson(text)["ID"].asInt());
    }
    EXPECT_EQ(ids, (std::vector<int>{359, 356}));
    long started = valueIn(record(), "current_start");
    // last_stop is still 2000: a start and the boot logic leave it alone, and it changes at the
    // next stop.
    EXPECT_EQ(record(), "last_start " + std::to_string(started) + "\nlast_stop 2000\ncurrent_start " +
                            std::to_string(started) + "\n");
    // The events were sent before the refresh loop began.
    std::vector<kyvtest::LogLine> lines = kyvtest::logLines();
    // Gives the index of the first line that holds the text, or the number of lines if there is
    // none, so an earlier line that was not logged fails the comparison.
    auto position = [&lines](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (lines[i].text.find(text) != std::string::npos)
            {
                return i;
            }
        }
        return lines.size();
    };
    EXPECT_LT(position("In gen OS boot logic.Last shutdown was graceful."), position("Entry startInventory"));
    EXPECT_LT(position("Entry startInventory"), position(kBuildLine));
}

TEST_F(HostLifeCycle, InventoryDocumentCarriesTheHostUnderOemRebuiltAtEveryWakeUp)
{
    start();
    // The push is requested while the first build may still be running, so the test waits for it
    // to arrive.
    kyvJsonAggregator::getInstance()->sendInventory(false);
    ASSERT_TRUE(eventually([this] { return pushes() >= 1; }));
    Json::Value document = kyvtest::parsedJson(payloads("WriteInventory").front());
    const Json::Value& collection = document["HostDataCollection"];
    // The manager's own document has the two sections at the top; in the pushed one they sit below
    // Oem.
    EXPECT_EQ(collection.getMemberNames(), std::vector<std::string>{"Oem"});
    const Json::Value& oem = collection["Oem"];
    EXPECT_EQ(oem.getMemberNames(), (std::vector<std::string>{"CollectionInfo", "HostOSInfo"}));
    EXPECT_EQ(oem["CollectionInfo"]["CollectionType"], "RemoteSupport");
    // A manager without this fixture writes 1440, so the value is not fixed in the document code.
    EXPECT_EQ(oem["CollectionInfo"]["CollectionFrequencyMin"], 720);
    const Json::Value& hostInfo = oem["HostOSInfo"];
    EXPECT_EQ(hostInfo["OSName"], "VMwareESXi");
    EXPECT_EQ(hostInfo["OSVersion"], "8.0.2");
    EXPECT_EQ(hostInfo["OSType"], 104);
    EXPECT_EQ(hostInfo["OSSoftwareSummary"]["KyvSwVersion"], "3.5.1.2");
    EXPECT_EQ(hostInfo["OSMemorySummary"]["TotalSystemMemoryGiB"].asDouble(), 1024.0);
    EXPECT_EQ(hostInfo["OSMemorySummary"]["TotalFreeSystemMemoryGiB"].asDouble(), 256.0);
    ASSERT_EQ(hostInfo["IPv4Addresses"].size(), 2u);
    EXPECT_EQ(hostInfo["IPv4Addresses"][0]["Address"], "10.1.1.7");
    EXPECT_EQ(hostInfo["IPv4Addresses"][1]["Address"], "10.1.1.8");

    // One esxtop sample per build, one build per wake-up of the loop.
    ASSERT_TRUE(eventually([] { return kyvtest::countToolCalls("esxtop -c ") >= 3; }));
    // Stopped before counting, since another wake-up between the two counts would make them
    // differ.
    stop();
    int samples = kyvtest::countToolCalls("esxtop -c ");
    EXPECT_EQ(kyvtest::logCount(kBuildLine), samples);
    std::vector<Json::Value> list;
    EXPECT_EQ(manager->getInventoryJsonObject(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].getMemberNames(), (std::vector<std::string>{"CollectionInfo", "HostOSInfo"}));
}

TEST_F(HostLifeCycle, ABuildInProgressHandsOutTheListFromBeforeIt)
{
    // Builds on the test's own thread without the loop, so no wake-up can start a build of its
    // own.
    host->cacheBuild();
    std::vector<Json::Value> before;
    ASSERT_EQ(manager->getInventoryJsonObject(before), 0);
    ASSERT_EQ(before.size(), 1u);

    // The stand-in writes its call down before it waits.
    kyvtest::setToolAnswer(kEsxtop, memorySample(2048, 1024));
    kyvtest::setToolDelay(kEsxtop, 0.5);
    std::thread building([this] { host->cacheBuild(); });
    // One call came from the build above, so the second shows that the new build is now waiting
    // inside the tool.
    ASSERT_TRUE(eventually([] { return kyvtest::countToolCalls("esxtop -c ") == 2; }));
    std::vector<Json::Value> during;
    // The return value 1 marks the list as the previous copy; 0 means that no build was running.
    EXPECT_EQ(manager->getInventoryJsonObject(during), 1);
    EXPECT_EQ(during, before);
    EXPECT_TRUE(kyvtest::logContains("Cache build is in progress. Returning previous copy of inventory."));
    // The records have no such copy: their list is empty until the running build has filled it.
    EXPECT_TRUE(host->getHostInventory().empty());
    building.join();

    std::vector<Json::Value> after;
    EXPECT_EQ(manager->getInventoryJsonObject(after), 0);
    ASSERT_EQ(after.size(), 1u);
    // 2048 MB gives 2 GiB, so the finished build has replaced the 1024 GiB of the first one.
    EXPECT_EQ(after[0]["HostOSInfo"]["OSMemorySummary"]["TotalSystemMemoryGiB"].asDouble(), 2.0);
    EXPECT_EQ(host->getHostInventory().size(), 1u);
}

TEST_F(HostLifeCycle, AStopDuringABuildTakesEffectWhenTheBuildIsOver)
{
    // Holds the first build inside the tool, so that the stop request arrives in the middle of it.
    kyvtest::setToolDelay(kEsxtop, 0.3);
    start();
    ASSERT_TRUE(eventually([] { return kyvtest::countToolCalls("esxtop -c ") == 1; }));
    manager->stopResourceManagerJob();
    // Joined directly, to look at the state a stop leaves; stop() in TearDown then finds nothing
    // to join.
    thread.join();
    EXPECT_TRUE(manager->isInventoryReady(0));
    std::vector<Json::Value> list;
    EXPECT_EQ(manager->getInventoryJsonObject(list), 0);
    EXPECT_EQ(list.size(), 1u);
    // The loop ends after this build and does not go round again.
    EXPECT_EQ(kyvtest::countToolCalls("esxtop -c "), 1);
    EXPECT_EQ(valueIn(record(), "current_start"), 0);
    EXPECT_GT(valueIn(record(), "last_stop"), 0);
    EXPECT_TRUE(kyvtest::logContains("Signalled for stop."));
}

TEST_F(HostLifeCycle, ASecondInitAfterABuildStartsNoSecondLoop)
{
    start();
    ASSERT_TRUE(ready());
    stop();
    // Removes the lines of the first life, which also hold "During start" and "Entry
    // startInventory".
    kyvtest::clearLog();
    // Called on the test's own thread, which works only because this init returns without entering
    // the loop. The start-up record is still updated before it gives up.
    host->init();
    EXPECT_TRUE(kyvtest::logContains("KYV thread for host already active. Cannot spawn another one."));
    EXPECT_TRUE(kyvtest::logContains("During start"));
    EXPECT_FALSE(kyvtest::logContains("Entry startInventory"));
    EXPECT_GT(valueIn(record(), "current_start"), 0);
}

TEST_F(HostLifeCycle, IsRunningOnceTheFirstBuildIsOver)
{
    start();
    ASSERT_TRUE(ready());
    // Clears what start-up and the first build logged, so the last check does not see it.
    kyvtest::clearLog();
    EXPECT_TRUE(manager->isRunning());
    EXPECT_FALSE(kyvtest::logContains("_cacheBuildInProgress"));
}
} // namespace
