/*
 * Runs the storage cache manager against fake factories and controllers whose records, step
 * results and hooks the tests control. A build reads the registered factories and their
 * controllers into lists of controllers, drives, volumes and enclosures, which the tests then
 * fetch by type number. A journal of calls, a captured log and a counter of destroyed controllers
 * show what happened on the way. Some tests stop a build or a check in a second thread and read
 * the lists meanwhile. The factory registry is shared between tests, so each one clears it before
 * use.
 */
#include "common/kyvConfig.h"
#include "resources/storage/SASResourceManager.h"
#include "storage/kyvFakeStorage.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

namespace
{
using kyvtest::FakeStorageController;
using kyvtest::FakeStorageFactory;
using kyvtest::FakeStorageJournal;

std::vector<std::string> membersOf(const Json::Value& value)
{
    // Sorted, so a comparison with a full list of names fails on a missing member as well as on an
    // extra one.
    std::vector<std::string> names = value.getMemberNames();
    std::sort(names.begin(), names.end());
    return names;
}

// Controllers made here differ only in their serial number, by which the tests tell them apart.
kyvStorageControllerInfo controllerRecord(const std::string& serial)
{
    kyvStorageControllerInfo record;
    record.setModel("MegaRAID 9560-16i");
    record.setSerialNumber(serial);
    record.setPartNumber("PN-00001");
    record.setFirmwareVersion("52.26.0-5179");
    record.setProtocol("SAS/SATA");
    record.setManufacturer("ExampleRAID");
    record.setState(KYV_STATE_OPTIMAL);
    record.setHealth(KYV_HEALTH_OK);
    record.setDescription("PCI 0000:5e:00.0 r001u02p1i05");
    record.setPhysicalLocation("0A1B2C3D4E5F6071");
    return record;
}

kyvDiskInfo driveRecord(const std::string& serial, unsigned long long capacity)
{
    kyvDiskInfo drive;
    drive.setSerialNumber(serial);
    drive.setModel("SSD960-EX");
    drive.setCapacityBytes(capacity);
    drive.setProtocol("SATA");
    drive.setMediaType("SSD");
    drive.setRevision("HXT7");
    drive.setManufacturer("ExampleFlash");
    // Failed and critical differ from the optimal and OK of the controllers, so a status taken
    // from the wrong record shows. The part number and the location stay unset, yet both are
    // expected as members.
    drive.setState(KYV_STATE_FAILED);
    drive.setHealth(KYV_HEALTH_CRITICAL);
    drive.setSlot("3");
    return drive;
}

// Sets neither state nor health; the volume's JSON is still expected to have a Status member.
kyvLogicalDiskInfo volumeRecord(const std::string& name, std::vector<std::string> members)
{
    kyvLogicalDiskInfo volume;
    volume.setDurableName(name);
    volume.setRAIDLevel("RAID1");
    volume.setCapacityBytes(959656755200ULL);
    for (const std::string& member : members)
    {
        volume.addPhysicalDisk(member);
    }
    volume.setDeviceName("/dev/sdb");
    return volume;
}

// One factory with two controllers and one without any; the first
// controller has two drives, two volumes and an enclosure.
class StorageCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kyvtest::clearStorageFactories();
        // The fixture keeps plain pointers for changing the fakes later; the controllers' lifetime
        // ends through the factory's releaseControllers(), not by a delete here.
        one = new FakeStorageController("c1", journal, destroyed);
        one->record = controllerRecord("SKC1");
        one->drives = {driveRecord("D1", 7681501126656ULL), driveRecord("D2", 960197124096ULL)};
        // V0 has no members and so tests the missing Drives key. V2 names its drives in reverse,
        // so a list that got sorted on the way would be noticed.
        one->volumes = {volumeRecord("V0", {}), volumeRecord("V2", {"D2", "D1"})};
        kyvStorageEnclosureInfo enclosure;
        enclosure.setModel("Backplane 8 SFF");
        enclosure.setSerialNumber("E1");
        one->enclosures = {enclosure};
        two = new FakeStorageController("c2", journal, destroyed);
        two->record = controllerRecord("SKC2");
        first.addController(one);
        first.addController(two);
        kyvtest::registerStorageFactory(&first);
        kyvtest::registerStorageFactory(&empty);
    }
    void TearDown() override
    {
        // Drops the factory's references to the controllers; tests that have already done so
        // themselves reach this a second time.
        first.releaseControllers();
        kyvtest::clearStorageFactories();
    }

    std::vector<Json::Value> list(int type, int* result = nullptr)
    {
        // The marker entry tells a vector that was left alone from one that was emptied or
        // refilled: an untouched one still holds "stale".
        std::vector<Json::Value> out{Json::Value("stale")};
        int answer = manager.getInventoryJsonObject2(type, out);
        if (result != nullptr)
        {
            *result = answer;
        }
        return out;
    }
    std::vector<std::string> serials(int type)
    {
        std::vector<std::string> found;
        for (const Json::Value& entry : list(type))
        {
            // The marker is a plain string, not an object, and is passed through as it is. Only
            // controllers and drives have a serial number, so volumes and enclosures are checked
            // through list().
            found.push_back(entry.isObject() ? entry["SerialNumber"].asString() : entry.asString());
        }
        return found;
    }

    // Declared ahead of the factories that are built with it, so it is constructed before them and
    // destroyed after them.
    FakeStorageJournal journal;
    std::atomic<int> destroyed{0};
    FakeStorageFactory first{"A", journal};
    FakeStorageFactory empty{"B", journal};
    FakeStorageController* one = nullptr;
    FakeStorageController* two = nullptr;
    // A separate instance for each test, which therefore starts without any earlier build; the
    // shared instance is used only by the push test.
    SASResourceManager manager;
};

