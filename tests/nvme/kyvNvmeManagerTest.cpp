/*
 * Runs the NVMe resource manager against a simulated host and checks which lists it serves when a
 * build succeeds, fails, is still running or finds nothing. A test steers a build by replacing,
 * holding or delaying a tool answer under the test root before it calls cacheBuild(). served()
 * then fetches a list together with its result: 0 for the current lists, 1 for the copies kept
 * from before. All tests that need a manager share one through manager(), and several expect that
 * it has built nothing when they start. Log lines and counts of tool calls show what the lists
 * can't, such as pushes, retries and SMART reads.
 */
#include "kyvNvmeHost.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "support/kyvTestJson.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace
{
using Words = std::vector<std::string>;
using List = std::vector<Json::Value>;

// The tests count this line in the log to learn how many pushes were requested.
const char kPushLine[] = "NVMeRM requesting cache push";
// The same words pick the answer to replace, to remove or to read back, so the listing tests all
// act on one tool call.
const Words kListing = {"esxcli", "nvme", "device", "list"};
// Heading and separator without a row: a listing that names no adapter. With exit status 0 it
// means an empty host, with status 1 a failed build.
const char kNoAdapters[] = "HBA Name  Status  Signature\n--------  ------  ---------\n";

// The call is made per adapter, so a test can hold or delay the read of vmhba6 alone and leave the
// read of vmhba4 as it is.
Words smartOf(const std::string& name)
{
    return {"esxcli", "nvme", "device", "log", "smart", "get", "-A", name};
}

NVMeResourceManager& manager()
{
    return *NVMeResourceManager::getInstance();
}

// The list of a type as the push thread gets it, and the answer.
List served(int type, int& result)
{
    // The "stale" entry shows what the call did to the list: if it is gone, the list was replaced
    // or emptied; if it is still there, the list was left alone, as for type 5.
    List list{Json::Value("stale")};
    // Types 0 and 1 both give the controllers, type 2 gives the drives.
    result = manager().getInventoryJsonObject2(type, list);
    return list;
}

// Keeps the list's order, so comparing two results also compares the order of the devices. The
// entries must be objects: the "stale" text has no members to look up.
std::vector<std::string> serials(const List& list)
{
    std::vector<std::string> found;
    for (const Json::Value& entry : list)
    {
        found.push_back(entry["SerialNumber"].asString());
    }
    return found;
}

// The demo host with vmhba4 answering another serial number from now on.
void renumberVmhba4(const std::string& serial)
{
    // Starts from the demo description in the source tree, so a second call does not build on the
    // first one's change.
    Json::Value demo = kyvtest::parsedJson(kyvtest::readFile(kyvtest::sourceDir() + "/sim/hosts/demo.json"));
    demo["nvme"][0]["serialNumber"] = serial;
    kyvsim::HostRoot host;
    std::string error;
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
    ASSERT_TRUE(kyvsim::hostFromJson(demo, host, error)) << error;
    // Both settings have to be in the host object before writeHost() writes it out.
    host.config["KYVLogLocation"] = "syslog";
    host.config["DebugLogLocation"] = "syslog";
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
}

// A build on a thread of its own, held inside vmhba6's first SMART read
// until release().
class HeldBuild
{
public:
    HeldBuild() : held(smartOf("vmhba6"))
    {
        // The real answer is saved before the hold is placed, because release() has to put this
        // text back.
        answer = kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(held)));
        kyvtest::holdToolAnswer(held);
        // Counted before the thread starts. An earlier build in the same test has already read
        // vmhba6, so only a higher count shows that this build has reached the held read.
        calls = kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba6");
        // Started last, when the answer, the hold and the count are in place. The thread uses this
        // object, so it has to be joined before the object goes away.
        thread = std::thread([this] {
            manager().cacheBuild();
            done.store(true);
        });
    }
    // Covers a test that leaves early, for instance when holding() fails its ASSERT: destroying a
    // std::thread that is still joinable would end the whole process. After an explicit release()
    // the thread is no longer joinable and nothing happens here.
    ~HeldBuild()
    {
        if (thread.joinable())
        {
            release();
        }
    }
    // Waits until the build has asked for the held answer. Without this wait the checks could run
    // before the build has begun and would see the current lists with result 0.
    bool holding() const
    {
        return kyvtest::eventually(
            [this] { return kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba6") > calls; });
    }
    void release()
    {
        // The answer must go back before the join, since the build cannot finish while its read is
        // held. Call this once: joining the thread a second time would throw.
        kyvtest::releaseToolAnswer(held, answer);
        thread.join();
    }

    // Written by the build thread and read by the test thread, hence atomic.
    std::atomic<bool> done{false};

private:
    Words held;
    std::string answer;
    int calls = 0;
    std::thread thread;
};

class NvmeManager : public ::testing::Test
{
protected:
    // Runs before every test of this fixture and of the two parameterised ones derived from it, so
    // each case begins with a freshly written host.
    void SetUp() override { kyvtest::writeNvmeHost(); }
};
} // namespace

