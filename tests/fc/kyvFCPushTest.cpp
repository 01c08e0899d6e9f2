// The push thread and a build that delivers its events at the same time.
// Its own program: the RMC answers slowly here, and the link's time-out is
// scaled less than in the other programs.
#include "kyvFcHostFixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
class FcPush : public fctest::FcHostFixture
{
};

// A build delivers its events with the cache lock held, each delivery
// waiting for the RMC. A push requested meanwhile does not wait for the
// lock (the push thread takes the list from before the build), and neither
// side blocks the other.
TEST_F(FcPush, DuringABuildThatDeliversEvents)
{
    manager()->cacheBuild();
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
    aggregator->sendInventory(false);
    // Events pass only once the daemon counts its first push as over, which
    // is after the RMC holds it.
    ASSERT_TRUE(eventually([this, aggregator] { return pushes() == 1 && aggregator->isInventorySent(); }));

    kyvsimRmcFault slow;
    slow.kind = kyvsimRmcFault::Kind::Delay;
    slow.frame = 1;
    slow.seconds = 0.05;
    rmc->setFaults({slow});
    for (Json::ArrayIndex library = 0; library < 2; ++library)
    {
        for (Json::ArrayIndex index = 0; index < 2; ++index)
        {
            adapter(library, index)["ports"][0]["state"] = "offline";
        }
    }
    fctest::writeHost(description);
    std::thread builder([] { manager()->cacheBuild(); });
    std::vector<Json::Value> list;
    EXPECT_TRUE(eventually([&list] { return manager()->getInventoryJsonObject(list) == 1; }));
    aggregator->sendInventory(true);
    EXPECT_TRUE(eventually([this] { return pushes() == 2 && events().size() == 4; }));
    builder.join();
    aggregator->stopkyvJsonAggregator();

    EXPECT_EQ(eventIds(), std::vector<int>(4, 385));
    EXPECT_EQ(pushedAdapters().size(), 4u);
    EXPECT_EQ(currentList()[3]["Status"]["State"].asString(), "Offline");
}

} // namespace
