// The NVMe manager's loop, health poll and stop on the demo host, observed
// at the simulated RMC and in the manager's served lists.
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "kyvNvmeHost.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "support/kyvTestJson.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <thread>

namespace
{
using Words = std::vector<std::string>;

Words smartOf(const std::string& name)
{
    return {"esxcli", "nvme", "device", "log", "smart", "get", "-A", name};
}

NVMeResourceManager& manager()
{
    return *NVMeResourceManager::getInstance();
}

// A SMART answer of the tool stand-in.
std::string smartAnswer(const std::string& flagLine)
{
    return "   Health Information:\n" + flagLine + "   Percentage Used: 2\n   Power On Hours: 8760\n";
}
const char kClean[] = "";
const char kTemperature[] = "   Temperature Warning: true\n";
const char kReadOnly[] = "   Read Only Mode: true\n";

void setSmart(const std::string& name, const std::string& flagLine)
{
    kyvtest::replaceHostFile("/sim/cmd/" + kyvtest::toolFixtureName(smartOf(name)), smartAnswer(flagLine));
}

class NvmeLoop : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        kyvtest::writeNvmeHost();
    }
    void TearDown() override
    {
        stopLoop();
        RmcFixture::TearDown();
    }

    void startLoop()
    {
        loopThread = std::thread([] { manager().init(); });
    }
    void stopLoop()
    {
        if (loopThread.joinable())
        {
            manager().stopResourceManagerJob();
            loopThread.join();
        }
    }
    // A push of the inventory document; the first lets every event pass.
    static void push() { kyvJsonAggregator::getInstance()->createInventoryJsonString(); }

    std::vector<Json::Value> events() const
    {
        std::vector<Json::Value> parsed;
        for (const std::string& text : payloads("MPEventGen"))
        {
            parsed.push_back(kyvtest::parsedJson(text));
        }
        return parsed;
    }
    // "Status" of the served entry of that serial number in list `type`.
    static Json::Value servedStatus(int type, const std::string& serialNumber)
    {
        std::vector<Json::Value> list;
        manager().getInventoryJsonObject2(type, list);
        for (const Json::Value& entry : list)
        {
            if (entry["SerialNumber"] == serialNumber)
            {
                return entry["Status"];
            }
        }
        return Json::Value();
    }
    static bool servedAs(const std::string& serialNumber, const char* state, const char* health)
    {
        for (int type : {KYV_INVENTORY_CONTROLLERS, KYV_INVENTORY_DRIVES})
        {
            Json::Value status = servedStatus(type, serialNumber);
            if (status["State"] != state || status["Health"] != health)
            {
                return false;
            }
        }
        return true;
    }

    std::thread loopThread;
};

const char kVmhba4[] = "EXS4NV0A0001";

TEST_F(NvmeLoop, AHealthChangeRaisesTheControllerThenTheDriveEventAndShowsInTheNextInventory)
{
    setSmart("vmhba4", kClean);
    startLoop();
    ASSERT_TRUE(eventually([] { return servedAs(kVmhba4, "Running", "OK"); }));
    push();
    // The push thread and a test event run beside the polls.
    std::atomic<bool> done{false};
    std::thread reader([&done] {
        while (!done.load())
        {
            push();
            NVMeResourceManager::generateTestEvent(835, "FFFFFFFFFFFFFFFF", false);
        }
    });
    auto healthEvents = [this] {
        std::vector<Json::Value> found;
        for (const Json::Value& event : events())
        {
            if (event["Source"] == "KYV")
            {
                found.push_back(event);
            }
        }
        return found;
    };

    setSmart("vmhba4", kTemperature);
    ASSERT_TRUE(eventually([&] { return healthEvents().size() >= 2; }));
    ASSERT_TRUE(eventually([] { return servedAs(kVmhba4, "Degraded", "Warning"); }));
    setSmart("vmhba4", kClean);
    ASSERT_TRUE(eventually([&] { return healthEvents().size() >= 4; }));
    ASSERT_TRUE(eventually([] { return servedAs(kVmhba4, "Running", "OK"); }));
    done.store(true);
    reader.join();

    std::vector<Json::Value> raised = healthEvents();
    ASSERT_EQ(raised.size(), 4u);
    const char kText[] = "The Temperature is above an over temperature threshold or below an under temperature "
                         "threshold, [SMART Info : 0x2, PercentageUsed : 2, PowerOnHours : 8760]";
    const int ids[] = {836, 539, 835, 540};
    const char* types[] = {"Controller", "Drive", "Controller", "Drive"};
    const char* texts[] = {kText, kText, "", ""};
    for (std::size_t i = 0; i < raised.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(raised[i]["ID"], ids[i]);
        EXPECT_EQ(raised[i]["VariableData"]["Type"], types[i]);
        EXPECT_EQ(raised[i]["VariableData"]["Data"]["SerialNumber"], kVmhba4);
        EXPECT_EQ(raised[i]["VariableData"]["EventInfo"], texts[i]);
    }
    // vmhba6 stayed healthy throughout.
    EXPECT_TRUE(servedAs("EXS4NV0B0002", "Running", "OK"));
}

