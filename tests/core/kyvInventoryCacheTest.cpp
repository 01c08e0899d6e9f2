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

// What a reader meets at the cache lock when it asks.
enum class Lock
{
    Free,
    Building,      // a build under way holds it
    HeldAfterBuild // another thread holds it between builds (a check, an update)
};

TEST(InventoryCache, AReaderGetsTheLastCompletedBuildAndAnIndexBeyondTheListsLeavesTheVector)
{
    kyvInventoryCache cache(2, "TEST");
    cache.beginBuild();
    cache.setList(0, {Json::Value("earlier")});
    cache.endBuild();
    cache.beginBuild();
    cache.setList(0, {Json::Value("current")});
    cache.endBuild();

    struct Case
    {
        std::size_t index;
        Lock lock;
        int result;
        const char* first;
    };
    const Case cases[] = {
        {0, Lock::Free, 0, "current"},
        {2, Lock::Free, 0, "stale"},
        {9, Lock::Free, 0, "stale"},
        // The last completed build, not what the build has set so far.
        {0, Lock::Building, 1, "current"},
        {2, Lock::Building, 1, "stale"},
        // Outside a build the copies are the current lists.
        {0, Lock::HeldAfterBuild, 1, "current"},
        {2, Lock::HeldAfterBuild, 1, "stale"},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(::testing::Message() << "index " << item.index << " lock " << static_cast<int>(item.lock));
        std::vector<Json::Value> out = stale();
        int result = -1;
        auto read = [&] { result = cache.copyList(item.index, out); };
        if (item.lock == Lock::Building)
        {
            cache.lockForBuild();
            cache.setList(0, {Json::Value("half-built")});
            std::thread reader(read);
            reader.join();
            cache.setList(0, {Json::Value("current")});
            cache.finishBuild();
            cache.releaseBuild();
        }
        else if (item.lock == Lock::HeldAfterBuild)
        {
            cache.checkRunning(
                [&](std::size_t, bool) {
                    std::thread reader(read);
                    reader.join();
                    return true;
                },
                "flag %d, entries %zu, try %d", 0);
        }
        else
        {
            read();
        }
        EXPECT_EQ(result, item.result);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].asString(), item.first);
    }
    EXPECT_TRUE(kyvtest::logContains("TEST: Cache build is in progress. Returning previously saved inventory."));
}

// An update outside a build (the NVMe health poll's) leaves its lists to
// the copies too: a reader that finds the lock held later gets them.
TEST(InventoryCache, AnUpdateOutsideABuildIsWhatLaterReadersOfTheCopiesGet)
{
    kyvInventoryCache cache(1, "TEST");
    cache.beginBuild();
    cache.setList(0, {Json::Value("built")});
    cache.endBuild();
    cache.updateLists([&cache] { cache.setList(0, {Json::Value("polled")}); });

    std::vector<Json::Value> out;
    int result = -1;
    cache.checkRunning(
        [&](std::size_t, bool) {
            std::thread reader([&] { result = cache.copyList(0, out); });
            reader.join();
            return true;
        },
        "flag %d, entries %zu, try %d", 0);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].asString(), "polled");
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

// Every end of a build closes it, also one without completeBuild (a failed
// build, a build that found nothing to list): a request from another thread
// after it is one between builds, and one during it is met by the next build
// that completes; either is served once.
TEST(InventoryCache, ABuildEndedWithoutCompletingLeavesNoBuildOpen)
{
    const char kPush[] = "TEST requesting cache push";
    struct Case
    {
        const char* name;
        bool finished;    // the build mark was cleared (a failed build may leave it set)
        bool ready;       // marked ready instead of completed
        bool askedDuring; // the request came during that build, not after it
    };
    const Case cases[] = {
        {"FailedWithItsMarkLeft", false, false, false},
        {"Failed", true, false, false},
        {"ReadyWithNothingListed", true, true, false},
        {"AskedDuringAFailedBuild", false, false, true},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.name);
        kyvtest::clearLog();
        kyvInventoryCache cache(1, "TEST");
        auto ask = [&cache] { std::thread([&cache] { cache.requestPush(); }).join(); };
        cache.lockForBuild();
        if (item.askedDuring)
        {
            ask();
        }
        if (item.finished)
        {
            cache.finishBuild();
        }
        if (item.ready)
        {
            cache.markReady();
        }
        cache.releaseBuild();
        if (!item.askedDuring)
        {
            ask();
        }
        for (int build = 0; build < 2; ++build)
        {
            cache.lockForBuild();
            cache.endBuild();
            cache.completeBuild(kPush);
        }
        EXPECT_EQ(kyvtest::logCount(kPush), 1);
    }
}
} // namespace
