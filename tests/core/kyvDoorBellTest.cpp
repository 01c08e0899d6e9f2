#include "core/kyvIPMIDBService.h"
#include "core/kyvJsonAggregator.h"
#include "kyvRmcFixture.h"
#include "kyvScriptedManager.h"

#include <gtest/gtest.h>
#include <ostream>

namespace
{
// The door bell is read once a minute here (scaled), the push interval is
// far beyond any test: every push after the first comes from the door bell.
class DoorBell : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        Json::Value adapter(Json::objectValue);
        adapter["Name"] = "vmnic0";
        managers[3].setList(-1, {adapter});
        managers.setAllReady(true);
        aggregator->sendInventory(false);
        ASSERT_TRUE(eventually([this] { return pushes() == 1 && aggregator->isInventorySent(); }));
    }
    void TearDown() override
    {
        doorBell->stopkyvIPMIDBService();
        aggregator->stopkyvJsonAggregator();
        RmcFixture::TearDown();
    }

    // Starts the monitor, lets it read the door bell once and stops it; the
    // read under way finishes and its request is made.
    void readOnce()
    {
        doorBell->startkyvIPMIDBService();
        ASSERT_TRUE(eventually([this] { return doorBellReads() >= 1; }));
        doorBell->stopkyvIPMIDBService();
    }

    kyvtest::ScriptedManagers managers;
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
    kyvIPMIDBService* doorBell = kyvIPMIDBService::getInstance();
};

struct DoorBellAnswer
{
    const char* name;
    const char* text;
    bool pushes;
};

// Test names and failure messages show the case by its name.
void PrintTo(const DoorBellAnswer& item, std::ostream* out)
{
    *out << item.name;
}

class DoorBellAnswers : public DoorBell, public ::testing::WithParamInterface<DoorBellAnswer>
{
};

TEST_P(DoorBellAnswers, OnlyAnAnswerHoldingWriteInventoryRequestsAPush)
{
    rmc->setDoorBell(GetParam().text);
    readOnce();
    std::size_t expected = 1 + (GetParam().pushes ? doorBellReads() : 0);
    ASSERT_TRUE(eventually([this, expected] { return pushes() == expected; }));
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), expected);
    EXPECT_TRUE(kyvtest::logContains("DB service thread up."));
}

const DoorBellAnswer kAnswers[] = {
    {"Exact", "WriteInventory", true},
    {"Inside", "RMC:WriteInventory;now", true},
    {"OtherCase", "writeinventory", false},
    {"Cut", "WriteInventor", false},
    {"Empty", "", false},
};

INSTANTIATE_TEST_SUITE_P(Answers, DoorBellAnswers, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<DoorBellAnswer>& item) { return item.param.name; });

TEST_F(DoorBell, AFailedReadRequestsNoPush)
{
    rmc->setDoorBell("WriteInventory");
    kyvsimRmcFault fault;
    fault.kind = kyvsimRmcFault::Kind::Fail;
    fault.doorBell = true;
    rmc->setFaults({fault});
    readOnce();
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), 1u);
    EXPECT_TRUE(kyvtest::logContains("An error occurred in checking RMC request via IPMI"));
}
} // namespace
