// The Ethernet manager's own loop on the demo host: a rebuild every 20
// seconds, each followed by one link poll, and a link that goes down found
// by the poll and reported at the simulated RMC.
#include "nicHostFixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
class NICManagerLoop : public kyvtest::NICHostFixture
{
protected:
    void TearDown() override
    {
        if (loop.joinable())
        {
            manager->stopResourceManagerJob();
            loop.join();
        }
        NICHostFixture::TearDown();
    }

    void start()
    {
        loop = std::thread([this] { manager->init(); });
    }
    static int builds() { return kyvtest::logCount("Building NIC Cache"); }
    static int polls() { return kyvtest::logCount("Getting list of interfaces"); }

    std::thread loop;
};

TEST_F(NICManagerLoop, OneListingPerBuildAndAtMostOnePollPerCycle)
{
    firstPush();
    start();
    ASSERT_TRUE(eventually([] { return kyvtest::logCount("Exiting CacheBuild") >= 1; }));
    EXPECT_TRUE(events().empty());

    setLink("vmnic0", "Up", "Down");
    ASSERT_TRUE(eventually([this] { return !events().empty(); }));
    Json::Value event = events()[0];
    EXPECT_EQ(event["ID"], 1384);
    EXPECT_EQ(event["VariableData"]["EventInfo"],
              "The connectivity between the Ethernet port and the switch has been lost.");

    int seen = builds();
    ASSERT_TRUE(eventually([seen] { return kyvtest::logCount("Exiting CacheBuild") >= seen + 2; }));
    manager->stopResourceManagerJob();
    loop.join();

    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic list"), builds() + polls());
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic get -n vmnic0"), builds());
    EXPECT_LE(polls(), builds());
    EXPECT_FALSE(kyvtest::hostFileExists("/opt/qel/kyv/data/kyv_niclist.txt"));
}

// A second init once adapters are recorded starts no second loop.
TEST_F(NICManagerLoop, SecondInitReturnsAtOnce)
{
    build();
    manager->init();
    EXPECT_EQ(kyvtest::logCount("Entry startInventory"), 0);
}
} // namespace
