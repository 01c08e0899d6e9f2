#include "core/kyvFactory.h"
#include "core/kyvResourceManager.h"
#include "resources/storage/IkyvStorageControllerFactory.h"
#include "resources/storage/kyvRegistryManager.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>

namespace
{
struct ManagerCase
{
    int type;
    const char* name;
    const char* pushText;
    bool servesByTypeCode;
    // isRunning with nothing inventoried, before and after the first build.
    bool runningBeforeBuild;
    bool runningAfterBuild;
    const char* runningWarning;
    // Entries of the JSON list after a build on the bare test root.
    std::size_t entriesAfterBuild;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ManagerCase& item, std::ostream* out)
{
    *out << item.name;
}

const ManagerCase kManagers[] = {
    {0, "FibreChannel", "FCRM requesting cache push", false, true, true, nullptr, 1},
    // The host always has its one document.
    {1, "Host", "hostRM Requesting cache push", false, false, true, "HostInventory.size() =0", 1},
    // Without controllers there is nothing to wait for.
    {2, "Storage", "SASRM requesting cache push", true, true, true, "ControllerInventory.size() = 0", 0},
    {3, "Ethernet", "NICRM requesting cache push", false, false, false, "NICInventory.size() =0", 0},
    // Its adapters are listed (their facts stay unknown): a build that finds
    // no NVMe device fails.
    {4, "NVMe", "NVMeRM requesting cache push", true, true, true, nullptr, 2},
};

class ManagerShell : public ::testing::TestWithParam<ManagerCase>
{
protected:
    // A host with one Fibre Channel adapter behind the stand-in vendor
    // library and two NVMe adapters.
    void SetUp() override
    {
        // The storage manager with no controller factory at all, not even
        // the one registered at load.
        if (GetParam().type == 2)
        {
            kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList().clear();
        }
        kyvtest::writeOneFibreChannelAdapter();
        kyvtest::setToolAnswer({"esxcli", "nvme", "device", "list"},
                               "HBA Name  Status  Signature\n--------  ------  ---------\n"
                               "vmhba4    Online  nvmeMgmt-nvme00\nvmhba6    Online  nvmeMgmt-nvme01\n");
    }

    kyvResourceManager* manager() { return kyvFactory().createInstance(GetParam().type); }

    std::vector<Json::Value> inventory(int& result)
    {
        std::vector<Json::Value> list{Json::Value("stale")};
        result = GetParam().servesByTypeCode ? manager()->getInventoryJsonObject2(1, list)
                                             : manager()->getInventoryJsonObject(list);
        return list;
    }

    // The loop runs on its own thread; there is nothing to wait on for its
    // first build but the flag itself.
    bool becomesReady()
    {
        return kyvtest::eventually([this] { return manager()->isInventoryReady(0); });
    }
};

TEST_P(ManagerShell, StartsEmptyAndNotReady)
{
    int result = -1;
    EXPECT_TRUE(inventory(result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(manager()->isInventoryReady(0));
}

TEST_P(ManagerShell, ABuildMakesItReadyWithoutAPushUnlessAskedOnIterationEight)
{
    EXPECT_FALSE(manager()->isInventoryReady(7));
    manager()->cacheBuild();
    EXPECT_TRUE(manager()->isInventoryReady(0));
    EXPECT_TRUE(manager()->isInventoryReady(8));
    manager()->cacheBuild();
    EXPECT_FALSE(kyvtest::logContains(GetParam().pushText));
    EXPECT_FALSE(kyvtest::logContains("Dropping inventory send request"));
}

TEST_P(ManagerShell, IterationEightAsksTheFirstBuildForOnePush)
{
    EXPECT_FALSE(manager()->isInventoryReady(8));
    manager()->cacheBuild();
    manager()->cacheBuild();
    EXPECT_EQ(kyvtest::logCount(GetParam().pushText), 1);
    // No push thread runs here, so the aggregator keeps the request for
    // its first push.
    EXPECT_EQ(kyvtest::logCount("Dropping inventory send request"), 1);
    int result = -1;
    EXPECT_EQ(inventory(result).size(), GetParam().entriesAfterBuild);
    EXPECT_EQ(result, 0);
}

TEST_P(ManagerShell, InitBuildsAtOnceAndReturnsAfterTheStop)
{
    std::thread thread([this] { manager()->init(); });
    EXPECT_TRUE(becomesReady());
    manager()->stopResourceManagerJob();
    thread.join();
}

TEST_P(ManagerShell, StopWithoutALoopReturns)
{
    manager()->stopResourceManagerJob();
    std::thread thread([this] { manager()->init(); });
    thread.join();
    EXPECT_FALSE(manager()->isInventoryReady(0));
}

TEST_P(ManagerShell, IsRunningRetriesThreeTimesBeforeAnsweringFalse)
{
    const ManagerCase& expected = GetParam();
    EXPECT_EQ(manager()->isRunning(), expected.runningBeforeBuild);
    if (expected.runningWarning != nullptr && !expected.runningBeforeBuild)
    {
        EXPECT_EQ(kyvtest::logCount(expected.runningWarning), 3);
        EXPECT_TRUE(kyvtest::logContains("retryCount =2") || kyvtest::logContains("retryCount = 2"));
    }
    manager()->cacheBuild();
    kyvtest::clearLog();
    EXPECT_EQ(manager()->isRunning(), expected.runningAfterBuild);
    if (expected.runningAfterBuild && expected.runningWarning != nullptr)
    {
        EXPECT_FALSE(kyvtest::logContains(expected.runningWarning));
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, ManagerShell, ::testing::ValuesIn(kManagers),
                         [](const ::testing::TestParamInfo<ManagerCase>& item) { return item.param.name; });
} // namespace

TEST(StorageManagerShell, StopSignalsItsShutdownNotifier)
{
    kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList().clear();
    kyvResourceManager* storage = kyvFactory().createInstance(2);
    std::thread thread([storage] { storage->init(); });
    storage->stopResourceManagerJob();
    thread.join();
    EXPECT_EQ(kyvtest::logCount("Subject[SAS_RM]: signalSubjectShutdown() called."), 1);
}