struct UnreadableCase
{
    const char* name;
    // What vmhba4's tools answer after the build.
    std::string smartOutput;
    int smartExit;
    bool serialNumber;
};

void PrintTo(const UnreadableCase& item, std::ostream* out)
{
    *out << item.name;
}

// Whether the device's serial number can be read beside it or not: no log
// is no log. A log printed without the serial number is another case: a
// device that does not answer to its record (SerialNumbers below).
const UnreadableCase kUnreadable[] = {
    {"SmartCommandFails", "", 1, true},
    {"SmartPrintsNothing", "", 0, true},
    {"SmartCommandFailsWithoutSerialNumber", "", 1, false},
    {"SmartPrintsNothingWithoutSerialNumber", "", 0, false},
};

class UnreadableSmart : public NvmeLoop, public ::testing::WithParamInterface<UnreadableCase>
{
};

// A reading that is not there is no recovery: nothing is raised and the
// store keeps the health it had.
TEST_P(UnreadableSmart, RaisesNothingAndKeepsTheRecordedHealth)
{
    const UnreadableCase& c = GetParam();
    setSmart("vmhba4", kReadOnly);
    manager().cacheBuild();
    ASSERT_TRUE(servedAs(kVmhba4, "Failed", "Critical"));
    push();
    kyvtest::setToolAnswer(smartOf("vmhba4"), c.smartOutput, c.smartExit);
    if (!c.serialNumber)
    {
        kyvtest::setToolAnswer({"esxcli", "nvme", "device", "get", "-A", "vmhba4"}, "   Model Number: EXNV1600MU\n");
    }
    manager().pollDevices();
    manager().pollDevices();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(servedAs(kVmhba4, "Failed", "Critical"));
    EXPECT_EQ(kyvtest::logCount("SMART log of vmhba4 could not be read"), 2);
    EXPECT_FALSE(kyvtest::logContains("answers with"));
    EXPECT_FALSE(kyvtest::logContains("Invalidating inventory cache."));
    EXPECT_NE(NVMeResourceManager::refreshLoop().lastPollTime(), 0);
}

INSTANTIATE_TEST_SUITE_P(Poll, UnreadableSmart, ::testing::ValuesIn(kUnreadable), kyvtest::CaseName());

const Words kVmhba4Get = {"esxcli", "nvme", "device", "get", "-A", "vmhba4"};
const char kSwapped[] = "EXS4NV0A0099";

// vmhba4's device answer as generated, with another serial number or none ("").
void setVmhba4Serial(const std::string& serialNumber)
{
    const std::string path = "/sim/cmd/" + kyvtest::toolFixtureName(kVmhba4Get);
    static const std::string generated = kyvtest::readFile(kyvtest::hostPath(path));
    const std::string line = "   Serial Number: " + std::string(kVmhba4) + "\n";
    std::string answer = generated;
    std::size_t at = answer.find(line);
    ASSERT_NE(at, std::string::npos) << answer;
    answer.replace(at, line.size(), serialNumber.empty() ? "" : "   Serial Number: " + serialNumber + "\n");
    kyvtest::replaceHostFile(path, answer);
}

struct SerialCase
{
    const char* name;
    // vmhba4's serial number at the first build, then from the polls on.
    const char* atBuild;
    const char* atPoll;
    // The rebuilds asked for in all: one that cannot read the serial number
    // either is followed by a difference of its own.
    int rebuilds;
    // The line that says so, after "NVMe device vmhba4 ".
    const char* said;
};

void PrintTo(const SerialCase& item, std::ostream* out)
{
    *out << item.name;
}

