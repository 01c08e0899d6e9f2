#include "core/kyvIPMIDBService.h"
#include "core/kyvJsonAggregator.h"
#include "kyvRmcFixture.h"
#include "kyvScriptedManager.h"

#include <gtest/gtest.h>

namespace
{
// Push and door-bell intervals of 2147483647 minutes: their end lies beyond
// what a 32-bit time can hold, so the waits must clamp, never wrap into the
// past. Debug lines are off here: nothing may depend on them being written.
class LongIntervals : public kyvtest::RmcFixture
{
protected:
    void TearDown() override
    {
        kyvIPMIDBService::getInstance()->stopkyvIPMIDBService();
        aggregator->stopkyvJsonAggregator();
        RmcFixture::TearDown();
    }

    kyvtest::ScriptedManagers managers;
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
};

TEST_F(LongIntervals, PushIntervalWaitsInsteadOfPushingWithoutPause)
{
    Json::Value adapter(Json::objectValue);
    adapter["Name"] = "vmnic0";
    managers[3].setList(-1, {adapter});
    managers.setAllReady(true);
    aggregator->sendInventory(false);
    ASSERT_TRUE(eventually([this] { return pushes() == 1 && aggregator->isInventorySent(); }));
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), 1u);
    EXPECT_EQ(managers[3].builds.load(), 1);
}

TEST_F(LongIntervals, DoorBellWaitsAndAStopDuringTheWaitReadsNothing)
{
    rmc->setDoorBell("WriteInventory");
    kyvIPMIDBService* doorBell = kyvIPMIDBService::getInstance();
    doorBell->startkyvIPMIDBService();
    doorBell->stopkyvIPMIDBService();
    EXPECT_EQ(doorBellReads(), 0u);
}
} // namespace