TEST_F(NvmeManager, ServesEveryDeviceAsAControllerAndADrive)
{
    int result = -1;
    // Before the first build there is nothing to serve, yet the result is 0: no build is running
    // and none has failed.
    EXPECT_TRUE(served(1, result).empty());
    EXPECT_EQ(result, 0);
    manager().cacheBuild();
    EXPECT_TRUE(manager().isInventoryReady(0));

    List controllers = served(1, result);
    EXPECT_EQ(result, 0);
    List drives = served(2, result);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(controllers.size(), 2u);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(served(0, result), controllers);
    // Equal serial numbers in equal order are what allow the loop below to compare controllers[i]
    // with drives[i] as one device.
    EXPECT_EQ(serials(controllers), serials(drives));
    // getMemberNames() returns the names sorted, so the expected names stand in alphabetical
    // order. The comparison is exact: an added member fails it as well as a missing one.
    const Words members = {"FirmwareVersion", "Manufacturer", "Model",        "Oem",
                           "PartNumber",      "Protocol",     "SerialNumber", "Status"};
    for (std::size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(controllers[i].getMemberNames(), members);
        EXPECT_EQ(controllers[i]["Status"]["State"], "Running");
        EXPECT_EQ(controllers[i]["Status"]["Health"], "OK");
        EXPECT_EQ(controllers[i]["Oem"].getMemberNames(), (Words{"Description", "PhysicalLocation"}));
        EXPECT_EQ(controllers[i]["Protocol"], "NVMe");
        const Json::Value& drive = drives[i];
        EXPECT_EQ(drive.getMemberNames(), (Words{"CapacityBytes", "Manufacturer", "MediaType", "Model", "Oem",
                                                 "PartNumber", "Protocol", "Revision", "SerialNumber", "Status"}));
        EXPECT_EQ(drive["Oem"]["Slot"], -1);
        EXPECT_TRUE(drive["Oem"]["CapacityBytesDetected"].isUInt64());
        EXPECT_GT(drive["Oem"]["CapacityBytesDetected"].asUInt64(), 0u);
        // Both records describe one device, so they agree on its location, while their model texts
        // differ.
        EXPECT_EQ(drive["Oem"]["PhysicalLocation"], controllers[i]["Oem"]["PhysicalLocation"]);
        EXPECT_NE(drive["Model"], controllers[i]["Model"]);
    }
    EXPECT_TRUE(kyvtest::logContains("Printing controller instance 1:    {\"FirmwareVersion\":"));
    EXPECT_TRUE(kyvtest::logContains("Printing disk instance 0:    {\"CapacityBytes\":"));

    // The manager serves nothing else: another type leaves the list as it was.
    List other = served(5, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(other, List{Json::Value("stale")});
    List untouched{Json::Value("stale")};
    EXPECT_EQ(manager().getInventoryJsonObject(untouched), 0);
    EXPECT_EQ(untouched, List{Json::Value("stale")});
}

TEST_F(NvmeManager, ABuildUnderWayServesTheCopiesOfItsStart)
{
    manager().cacheBuild();
    int result = -1;
    List first = served(1, result);
    List firstDrives = served(2, result);
    // Renumbered between the two builds, so the old and the new inventory differ and each list
    // served below shows which build it came from.
    renumberVmhba4("EXS4NV0A0099");
    {
        HeldBuild build;
        ASSERT_TRUE(build.holding());
        // The push thread is not held up by the build.
        EXPECT_EQ(serials(served(1, result)), serials(first));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(served(2, result), firstDrives);
        EXPECT_EQ(result, 1);
        // The list is left alone for type 5, but the result is still 1: it reports the state of
        // the build, not whether the type is served.
        EXPECT_EQ(served(5, result), List{Json::Value("stale")});
        EXPECT_EQ(result, 1);
        List previous{Json::Value("stale")};
        manager().fetchPrevInventoryOfType(0, previous);
        EXPECT_EQ(previous, first);
        // Checked after the reads: still false here means that all of them were answered while the
        // build was running.
        EXPECT_FALSE(build.done.load());
        build.release();
    }
    EXPECT_EQ(serials(served(1, result)), (Words{"EXS4NV0A0099", "EXS4NV0B0002"}));
    EXPECT_EQ(result, 0);
    // The build's end made the copies its own lists.
    List previous;
    manager().fetchPrevInventoryOfType(2, previous);
    EXPECT_EQ(previous, served(2, result));
    EXPECT_NE(previous, firstDrives);
    previous = {Json::Value("stale")};
    // Type 3 is refused with a log line, and the caller's list keeps its entry.
    manager().fetchPrevInventoryOfType(3, previous);
    EXPECT_EQ(previous, List{Json::Value("stale")});
    EXPECT_TRUE(kyvtest::logContains("Unsupported inventory type"));
}

// Whichever way a build fails, readiness and the JSON lists stay as they
// were, and the push thread gets the copies until a build succeeds.
struct FailureCase
{
    const char* name;
    // Called once after a good build. Its effect is not undone, so both builds that follow it in
    // the test fail.
    std::function<void()> fail;
};

// GoogleTest finds this overload through the type of its argument and prints the case by name in
// its messages. It has to stay in the same namespace as FailureCase.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// The second case prints the same text as a host without adapters but exits with 1. The exit
// status decides: such a build keeps the lists, where status 0 would empty them.
const FailureCase kFailures[] = {
    {"ListingFails", [] { kyvtest::setToolAnswer(kListing, "", 1, "Error: the NVMe devices cannot be listed\n"); }},
    {"ListingPrintsAndFails", [] { kyvtest::setToolAnswer(kListing, kNoAdapters, 1); }},
    {"StopDuringDiscovery", [] { manager().stopResourceManagerJob(); }},
};

class NvmeFailedBuild : public NvmeManager, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(NvmeFailedBuild, KeepsReadinessAndServesThePreviousCopies)
{
    manager().cacheBuild();
    int result = -1;
    List controllers = served(1, result);
    List drives = served(2, result);
    // Without two controllers to begin with, the comparisons below could hold between empty lists
    // and prove nothing.
    ASSERT_EQ(controllers.size(), 2u);
    GetParam().fail();
    manager().cacheBuild();
    EXPECT_TRUE(manager().isInventoryReady(0));
    EXPECT_EQ(served(1, result), controllers);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(served(0, result), controllers);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(served(2, result), drives);
    EXPECT_EQ(result, 1);
    // A second failure in a row must not overwrite the copies with the lists of a failed build.
    manager().cacheBuild();
    EXPECT_EQ(served(2, result), drives);
    EXPECT_EQ(result, 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, NvmeFailedBuild, ::testing::ValuesIn(kFailures), kyvtest::CaseName());

// Once an inventory was served, a listing that ran and lists no adapter
// says they are gone: the store, the record lists and the JSON lists
// forget them, and the polls have nothing left to read.
TEST_F(NvmeManager, AListingWithoutAdaptersAfterASuccessEmptiesEveryList)
{
    manager().cacheBuild();
    manager().pollDevices();
    int result = -1;
    ASSERT_EQ(served(1, result).size(), 2u);
    // The working listing is saved before it is replaced, so that the end of the test can bring
    // the adapters back.
    const std::string listing = kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(kListing)));
    kyvtest::setToolAnswer(kListing, kNoAdapters);
    manager().cacheBuild();
    for (int type : {0, 1, 2})
    {
        SCOPED_TRACE(type);
        EXPECT_TRUE(served(type, result).empty());
        // Result 0 marks the empty list as current. After a failed build the old devices would
        // come with result 1 instead.
        EXPECT_EQ(result, 0);
    }
    EXPECT_TRUE(manager().isInventoryReady(0));
    EXPECT_TRUE(manager().isRunning());
    EXPECT_EQ(kyvtest::logCount("discoverNvmeControllers() completed, zero NVMe cards identified"), 1);
    kyvNvmeInventoryManager* store = kyvNvmeInventoryManager::getInstance();
    // Both vectors start with one default record, so finding them empty proves that the call
    // cleared them.
    std::vector<kyvStorageControllerInfo> controllers(1);
    std::vector<kyvNVMeDiskInfo> drives(1);
    store->fetchBackupInventory(controllers, drives);
    EXPECT_TRUE(controllers.empty());
    EXPECT_TRUE(drives.empty());
    // Builds read SMART data too, so the count is taken after the last one. If it is unchanged
    // after two polls, the polls read nothing.
    int reads = kyvtest::countToolCalls("esxcli nvme device log smart get");
    // Cleared so that a "could not be read" line could only come from the two polls below.
    kyvtest::clearLog();
    manager().pollDevices();
    manager().pollDevices();
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get"), reads);
    EXPECT_FALSE(kyvtest::logContains("could not be read"));
    EXPECT_TRUE(served(2, result).empty());
    EXPECT_EQ(result, 0);

    // The next listing that holds them brings them back.
    kyvtest::setToolAnswer(kListing, listing);
    manager().cacheBuild();
    EXPECT_EQ(serials(served(1, result)), (Words{"EXS4NV0A0001", "EXS4NV0B0002"}));
    EXPECT_EQ(serials(served(2, result)), (Words{"EXS4NV0A0001", "EXS4NV0B0002"}));
}

