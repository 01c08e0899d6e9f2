/*
 * Drives the push thread of kyvJsonAggregator and checks when it pushes, what document it sends
 * and how a push ends. sendInventory starts or wakes that thread, which asks the scripted managers
 * whether they are ready, collects their lists and hands one document to the simulated RMC, where
 * pushes() and payloads() show what arrived. Tests steer the thread with readiness flags, a gate,
 * a lock and RMC faults, and wait with eventually() because it runs beside them. The aggregator is
 * a singleton, so it has to be stopped before the managers of a test go away.
 */
#include "core/kyvEventHandler.h"
#include "core/kyvJsonAggregator.h"
#include "kyvRmcFixture.h"
#include "kyvScriptedManager.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace
{
using kyvtest::ScriptedManager;

Json::Value named(const char* name)
{
    Json::Value value(Json::objectValue);
    value["Name"] = name;
    return value;
}

class Aggregator : public kyvtest::RmcFixture
{
protected:
    void TearDown() override
    {
        // The push thread calls into the managers, which are members of this fixture, so it is
        // stopped before the base fixture is torn down and the members are destroyed. Several
        // tests have already stopped it by then, so a second stop must be harmless.
        aggregator->stopkyvJsonAggregator();
        RmcFixture::TearDown();
    }

    void start() { aggregator->sendInventory(false); }
    // The push thread is in its readiness wait once a manager was asked.
    bool inReadinessWait()
    {
        return eventually([this] { return !managers[1].askedIterations().empty(); });
    }

    kyvtest::ScriptedManagers managers;
    kyvJsonAggregator* aggregator = kyvJsonAggregator::getInstance();
};

TEST_F(Aggregator, AllReadyAtOnceGiveTheFirstPushAfterOneInterval)
{
    managers[3].setList(-1, {named("vmnic0")});
    managers.setAllReady(true);
    start();
    ASSERT_TRUE(eventually([this] { return pushes() == 1 && aggregator->isInventorySent(); }));
    for (int type = 0; type < 5; ++type)
    {
        // Iterations count from 0, so a single 0 means each manager was asked once and the push
        // followed without another round.
        EXPECT_EQ(managers[type].askedIterations(), std::vector<int>{0}) << type;
        EXPECT_FALSE(managers[type].wasPushRequested()) << type;
    }
}

TEST_F(Aggregator, NoneEverReadyGiveTheFirstPushAfterNineIntervals)
{
    managers[3].setList(-1, {named("vmnic0")});
    start();
    ASSERT_TRUE(eventually([this] { return pushes() == 1; }));
    // Nine rounds, numbered 0 to 8. After the last one the push goes out although no manager is
    // ready, and wasPushRequested() turns true, which it does not when all are ready in round 0.
    const std::vector<int> nine{0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int type = 0; type < 5; ++type)
    {
        EXPECT_EQ(managers[type].askedIterations(), nine) << type;
        EXPECT_TRUE(managers[type].wasPushRequested()) << type;
    }
    EXPECT_EQ(kyvtest::logCount("RM 2 not ready with inventory"), 9);
}

TEST_F(Aggregator, DocumentIsTheCompactCollectionOfEveryEnabledManager)
{
    managers[0].setList(-1, {named("fc0")});
    Json::Value collectionInfo(Json::objectValue);
    // This entry must leave no trace: of the two objects manager 1 returns, just the HostOSInfo
    // one appears in the expected text, under Oem.
    collectionInfo["CollectionInfo"]["Count"] = 1;
    Json::Value hostInfo(Json::objectValue);
    hostInfo["HostOSInfo"]["OSType"] = 104;
    managers[1].setList(-1, {collectionInfo, hostInfo});
    // Manager 2 keeps a separate list for each code: 1 ends up in StorageControllers, 2 in Drives
    // and 4 in StorageEnclosures. Code 0 gets a list so that a wrong request for it would show up
    // in the document.
    managers[2].setList(0, {named("asked for code 0")});
    managers[2].setList(1, {named("sas-c0")});
    managers[2].setList(2, {named("sas-d0"), named("sas-d1")});
    managers[2].setList(3, {});
    managers[2].setList(4, {named("enc0")});
    managers[3].setList(-1, {named("vmnic0"), named("vmnic1")});
    managers[4].setList(1, {named("nvme-c0")});
    managers[4].setList(2, {named("nvme-d0")});
    // Manager 4 adds to the document with codes 1 and 2 alone. This list is bait, and its name
    // must not reach the expected text.
    managers[4].setList(3, {named("not an NVMe list")});
    managers.setAllReady(true);
    start();
    ASSERT_TRUE(eventually([this] { return pushes() == 1 && aggregator->isInventorySent(); }));
    // The comparison is exact, so it also fixes the order. JsonCpp keeps object members sorted by
    // key, while array entries follow manager order: sas-d0 and sas-d1 from manager 2 come before
    // nvme-d0 from manager 4.
    const std::string expected =
        R"({"HostDataCollection":{"Drives":[{"Name":"sas-d0"},{"Name":"sas-d1"},{"Name":"nvme-d0"}],)"
        R"("EthernetDevices":[{"Name":"vmnic0"},{"Name":"vmnic1"}],"FibreChannelDevices":[{"Name":"fc0"}],)"
        R"("Oem":{"HostOSInfo":{"OSType":104}},"StorageControllers":[{"Name":"sas-c0"},{"Name":"nvme-c0"}],)"
        R"("StorageEnclosures":[{"Name":"enc0"}]}})";
    EXPECT_EQ(payloads("WriteInventory").front(), expected);
    // The command length counts one byte more than the JSON text.
    EXPECT_EQ(rmc->commands().front().command.length, expected.size() + 1);
    EXPECT_TRUE(kyvtest::logContains("*************printing final Json String*******"));
    EXPECT_TRUE(kyvtest::logContains("Success in delivering inventory string to RMC!"));
}

TEST_F(Aggregator, EmptyListsAddNothingAndAnEmptyCollectionSendsNothing)
{
    managers.setAllReady(true);
    start();
    // With nothing to send the push count stays 0, so the flag is what shows that the attempt is
    // over.
    ASSERT_TRUE(eventually([this] { return aggregator->isInventorySent(); }));
    EXPECT_EQ(pushes(), 0u);
    EXPECT_TRUE(kyvtest::logContains("No inventory information found!"));
}

TEST_F(Aggregator, RequestsDuringTheReadinessWaitAreMetByTheFirstPush)
{
    start();
    ASSERT_TRUE(inReadinessWait());
    // The list is set after the thread began to wait. It can still be part of the first push,
    // because lists are collected after the readiness rounds, and that is why the two requests
    // below may be dropped.
    managers[3].setList(-1, {named("vmnic0")});
    aggregator->sendInventory(true);
    aggregator->sendInventory(true);
    EXPECT_EQ(kyvtest::logCount("Dropping inventory send request"), 2);
    managers.setAllReady(true);
    ASSERT_TRUE(eventually([this] { return pushes() == 1 && aggregator->isInventorySent(); }));
    // Stopping the thread before counting keeps a late second push from slipping in after the
    // check.
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), 1u);
    EXPECT_EQ(managers[0].builds.load(), 1);
}