const SerialCase kSerials[] = {
    {"AnotherDriveAnswers", kVmhba4, kSwapped, 1,
     "answers with serial number \"EXS4NV0A0099\" where its record has \"EXS4NV0A0001\": "},
    {"NoSerialNumberAtThePoll", kVmhba4, "", 2,
     "answers with no serial number where its record has \"EXS4NV0A0001\": "},
    {"NoSerialNumberAtTheBuild", "", kVmhba4, 1,
     "answers with serial number \"EXS4NV0A0001\" where its record has none: "},
};

class SerialNumbers : public NvmeLoop, public ::testing::WithParamInterface<SerialCase>
{
};

// A SMART log that is not of the record's drive is no news of it: nothing
// is compared or stored, one line says so, and a rebuild is asked for, whose
// records take over.
TEST_P(SerialNumbers, ALogOfAnotherDriveIsNotComparedAndAsksForARebuild)
{
    const SerialCase& c = GetParam();
    setVmhba4Serial(c.atBuild);
    setSmart("vmhba4", kClean);
    manager().cacheBuild();
    push();
    ASSERT_TRUE(servedAs(c.atBuild, "Running", "OK"));
    setVmhba4Serial(c.atPoll);
    setSmart("vmhba4", kReadOnly);
    manager().pollDevices();
    manager().pollDevices();
    manager().pollDevices();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(servedAs(c.atBuild, "Running", "OK"));
    EXPECT_EQ(kyvtest::logCount(std::string("NVMe device vmhba4 ") + c.said), 1);
    EXPECT_EQ(kyvtest::logCount("Invalidating inventory cache."), 1);
    EXPECT_FALSE(kyvtest::logContains("could not be read"));

    manager().cacheBuild();
    manager().pollDevices();
    manager().pollDevices();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(servedAs(c.atPoll, "Failed", "Critical"));
    EXPECT_EQ(kyvtest::logCount("Invalidating inventory cache."), c.rebuilds);
    EXPECT_EQ(kyvtest::logCount("NVMe device vmhba4 answers with"), 1);
    // vmhba6 was compared all along.
    EXPECT_TRUE(servedAs("EXS4NV0B0002", "Running", "OK"));
}

INSTANTIATE_TEST_SUITE_P(Poll, SerialNumbers, ::testing::ValuesIn(kSerials), kyvtest::CaseName());

// A build that cannot read a SMART log gives the device what the store
// knew of it; only a device it never knew is taken as running and OK.
TEST_F(NvmeLoop, ABuildThatCannotReadTheLogKeepsTheKnownHealth)
{
    kyvtest::setToolAnswer(smartOf("vmhba4"), "", 1);
    manager().cacheBuild();
    EXPECT_TRUE(servedAs(kVmhba4, "Running", "OK"));
    push();
    setSmart("vmhba4", kReadOnly);
    manager().pollDevices();
    ASSERT_EQ(events().size(), 2u);
    ASSERT_TRUE(servedAs(kVmhba4, "Failed", "Critical"));

    kyvtest::setToolAnswer(smartOf("vmhba4"), "", 1);
    manager().cacheBuild();
    EXPECT_TRUE(servedAs(kVmhba4, "Failed", "Critical"));
    manager().pollDevices();
    EXPECT_TRUE(servedAs(kVmhba4, "Failed", "Critical"));
    // Readable again with the fault still there: nothing new to report.
    setSmart("vmhba4", kReadOnly);
    manager().pollDevices();
    manager().pollDevices();
    std::vector<Json::Value> raised = events();
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0]["ID"], 837);
    EXPECT_EQ(raised[1]["ID"], 538);
    EXPECT_TRUE(servedAs(kVmhba4, "Failed", "Critical"));
}

struct RebuildCase
{
    const char* name;
    // vmhba4's flags at the poll after the first build, at the rebuild and
    // at the polls after it (null: its log cannot be read then).
    const char* reported;
    const char* atRebuild;
    const char* atPolls;
    // vmhba4's events in all, and its status in the lists at the end.
    std::vector<int> events;
    const char* state;
    const char* health;
};

void PrintTo(const RebuildCase& item, std::ostream* out)
{
    *out << item.name;
}

