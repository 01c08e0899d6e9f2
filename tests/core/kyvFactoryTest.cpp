/*
 * Checks how the factory maps type numbers to resource managers: 0 to 4 give the process-wide
 * singletons, other numbers give null. The same pointers must come back before main, from several
 * threads and from separate factory objects. A test can put its own manager in a slot and must
 * take it out again, since that replacement is seen by later factory objects too. The last test
 * calls operations that a manager does not serve and checks that the arguments stay untouched.
 */
#include "core/kyvFactory.h"
#include "core/kyvResourceManager.h"
#include "kyvScriptedManager.h"
#include "resources/fc/FCResourceManager.h"
#include "resources/host/HostResourceManager.h"
#include "resources/nic/NICResourceManager.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "resources/storage/SASResourceManager.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
// Taken while this program's own globals are built, before main: libkyv has
// finished loading by then, so the managers must already be there.
kyvResourceManager* const hostBeforeMain = kyvFactory().createInstance(1);
kyvResourceManager* const nvmeBeforeMain = kyvFactory().createInstance(4);

// Expects 0 to 4 only: the default branch stands for 4, so a larger number would also yield the
// NVMe manager instead of null.
kyvResourceManager* singleton(int type)
{
    switch (type)
    {
    case 0:
        return FCResourceManager::getInstance();
    case 1:
        return HostResourceManager::getInstance();
    case 2:
        return SASResourceManager::getInstance();
    case 3:
        return NICResourceManager::getInstance();
    default:
        return NVMeResourceManager::getInstance();
    }
}
} // namespace

TEST(Factory, GivesTheFiveSingletonsByType)
{
    for (int type = 0; type <= 4; ++type)
    {
        SCOPED_TRACE(type);
        kyvResourceManager* manager = kyvFactory().createInstance(type);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager, singleton(type));
        EXPECT_EQ(kyvFactory().createInstance(type), manager);
    }
}

TEST(Factory, OtherTypesHaveNoManager)
{
    // Covers the first number past the end, a negative one and a very large one, where an
    // unchecked table index would read out of bounds.
    for (int type : {5, 6, 7, 8, 99, 100, 106, -1, 1 << 30})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(kyvFactory().createInstance(type), nullptr);
    }
}

TEST(Factory, ManagersExistBeforeMain)
{
    // The saved pointers are compared, not fresh calls: a factory still empty during static
    // initialization would have left null here, even if it answers correctly by now.
    EXPECT_EQ(hostBeforeMain, HostResourceManager::getInstance());
    EXPECT_EQ(nvmeBeforeMain, NVMeResourceManager::getInstance());
}

TEST(Factory, SameObjectFromEveryThread)
{
    kyvResourceManager* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
    {
        // The index is captured by value because the loop goes on changing it; each thread writes
        // only its own slot, so no lock is needed.
        threads[i] = std::thread([&seen, i] { seen[i] = kyvFactory().createInstance(1); });
    }
    // Joining first makes the writes visible to the checks below.
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (kyvResourceManager* manager : seen)
    {
        EXPECT_EQ(manager, HostResourceManager::getInstance());
    }
}

TEST(Factory, TestSeamReplacesAndRestores)
{
    kyvtest::ScriptedManager scripted;
    kyvFactory::setInstance(2, &scripted);
    EXPECT_EQ(kyvFactory().createInstance(2), &scripted);
    EXPECT_EQ(kyvFactory().createInstance(1), HostResourceManager::getInstance());
    // The scripted manager lives on this test's stack, so slot 2 must be reset before it goes out
    // of scope. The checks above are non-fatal, so a failure there still reaches this line.
    kyvFactory::setInstance(2, nullptr);
    EXPECT_EQ(kyvFactory().createInstance(2), SASResourceManager::getInstance());
    kyvFactory::setInstance(7, &scripted);
    EXPECT_EQ(kyvFactory().createInstance(7), nullptr);
}

// Slots a manager leaves to the interface, or answers without a list: 0,
// and the argument as it was.
TEST(Factory, OperationsAManagerDoesNotServeLeaveTheArgument)
{
    // A non-empty marker reveals an operation that clears its argument as well as one that fills
    // it.
    const Json::Value marker("kept");
    for (int type = 0; type <= 4; ++type)
    {
        SCOPED_TRACE(type);
        kyvResourceManager* manager = kyvFactory().createInstance(type);
        Json::Value value = marker;
        EXPECT_EQ(manager->getTelemetryJsonObject(value), 0);
        EXPECT_EQ(manager->getUtilizationJsonObject(value), 0);
        EXPECT_EQ(value, marker);
        std::vector<Json::Value> list{marker};
        EXPECT_EQ(manager->getFileServiceJsonObject(list), 0);
        EXPECT_EQ(list, std::vector<Json::Value>{marker});
        // Types 2 and 4 must leave the list alone in the plain call and for code 9; types 0, 1 and
        // 3 must do so in the call that takes a code.
        bool servesByTypeCode = type == 2 || type == 4;
        if (servesByTypeCode)
        {
            EXPECT_EQ(manager->getInventoryJsonObject(list), 0);
            EXPECT_EQ(manager->getInventoryJsonObject2(9, list), 0);
        }
        else
        {
            EXPECT_EQ(manager->getInventoryJsonObject2(1, list), 0);
        }
        EXPECT_EQ(list, std::vector<Json::Value>{marker});
    }
}
