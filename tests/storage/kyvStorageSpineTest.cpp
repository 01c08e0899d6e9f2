/*
 * Runs the storage resource manager against fake factories and controllers that write their calls
 * to a journal, from which the tests read what was called, how often and in what order. Some tests
 * call one pass, pollDevices() or cacheBuild(), on their own thread. Others run init() on a second
 * thread, wait for a journal entry or a log line, and join the thread once the loop has ended.
 * Factories reach the manager through a global registry, which the fixture empties before and
 * after each test. Separate groups cover the registries, the gcd helper, the model lookup and the
 * reference counts that decide when a controller is deleted.
 */
#include "core/kyvRefreshLoop.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/storage_utils.h"
#include "storage/kyvFakeStorage.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kyvtest::FakeStorageController;
using kyvtest::FakeStorageFactory;
using kyvtest::FakeStorageJournal;

// ---- Registries -------------------------------------------------------------

TEST(Registry, AFactoryRegisteredTwiceIsOneEntryAtTheEnd)
{
    FakeStorageJournal journal;
    FakeStorageFactory first("A", journal);
    FakeStorageFactory second("B", journal);
    kyvtest::clearStorageFactories();
    kyvtest::registerStorageFactory(&first);
    kyvtest::registerStorageFactory(&second);
    // Registering again moves the entry instead of ignoring the call: the list goes from first,
    // second to second, first. As factories are walked in list order, this changes the order in
    // which they are served.
    kyvtest::registerStorageFactory(&first);
    std::vector<IkyvStorageControllerFactory*> expected{&second, &first};
    EXPECT_EQ(kyvtest::storageFactories(), expected);
}

// The registry test uses this function and the next one for their addresses, which show which of
// two records with the same name has survived.
bool claimNothing(unsigned int, unsigned int, std::string&, bool, kyvStorageController**)
{
    return false;
}

bool claimEverything(unsigned int, unsigned int, std::string&, bool, kyvStorageController** out)
{
    *out = nullptr;
    return true;
}

TEST(Registry, AClassRecordWithARegisteredNameReplacesItAtTheEnd)
{
    using Classes = kyvRegistryManager<_KYV_STORAGE_CONTROLLER_CLASS_METADATA>;
    // Empties the list whatever it held before, so that the size and the indices checked below
    // belong to this test alone.
    Classes::_registryList().clear();
    // Constructing the object is what registers the record; the variables are not used again.
    Classes first({"kyvFirstController", &claimNothing, nullptr});
    Classes second({"kyvSecondController", &claimNothing, nullptr});
    // Same name as the first record but another claim function. The list goes from first, second
    // to second, again, so the newest record for a name wins.
    Classes again({"kyvFirstController", &claimEverything, nullptr});
    const std::vector<_KYV_STORAGE_CONTROLLER_CLASS_METADATA>& classes = Classes::_registryList();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].className, "kyvSecondController");
    EXPECT_EQ(classes[1].className, "kyvFirstController");
    EXPECT_EQ(classes[1].claimDevice, &claimEverything);
}

// ---- Utilities --------------------------------------------------------------

struct GcdCase
{
    const char* name;
    long a;
    long b;
    long gcd;
};

// Failure messages show the case by its name.
void PrintTo(const GcdCase& item, std::ostream* out)
{
    *out << item.name;
}

// For 45 and 10, Euclid's steps leave 5 and then 0, so the result is 5. For 7 and 10 the first
// step merely swaps the two, and the remainders 3, 1 and 0 give 1. A zero on either side must
// return the other number and must not lead to a division by zero.
const GcdCase kGcds[] = {
    {"Sixty", 60, 10, 10},     {"FortyFive", 45, 10, 5}, {"Seven", 7, 10, 1},
    {"SecondZero", 10, 0, 10}, {"FirstZero", 0, 10, 10}, {"DefaultRefresh", 3600, 10, 10},
};

class Gcd : public ::testing::TestWithParam<GcdCase>
{
};