const RebuildCase kRebuilds[] = {
    {"AFaultThatPassedByTheRebuild", kClean, kReadOnly, kClean, {}, "Running", "OK"},
    {"ARecoveryThatPassedByTheRebuild", kReadOnly, kClean, kReadOnly, {837, 538}, "Failed", "Critical"},
    {"AFaultAtTheRebuildThenAnUnreadableLog", kClean, kReadOnly, nullptr, {}, "Running", "OK"},
    {"AFaultThatStays", kClean, kReadOnly, kReadOnly, {837, 538}, "Failed", "Critical"},
    {"ARecoveryThatStays", kReadOnly, kClean, kClean, {837, 538, 835, 540}, "Running", "OK"},
};

class Rebuilds : public NvmeLoop, public ::testing::WithParamInterface<RebuildCase>
{
};

// What a rebuild reads between two polls is no report: the lists go on
// showing what the events said, and a change shows with its events at the
// poll that finds it.
TEST_P(Rebuilds, TheListsShowWhatTheEventsSaid)
{
    const RebuildCase& c = GetParam();
    setSmart("vmhba4", kClean);
    manager().cacheBuild();
    push();
    setSmart("vmhba4", c.reported);
    manager().pollDevices();
    setSmart("vmhba4", c.atRebuild);
    manager().cacheBuild();
    if (c.atPolls == nullptr)
    {
        kyvtest::setToolAnswer(smartOf("vmhba4"), "", 1);
    }
    else
    {
        setSmart("vmhba4", c.atPolls);
    }
    manager().pollDevices();
    manager().pollDevices();
    std::vector<int> raised;
    for (const Json::Value& event : events())
    {
        EXPECT_EQ(event["VariableData"]["Data"]["SerialNumber"], kVmhba4);
        raised.push_back(event["ID"].asInt());
    }
    EXPECT_EQ(raised, c.events);
    EXPECT_TRUE(servedAs(kVmhba4, c.state, c.health));
}

INSTANTIATE_TEST_SUITE_P(Poll, Rebuilds, ::testing::ValuesIn(kRebuilds), kyvtest::CaseName());

// The health last reported of a drive outlives a build that missed it: its
// recovery is reported once it is listed again.
TEST_F(NvmeLoop, ARecoveryAfterAMissedListingIsReportedOnce)
{
    const Words listing = {"esxcli", "nvme", "device", "list"};
    const std::string both = kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(listing)));
    manager().cacheBuild();
    push();
    setSmart("vmhba6", kTemperature);
    manager().pollDevices();
    ASSERT_EQ(events().size(), 2u);

    std::string withoutVmhba6 = both;
    std::size_t at = withoutVmhba6.find("vmhba6");
    ASSERT_NE(at, std::string::npos);
    withoutVmhba6.erase(at, withoutVmhba6.find('\n', at) + 1 - at);
    kyvtest::setToolAnswer(listing, withoutVmhba6);
    manager().cacheBuild();
    manager().pollDevices();
    manager().pollDevices();
    EXPECT_EQ(servedStatus(KYV_INVENTORY_DRIVES, "EXS4NV0B0002"), Json::Value());

    kyvtest::setToolAnswer(listing, both);
    setSmart("vmhba6", kClean);
    manager().cacheBuild();
    for (int i = 0; i < 3; ++i)
    {
        manager().pollDevices();
    }
    std::vector<Json::Value> raised = events();
    ASSERT_EQ(raised.size(), 4u);
    const int ids[] = {836, 539, 835, 540};
    for (std::size_t i = 0; i < raised.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(raised[i]["ID"], ids[i]);
        EXPECT_EQ(raised[i]["VariableData"]["Data"]["SerialNumber"], "EXS4NV0B0002");
    }
    EXPECT_TRUE(servedAs("EXS4NV0B0002", "Running", "OK"));
}

TEST_F(NvmeLoop, AControllerWithoutItsDriveRecordIsSkipped)
{
    setSmart("vmhba4", kClean);
    manager().cacheBuild();
    push();
    // vmhba4's drive record goes: the store keeps vmhba6's alone.
    kyvNvmeInventoryManager* store = kyvNvmeInventoryManager::getInstance();
    std::vector<kyvStorageControllerInfo> controllers;
    std::vector<kyvNVMeDiskInfo> drives;
    store->fetchInventory(controllers, drives);
    ASSERT_EQ(drives.size(), 2u);
    drives.erase(drives.begin());
    store->savePhysicalDiskInventory(drives);
    int before = kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba4");
    setSmart("vmhba4", kTemperature);
    manager().pollDevices();
    EXPECT_TRUE(kyvtest::logContains("NVMe drive inventory for vmhba4 not found"));
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba4"), before);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(servedStatus(KYV_INVENTORY_CONTROLLERS, kVmhba4)["Health"], "OK");
}

