#include "common/kyvUtils.h"
#include "kyvsimHost.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "sim/storelib/kyvsimStoreLib.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

// The command channel over the stand-in library once it is initialised:
// the controller list, the addressing of controllers, the cache lock and
// its reader rule, commands from several threads, and the child handler.
namespace
{
constexpr const char kClampWarning[] = "The controller list counts";
constexpr const char kRepeatWarning[] = "The controller list names an id more than once";

void initialiseWith(const std::string& fixture)
{
    kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture);
    ASSERT_TRUE(kyvStoreLibInterface::getInstance()->kyvStoreInit());
}

struct ListCase
{
    const char* name;
    const char* fixture;
    std::map<unsigned int, unsigned int> someEntries; // must be in the map
    std::size_t mapSize;
    unsigned initListCount; // gCtrlList after initialisation
    const char* warning;    // the clamp's count, or none
    const char* repeats;    // the repeats' warning, or none
    int repeatWarnings;     // one for each list read that repeats ids
};

const ListCase kListCases[] = {
    {"IdsWithTheirTopByteCleared",
     R"({"controllers": [{"id": 0}, {"id": 16777221}]})",
     {{0, 0}, {1, 5}},
     2,
     2,
     nullptr,
     nullptr,
     0},
    // Not an answer that the controllers are gone: the list read before
    // stays, here the initialisation's.
    {"FailingListCommandKeepsTheListBefore",
     R"({"controllers": [{"id": 4}], "faults": [{"type": 0, "cmd": 3, "status": 32770}]})",
     {{0, 4}},
     1,
     1,
     nullptr,
     nullptr,
     0},
    // The zeros after the real ids name controller 0 once.
    {"CountOf65IsClamped",
     R"({"controllers": [{"id": 3}, {"id": 4}], "faults": [{"type": 0, "cmd": 3, "count": 65}]})",
     {{0, 3}, {1, 4}, {2, 0}},
     3,
     2,
     "counts 65 entries",
     "(61 repeats)",
     1},
    {"CountOf300IsClamped",
     R"({"controllers": [{"id": 3}], "faults": [{"type": 0, "cmd": 3, "count": 300}]})",
     {{0, 3}, {1, 0}},
     2,
     1,
     "counts 300 entries",
     "(62 repeats)",
     1},
    {"InitListCountIsClampedToo",
     R"({"controllers": [{"id": 3}, {"id": 4}], "faults": [{"type": 0, "cmd": 0, "count": 300}]})",
     {{0, 3}, {1, 4}},
     2,
     3,
     "counts 300 entries",
     "(61 repeats)",
     1},
    // The same controller twice (the second time with another top byte):
    // it is cached under one id, so it is listed once.
    {"RepeatedIdsAreSkipped",
     R"({"controllers": [{"id": 7}, {"id": 2}, {"id": 7}, {"id": 16777218}]})",
     {{0, 7}, {1, 2}},
     2,
     2,
     nullptr,
     "(2 repeats)",
     2},
};

class ControllerList : public ::testing::TestWithParam<ListCase>
{
};
} // namespace

TEST_P(ControllerList, MapsIndexesToIds)
{
    const ListCase& c = GetParam();
    initialiseWith(c.fixture);
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    EXPECT_EQ(kyvStoreLibInterface::gCtrlList.count, c.initListCount);
    std::map<unsigned int, unsigned int> map = library->getCtrlList();
    EXPECT_EQ(map, library->ctrlIdMap);
    EXPECT_EQ(map.size(), c.mapSize);
    for (const auto& entry : c.someEntries)
    {
        ASSERT_EQ(map.count(entry.first), 1u) << entry.first;
        EXPECT_EQ(map[entry.first], entry.second) << entry.first;
    }
    if (c.warning != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, c.warning));
    }
    else
    {
        EXPECT_FALSE(kyvtest::logContains(kClampWarning));
    }
    // One warning for a list that repeats ids, however many repeats.
    EXPECT_EQ(kyvtest::logCount(kRepeatWarning), c.repeatWarnings);
    if (c.repeats != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, std::string(kRepeatWarning) + " " + c.repeats));
    }
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerList, ::testing::ValuesIn(kListCases), kyvtest::CaseName());

// Commands address the controller at their index of the latest list read,
// whatever the initialisation listed there (a controller gone before it,
// another order); an index that list lacks addresses nothing.
TEST(ControllerAddressing, CommandsAddressTheLatestList)
{
    initialiseWith(R"({"controllers": [{"id": 2}, {"id": 5}]})");
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    library->currentCtrlIndex = 1;
    std::uint32_t before = 0;
    EXPECT_TRUE(library->currentControllerId(before));
    EXPECT_EQ(before, 5u) << "before any list is read, the initialisation's";
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", R"({"controllers": [{"id": 9}, {"id": 2}]})");
    std::map<unsigned int, unsigned int> expected = {{0, 9}, {1, 2}};
    EXPECT_EQ(library->getCtrlList(), expected);
    EXPECT_EQ(library->listedControllerIds(), (std::vector<std::uint32_t>{9, 2}));

    const struct
    {
        std::uint32_t index;
        bool addressed;
        std::uint32_t ctrlId;
    } cases[] = {
        {0, true, 9}, {1, true, 2}, {2, false, 0}, {64, false, 0}, {kyvStoreLibInterface::kNoCtrlIndex, false, 0}};
    for (const auto& c : cases)
    {
        library->currentCtrlIndex = c.index;
        std::uint32_t ctrlId = 0xDEAD;
        EXPECT_EQ(library->currentControllerId(ctrlId), c.addressed) << c.index;
        if (c.addressed)
        {
            EXPECT_EQ(ctrlId, c.ctrlId) << c.index;
        }
        // The channel still reaches the library, whatever the index.
        _SL_LIB_CMD_PARAM_T command = {};
        command.cmdType = kSlCmdTypeLibrary;
        command.cmd = kSlCmdExitLib;
        EXPECT_EQ(library->ProcessLibCommandCall(&command), kSlStatusOk) << c.index;
    }
}

