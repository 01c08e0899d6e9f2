#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The cache build by scope over the stand-in library: which steps each
// scope runs and in what order, the lock, the previous copies, and builds
// and readers on several threads at once.
namespace
{
constexpr const char kEntry[] = "kyvStoreLibInterface::cacheBuild()";
constexpr const char kComplete[] = "kyvStoreLibInterface::cacheBuild() complete";
constexpr const char kCancel[] = "MR library was not initialized hence cancelling cache build";

// Two controllers (2 and 5) with a drive and a volume each; what they
// report carries the fixture's `generation`.
std::string fixtureWith(unsigned generation, const std::string& faults = "[]")
{
    std::string g = std::to_string(generation);
    std::string controllers;
    for (unsigned id : {2u, 5u})
    {
        std::string n = std::to_string(id);
        controllers += std::string(controllers.empty() ? "" : ", ") + "{\"id\": " + n + ", \"serial\": \"SK" + n + "-" +
                       g +
                       R"(", "pci": {"vendor": 4096, "device": 93, "subvendor": 4096, "subdevice": 37633, "bus": 3},
             "drives": [{"deviceId": 8, "interface": 3, "inq36_67": "S)" +
                       n + "-" + g + R"(", "blocks": 10, "logD0": {"maker": "QVD0"}}],
             "volumes": [{"target": 0, "primary": 1, "blocks": )" +
                       std::to_string(2048 * generation) + R"(, "members": [8]}]})";
    }
    return "{\"controllers\": [" + controllers + "], \"faults\": " + faults + "}";
}

kyvStoreLibInterface* initialisedWith(const std::string& fixture)
{
    kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture);
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    EXPECT_TRUE(library->kyvStoreInit());
    return library;
}

void clearCalls()
{
    kyvtest::writeHostFile("/sim/storelib/calls.log", "");
}

// The steps a build ran, named by the command each begins with: the
// controller list, the drive list, the volume list.
std::string stepsOf(const std::vector<kyvtest::StoreLibCall>& calls)
{
    std::string steps;
    for (const kyvtest::StoreLibCall& call : calls)
    {
        if (call.type == kSlCmdTypeLibrary && call.cmd == kSlCmdGetCtrlList)
        {
            steps += "C";
        }
        else if (call.type == kSlCmdTypeController && call.cmd == kSlCmdPdList && call.ctrl == 2)
        {
            steps += "P";
        }
        else if (call.type == kSlCmdTypeController && call.cmd == kSlCmdLdList && call.ctrl == 2)
        {
            steps += "L";
        }
    }
    return steps;
}

using CallKey = std::tuple<unsigned, unsigned, std::uint32_t, unsigned, std::uint32_t>;

std::vector<CallKey> callKeys()
{
    std::vector<CallKey> keys;
    for (const kyvtest::StoreLibCall& call : kyvtest::storeLibCalls())
    {
        keys.emplace_back(call.type, call.cmd, call.ctrl, call.id, call.status);
    }
    return keys;
}

std::uint64_t capacityOf(kyvStoreLibInterface* library, unsigned ctrlId)
{
    std::vector<kyvStoreLibInterface::LD_INFO> volumes = library->getLDInventoryForCtrl(ctrlId);
    return volumes.size() == 1 ? volumes[0].capacityBytes : 0;
}
} // namespace

// Each scope text after a build of the first fixture, over the second: the
// steps it runs, in order, as the library's call log shows them, and the
// caches it renews. Every scope takes the lock and lets it go.
TEST(CacheBuild, Scopes)
{
    const struct
    {
        const char* scope;
        const char* steps;
        bool controllers;
        bool drives;
        bool volumes;
    } cases[] = {
        {"All", "CPL", true, true, true},        {"ALL_EVENT", "CPL", true, true, true},
        {"PD_EVENT", "P", false, true, false},   {"LD_EVENT", "L", false, false, true},
        {"CTRL_EVENT", "C", true, false, false}, {"BBU_EVENT", "", false, false, false},
        {"all", "", false, false, false},        {"", "", false, false, false},
        {"LD_EVENT ", "", false, false, false},
    };
    kyvStoreLibInterface* library = initialisedWith(fixtureWith(1));
    for (const auto& c : cases)
    {
        kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixtureWith(1));
        library->cacheBuild("All");
        kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixtureWith(2));
        clearCalls();
        kyvtest::clearLog();
        library->cacheBuild(c.scope);
        EXPECT_EQ(stepsOf(kyvtest::storeLibCalls()), c.steps) << c.scope;
        EXPECT_TRUE(kyvtest::logContains(kEntry)) << c.scope;
        EXPECT_TRUE(kyvtest::logContains(kComplete)) << c.scope;
        const char* generation = c.controllers ? "-2" : "-1";
        EXPECT_EQ(library->getControllerInventory(5).serialNumber, std::string("SK5") + generation) << c.scope;
        std::vector<kyvStoreLibInterface::PD_INFO> drives = library->getPDInventoryForCtrl(5);
        ASSERT_EQ(drives.size(), 1u) << c.scope;
        EXPECT_EQ(drives[0].serialNumber, c.drives ? "S5-2" : "S5-1") << c.scope;
        EXPECT_EQ(capacityOf(library, 5), c.volumes ? 2097152u : 1048576u) << c.scope;
        ASSERT_TRUE(library->cache_lock.try_lock()) << c.scope;
        library->cache_lock.unlock();
    }
}