TEST_P(Gcd, ByEuclid)
{
    EXPECT_EQ(compute_gcd(GetParam().a, GetParam().b), GetParam().gcd);
}

INSTANTIATE_TEST_SUITE_P(Storage, Gcd, ::testing::ValuesIn(kGcds), kyvtest::CaseName());

// ---- The manager with fake factories ---------------------------------------

// Two registered factories, the first with two controllers.
class StorageSpine : public ::testing::Test
{
protected:
    // A is registered before B, and the expected call lists rely on that order. Each new
    // controller starts with one reference, which belongs to the factory's list.
    void SetUp() override
    {
        kyvtest::clearStorageFactories();
        first.addController(new FakeStorageController("a1", journal, destroyed));
        first.addController(new FakeStorageController("a2", journal, destroyed));
        kyvtest::registerStorageFactory(&first);
        kyvtest::registerStorageFactory(&second);
    }
    // The registry holds plain pointers to the two factories, which are destroyed with the fixture
    // right after this, so they have to be taken out first.
    void TearDown() override { kyvtest::clearStorageFactories(); }

    SASResourceManager* manager() { return SASResourceManager::getInstance(); }
    // init() stays in its loop until it is stopped or the clock fails. The caller has to join the
    // thread, because destroying a joinable std::thread ends the process.
    std::thread startLoop()
    {
        return std::thread([this] { manager()->init(); });
    }
    // Waits, since the call is made on the loop's thread. It succeeds as soon as the count is 1,
    // which does not rule out a second call later; tests that need that count again after the
    // join.
    bool calledOnce(const std::string& call)
    {
        return kyvtest::eventually([&] { return journal.count(call) == 1; });
    }

    // Declared before the factories, which keep using the journal: members are destroyed in
    // reverse order, so the journal and the counter outlive them.
    FakeStorageJournal journal;
    std::atomic<int> destroyed{0};
    FakeStorageFactory first{"A", journal};
    FakeStorageFactory second{"B", journal};
};

TEST_F(StorageSpine, InitInitialisesEveryFactoryOnceAndAFailureOnlyLogs)
{
    // B reports failure but is still expected to take part in discovery and shutdown like A.
    second.initializeResult = false;
    std::thread loop = startLoop();
    // The loop runs with both.
    ASSERT_TRUE(calledOnce("B.discoverControllers"));
    manager()->stopResourceManagerJob();
    loop.join();
    // A second stop finds no loop.
    manager()->stopResourceManagerJob();
    EXPECT_EQ(journal.count("A.initialize"), 1);
    EXPECT_EQ(journal.count("B.initialize"), 1);
    for (FakeStorageFactory* factory : {&first, &second})
    {
        // The factory whose initialisation failed must have been given the subject too.
        ASSERT_NE(factory->subject.load(), nullptr) << factory->name;
        EXPECT_EQ(factory->subject.load()->getSubjectName(), "SAS_RM");
    }
    char failed[128];
    // The pointer is converted to the interface type before it becomes void*, because the address
    // of a base part can differ from that of the whole object, and the log is expected to show the
    // interface pointer.
    std::snprintf(failed, sizeof failed, "Factory [%p] failed initialization process.",
                  static_cast<void*>(static_cast<IkyvStorageControllerFactory*>(&second)));
    EXPECT_EQ(kyvtest::logCount("failed initialization process."), 1);
    EXPECT_TRUE(kyvtest::logContains(failed));
    EXPECT_EQ(journal.count("A.shutdownFactory"), 1);
    EXPECT_EQ(journal.count("B.shutdownFactory"), 1);
}

// One manager pass with what it must leave behind: calls is the full journal in order, and logged
// has to appear exactly once. The discoverResult value goes to the first factory alone.
struct PassCase
{
    const char* name;
    std::function<void(SASResourceManager*)> pass;
    int discoverResult;
    std::vector<std::string> calls;
    const char* logged;
};