TEST_F(Aggregator, RequestsWhileAPushIsBuiltGiveOneMorePush)
{
    managers[3].setList(-1, {named("vmnic0")});
    managers.setAllReady(true);
    // The closed gate holds the push thread inside manager 0 while it builds, so both requests
    // surely arrive during a build and not before or after it.
    managers[0].closeGate();
    start();
    managers[0].waitInGate();
    aggregator->sendInventory(true);
    aggregator->sendInventory(true);
    managers[0].openGate();
    ASSERT_TRUE(eventually([this] { return pushes() == 2; }));
    aggregator->stopkyvJsonAggregator();
    // Two requests during one build merge into one: the first push plus one more gives 2, not 3.
    EXPECT_EQ(pushes(), 2u);
    EXPECT_EQ(managers[0].builds.load(), 2);
}

TEST_F(Aggregator, ARequestDuringThePushIntervalWakesOnePush)
{
    managers[3].setList(-1, {named("vmnic0")});
    managers.setAllReady(true);
    start();
    ASSERT_TRUE(eventually([this] { return pushes() == 1 && aggregator->isInventorySent(); }));
    // The list changes after the first push, so finding vmnic1 in the last payload proves that the
    // second push collected the lists anew.
    managers[3].setList(-1, {named("vmnic0"), named("vmnic1")});
    aggregator->sendInventory(true);
    ASSERT_TRUE(eventually([this] { return pushes() == 2; }));
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), 2u);
    EXPECT_NE(payloads("WriteInventory").back().find("vmnic1"), std::string::npos);
}

TEST_F(Aggregator, StopDuringTheReadinessWaitGivesNoPush)
{
    start();
    ASSERT_TRUE(inReadinessWait());
    aggregator->stopkyvJsonAggregator();
    EXPECT_EQ(pushes(), 0u);
    EXPECT_FALSE(aggregator->isInventorySent());
    // Fewer than nine rounds shows that the stop cut the wait short instead of letting it run out.
    EXPECT_LT(managers[1].askedIterations().size(), 9u);
    // Events stay limited to the ones that pass before the first push.
    kyvEventHandler().generateEvent(kyvEvent(355, "", "KYV", false, "t", "", "KYV"));
    kyvEventHandler().generateEvent(kyvEvent(434, "", "KYV", false, "t", "", "KYV"));
    ASSERT_EQ(payloads("MPEventGen").size(), 1u);
    EXPECT_NE(payloads("MPEventGen").front().find("\"ID\":434"), std::string::npos);
}

