#include "core/kyvJsonAggregator.h"
#include "kyvRmcFixture.h"
#include "kyvScriptedManager.h"

#include <gtest/gtest.h>

namespace
{
class PeriodicPush : public kyvtest::RmcFixture
{
protected:
    void TearDown() override
    {
        kyvJsonAggregator::getInstance()->stopkyvJsonAggregator();
        RmcFixture::TearDown();
    }

    kyvtest::ScriptedManagers managers;
};

// A push interval of one minute (scaled): without any request the document
// goes out again and again, each time with the managers' lists of the moment.
TEST_F(PeriodicPush, PushesOncePerIntervalWithoutRequests)
{
    Json::Value adapter(Json::objectValue);
    adapter["Name"] = "vmnic0";
    managers[3].setList(-1, {adapter});
    managers.setAllReady(true);
    kyvJsonAggregator::getInstance()->sendInventory(false);
    ASSERT_TRUE(eventually([this] { return pushes() >= 1; }));
    adapter["Name"] = "vmnic9";
    managers[3].setList(-1, {adapter});
    ASSERT_TRUE(eventually([this] { return pushes() >= 3; }));
    EXPECT_NE(payloads("WriteInventory").back().find("vmnic9"), std::string::npos);
    EXPECT_EQ(kyvtest::logCount("Request to send inventory"), 0);
}
} // namespace