// Failure messages show the case by its name.
void PrintTo(const PassCase& item, std::ostream* out)
{
    *out << item.name;
}

// A has two controllers and B has none. A build therefore makes 1 call to A, 5 to each controller
// and 1 to B, 12 in all. Within a controller enableEvents comes last, after its inventory has been
// discovered. When A's discovery fails, its controllers are skipped, but B is still served.
const PassCase kPasses[] = {
    {"Poll",
     [](SASResourceManager* manager) { manager->pollDevices(); },
     0,
     {"A.poll", "A.getControllers(255)", "a1.poll", "a2.poll", "B.poll", "B.getControllers(255)"},
     "Polling devices."},
    {"Build",
     [](SASResourceManager* manager) { manager->cacheBuild(); },
     0,
     {"A.discoverControllers", "a1.discoverInventory", "a1.discoverPhysicalDiskInventory",
      "a1.discoverLogicalDiskInventory", "a1.discoverStorageEnclosureInventory", "a1.enableEvents",
      "a2.discoverInventory", "a2.discoverPhysicalDiskInventory", "a2.discoverLogicalDiskInventory",
      "a2.discoverStorageEnclosureInventory", "a2.enableEvents", "B.discoverControllers"},
     "Building storage cache."},
    // A failed discovery's pointers carry their references all the same.
    {"BuildWithAFailedDiscovery",
     [](SASResourceManager* manager) { manager->cacheBuild(); },
     -1,
     {"A.discoverControllers", "B.discoverControllers"},
     "discoverControllers() completed with -1."},
};

// StorageSpine already is a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class Passes : public StorageSpine, public ::testing::WithParamInterface<PassCase>
{
};