TEST_F(Aggregator, AManagerAskingForAPushUnderItsOwnLockDoesNotDeadlock)
{
    managers[3].setList(-1, {named("vmnic0")});
    managers.setAllReady(true);
    managers[0].closeGate();
    start();
    managers[0].waitInGate();
    // The manager's thread holds its cache lock, which the push thread is
    // about to wait for, and asks for a push.
    std::unique_lock<std::mutex> own(managers[0].ownLock);
    // The gate opens after ownLock is taken, so the push thread is sure to find the lock held.
    managers[0].openGate();
    // The request needs a thread of its own, as this one keeps ownLock meanwhile. If sendInventory
    // waited for something the push thread holds while it is blocked on ownLock, neither could go
    // on, and the timed wait below would run out.
    auto request = std::async(std::launch::async, [this] { aggregator->sendInventory(true); });
    ASSERT_EQ(request.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    own.unlock();
    // The first push finishes once the lock is free, and the request made during its build adds
    // the second.
    EXPECT_TRUE(eventually([this] { return pushes() == 2; }));
}

TEST_F(Aggregator, RmcFailureIsLoggedAndTheNextRequestPushesAgain)
{
    managers[3].setList(-1, {named("vmnic0")});
    managers.setAllReady(true);
    kyvsimRmcFault fault;
    fault.kind = kyvsimRmcFault::Kind::Status;
    fault.frame = 1;
    fault.status = 4;
    rmc->setFaults({fault});
    start();
    // A refused push still counts as the first attempt, so the flag turns true although pushes()
    // stays 0.
    ASSERT_TRUE(eventually([this] { return aggregator->isInventorySent(); }));
    EXPECT_TRUE(kyvtest::logContains("An Error occurred in delivering inventory string to RMC!"));
    EXPECT_EQ(pushes(), 0u);
    rmc->setFaults({});
    aggregator->sendInventory(true);
    EXPECT_TRUE(eventually([this] { return pushes() == 1; }));
}

// How the first push ends, as its line says it, and what gives that end.
struct PushEndCase
{
    const char* name;
    bool lists;    // a manager has a list to send
    bool rmcFails; // the RMC refuses the transfer
    const char* line;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const PushEndCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs the aggregator fixture with a log observer that looks for the line of the current case and
// notes, at the moment it is logged, whether isInventorySent() is already true. The counters are
// atomic because lines can be logged on the push thread while the test thread reads them.
class FirstPushEnd : public Aggregator, public ::testing::WithParamInterface<PushEndCase>
{
protected:
    void SetUp() override
    {
        Aggregator::SetUp();
        const std::string line = GetParam().line;
        // Installed before start(), so the line cannot pass unseen. The text is captured by value
        // because the callback outlives SetUp.
        kyvtest::observeLogLines([this, line](const kyvtest::LogLine& logged) {
            if (logged.text.find(line) != std::string::npos)
            {
                ++ends;
                completeAtTheLine += aggregator->isInventorySent() ? 1 : 0;
            }
        });
    }
    void TearDown() override
    {
        // The callback uses members of this object, so it is removed before the rest is taken
        // down.
        kyvtest::observeLogLines({});
        Aggregator::TearDown();
    }

    std::atomic<int> ends{0};
    std::atomic<int> completeAtTheLine{0};
};

// Whoever reads the line that ends the first push may send events at once:
// when it is written, the filter already lets them through.
TEST_P(FirstPushEnd, IsCompleteWhenItsLineIsWritten)
{
    const PushEndCase& c = GetParam();
    if (c.lists)
    {
        managers[3].setList(-1, {named("vmnic0")});
    }
    if (c.rmcFails)
    {
        kyvsimRmcFault fault;
        fault.kind = kyvsimRmcFault::Kind::Status;
        fault.frame = 1;
        fault.status = 4;
        rmc->setFaults({fault});
    }
    managers.setAllReady(true);
    start();
    ASSERT_TRUE(eventually([this] { return ends.load() == 1; }));
    EXPECT_EQ(completeAtTheLine.load(), 1);
}

// One row for each way the first push can end. NothingToSend needs no fault, since without lists
// no transfer is attempted.
const PushEndCase kPushEnds[] = {
    {"Delivered", true, false, "Success in delivering inventory string to RMC!"},
    {"RmcRefused", true, true, "An Error occurred in delivering inventory string to RMC!"},
    {"NothingToSend", false, false, "No inventory information found!"},
};
INSTANTIATE_TEST_SUITE_P(Ends, FirstPushEnd, ::testing::ValuesIn(kPushEnds), kyvtest::CaseName());
} // namespace