TEST_F(NvmeLoop, AStopDuringAPollEndsItAfterTheDeviceInProgress)
{
    setSmart("vmhba4", kClean);
    manager().cacheBuild();
    push();
    std::vector<Json::Value> servedBefore;
    manager().getInventoryJsonObject2(KYV_INVENTORY_CONTROLLERS, servedBefore);
    int vmhba6Reads = kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba6");
    int vmhba4Reads = kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba4");
    kyvtest::holdToolAnswer(smartOf("vmhba4"));
    std::thread poll([] { manager().pollDevices(); });
    ASSERT_TRUE(eventually(
        [&] { return kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba4") > vmhba4Reads; }));
    // No loop runs: the stop returns at once.
    manager().stopResourceManagerJob();
    kyvtest::releaseToolAnswer(smartOf("vmhba4"), smartAnswer(kTemperature));
    poll.join();

    // The device in progress is reported and stored ...
    std::vector<Json::Value> raised = events();
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0]["ID"], 836);
    EXPECT_EQ(raised[1]["ID"], 539);
    // ... the next is not polled, and the poll is not complete.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba6"), vmhba6Reads);
    EXPECT_EQ(NVMeResourceManager::refreshLoop().lastPollTime(), 0);
    std::vector<Json::Value> servedAfter;
    manager().getInventoryJsonObject2(KYV_INVENTORY_CONTROLLERS, servedAfter);
    EXPECT_EQ(servedAfter, servedBefore);
}

// How a stop meets the loop: each case is its own process, as the loop is
// the class's.
enum class StopAt
{
    BeforeInit,
    DuringTheWait,
    AfterAClockFailure,
};

struct StopCase
{
    const char* name;
    StopAt at;
    bool built;
};

void PrintTo(const StopCase& item, std::ostream* out)
{
    *out << item.name;
}

const StopCase kStops[] = {
    {"BeforeInit", StopAt::BeforeInit, false},
    {"DuringTheWait", StopAt::DuringTheWait, true},
    {"AfterAClockFailure", StopAt::AfterAClockFailure, true},
};

int unreadableClock(clockid_t, timespec*)
{
    errno = EINVAL;
    return -1;
}

class Stops : public NvmeLoop, public ::testing::WithParamInterface<StopCase>
{
protected:
    void TearDown() override
    {
        kyvRefreshLoop::setClockReader(nullptr);
        NvmeLoop::TearDown();
    }
};

TEST_P(Stops, TheStopReturnsAndSoDoesASecondOne)
{
    const StopCase& c = GetParam();
    switch (c.at)
    {
    case StopAt::BeforeInit:
        manager().stopResourceManagerJob();
        manager().init();
        break;
    case StopAt::DuringTheWait:
        startLoop();
        ASSERT_TRUE(eventually([] { return manager().isInventoryReady(0); }));
        manager().stopResourceManagerJob();
        loopThread.join();
        break;
    case StopAt::AfterAClockFailure:
        kyvRefreshLoop::setClockReader(&unreadableClock);
        // The first build, then the clock fails and the loop ends.
        manager().init();
        EXPECT_TRUE(kyvtest::logContains("Failed to get current time! (errno: 22)"));
        manager().stopResourceManagerJob();
        break;
    }
    // A second stop returns at once.
    manager().stopResourceManagerJob();
    if (c.at != StopAt::DuringTheWait)
    {
        EXPECT_FALSE(kyvtest::logContains("Polling devices."));
    }
    EXPECT_EQ(manager().isInventoryReady(0), c.built);
    EXPECT_EQ(kyvtest::logCount("Resource manager stop in progress."), 1);
    EXPECT_EQ(kyvtest::logCount("Resource manager stopped."), 2);
}

INSTANTIATE_TEST_SUITE_P(Loop, Stops, ::testing::ValuesIn(kStops), kyvtest::CaseName());

// ---- The loop's timeline, with scripted steps -----------------------------

struct Step
{
    char kind; // 'b' build, 'p' poll, 's' stop
    std::int64_t at;
};

// Runs the manager's loop with steps that write down when they ran.
class ScriptedLoop
{
public:
    explicit ScriptedLoop(long refresh)
    {
        steps.build = [this] {
            note('b');
            NVMeResourceManager::refreshLoop().stampRefresh();
            afterBuild();
        };
        steps.poll = [this] {
            note('p');
            NVMeResourceManager::refreshLoop().stampPoll();
            return false;
        };
        steps.stop = [this] { note('s'); };
        thread = std::thread([this, refresh] { NVMeResourceManager::runLoop(refresh, steps); });
    }
    ~ScriptedLoop() { stop(); }
    void stop()
    {
        if (thread.joinable())
        {
            manager().stopResourceManagerJob();
            thread.join();
        }
    }
    bool waitForSteps(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.size() >= count; });
    }
    std::vector<Step> record()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    std::function<void()> afterBuild = [] {};

