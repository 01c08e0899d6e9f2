#include "core/kyvInventoryCache.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
std::vector<Json::Value> stale()
{
    return {Json::Value("stale")};
}

TEST(InventoryCache, AnIndexBeyondTheListsLeavesTheVectorAndAnswersWhetherABuildRuns)
{
    kyvInventoryCache cache(2, "TEST");
    cache.beginBuild();
    cache.setList(0, {Json::Value("current")});
    cache.endBuild();

    struct Case
    {
        std::size_t index;
        bool building;
        int result;
        const char* first;
    };
    const Case cases[] = {
        {0, false, 0, "current"},
        {2, false, 0, "stale"},
        {9, false, 0, "stale"},
        // The copy kept when the build began, not what it has set so far.
        {0, true, 1, "current"},
        {2, true, 1, "stale"},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(::testing::Message() << "index " << item.index << (item.building ? " during a build" : ""));
        std::vector<Json::Value> out = stale();
        int result = -1;
        auto read = [&] { result = cache.copyList(item.index, out); };
        if (item.building)
        {
            cache.lockForBuild();
            cache.backupLists();
            cache.setList(0, {Json::Value("half-built")});
            std::thread reader(read);
            reader.join();
            cache.setList(0, {Json::Value("current")});
            cache.finishBuild();
            cache.releaseBuild();
        }
        else
        {
            read();
        }
        EXPECT_EQ(result, item.result);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].asString(), item.first);
    }
}

TEST(InventoryCache, TheLastCheckAnswersUnderTheLockAndAFalseOneIsNotRetried)
{
    kyvInventoryCache cache(1, "TEST");
    int usableCalls = 0;
    int lastCalls = 0;
    bool lastAnswer = false;
    auto usable = [&](std::size_t entries, bool building) {
        ++usableCalls;
        EXPECT_FALSE(building);
        return entries == 0;
    };
    auto last = [&] {
        ++lastCalls;
        // Held by checkRunning: a build could not start meanwhile.
        std::vector<Json::Value> out;
        std::thread reader([&] { EXPECT_EQ(cache.copyList(0, out), 1); });
        reader.join();
        return lastAnswer;
    };
    EXPECT_FALSE(cache.checkRunning(usable, "flag %d, entries %zu, try %d", 5, last));
    EXPECT_EQ(usableCalls, 1);
    EXPECT_EQ(lastCalls, 1);
    lastAnswer = true;
    EXPECT_TRUE(cache.checkRunning(usable, "flag %d, entries %zu, try %d", 5, last));

    // A check that never passes tries three times and never asks the last one.
    usableCalls = 0;
    lastCalls = 0;
    kyvtest::clearLog();
    EXPECT_FALSE(cache.checkRunning([&](std::size_t, bool) { return ++usableCalls < 0; },
                                    "flag %d, entries %zu, try %d", 5, last));
    EXPECT_EQ(usableCalls, 3);
    EXPECT_EQ(lastCalls, 0);
    EXPECT_TRUE(kyvtest::logContains("flag 0, entries 0, try 2"));
}
// A push asked for from another thread while a build runs may describe a
// change the build has read past: it goes out at the end of that build and
// again after the next one. Asked for by the build's own thread, or between
// builds, it goes out once.
TEST(InventoryCache, APushAskedFromAnotherThreadDuringABuildFollowsTheNextBuildToo)
{
    const char kPush[] = "TEST requesting cache push";
    kyvInventoryCache cache(1, "TEST");

    cache.lockForBuild();
    cache.requestPush();
    cache.finishBuild();
    cache.releaseBuild();
    cache.completeBuild(kPush);
    EXPECT_EQ(kyvtest::logCount(kPush), 1);
    cache.lockForBuild();
    cache.endBuild();
    cache.completeBuild(kPush);
    EXPECT_EQ(kyvtest::logCount(kPush), 1) << "the build's own request is served once";

    cache.lockForBuild();
    std::thread([&cache] { cache.requestPush(); }).join();
    cache.endBuild();
    cache.completeBuild(kPush);
    EXPECT_EQ(kyvtest::logCount(kPush), 2);
    cache.lockForBuild();
    cache.endBuild();
    cache.completeBuild(kPush);
    EXPECT_EQ(kyvtest::logCount(kPush), 3) << "the next build pushes what the request described";
    cache.lockForBuild();
    cache.endBuild();
    cache.completeBuild(kPush);
    EXPECT_EQ(kyvtest::logCount(kPush), 3);

    std::thread([&cache] { cache.requestPush(); }).join();
    cache.lockForBuild();
    cache.endBuild();
    cache.completeBuild(kPush);
    cache.lockForBuild();
    cache.endBuild();
    cache.completeBuild(kPush);
    EXPECT_EQ(kyvtest::logCount(kPush), 4) << "a request between builds is served once";
}
} // namespace