// Before a successful initialise a build is cancelled without the lock:
// it ends while another thread holds the lock.
TEST(CacheBuild, CancelledBeforeInitialise)
{
    kyvtest::writeHostFile("/sim/storelib/fixture.json", fixtureWith(1, R"([{"type": 0, "cmd": 0, "status": 32811}])"));
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    EXPECT_FALSE(library->kyvStoreInit());
    clearCalls();
    ASSERT_TRUE(library->cache_lock.try_lock());
    std::future<void> build = std::async(std::launch::async, [library] { library->cacheBuild("All"); });
    bool ended =
        kyvtest::eventually([&build] { return build.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    library->cache_lock.unlock();
    build.wait();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(kyvtest::logContains(kCancel));
    EXPECT_FALSE(kyvtest::logContains(kComplete));
    EXPECT_TRUE(kyvtest::storeLibCalls().empty());
    EXPECT_TRUE(library->getControllerCollection().empty());
    EXPECT_TRUE(library->getLDInventoryForCtrl(2).empty());
}

// A scope that rebuilds nothing still waits for the lock and lets it go.
TEST(CacheBuild, UnknownScopeTakesTheLock)
{
    kyvStoreLibInterface* library = initialisedWith(fixtureWith(1));
    library->cacheBuild("All");
    kyvtest::clearLog();
    library->cache_lock.lock();
    std::thread build([library] { library->cacheBuild("BBU_EVENT"); });
    EXPECT_TRUE(kyvtest::eventually([] { return kyvtest::logContains(kEntry); }));
    EXPECT_FALSE(kyvtest::logContains(kComplete));
    library->cache_lock.unlock();
    build.join();
    EXPECT_TRUE(kyvtest::logContains(kComplete));
    EXPECT_EQ(capacityOf(library, 2), 1048576u);
}

// The previous copies: the controller step keeps its previous copy when it
// finds no controller, the drive and volume steps always replace theirs.
TEST(CacheBuild, PreviousCopies)
{
    kyvStoreLibInterface* library = initialisedWith(fixtureWith(1));
    library->cacheBuild("All");
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", R"({"controllers": []})");
    library->cacheBuild("All");
    EXPECT_TRUE(library->getControllerCollection().empty());
    EXPECT_TRUE(library->getLDInventoryForCtrl(2).empty());
    EXPECT_EQ(library->prevCtrlInfoList.size(), 2u);
    EXPECT_EQ(library->prevPdInfoMap.size(), 2u);
    EXPECT_EQ(library->prevLdInfoMap.size(), 2u);
    library->cacheBuild("All");
    EXPECT_EQ(library->prevCtrlInfoList.size(), 2u);
    EXPECT_TRUE(library->prevPdInfoMap.empty());
    EXPECT_TRUE(library->prevLdInfoMap.empty());
}

// A reader while a build holds the lock past its three tries gets the last
// complete build's volumes, and the new ones once the build is done.
TEST(CacheBuild, ReaderDuringABuildGetsTheLastCompleteBuild)
{
    kyvStoreLibInterface* library = initialisedWith(fixtureWith(1));
    library->cacheBuild("All");
    ASSERT_EQ(capacityOf(library, 2), 1048576u);
    // 100 s scaled: well past a reader's three tries.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json",
                             fixtureWith(2, R"([{"type": 3, "cmd": 0, "ctrl": 2, "delayMs": 100000}])"));
    clearCalls();
    std::thread build([library] { library->cacheBuild("LD_EVENT"); });
    EXPECT_TRUE(
        kyvtest::eventually([] { return kyvtest::countStoreLibCalls(kSlCmdTypeController, kSlCmdLdList) > 0; }));
    EXPECT_EQ(capacityOf(library, 2), 1048576u);
    EXPECT_TRUE(kyvtest::logContains("Failed to acquire lock."));
    build.join();
    EXPECT_EQ(capacityOf(library, 2), 2097152u);
}

// Two builds at once, standing in for the event thread and the manager
// thread, with a reader on a third: the library sees one whole build after
// the other, each controller's commands addressed to it, and the reader
// always a complete cache.
TEST(CacheBuild, TwoThreadsBuildOneAfterTheOther)
{
    kyvStoreLibInterface* library = initialisedWith(fixtureWith(1));
    library->cacheBuild("All");
    clearCalls();
    library->cacheBuild("All");
    std::vector<CallKey> one = callKeys();
    ASSERT_FALSE(one.empty());
    clearCalls();

    std::atomic<bool> building{true};
    std::atomic<int> incomplete{0};
    std::thread reader([library, &building, &incomplete] {
        while (building)
        {
            incomplete += library->getLDInventoryForCtrl(5).size() != 1;
            incomplete += library->getPDInventoryForCtrl(2).size() != 1;
        }
    });
    std::thread events([library] { library->cacheBuild("ALL_EVENT"); });
    std::thread manager([library] { library->cacheBuild("All"); });
    events.join();
    manager.join();
    building = false;
    reader.join();

    std::vector<CallKey> both = one;
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(callKeys(), both);
    EXPECT_EQ(incomplete.load(), 0);
    EXPECT_EQ(capacityOf(library, 5), 1048576u);
}