// What the stand-in makes of records it cannot take, and of a command it
// does not know: a status of its own and a line in its call log.
TEST(CommandChannel, RecordsTheLibraryRefuses)
{
    initialiseWith(R"({"controllers": [{"id": 0}]})");
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    _SL_CTRL_LIST_T list = {};
    const struct
    {
        const char* name;
        std::uint8_t type;
        std::uint8_t cmd;
        std::uint8_t initLib;
        std::uint32_t size;
        void* data;
        std::uint32_t status;
    } cases[] = {
        {"list", kSlCmdTypeLibrary, kSlCmdGetCtrlList, 0, sizeof(list), &list, kSlStatusOk},
        {"short size", kSlCmdTypeLibrary, kSlCmdGetCtrlList, 0, 100, &list, kyvsim::kStoreLibBadFrame},
        {"no data", kSlCmdTypeLibrary, kSlCmdGetCtrlList, 0, sizeof(list), nullptr, kyvsim::kStoreLibBadFrame},
        {"init flag on the list", kSlCmdTypeLibrary, kSlCmdGetCtrlList, 1, sizeof(list), &list,
         kyvsim::kStoreLibBadFrame},
        {"leave", kSlCmdTypeLibrary, kSlCmdExitLib, 0, 0, nullptr, kSlStatusOk},
        {"unknown", 5, 1, 0, 0, nullptr, kyvsim::kStoreLibUnknownCommand},
    };
    for (const auto& c : cases)
    {
        _SL_LIB_CMD_PARAM_T command = {};
        command.cmdType = c.type;
        command.cmd = c.cmd;
        command.initLib = c.initLib;
        command.dataSize = c.size;
        command.pData = c.data;
        EXPECT_EQ(library->ProcessLibCommandCall(&command), c.status) << c.name;
        std::vector<kyvtest::StoreLibCall> calls = kyvtest::storeLibCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().type, c.type) << c.name;
        EXPECT_EQ(calls.back().status, c.status) << c.name;
    }
    EXPECT_EQ(library->ProcessLibCommandCall(nullptr), kyvStoreLibInterface::kNotSent);
}

TEST(CommandChannel, NothingIsSentBeforeTheLibraryIsBound)
{
    _SL_LIB_CMD_PARAM_T command = {};
    command.cmdType = kSlCmdTypeLibrary;
    command.cmd = kSlCmdExitLib;
    EXPECT_EQ(kyvStoreLibInterface::getInstance()->ProcessLibCommandCall(&command), kyvStoreLibInterface::kNotSent);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Storage library command (0, 9) not sent"));
    EXPECT_TRUE(kyvtest::storeLibCalls().empty());
}

// The unloads nothing calls: leave, close, and a later initialisation
// starts afresh.
TEST(CommandChannel, UnloadLeavesAndALaterInitStartsAfresh)
{
    initialiseWith(R"({"controllers": [{"id": 0}]})");
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    library->unloadDLL(1);
    EXPECT_EQ(library->currentCtrlIndex.load(), kyvStoreLibInterface::kNoCtrlIndex);
    EXPECT_EQ(kyvStoreLibInterface::libMRPresent.load(), 1) << "another library's unload";
    library->unloadDLL(0);
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdExitLib), 1);
    EXPECT_EQ(kyvStoreLibInterface::libMRPresent.load(), 0);
    EXPECT_EQ(kyvStoreLibInterface::pfnProcessLibCommandMR.load(), nullptr);
    EXPECT_TRUE(library->kyvStoreInit());
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdInitLib), 2);
    library->unloadDLLs();
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdExitLib), 2);
    EXPECT_FALSE(kyvtest::logContains("ExitLib failed"));
}