private:
    void note(char kind)
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(Step{kind, kyvRefreshLoop::wallSeconds()});
        changed.notify_all();
    }

    kyvLoopSteps steps;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Step> log;
    std::thread thread;
};

std::string kindsOf(const std::vector<Step>& steps, std::size_t count)
{
    std::string kinds;
    for (std::size_t i = 0; i < steps.size() && i < count; ++i)
    {
        kinds += steps[i].kind;
    }
    return kinds;
}

struct TimelineCase
{
    const char* name;
    long refresh;
    // The first steps, each with its seconds after the first build.
    std::vector<Step> steps;
};

void PrintTo(const TimelineCase& item, std::ostream* out)
{
    *out << item.name;
}

const TimelineCase kTimelines[] = {
    // Wakes every 10 seconds, polls at each, builds every 30.
    {"Default", 30, {{'b', 0}, {'p', 10}, {'p', 20}, {'b', 30}, {'p', 30}, {'p', 40}}},
    // Wakes every 10 seconds and builds at each.
    {"Zero", 0, {{'b', 0}, {'b', 10}, {'p', 10}, {'b', 20}, {'p', 20}}},
    // Wakes every 5 seconds, polls at most once per 10.
    {"FortyFive", 45, {{'b', 0}, {'p', 5}, {'p', 15}, {'p', 25}, {'p', 35}, {'b', 45}, {'p', 45}}},
    // Wakes every second.
    {"Seven", 7, {{'b', 0}, {'p', 1}, {'b', 7}, {'p', 11}, {'b', 14}}},
};

class Timeline : public ::testing::TestWithParam<TimelineCase>
{
};

TEST_P(Timeline, BuildAtOnceThenWakeByTheGreatestCommonStep)
{
    const TimelineCase& expected = GetParam();
    ScriptedLoop scripted(expected.refresh);
    ASSERT_TRUE(scripted.waitForSteps(expected.steps.size()));
    scripted.stop();
    std::vector<Step> steps = scripted.record();
    ASSERT_EQ(kindsOf(steps, expected.steps.size()), kindsOf(expected.steps, expected.steps.size()));
    // A deadline keeps the fraction of a second at which its wait began, so
    // now and then a whole second slips.
    for (std::size_t i = 1; i < expected.steps.size(); ++i)
    {
        std::int64_t gap = expected.steps[i].at - expected.steps[i - 1].at;
        std::int64_t seen = steps[i].at - steps[i - 1].at;
        EXPECT_GE(seen, gap - 1) << i;
        EXPECT_LE(seen, gap + 2) << i;
    }
    EXPECT_EQ(steps.back().kind, 's');
}

INSTANTIATE_TEST_SUITE_P(Loop, Timeline, ::testing::ValuesIn(kTimelines), kyvtest::CaseName());

TEST(Invalidate, BuildsAtOnceWithoutAPoll)
{
    // A refresh of a year: only the invalidation builds again.
    ScriptedLoop scripted(31536000);
    ASSERT_TRUE(scripted.waitForSteps(1));
    NVMeResourceManager::invalidateInventoryCache();
    ASSERT_TRUE(scripted.waitForSteps(3));
    scripted.stop();
    std::vector<Step> steps = scripted.record();
    ASSERT_EQ(kindsOf(steps, 3), "bbp");
    // The poll waited its whole step after the second build.
    EXPECT_GE(steps[2].at - steps[1].at, 9);
}

} // namespace