TEST_F(NvmeManager, WithoutDevicesItNeverBecomesReadyAndWarnsOnce)
{
    kyvtest::setToolAnswer(kListing, kNoAdapters);
    // Reason 8 before readiness requests a push. The request has to outlast two builds that find
    // no device, and is met by the third.
    EXPECT_FALSE(manager().isInventoryReady(8));
    manager().cacheBuild();
    manager().cacheBuild();
    EXPECT_FALSE(manager().isInventoryReady(0));
    // Two builds ran, but the second one does not repeat the warning.
    EXPECT_EQ(kyvtest::logCount("discoverNvmeControllers() completed, zero NVMe cards identified"), 1);
    EXPECT_FALSE(kyvtest::logContains(kPushLine));
    int result = -1;
    EXPECT_TRUE(served(1, result).empty());
    // Here the empty list comes with 1: no build has succeeded yet. The same listing after a
    // success gives 0.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(manager().isRunning());
    EXPECT_TRUE(kyvtest::logContains("NVMe RM cache status 0"));
    // The push asked for at the last readiness question comes with the
    // first build that finds a device.
    kyvtest::removeToolAnswer(kListing);
    // The serial number is the usual one. The call is made because it writes the host again, which
    // provides a listing after the replaced answer was removed.
    renumberVmhba4("EXS4NV0A0001");
    manager().cacheBuild();
    EXPECT_TRUE(manager().isInventoryReady(0));
    EXPECT_EQ(kyvtest::logCount(kPushLine), 1);
}