TEST_F(StorageCache, ABuildListsEveryRecordWithExactlyItsMembers)
{
    manager.cacheBuild();
    std::vector<Json::Value> controllers = list(1);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(membersOf(controllers[0]),
              (std::vector<std::string>{"FirmwareVersion", "Manufacturer", "Model", "Oem", "PartNumber", "Protocol",
                                        "SerialNumber", "Status"}));
    EXPECT_EQ(membersOf(controllers[0]["Oem"]), (std::vector<std::string>{"Description", "PhysicalLocation"}));
    EXPECT_EQ(controllers[0]["Status"]["State"], "Optimal");
    EXPECT_EQ(controllers[0]["Status"]["Health"], "OK");
    EXPECT_EQ(controllers[0]["Oem"]["Description"], "PCI 0000:5e:00.0 r001u02p1i05");
    EXPECT_EQ(controllers[1]["SerialNumber"], "SKC2");

    std::vector<Json::Value> drives = list(2);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(membersOf(drives[0]),
              (std::vector<std::string>{"CapacityBytes", "Manufacturer", "MediaType", "Model", "Oem", "PartNumber",
                                        "Protocol", "Revision", "SerialNumber", "Status"}));
    EXPECT_EQ(membersOf(drives[0]["Oem"]), (std::vector<std::string>{"PhysicalLocation", "Slot"}));
    // Beyond 32 bits, and an integer rather than a text.
    ASSERT_TRUE(drives[0]["CapacityBytes"].isUInt64());
    EXPECT_FALSE(drives[0]["CapacityBytes"].isString());
    // Cut to 32 bits, this capacity would read 2099601408.
    EXPECT_EQ(drives[0]["CapacityBytes"].asUInt64(), 7681501126656ULL);
    EXPECT_EQ(drives[0]["Status"]["State"], "Failed");
    EXPECT_EQ(drives[0]["Status"]["Health"], "Critical");

    std::vector<Json::Value> volumes = list(3);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(membersOf(volumes[0]),
              (std::vector<std::string>{"CapacityBytes", "DurableName", "Oem", "Status", "VolumeType"}));
    EXPECT_EQ(membersOf(volumes[1]),
              (std::vector<std::string>{"CapacityBytes", "Drives", "DurableName", "Oem", "Status", "VolumeType"}));
    EXPECT_EQ(membersOf(volumes[1]["Oem"]), (std::vector<std::string>{"DeviceName", "HostControllerPhysicalLocation"}));
    ASSERT_EQ(volumes[1]["Drives"].size(), 2u);
    EXPECT_EQ(volumes[1]["Drives"][0], "D2");
    EXPECT_EQ(volumes[1]["Drives"][1], "D1");

    std::vector<Json::Value> enclosures = list(4);
    ASSERT_EQ(enclosures.size(), 1u);
    // The cached entry is the record's own inventory JSON with nothing added or removed.
    EXPECT_EQ(enclosures[0], one->enclosures[0].getInventoryData());
    EXPECT_TRUE(kyvtest::logContains("Printing controller instance 1:    {"));
    EXPECT_TRUE(kyvtest::logContains("Printing disk instance 0:    {\"CapacityBytes\":7681501126656,"));
    EXPECT_TRUE(kyvtest::logContains("Printing logical disk instance 1:    {"));
    EXPECT_TRUE(kyvtest::logContains("Printing storage enclosure instance 0:    {"));
    // One successful build switches the events on once for each controller.
    EXPECT_EQ(journal.count("c1.enableEvents"), 1);
    EXPECT_EQ(journal.count("c2.enableEvents"), 1);
}