// A reader that cannot have the lock a build holds tries three times, 2
// seconds apart (scaled), and is served the previous copy.
TEST(CacheLock, ReaderGetsThePreviousCopyWhileABuildHoldsTheLock)
{
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    const std::vector<int> current = {3, 4};
    const std::vector<int> previous = {1, 2};
    EXPECT_EQ(library->readCache(current, previous), current) << "a free lock serves the current copy";
    EXPECT_FALSE(kyvtest::logContains("Failed to acquire lock."));

    std::atomic<bool> held{false};
    std::atomic<bool> readerDone{false};
    std::thread build([&] {
        kyvStoreLibInterface::cache_lock.lock();
        held = true;
        kyvtest::eventually([&] { return readerDone.load(); }, 60);
        kyvStoreLibInterface::cache_lock.unlock();
    });
    ASSERT_TRUE(kyvtest::eventually([&] { return held.load(); }));
    std::vector<int> copy = library->readCache(current, previous);
    readerDone = true;
    build.join();
    EXPECT_EQ(copy, previous);
    EXPECT_EQ(kyvtest::logCount("Failed to acquire lock."), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "LSI_INTERF: Failed to acquire lock."));
    EXPECT_TRUE(kyvStoreLibInterface::cache_lock.try_lock()) << "the reader left no lock behind";
    kyvStoreLibInterface::cache_lock.unlock();
}

// Readers that gave up on the lock copy the previous cache while the build
// that holds the lock replaces it again and again: every copy is one whole
// generation (and ThreadSanitizer sees no race).
TEST(CacheLock, PreviousCopiesAreWholeWhileABuildReplacesThem)
{
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    std::vector<int> current(16, 0);
    std::vector<int> previous(16, 0);
    std::atomic<int> readsDone{0};
    constexpr int kReaders = 2;
    constexpr int kReadsEach = 2;
    std::atomic<bool> held{false};
    std::thread build([&] {
        std::lock_guard<std::mutex> lock(kyvStoreLibInterface::cache_lock);
        held = true;
        for (int generation = 1; readsDone.load() < kReaders * kReadsEach; ++generation)
        {
            library->keepPrevious(previous, current);
            current.assign(16 + static_cast<std::size_t>(generation % 5), generation);
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(kyvtest::eventually([&] { return held.load(); }));
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
    {
        readers.emplace_back([&] {
            for (int i = 0; i < kReadsEach; ++i)
            {
                std::vector<int> copy = library->readCache(current, previous);
                for (int value : copy)
                {
                    torn += value != copy.front() ? 1 : 0;
                }
                ++readsDone;
            }
        });
    }
    for (std::thread& reader : readers)
    {
        reader.join();
    }
    build.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(kyvtest::logCount("Failed to acquire lock."), kReaders * kReadsEach);
}

// Commands from several threads at once, while the fixture is rewritten:
// every one answered and logged once.
TEST(CommandChannel, CommandsFromSeveralThreads)
{
    initialiseWith(R"({"controllers": [{"id": 0}, {"id": 1}]})");
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<int> failures{0};
    std::atomic<int> wrongCounts{0};
    std::atomic<bool> sending{true};
    std::thread rewriter([&] {
        for (int i = 0; sending.load(); ++i)
        {
            kyvtest::replaceHostFile("/sim/storelib/fixture.json", i % 2 == 0
                                                                       ? R"({"controllers": [{"id": 0}]})"
                                                                       : R"({"controllers": [{"id": 0}, {"id": 1}]})");
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
    {
        senders.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
            {
                _SL_CTRL_LIST_T list = {};
                _SL_LIB_CMD_PARAM_T command = {};
                command.cmdType = kSlCmdTypeLibrary;
                command.cmd = kSlCmdGetCtrlList;
                command.dataSize = sizeof(list);
                command.pData = &list;
                failures += library->ProcessLibCommandCall(&command) != kSlStatusOk ? 1 : 0;
                wrongCounts += list.count != 1 && list.count != 2 ? 1 : 0;
            }
        });
    }
    for (std::thread& sender : senders)
    {
        sender.join();
    }
    sending = false;
    rewriter.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList), kThreads * kEach);
}

// The loader's SIGCHLD handler keeps the exit statuses and the output of
// commands that other threads run through the shell, while children end
// around them.
TEST(ChildHandler, ShellCommandsKeepTheirExitStatus)
{
    initialiseWith(R"({"controllers": [{"id": 0}]})");
    struct sigaction action = {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &action), 0);
    ASSERT_EQ(action.sa_handler, &sighdlr);
    int slowStatus = -2;
    std::vector<std::string> slowOutput;
    std::thread slow([&] { slowOutput = kyvUtils::runShellCommand("echo a; sleep 0.3; echo b; exit 4", &slowStatus); });
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i)
    {
        int status = -2;
        kyvUtils::runShellCommand("exit " + std::to_string(i + 1), &status);
        statuses.push_back(status);
    }
    slow.join();
    EXPECT_EQ(statuses, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(slowStatus, 4);
    EXPECT_EQ(slowOutput, (std::vector<std::string>{"a\n", "b\n"}));
}

// The demo host's controllers, as the host generator writes them for the
// stand-in, are what the loader finds.
TEST(ControllerList, DemoHostControllers)
{
    std::string error;
    ASSERT_TRUE(kyvsim::generateHost(kyvtest::sourceDir() + "/sim/hosts/demo.json", kyvtest::root(), {}, error))
        << error;
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    ASSERT_TRUE(library->kyvStoreInit());
    std::map<unsigned int, unsigned int> expected = {{0, 0}, {1, 1}};
    EXPECT_EQ(library->getCtrlList(), expected);
}