// The push asked for on the readiness question of reason 8, by when it came.
struct ReadinessCase
{
    const char* name;
    // Reasons asked before the first build, where each must be answered with false. Those in
    // "after" follow it and must be answered with true.
    std::vector<int> before;
    std::vector<int> after;
    // Push lines in the log over both builds of the test.
    int pushes;
};

void PrintTo(const ReadinessCase& c, std::ostream* os)
{
    *os << c.name;
}

// In the first case reasons 0 and 1 request nothing and 8 requests one push, which the first build
// makes, so the count is 1. In the second case the manager is ready when 8 is asked, so it stays
// 0.
const ReadinessCase kReadiness[] = {
    {"ReasonEightBeforeTheFirstBuild", {0, 1, 8}, {}, 1},
    {"ReasonEightOnceReady", {}, {8}, 0},
    {"OtherReasons", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 7}, 0},
};

class NvmeReadiness : public NvmeManager, public ::testing::WithParamInterface<ReadinessCase>
{
};

TEST_P(NvmeReadiness, OnlyReasonEightBeforeReadinessAsksForOnePush)
{
    for (int reason : GetParam().before)
    {
        EXPECT_FALSE(manager().isInventoryReady(reason));
    }
    manager().cacheBuild();
    for (int reason : GetParam().after)
    {
        EXPECT_TRUE(manager().isInventoryReady(reason));
    }
    // A second build shows that a request is used up by the first one, and that reason 8 asked
    // once ready leaves no request behind.
    manager().cacheBuild();
    EXPECT_EQ(kyvtest::logCount(kPushLine), GetParam().pushes);
}

