// The deadline loops of the host, Ethernet, Fibre Channel and storage
// managers, driven by scripted steps. Times are seconds of the loops' own wall clock, which
// the time scale makes pass ten times faster.
#include "core/kyvRefreshLoop.h"
#include "common/kyvClock.h"
#include "core/kyvFactory.h"
#include "core/kyvResourceManager.h"
#include "support/kyvTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Step
{
    char kind; // 'b' build, 'p' poll, 's' stop
    std::int64_t at;
};

enum class Loop
{
    FixedWakes,
    PolledWakes,
    IntervalWaits,
    StepWakes,
};

// Runs one loop on its own thread with steps that write down when they ran.
class ScriptedLoop
{
public:
    ScriptedLoop()
    {
        steps.build = [this] {
            note('b');
            buildHook();
            loop.stampRefresh();
            afterStamp();
        };
        steps.poll = [this] {
            note('p');
            loop.stampPoll();
            return pollFindsChange;
        };
        steps.canPoll = [this] { return canPoll; };
        steps.stop = [this] {
            stopHook();
            note('s');
        };
    }
    ~ScriptedLoop() { stop(); }

    // `wakeSeconds` is the step of the step loop.
    void start(Loop kind, std::int64_t wakeSeconds, std::int64_t interval)
    {
        thread = std::thread([this, kind, wakeSeconds, interval] {
            switch (kind)
            {
            case Loop::FixedWakes:
                loop.runFixedWakes(wakeSeconds, "TEST", steps);
                break;
            case Loop::PolledWakes:
                loop.runPolledWakes(wakeSeconds, interval, "TEST", steps);
                break;
            case Loop::IntervalWaits:
                loop.runIntervalWaits(interval, "TEST", steps);
                break;
            case Loop::StepWakes:
                loop.runStepWakes(wakeSeconds, interval, "TEST", steps);
                break;
            }
        });
    }
    void stop()
    {
        if (thread.joinable())
        {
            loop.requestStop();
            thread.join();
        }
    }