TEST_F(StorageCache, ATypeOutsideTheTableLeavesTheVectorAndZeroAndOneGiveTheControllers)
{
    manager.cacheBuild();
    struct Case
    {
        int type;
        std::vector<std::string> serials;
    };
    // 0 is answered like 1. For 5 and -1 the marker survives, yet the call still returns 0, so a
    // caller can't tell an unknown type by the result.
    const Case cases[] = {
        {0, {"SKC1", "SKC2"}}, {1, {"SKC1", "SKC2"}}, {2, {"D1", "D2"}}, {5, {"stale"}}, {-1, {"stale"}},
    };
    for (const Case& item : cases)
    {
        int result = -1;
        list(item.type, &result);
        EXPECT_EQ(result, 0) << item.type;
        EXPECT_EQ(serials(item.type), item.serials) << item.type;
    }
}

// Holds the next call that runs `hook` inside it until let go: the next
// build inside its first factory's discovery, a check inside a controller's
// answer.
class HeldCall
{
public:
    // Puts a blocking function into `hook` that captures this object. The hook must be reset, or
    // never run again, once the object is gone. After release() the flag stays set, so later calls
    // pass straight through.
    explicit HeldCall(std::function<void()>& hook)
    {
        hook = [this] {
            std::unique_lock<std::mutex> guard(mutex);
            held = true;
            changed.notify_all();
            // Waiting gives up the mutex, which lets waitUntilHeld() and release() take it from
            // the test's thread.
            changed.wait(guard, [this] { return released; });
        };
    }
    void waitUntilHeld()
    {
        std::unique_lock<std::mutex> guard(mutex);
        // Testing the flag covers the case where the other thread arrived before this wait began,
        // and also spurious wake-ups.
        changed.wait(guard, [this] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

TEST_F(StorageCache, DuringABuildThePushThreadGetsThePreviousListsAtOnce)
{
    // The first round reads while no build has ever finished and expects an empty list. The second
    // completes a build with SKC1 and SKC2, renames the second controller to SKC3 and expects the
    // old pair as long as the new build is held.
    for (bool firstBuild : {true, false})
    {
        SCOPED_TRACE(firstBuild ? "first build" : "later build");
        if (!firstBuild)
        {
            first.onDiscover = nullptr;
            manager.cacheBuild();
            two->record = controllerRecord("SKC3");
        }
        HeldCall hold(first.onDiscover);
        std::thread build([this] { manager.cacheBuild(); });
        // Without this wait the reads could run before the build has started, and would then not
        // test anything about a running build.
        hold.waitUntilHeld();
        std::vector<std::string> before =
            firstBuild ? std::vector<std::string>{} : std::vector<std::string>{"SKC1", "SKC2"};
        for (int type : {1, 2, 5, -1})
        {
            int result = -1;
            std::vector<Json::Value> got = list(type, &result);
            // The result 1 marks an answer given from saved lists during a build, for unknown
            // types too. These checks must not leave the function early: destroying `build` before
            // it is joined would terminate the program.
            EXPECT_EQ(result, 1) << type;
            if (type == 1)
            {
                // An empty list means that the marker was removed: a known type clears the vector
                // even when there is nothing to put in it.
                EXPECT_EQ(got.size(), before.size());
                EXPECT_EQ(serials(1), before);
            }
            if (type == 5 || type == -1)
            {
                EXPECT_EQ(serials(type), std::vector<std::string>{"stale"});
            }
        }
        // Has to come before the join, which would otherwise wait forever for the held build.
        hold.release();
        build.join();
        first.onDiscover = nullptr;
    }
    EXPECT_EQ(serials(1), (std::vector<std::string>{"SKC1", "SKC3"}));
}

// A check that holds the cache lock between builds (isRunning waiting for a
// controller's answer) leaves the push thread the lists of the latest build,
// never those of the build before it.
TEST_F(StorageCache, WhileACheckHoldsTheLockBetweenBuildsThePushThreadGetsTheLatestLists)
{
    manager.cacheBuild();
    // Makes the two builds differ, so that lists from the older one would show SKC2.
    two->record = controllerRecord("SKC3");
    manager.cacheBuild();
    // Set after both builds, so only the check below can be caught in the hook.
    HeldCall hold(one->onEventsEnabled);
    std::thread check([this] { manager.isRunning(); });
    hold.waitUntilHeld();
    kyvtest::clearLog();
    int result = -1;
    list(1, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(serials(1), (std::vector<std::string>{"SKC1", "SKC3"}));
    EXPECT_EQ(serials(2), (std::vector<std::string>{"D1", "D2"}));
    hold.release();
    check.join();
    one->onEventsEnabled = nullptr;
    EXPECT_TRUE(kyvtest::logContains("Cache build is in progress. Returning previously saved inventory."));
}

TEST_F(StorageCache, AFailedStepKeepsWhatCameBeforeItAndLeavesTheEventsOff)
{
    struct Case
    {
        const char* name;
        // A pointer to the member that holds the result of one step, so a single loop can make
        // each step fail in turn.
        int FakeStorageController::*result;
        std::vector<std::string> controllers;
        std::vector<std::string> drives;
        std::size_t volumes;
        std::size_t enclosures;
    };
    // The steps run in the order of the rows. A failed inventory loses the controller itself,
    // while failed drives keep the controller but lose its drives, volumes and enclosures. A
    // failure in the last step still leaves both volumes. The second controller is unaffected in
    // every row.
    const Case cases[] = {
        {"Inventory", &FakeStorageController::inventoryResult, {"SKC2"}, {}, 0, 0},
        {"Drives", &FakeStorageController::drivesResult, {"SKC1", "SKC2"}, {}, 0, 0},
        {"Volumes", &FakeStorageController::volumesResult, {"SKC1", "SKC2"}, {"D1", "D2"}, 0, 0},
        {"Enclosures", &FakeStorageController::enclosuresResult, {"SKC1", "SKC2"}, {"D1", "D2"}, 2, 0},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.name);
        one->*item.result = -1;
        // The journal adds up over all rows, so the count is compared with its value before this
        // build.
        int enabledBefore = journal.count("c1.enableEvents");
        manager.cacheBuild();
        // Restored before the next row, so that each build has just one failing step.
        one->*item.result = 0;
        EXPECT_EQ(serials(1), item.controllers);
        EXPECT_EQ(serials(2), item.drives);
        EXPECT_EQ(list(3).size(), item.volumes);
        EXPECT_EQ(list(4).size(), item.enclosures);
        EXPECT_EQ(journal.count("c1.enableEvents"), enabledBefore);
    }
    // Four builds, and the healthy controller had its events enabled in each, whatever happened to
    // the first.
    EXPECT_EQ(journal.count("c2.enableEvents"), 4);
}

TEST_F(StorageCache, AFactoryWhoseDiscoveryFailsContributesNothing)
{
    // Fills the lists first: the failed build that follows must empty them, not keep the earlier
    // records.
    manager.cacheBuild();
    first.discoverResult = -1;
    manager.cacheBuild();
    for (int type : {1, 2, 3, 4})
    {
        EXPECT_TRUE(list(type).empty()) << type;
    }
    // The one call comes from the first build; after a failed discovery the controllers aren't
    // asked for their inventory.
    EXPECT_EQ(journal.count("c1.discoverInventory"), 1);
    EXPECT_TRUE(kyvtest::logContains("discoverControllers() completed with -1."));
    // The handed-out references are dropped all the same.
    first.releaseControllers();
    EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(StorageCache, IsRunningAsksEveryControllerAndStopsAtTheFirstWithoutEvents)
{
    // Before any build: nothing was found yet.
    EXPECT_TRUE(manager.isRunning());
    manager.cacheBuild();
    EXPECT_TRUE(manager.isRunning());
    EXPECT_EQ(journal.count("c2.isEventsEnabled"), 2);
    one->eventsEnabled = false;
    // The message is counted below, so earlier output has to go.
    kyvtest::clearLog();
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(journal.count("c1.isEventsEnabled"), 3);
    // Still 2, as before the events went off: the check ended at the first controller and didn't
    // reach this one.
    EXPECT_EQ(journal.count("c2.isEventsEnabled"), 2);
    EXPECT_EQ(kyvtest::logCount("LSI Events are disabled.Hence Storage Controllers is" + std::string(39, ' ') +
                                "partially functional."),
              1);
    EXPECT_FALSE(kyvtest::logContains("retryCount"));
    // Zero before the release and two after it shows that the manager gives back exactly the
    // references it took. One release too many would destroy a controller early, one too few would
    // keep it alive.
    EXPECT_EQ(destroyed.load(), 0);
    first.releaseControllers();
    EXPECT_EQ(destroyed.load(), 2);
}

// With statistics logging on, one line for every controller whose four
// steps succeeded; off (the default), none.
TEST_F(StorageCache, TheStatisticsLineNamesEveryControllerThatWasWhollyRead)
{
    // Leaves only the second controller with four successful steps, so at most one line may
    // appear.
    one->drivesResult = -1;
    manager.cacheBuild();
    // Follows the configuration in effect, so the test holds with logging on or off.
    int expected = kyvConfig::getInstance()->isRMStatisticsLoggingEnabled() ? 1 : 0;
    EXPECT_EQ(kyvtest::logCount("Time taken to gather complete inventory from "), expected);
    EXPECT_EQ(kyvtest::logCount("Time taken to gather complete inventory from [MegaRAID 9560-16i, SN SKC2] @ "
                                "[PCI 0000:5e:00.0 r001u02p1i05]: ["),
              expected);
}

TEST(StorageCacheRunning, IsTrueWithoutFactoriesOrControllers)
{
    FakeStorageJournal journal;
    FakeStorageFactory bare("A", journal);
    for (bool withFactory : {false, true})
    {
        kyvtest::clearStorageFactories();
        if (withFactory)
        {
            kyvtest::registerStorageFactory(&bare);
        }
        SASResourceManager manager;
        EXPECT_TRUE(manager.isRunning());
        manager.cacheBuild();
        EXPECT_TRUE(manager.isRunning());
    }
    // The journal spans both rounds, but only the second has the factory registered and can add to
    // this count.
    EXPECT_EQ(journal.count("A.getControllers(255)"), 2);
    // `bare` is a local object; its address must not stay in the registry after the test.
    kyvtest::clearStorageFactories();
}

TEST(StorageCacheStatistics, TheTimeShowsWholeSecondsAndHundredths)
{
    kyvStorageControllerInfo record = controllerRecord("SKC1");
    struct Case
    {
        timespec elapsed;
        const char* shown;
    };
    // Hundredths are cut off, not rounded, and padded to two digits. 50000000 ns is 5 hundredths
    // and gives 05, 5000000 ns is half of one and gives 00, and 999999999 ns stays at 0.99 instead
    // of becoming 1.00.
    const Case cases[] = {{{2, 50000000}, "[2.05]"}, {{2, 5000000}, "[2.00]"}, {{0, 999999999}, "[0.99]"}};
    for (const Case& item : cases)
    {
        EXPECT_EQ(SASResourceManager::gatherTimeLine(record, item.elapsed),
                  std::string("Time taken to gather complete inventory from [MegaRAID 9560-16i, SN SKC1] @ "
                              "[PCI 0000:5e:00.0 r001u02p1i05]: ") +
                      item.shown + " seconds");
    }
}

TEST(StorageCachePush, BothRequestsAskForOnePushAndTheNextBuildForNone)
{
    kyvtest::clearStorageFactories();
    // The instance is shared by the whole process, so this test relies on no earlier code having
    // built its cache.
    SASResourceManager* manager = SASResourceManager::getInstance();
    EXPECT_FALSE(manager->isInventoryReady(8));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "SAS RM cache status 0"));
    // The second request before the first build; together with the not-ready answer above it must
    // lead to a single push.
    SASResourceManager::sendInventorytToRMCOnCacheBuild();
    manager->cacheBuild();
    EXPECT_EQ(kyvtest::logCount("SASRM requesting cache push"), 1);
    EXPECT_EQ(kyvtest::logCount("Dropping inventory send request"), 1);
    // The requests were used up by the first build, so the counts stay at 1.
    manager->cacheBuild();
    EXPECT_EQ(kyvtest::logCount("SASRM requesting cache push"), 1);
    EXPECT_EQ(kyvtest::logCount("Dropping inventory send request"), 1);
    // Ready even though no factory is registered: a finished build is enough, with or without
    // records.
    EXPECT_TRUE(manager->isInventoryReady(0));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "SAS RM cache status 1"));
}
} // namespace
