#include "kyvFcHostFixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
constexpr const char kHbaConf[] = "/etc/config/qel/kyv/hba.conf";

// The manager on its own thread as the job manager runs it, its waits
// scaled down, against the simulated host and RMC.
class FcLoop : public fctest::FcHostFixture
{
protected:
    void TearDown() override
    {
        manager()->stopResourceManagerJob();
        if (thread.joinable())
        {
            thread.join();
        }
        kyvJsonAggregator::getInstance()->stopkyvJsonAggregator();
        FcHostFixture::TearDown();
    }

    void start()
    {
        thread = std::thread([] { manager()->init(); });
    }

    std::thread thread;
};

// Between builds the loop polls the ports; a poll that finds a change is
// followed by a build at once, even when a stop came in during the poll.
TEST_F(FcLoop, PollThatFindsAChangeRebuildsAtOnce)
{
    firstPush();
    start();
    ASSERT_TRUE(eventually([] { return manager()->isInventoryReady(0); }));
    setPortState(0, 0, "linkdown");
    kyvtest::clearLog();
    ASSERT_TRUE(eventually([] { return kyvtest::logContains("Inside waitOnPortState"); }));
    manager()->stopResourceManagerJob();
    thread.join();
    EXPECT_EQ(eventIds(), std::vector<int>{386});
    // The stop frees the libraries.
    EXPECT_NE(kyvtest::readFile(kyvtest::hostPath("/sim/hba/fcvendor.calls")).find("FreeLibrary"), std::string::npos);
}

// Without hba.conf every pass tries again and the manager stays not ready,
// so the push thread's readiness wait ends unready and leaves a push
// request; the build that loads the libraries asks for that push, and the
// push carries its adapters.
TEST_F(FcLoop, LibrariesThatComeLateAreLoadedAndPushed)
{
    std::remove(kyvtest::hostPath(kHbaConf).c_str());
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
    aggregator->sendInventory(false);
    start();
    ASSERT_TRUE(eventually([aggregator] { return aggregator->isInventorySent(); }));
    ASSERT_TRUE(eventually([] { return kyvtest::logCount("Could not load FC HBA vendor library") >= 2; }));
    EXPECT_FALSE(manager()->isInventoryReady(0));
    EXPECT_TRUE(manager()->isRunning());
    EXPECT_EQ(pushes(), 0u); // nothing to push yet

    fctest::writeHost(description);
    ASSERT_TRUE(eventually([this] { return pushes() == 1; }));
    Json::Value pushed = kyvtest::parsedJson(payloads("WriteInventory")[0]);
    EXPECT_EQ(pushed["HostDataCollection"]["FibreChannelDevices"].size(), 4u) << pushed;
    EXPECT_EQ(kyvtest::logCount("FCRM requesting cache push"), 1);
    EXPECT_TRUE(manager()->isInventoryReady(0));
}
} // namespace
