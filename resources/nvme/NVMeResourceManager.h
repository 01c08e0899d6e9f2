#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "resources/nvme/kyvNvmeController.h"
#include "resources/nvme/kyvNvmeInventoryManager.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Resource type 4: the NVMe devices, each served as a storage controller
// (inventory types 0 and 1) and as a drive (type 2).
//
// The class-wide locks are `locks`: its mlock is cache_lock, held by a build
// from start to end, its prevInventoryLock guards the copies taken at the
// start of a build, its cacheBuildInProgress is _cacheBuildInProgress. The
// cache holds cacheReady and pushOnCacheBuild and the four JSON lists
// (list 0 ControllerInventory, list 1 DiskInventory, with their copies);
// its push request stands for sendInventoryToRMC. A build that fails
// leaves the flag set, so the push thread keeps getting the copies.
//
// The class-wide `loop` is the loop of startInventory: its mutex and
// condition are rm_cmutex and rm_cond, its stop flag stopNVMe, its refresh
// flag and request refreshCache, its time stamps lastRefreshTime and
// lastPollTime. Its running flag stands for condSignal, under
// rmstop_cmutex and rmstop_cond: waitUntilStopped returns once no loop runs,
// also when the loop ended on a clock that could not be read, or never ran.
class NVMeResourceManager : public kyvResourceManager
{
public:
    static NVMeResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances, which share the
    // class-wide locks and counters but never build.
    NVMeResourceManager();
    ~NVMeResourceManager();

    // One build under cache_lock; a build that fails (see getInventory)
    // changes neither readiness nor the JSON lists.
    void cacheBuild() override;
    // Stops a discovery under way and the loop, and waits until it has
    // stopped; at once when no loop runs.
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    // The NVMe lists are served by type code only: returns 0, `list` as it was.
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    // Types 0 and 1 the controllers, 2 the drives; 0 from the current list,
    // 1 from the copy of the build under way (or of the last one that failed).
    int getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list) override;
    // True with no device known; otherwise once the last build succeeded,
    // after up to three tries 5 seconds apart.
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // The discovery step of a build: 0, or -1 for a stop, a failed listing,
    // or no device before the first successful build. After it, a listing
    // without devices empties the lists.
    int getInventory();
    // Replaces each JSON list whose record list is not empty.
    void createJsonStringUsingJsonCpp();
    // The same for any record lists and cache: list 0 the controllers, 1 the drives.
    static void createJsonLists(const std::vector<kyvStorageControllerInfo>& controllers,
                                const std::vector<kyvNVMeDiskInfo>& drives, kyvInventoryCache& lists);
    // The previous copy of a list; another type leaves `list` as it was.
    void fetchPrevInventoryOfType(int inventoryType, std::vector<Json::Value>& list);

    // The inventory entries of one record.
    static Json::Value controllerObject(const kyvStorageControllerInfo& record);
    static Json::Value driveObject(const kyvNVMeDiskInfo& record);

    // ---- Loop, health poll and stop -----------------------------------------
    // The loop of `steps` on the class-wide loop, waking every
    // gcd(refresh, 10) seconds (10 for 0); startInventory runs it with the
    // build, the poll and the stop step.
    static void runLoop(long refresh, const kyvLoopSteps& steps);
    // The class-wide loop, for its flags and time stamps.
    static kyvRefreshLoop& refreshLoop() { return loop; }
    // One health poll: each device's SMART log against the records of the
    // last complete poll, events for a change, then the record and JSON
    // lists refreshed from the store under cache_lock. A stop ends it after
    // the device in progress, with nothing refreshed.
    void pollDevices();
    // The loop's stop step.
    void processResourceManagerStop();
    // From any thread: the loop builds at once, without a poll.
    static void invalidateInventoryCache();
    // From any thread: a push at the end of the next successful build.
    static void sendInventorytToRMCOnCacheBuild();

    // ---- Events ------------------------------------------------------------
    // Both answer whether the event reached the RMC.

    // Raises one NVMe event for `record` (a controller or a drive record).
    static bool generateEvent(int eventId, std::string phyLoc, bool isServiceEvent, const kyvInventoryBase& record);
    // Raises one NVMe test event for the command-line client from a sample
    // controller (835 to 837) or drive record (538 to 540); any other id
    // raises nothing.
    static bool generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent);
    // The sample records of the test events at the location `phyLoc`.
    static kyvStorageControllerInfo sampleControllerRecord(int eventId, const std::string& phyLoc);
    static kyvNVMeDiskInfo sampleDriveRecord(const std::string& phyLoc);

private:
    std::vector<kyvStorageControllerInfo> controllerList;
    std::vector<kyvNVMeDiskInfo> diskList;
    kyvInventoryCache cache;
    kyvNvmeController nvmeController;
    kyvNvmeInventoryManager* inventoryManager;

    // The poll of one device against the status the store last knew of it.
    void pollDevice(const kyvStorageControllerInfo& controller, const std::vector<kyvNVMeDiskInfo>& drives);
    // Empties the store's lists, the record lists and the JSON lists, in a
    // build: the adapters are gone.
    void forgetDevices();

    // Per device name, the serial numbers (the record's, the SMART log's) of
    // the last poll that found them differ: logged once until they agree
    // again, each new pair asking for one rebuild.
    std::map<std::string, std::pair<std::string, std::string>> serialMismatches;

    static kyvRefreshLoop loop;

    static kyvCacheLocks locks;
    // Devices found by the last discovery; 0 after a stop.
    static std::atomic<int> numControllers;
    // The zero-device warning is logged once per process.
    static std::atomic<bool> warningMessageLoggedAlready;
};