INSTANTIATE_TEST_SUITE_P(Reasons, NvmeReadiness, ::testing::ValuesIn(kReadiness), kyvtest::CaseName());

TEST_F(NvmeManager, IsRunningWithoutDevicesAnswersAtOnce)
{
    kyvtest::setToolAnswer(kListing, kNoAdapters);
    EXPECT_TRUE(manager().isRunning());
    manager().cacheBuild();
    EXPECT_TRUE(manager().isRunning());
    // No retry was logged: without devices an empty inventory is no reason to wait.
    EXPECT_FALSE(kyvtest::logContains("retryCount"));
}

TEST_F(NvmeManager, IsRunningWaitsForABuildUnderWay)
{
    // The delay keeps the build inside this read long enough for isRunning() to be called while it
    // is still going on.
    kyvtest::setToolDelay(smartOf("vmhba6"), 0.3);
    std::thread build([] { manager().cacheBuild(); });
    // Without this wait isRunning() could be answered before the build has started, and the test
    // would pass without any waiting.
    ASSERT_TRUE(kyvtest::eventually([] { return kyvtest::toolWasAsked(smartOf("vmhba6")); }));
    EXPECT_TRUE(manager().isRunning());
    build.join();
    EXPECT_FALSE(kyvtest::logContains("retryCount"));
}

TEST_F(NvmeManager, IsRunningFailsThreeTimesWithDevicesAndAFailedBuild)
{
    // A stop before the build: the devices are counted, the passes give up.
    manager().stopResourceManagerJob();
    manager().cacheBuild();
    EXPECT_FALSE(manager().isRunning());
    // The text stops before the number, so it matches each of the three attempts. The inventory
    // size in it is 0 because no build has completed.
    EXPECT_EQ(kyvtest::logCount("_cacheBuildInProgress = 1,ControllerInventory.size() =0, retryCount = "), 3);
    EXPECT_TRUE(kyvtest::logContains("retryCount = 2"));
}

TEST(NvmeJsonLists, AnEmptyRecordListKeepsItsJsonList)
{
    // Two lists, with the controllers at index 0 and the drives at index 1; these are not the type
    // numbers 1 and 2 of the manager. The cache is the test's own, so no host is needed.
    kyvInventoryCache lists(2, "NVMe_RM");
    kyvStorageControllerInfo controller;
    controller.setSerialNumber("A");
    kyvNVMeDiskInfo drive;
    drive.setSerialNumber("A");
    lists.beginBuild();
    NVMeResourceManager::createJsonLists({controller}, {drive}, lists);
    lists.endBuild();
    controller.setSerialNumber("B");
    lists.beginBuild();
    // The second build brings controller "B" and no drive at all. List 0 changes from "A" to "B",
    // while list 1 still holds "A" after endBuild().
    NVMeResourceManager::createJsonLists({controller}, {}, lists);
    lists.endBuild();
    List controllers;
    List drives;
    ASSERT_EQ(lists.copyList(0, controllers), 0);
    ASSERT_EQ(lists.copyList(1, drives), 0);
    EXPECT_EQ(serials(controllers), Words{"B"});
    EXPECT_EQ(serials(drives), Words{"A"});
    EXPECT_EQ(drives[0]["Oem"]["Slot"], -1);
}

// The push thread asking for both lists while builds run back to back: it
// gets a whole list every time, the current one or the copy.
TEST_F(NvmeManager, ThePushThreadReadsWhileBuildsRun)
{
    std::atomic<bool> building{true};
    std::thread reader([&] {
        while (building.load())
        {
            for (int type : {1, 2})
            {
                int result = -1;
                List list = served(type, result);
                // Empty is right until the first build is done, two from then on. A size of 1
                // would be a list caught while it was being filled.
                EXPECT_TRUE(list.empty() || list.size() == 2u) << list.size();
                EXPECT_TRUE(result == 0 || result == 1) << result;
            }
        }
    });
    for (int i = 0; i < 4; ++i)
    {
        manager().cacheBuild();
    }
    // Must come before the join, since the reader loops until it sees false.
    building.store(false);
    reader.join();
    int result = -1;
    EXPECT_EQ(served(2, result).size(), 2u);
    EXPECT_EQ(result, 0);
}