TEST_P(Passes, WalkEveryFactoryInOrderAndDropEveryReference)
{
    first.discoverResult = GetParam().discoverResult;
    GetParam().pass(manager());
    // Comparing the whole journal also catches extra calls and a changed order, which single
    // counts would miss.
    EXPECT_EQ(journal.all(), GetParam().calls);
    EXPECT_EQ(kyvtest::logCount(GetParam().logged), 1);
    // Checks the references from both sides. One drop too many in the pass would have deleted a
    // controller by now; one too few would keep it alive after the list lets go, and the count
    // below would stay under 2.
    EXPECT_EQ(destroyed.load(), 0);
    // Only the list's references are left.
    first.releaseControllers();
    EXPECT_EQ(destroyed.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Storage, Passes, ::testing::ValuesIn(kPasses), kyvtest::CaseName());

TEST_F(StorageSpine, ARebuildAskedForInsideABuildIsServedAndItsPushComesOnce)
{
    std::atomic<bool> asked{false};
    // Controller code calls both while the build holds the cache lock.
    first.onDiscover = [&asked] {
        // The exchange lets just the first discovery ask. Without it every rebuild would request
        // another one, and the loop would keep building.
        if (!asked.exchange(true))
        {
            // Both calls have to return without waiting for the build to end, as they are made
            // from inside it.
            SASResourceManager::sendInventorytToRMCOnCacheBuild();
            SASResourceManager::invalidateInventoryCache();
        }
    };
    std::thread loop = startLoop();
    // The refresh interval is an hour: only the request builds again.
    ASSERT_TRUE(kyvtest::eventually([&] { return journal.count("B.discoverControllers") == 2; }));
    manager()->stopResourceManagerJob();
    loop.join();
    // Two builds have run, but the one request led to one push.
    EXPECT_EQ(kyvtest::logCount("SASRM requesting cache push"), 1);
    EXPECT_EQ(journal.count("A.poll"), 0);
}

// A wall clock 9.9 seconds behind the real one: each of the loop's
// 10-second waits ends after a tenth of a second, and every pass polls.
int clockBehind(clockid_t clock, timespec* now)
{
    int result = clock_gettime(clock, now);
    // Takes off ten seconds and adds back a tenth. With a real time of 100.95 s the fields become
    // 90 s and 1050000000 ns, and the carry below makes that 91.05 s. A deadline ten seconds later
    // is 101.05 s, a tenth of a second from now.
    now->tv_sec -= 10;
    now->tv_nsec += 100000000;
    // A timespec needs its nanoseconds below one second, and waits that take a deadline reject
    // larger values.
    if (now->tv_nsec >= 1000000000)
    {
        now->tv_nsec -= 1000000000;
        ++now->tv_sec;
    }
    return result;
}

// A clock reader in place for a scope; the real clock back on every way out.
class ScopedClockReader
{
public:
    // The reader is set for the class, not for one loop, so it affects whichever loop reads the
    // clock during this scope. Passing nullptr brings the real clock back.
    explicit ScopedClockReader(kyvRefreshLoop::ClockReader reader) { kyvRefreshLoop::setClockReader(reader); }
    ~ScopedClockReader() { kyvRefreshLoop::setClockReader(nullptr); }
    // A copy would put the real clock back when it was destroyed, while the original scope was
    // still running.
    ScopedClockReader(const ScopedClockReader&) = delete;
    ScopedClockReader& operator=(const ScopedClockReader&) = delete;
};

// The manager's loop on a thread of its own, stopped and joined on every way
// out.
class RunningLoop
{
public:
    explicit RunningLoop(SASResourceManager* loopManager)
        : manager(loopManager), thread([loopManager] { loopManager->init(); })
    {
    }
    ~RunningLoop() { stop(); }
    void stop()
    {
        // After an explicit stop() the thread is no longer joinable, so the destructor's second
        // call does nothing.
        if (thread.joinable())
        {
            // Stop has to come before join: init() does not return until it is told to, and
            // joining first would wait for ever.
            manager->stopResourceManagerJob();
            thread.join();
        }
    }
    RunningLoop(const RunningLoop&) = delete;
    RunningLoop& operator=(const RunningLoop&) = delete;

private:
    SASResourceManager* manager;
    std::thread thread;
};

TEST_F(StorageSpine, APushRequestAloneWaitsForTheNextBuild)
{
    {
        // Declared first, so the loop has stopped before the clock goes back.
        ScopedClockReader clock(&clockBehind);
        RunningLoop loop(manager());
        // Waits until the first build is complete. A push requested earlier could be served by
        // that build, and the test would no longer show a request standing alone.
        ASSERT_TRUE(kyvtest::eventually([this] { return manager()->isInventoryReady(0); }));
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
        // A request the loop acts on is served before its next poll but one:
        // the poll counted now may have been decided before the request.
        const int polls = journal.count("A.poll");
        ASSERT_TRUE(kyvtest::eventually([&] { return journal.count("A.poll") >= polls + 2; }));
    }
    // The polls went by without a second build and without a push, so the request is still pending
    // when the loop ends.
    EXPECT_EQ(journal.count("A.discoverControllers"), 1);
    EXPECT_EQ(kyvtest::logCount("SASRM requesting cache push"), 0);
    // The loop has stopped, so these builds run on the test's thread. The first serves the pending
    // push, and the second finds none, which keeps the count at 1.
    manager()->cacheBuild();
    manager()->cacheBuild();
    EXPECT_EQ(kyvtest::logCount("SASRM requesting cache push"), 1);
}

TEST_F(StorageSpine, AStopDuringABuildReturnsOnceEveryFactoryIsShutDown)
{
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Holds the build inside A's discovery until the gate opens. The shared future may be waited
    // on repeatedly, so the hook would also work in a later build.
    first.onDiscover = [open] { open.wait(); };
    std::thread loop = startLoop();
    ASSERT_TRUE(calledOnce("A.discoverControllers"));
    std::atomic<bool> returned{false};
    std::atomic<int> shutDownAtReturn{0};
    // Stopping blocks until the loop has finished, so it needs a thread of its own; on the test's
    // thread the gate could never be opened. The shutdown count is taken right after the return,
    // to show that both factories were already down at that moment.
    std::thread stopper([&] {
        manager()->stopResourceManagerJob();
        shutDownAtReturn.store(journal.count("A.shutdownFactory") + journal.count("B.shutdownFactory"));
        returned.store(true);
    });
    // The log line shows that the stop request has been made. With the gate still closed the build
    // cannot end, so the stopper must not have returned yet.
    ASSERT_TRUE(kyvtest::eventually([] { return kyvtest::logContains("Signalled for stop."); }));
    EXPECT_FALSE(returned.load());
    gate.set_value();
    stopper.join();
    loop.join();
    EXPECT_EQ(shutDownAtReturn.load(), 2);
    // The build was finished, and no other followed: the factories' calls.
    std::vector<std::string> expected{"A.initialize",          "B.initialize",      "A.discoverControllers",
                                      "B.discoverControllers", "A.shutdownFactory", "B.shutdownFactory"};
    std::vector<std::string> calls = journal.all();
    // Drops the controllers' own entries, such as those starting with "a1.", and keeps the
    // factories' calls. Calling rfind with position 0 matches at the start of the string alone, so
    // it works as a prefix test.
    calls.erase(
        std::remove_if(calls.begin(), calls.end(),
                       [](const std::string& call) { return call.rfind("A.", 0) != 0 && call.rfind("B.", 0) != 0; }),
        calls.end());
    EXPECT_EQ(calls, expected);
}

TEST_F(StorageSpine, AStopBeforeTheLoopShutsTheFactoriesDownAtItsFirstPass)
{
    // A stop made with no loop running is not lost: the loop started next sees it. The factories
    // are still initialised and shut down, but nothing is built, so the inventory never becomes
    // ready.
    manager()->stopResourceManagerJob();
    std::thread loop = startLoop();
    loop.join();
    EXPECT_EQ(journal.count("A.initialize"), 1);
    EXPECT_EQ(journal.count("A.discoverControllers"), 0);
    EXPECT_EQ(journal.count("A.shutdownFactory"), 1);
    EXPECT_EQ(journal.count("B.shutdownFactory"), 1);
    EXPECT_FALSE(manager()->isInventoryReady(0));
}

int clockThatFails(clockid_t, timespec*)
{
    // Set because the loop's error message prints errno; EINVAL is 22 on Linux, the number the
    // test looks for.
    errno = EINVAL;
    return -1;
}

TEST_F(StorageSpine, AClockThatCannotBeReadEndsTheLoopWithTheFactoriesShutDown)
{
    kyvRefreshLoop::setClockReader(&clockThatFails);
    std::thread loop = startLoop();
    // No stop is requested here. The join returns because the failed clock ends the loop by
    // itself.
    loop.join();
    kyvRefreshLoop::setClockReader(nullptr);
    EXPECT_TRUE(kyvtest::logContains("Failed to get current time! (errno: 22)"));
    // One build took place, so the clock failure ended the loop after the first discovery and
    // before another.
    EXPECT_EQ(journal.count("A.discoverControllers"), 1);
    EXPECT_EQ(journal.count("A.shutdownFactory"), 1);
    EXPECT_EQ(journal.count("B.shutdownFactory"), 1);
    // Nothing is left to wait for.
    manager()->stopResourceManagerJob();
    EXPECT_TRUE(kyvtest::logContains("Resource manager stopped."));
}

struct ModelCase
{
    const char* name;
    unsigned chipsetId;
    unsigned boardId;
    bool supported;
};

// Failure messages show the case by its name.
void PrintTo(const ModelCase& item, std::ostream* out)
{
    *out << item.name;
}

// Board 0 in a factory's list stands for any board of that chipset, so 0x10e2 with 0x55aa is
// supported. Chipset 0x16d0 is listed with boards 0x0011 and 0x0012, so 0x0013 is refused. A board
// of 0 in the question does not help a chipset that nobody lists.
const ModelCase kModels[] = {
    {"AnyBoardOfAChipsetListedWithBoardZero", 0x10e2, 0x55aa, true},
    {"ANamedBoardOfTheSecondFactory", 0x16d0, 0x0012, true},
    {"ABoardThatNoPairNames", 0x16d0, 0x0013, false},
    {"AChipsetNoFactoryLists", 0x00c4, 0, false},
};

class Models : public StorageSpine, public ::testing::WithParamInterface<ModelCase>
{
};

TEST_P(Models, AreSupportedWhenARegisteredFactoryListsThem)
{
    // The supported 0x16d0 case matches the second pair of the second factory, so a search that
    // stopped at the first factory or the first pair would fail.
    first.models = {std::make_tuple(0x10e2u, 0u)};
    second.models = {std::make_tuple(0x16d0u, 0x0011u), std::make_tuple(0x16d0u, 0x0012u)};
    EXPECT_EQ(SASResourceManager::isControllerModelSupported(GetParam().chipsetId, GetParam().boardId),
              GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(Storage, Models, ::testing::ValuesIn(kModels), kyvtest::CaseName());

// ---- References -------------------------------------------------------------

TEST_F(StorageSpine, TwoHoldersOnTwoThreadsDeleteTheControllerOnceByTheLastDrop)
{
    // This factory is not registered, so the manager cannot take references to the controller and
    // the count depends on this test alone.
    FakeStorageJournal own;
    FakeStorageFactory factory("F", own);
    factory.addController(new FakeStorageController("c", own, destroyed));
    // Handed out twice, as to the manager and to the event path.
    std::vector<IkyvStorageController*> held[2];
    // Each call adds a reference for its caller. With the one held by the list the controller now
    // has three, and all three must be dropped before it is deleted.
    factory.getControllers(0xFF, held[0]);
    factory.getControllers(0xFF, held[1]);
    ASSERT_EQ(held[0].size(), 1u);
    std::atomic<bool> deletedWhileHeld{false};
    // Each thread takes and drops an extra reference 20000 times while the other does the same. A
    // counter without atomic updates would lose some, and the controller would be deleted early or
    // not at all.
    auto holder = [&](std::vector<IkyvStorageController*>& mine) {
        for (int i = 0; i < 20000; ++i)
        {
            mine[0]->takeReference();
            mine[0]->dropReference();
        }
        // Checked before the thread gives up its own reference, so the controller must still exist
        // at this point.
        if (destroyed.load() != 0)
        {
            deletedWhileHeld.store(true);
        }
        mine[0]->dropReference();
    };
    std::thread one(holder, std::ref(held[0]));
    std::thread two(holder, std::ref(held[1]));
    // The list's reference is dropped while the threads are running, so any of the three owners
    // may turn out to be the last one.
    factory.releaseControllers();
    one.join();
    two.join();
    EXPECT_FALSE(deletedWhileHeld.load());
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(own.count("c.deleted"), 1);
}

TEST_F(StorageSpine, AControllerRemovedWhileHeldStaysValidUntilItsHolderDropsIt)
{
    // One reference is the factory list's, one the holder's.
    FakeStorageController* held = new FakeStorageController("c", journal, destroyed);
    // The count goes from 1 to 2 here, back to 1 with the removal, and to 0 with the holder's
    // drop, which deletes the controller. The pointer is invalid after that last drop.
    held->takeReference();
    // The removal drops the list's reference.
    held->processDeviceRemoval();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_TRUE(held->isRemoved());
    held->dropReference();
    EXPECT_EQ(destroyed.load(), 1);
    // With no other holder the removal itself deletes it.
    FakeStorageController* alone = new FakeStorageController("d", journal, destroyed);
    // The count goes from 1 to 0 inside this call, so the pointer must not be used once it
    // returns.
    alone->processDeviceRemoval();
    EXPECT_EQ(destroyed.load(), 2);
}
} // namespace
