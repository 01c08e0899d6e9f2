#include "core/kyvEventHandler.h"
#include "core/kyvJsonAggregator.h"
#include "kyvRmcFixture.h"

#include <gtest/gtest.h>

namespace
{
using NothingEnabled = kyvtest::RmcFixture;

// No resource enabled: the readiness wait passes at its first iteration,
// the build finds nothing and sends nothing, and still the first push
// counts as done, so every event passes from then on.
TEST_F(NothingEnabled, FirstPushFindsNothingAndOpensTheEvents)
{
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
    aggregator->sendInventory(false);
    ASSERT_TRUE(eventually([aggregator] { return aggregator->isInventorySent(); }));
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), 0u);
    EXPECT_TRUE(kyvtest::logContains("No inventory information found!"));
    EXPECT_EQ(kyvtest::logCount("Aggregator thread sleeping for"), 1);
    kyvEventHandler().generateEvent(kyvEvent(355, "", "KYV", false, "t", "", "KYV"));
    EXPECT_EQ(payloads("MPEventGen").size(), 1u);
}
} // namespace