    // Waits (at most thirty seconds, for a loaded machine) until `count`
    // steps have run.
    bool waitForSteps(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return log.size() >= count; });
    }
    // Waits until the loops' clock has passed `seconds` after the first step.
    void waitPastFirstStep(std::int64_t seconds)
    {
        waitForSteps(1);
        std::int64_t until = record().front().at + seconds;
        while (kyvRefreshLoop::wallSeconds() <= until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<Step> record()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    std::string kinds()
    {
        std::string text;
        for (const Step& step : record())
        {
            text += step.kind;
        }
        return text;
    }

    kyvRefreshLoop loop;
    kyvLoopSteps steps;
    std::function<void()> buildHook = [] {};
    std::function<void()> afterStamp = [] {};
    std::function<void()> stopHook = [] {};
    bool pollFindsChange = false;
    bool canPoll = true;

private:
    void note(char kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(Step{kind, kyvRefreshLoop::wallSeconds()});
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Step> log;
    std::thread thread;
};

TEST(FixedWakes, BuildAtOnceThenAtEveryWakeUp)
{
    ScriptedLoop scripted;
    scripted.start(Loop::FixedWakes, 6, 0);
    ASSERT_TRUE(scripted.waitForSteps(4));
    scripted.stop();
    std::vector<Step> steps = scripted.record();
    ASSERT_GE(steps.size(), 5u);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
    {
        EXPECT_EQ(steps[i].kind, 'b') << i;
        if (i > 0)
        {
            EXPECT_GE(steps[i].at - steps[i - 1].at, 6) << i;
            EXPECT_LT(steps[i].at - steps[i - 1].at, 12) << i;
        }
    }
    EXPECT_EQ(steps.back().kind, 's');
}

TEST(PolledWakes, OneLinkPollAfterTheBuildThenNothingUntilTheInterval)
{
    ScriptedLoop scripted;
    scripted.start(Loop::PolledWakes, 10, 3600);
    scripted.waitPastFirstStep(45);
    EXPECT_EQ(scripted.kinds(), "bp");
    std::vector<Step> steps = scripted.record();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_GE(steps[1].at - steps[0].at, 10);
    EXPECT_LT(steps[1].at - steps[0].at, 20);
}

TEST(PolledWakes, APollThatFindsAChangeBuildsAndIsPolledAgain)
{
    ScriptedLoop scripted;
    scripted.pollFindsChange = true;
    scripted.start(Loop::PolledWakes, 10, 3600);
    ASSERT_TRUE(scripted.waitForSteps(6));
    EXPECT_EQ(scripted.kinds().substr(0, 6), "bpbpbp");
}

TEST(PolledWakes, ABuildStampedInAnEarlierSecondThanTheWaitGetsNoPoll)
{
    ScriptedLoop scripted;
    // The clock passes into another second between the build's stamp and
    // the loop's next wait.
    scripted.afterStamp = [] { kyvSleepFor(1.5); };
    scripted.start(Loop::PolledWakes, 10, 30);
    ASSERT_TRUE(scripted.waitForSteps(2));
    scripted.stop();
    EXPECT_EQ(scripted.kinds().substr(0, 2), "bb");
}

struct IntervalCase
{
    const char* name;
    Loop loop;
    std::int64_t interval;
    // The first steps, and the seconds from the first build to the second.
    const char* steps;
    std::int64_t buildToBuild;
};

// Failure messages show the case by its name.
void PrintTo(const IntervalCase& item, std::ostream* out)
{
    *out << item.name;
}

const IntervalCase kIntervals[] = {
    {"EthernetZeroActsAsThirty", Loop::PolledWakes, 0, "bpb", 30},
    {"EthernetNegativeActsAsThirty", Loop::PolledWakes, -5, "bpb", 30},
    {"FibreChannelBuildsAndPollsInTurn", Loop::IntervalWaits, 20, "bpbp", 40},
    {"FibreChannelZeroActsAsThirty", Loop::IntervalWaits, 0, "bpb", 60},
    {"FibreChannelShortIntervalNeverPolls", Loop::IntervalWaits, 5, "bbbb", 5},
};

class Intervals : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(Intervals, SetWhenTheLoopBuildsAndPolls)
{
    const IntervalCase& expected = GetParam();
    ScriptedLoop scripted;
    scripted.start(expected.loop, 10, expected.interval);
    std::string kinds = expected.steps;
    ASSERT_TRUE(scripted.waitForSteps(kinds.size()));
    scripted.stop();
    EXPECT_EQ(scripted.kinds().substr(0, kinds.size()), kinds);
    std::vector<Step> builds;
    for (const Step& step : scripted.record())
    {
        if (step.kind == 'b')
        {
            builds.push_back(step);
        }
    }
    ASSERT_GE(builds.size(), 2u);
    EXPECT_GE(builds[1].at - builds[0].at, expected.buildToBuild);
    EXPECT_LT(builds[1].at - builds[0].at, expected.buildToBuild + 10);
}

INSTANTIATE_TEST_SUITE_P(Loops, Intervals, ::testing::ValuesIn(kIntervals), kyvtest::CaseName());

TEST(IntervalWaits, NoPollWithoutAdaptersAndTheBuildsKeepTheirPace)
{
    ScriptedLoop scripted;
    scripted.canPoll = false;
    scripted.start(Loop::IntervalWaits, 10, 20);
    ASSERT_TRUE(scripted.waitForSteps(2));
    scripted.stop();
    EXPECT_EQ(scripted.kinds().substr(0, 2), "bb");
    std::vector<Step> steps = scripted.record();
    EXPECT_GE(steps[1].at - steps[0].at, 40);
}

struct StepCase
{
    const char* name;
    std::int64_t interval;
    // What the caller passes: gcd(interval, 10).
    std::int64_t step;
    // The first steps, each with its seconds after the first build.
    std::vector<Step> steps;
    bool warnsOfTheInterval;
};

// Failure messages show the case by its name.
void PrintTo(const StepCase& item, std::ostream* out)
{
    *out << item.name;
}

const StepCase kStepWakes[] = {
    // Every wait polls; the build that falls due comes first in its pass.
    {"Thirty", 30, 10, {{'b', 0}, {'p', 10}, {'p', 20}, {'b', 30}, {'p', 30}, {'p', 40}}, false},
    {"TwentyFive", 25, 5, {{'b', 0}, {'p', 5}, {'p', 15}, {'b', 25}, {'p', 25}, {'p', 35}}, false},
    {"Seven", 7, 1, {{'b', 0}, {'p', 1}, {'b', 7}, {'p', 11}, {'b', 14}}, false},
    {"ZeroBuildsAtEveryWait", 0, 10, {{'b', 0}, {'b', 10}, {'p', 10}, {'b', 20}, {'p', 20}}, false},
    // A negative interval counts as 0, whatever step came of it.
    {"NegativeWithAStepBelowOne", -5, -5, {{'b', 0}, {'b', 10}, {'p', 10}, {'b', 20}, {'p', 20}}, true},
    {"NegativeWithAShortStep", -3, 1, {{'b', 0}, {'b', 10}, {'p', 10}, {'b', 20}, {'p', 20}}, true},
};

class StepWakes : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(StepWakes, BuildAtOnceThenPollAndBuildAtTheirDeadlines)
{
    const StepCase& expected = GetParam();
    ScriptedLoop scripted;
    scripted.start(Loop::StepWakes, expected.step, expected.interval);
    ASSERT_TRUE(scripted.waitForSteps(expected.steps.size()));
    scripted.stop();
    std::vector<Step> steps = scripted.record();
    std::string kinds;
    for (const Step& step : expected.steps)
    {
        kinds += step.kind;
    }
    ASSERT_EQ(scripted.kinds().substr(0, kinds.size()), kinds);
    // Each kind keeps its pace: a build comes its interval (or one step)
    // after the build before at the earliest, a poll ten seconds after the
    // poll before, as the loop counts from their own stamps. How much later
    // a loaded machine wakes the loop is no property of the loop.
    for (std::size_t i = 1; i < expected.steps.size(); ++i)
    {
        for (std::size_t before = i; before-- > 0;)
        {
            if (expected.steps[before].kind == expected.steps[i].kind)
            {
                EXPECT_GE(steps[i].at - steps[before].at, expected.steps[i].at - expected.steps[before].at) << i;
                break;
            }
        }
    }
    EXPECT_EQ(kyvtest::logCount("is negative; it counts as 0."), expected.warnsOfTheInterval ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Intervals, StepWakes, ::testing::ValuesIn(kStepWakes), kyvtest::CaseName());

struct RequestCase
{
    const char* name;
    bool duringTheBuild;
};

// Failure messages show the case by its name.
void PrintTo(const RequestCase& item, std::ostream* out)
{
    *out << item.name;
}

const RequestCase kRequests[] = {
    {"DuringTheWait", false},
    {"DuringTheBuild", true},
};

class RefreshRequest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(RefreshRequest, BuildsAtOnceAndDoesNotPoll)
{
    ScriptedLoop scripted;
    bool first = true;
    if (GetParam().duringTheBuild)
    {
        scripted.buildHook = [&scripted, &first] {
            if (first)
            {
                first = false;
                scripted.loop.requestRefresh();
            }
        };
    }
    // A wait of a year: only a request can end it, and a poll is due at any
    // deadline, as none was stamped yet.
    scripted.start(Loop::StepWakes, 31536000, 31536000);
    ASSERT_TRUE(scripted.waitForSteps(1));
    if (!GetParam().duringTheBuild)
    {
        scripted.loop.requestRefresh();
    }
    ASSERT_TRUE(scripted.waitForSteps(2));
    scripted.stop();
    EXPECT_EQ(scripted.kinds(), "bbs");
}

INSTANTIATE_TEST_SUITE_P(StepWakes, RefreshRequest, ::testing::ValuesIn(kRequests), kyvtest::CaseName());

TEST(StepWakes, WaitUntilStoppedReturnsOnceTheStopStepIsOver)
{
    kyvRefreshLoop idle;
    // No loop ever ran on it.
    idle.waitUntilStopped();

    ScriptedLoop scripted;
    // A stop step that takes its time (200 ms).
    scripted.stopHook = [] { kyvSleepFor(20); };
    scripted.start(Loop::StepWakes, 31536000, 31536000);
    ASSERT_TRUE(scripted.waitForSteps(1));
    scripted.loop.requestStop();
    scripted.loop.waitUntilStopped();
    EXPECT_EQ(scripted.kinds(), "bs");
}

struct StopCase
{
    const char* name;
    Loop loop;
};

// Failure messages show the case by its name.
void PrintTo(const StopCase& item, std::ostream* out)
{
    *out << item.name;
}

const StopCase kStops[] = {
    {"FixedWakes", Loop::FixedWakes},
    {"PolledWakes", Loop::PolledWakes},
    {"IntervalWaits", Loop::IntervalWaits},
    {"StepWakes", Loop::StepWakes},
};

class Stops : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(Stops, ADuringABuildTakesEffectWhenItIsOver)
{
    ScriptedLoop scripted;
    std::mutex gate;
    gate.lock();
    scripted.buildHook = [&gate] { std::lock_guard<std::mutex> wait(gate); };
    scripted.start(GetParam().loop, 10, 3600);
    ASSERT_TRUE(scripted.waitForSteps(1));
    scripted.loop.requestStop();
    gate.unlock();
    scripted.stop();
    EXPECT_EQ(scripted.kinds(), "bs");
}

TEST_P(Stops, ADuringAWaitEndsItAtOnce)
{
    ScriptedLoop scripted;
    // A wait of a year: only the stop can end it.
    scripted.start(GetParam().loop, 31536000, 31536000);
    ASSERT_TRUE(scripted.waitForSteps(1));
    scripted.stop();
    EXPECT_EQ(scripted.kinds(), "bs");
}

TEST_P(Stops, BeforeTheLoopMeansNoBuild)
{
    ScriptedLoop scripted;
    scripted.loop.requestStop();
    scripted.start(GetParam().loop, 10, 30);
    ASSERT_TRUE(scripted.waitForSteps(1));
    scripted.stop();
    EXPECT_EQ(scripted.kinds(), "s");
}

INSTANTIATE_TEST_SUITE_P(Loops, Stops, ::testing::ValuesIn(kStops), kyvtest::CaseName());

TEST(RefreshStamp, CountsAsRecentForThreeSeconds)
{
    kyvRefreshLoop loop;
    EXPECT_EQ(loop.lastRefreshTime(), 0);
    EXPECT_FALSE(loop.refreshedRecently());
    loop.stampRefresh();
    EXPECT_TRUE(loop.refreshedRecently());
    std::int64_t stamp = loop.lastRefreshTime();
    while (kyvRefreshLoop::wallSeconds() < stamp + 3)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(loop.refreshedRecently());
}

struct GuardCase
{
    const char* name;
    int type;
    const char* skipped;
};

// Failure messages show the case by its name.
void PrintTo(const GuardCase& item, std::ostream* out)
{
    *out << item.name;
}

const GuardCase kGuards[] = {
    {"Host", 1, "cache was recently refreshed. skipping the current refresh cycle"},
    {"Ethernet", 3, "cache was recently refreshed. skipping the current refresh cycle"},
    {"FibreChannel", 0, "Cache was recently refreshed. skipping the current refresh cycle"},
};

class RefreshGuard : public ::testing::TestWithParam<GuardCase>
{
};

TEST_P(RefreshGuard, ALoopRightAfterABuildIsSkipped)
{
    // The Fibre Channel manager stamps a build that lists adapters.
    kyvtest::writeOneFibreChannelAdapter();
    kyvResourceManager* manager = kyvFactory().createInstance(GetParam().type);
    manager->cacheBuild();
    // Should the guard let the loop run, it ends at once.
    manager->stopResourceManagerJob();
    manager->startInventory();
    EXPECT_TRUE(kyvtest::logContains(GetParam().skipped));
    EXPECT_EQ(kyvtest::logContains("Attempting to refresh Cache."), GetParam().type != 0);
}

TEST_P(RefreshGuard, DoesNothingBeforeTheFirstBuild)
{
    kyvResourceManager* manager = kyvFactory().createInstance(GetParam().type);
    manager->stopResourceManagerJob();
    manager->startInventory();
    EXPECT_FALSE(kyvtest::logContains("Attempting to refresh Cache."));
    EXPECT_FALSE(kyvtest::logContains(GetParam().skipped));
    EXPECT_FALSE(manager->isInventoryReady(0));
}

INSTANTIATE_TEST_SUITE_P(Managers, RefreshGuard, ::testing::ValuesIn(kGuards), kyvtest::CaseName());
} // namespace

// The host's boot wait: it runs its full time, unless a stop comes before or
// during it.
TEST(Pause, RunsItsTimeOrEndsForAStop)
{
    kyvRefreshLoop quiet;
    EXPECT_TRUE(quiet.pauseUnlessStopped(1.0));

    kyvRefreshLoop during;
    std::thread stopper([&during] { during.requestStop(); });
    // Ten thousand simulated hours: only the stop can end it.
    EXPECT_FALSE(during.pauseUnlessStopped(3.6e7));
    stopper.join();

    kyvRefreshLoop before;
    before.requestStop();
    EXPECT_FALSE(before.pauseUnlessStopped(3.6e7));
}
