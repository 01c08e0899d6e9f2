#pragma once

#include "core/kyvEvent.h"
#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "core/kyvSubjectShutdownNotifier.h"
#include "resources/storage/IkyvStorageController.h"
#include "resources/storage/kyvDiskInfo.h"
#include "resources/storage/kyvInventoryBase.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"
#include "resources/storage/kyvStorageEnclosureInfo.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// Resource type 2: the storage controllers with their drives, volumes and
// storage enclosures, served per inventory type code.
class SASResourceManager : public kyvResourceManager
{
public:
    static SASResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances.
    // The short-lived ones share the class-wide loop and locks but never run
    // a loop or a build.
    SASResourceManager();
    ~SASResourceManager();

    // One complete rebuild under the cache lock: every registered factory's
    // controllers into the four record lists, the enclosures collated, the
    // four JSON lists made; then the push decision.
    void cacheBuild() override;
    // Signals the shutdown notifier, stops the loop and waits until it has
    // shut the factories down; returns at once when no loop runs.
    void stopResourceManagerJob() override;
    // Initialises every registered factory, then runs the loop on the calling
    // thread until it stops.
    void init() override;
    // The refresh-and-poll loop: one wait of gcd(refresh interval, 10)
    // seconds per pass, a poll every 10 seconds, a build when the interval
    // has passed or one was asked for.
    void startInventory() override;
    // The storage lists are served by type code only: returns 0, `list` as it was.
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    int getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Rediscovers every controller of every registered factory into the
    // record lists, then collates the enclosures. Always 0. A controller that
    // fails a step keeps what it gave before; its events are switched on only
    // when all four steps succeeded.
    int getInventory();
    // The four JSON lists from the record lists.
    void createJsonStringUsingJsonCpp();
    // The enclosure list in its collated form.
    void collateAndFinalizeStorageEnclosures();

    // The entries of the inventory document, one per record.
    static Json::Value controllerEntry(const kyvStorageControllerInfo& record);
    static Json::Value driveEntry(const kyvDiskInfo& record);
    static Json::Value volumeEntry(const kyvLogicalDiskInfo& record);
    // Segments of one enclosure into one record with their bays added up and
    // counted; chassis-internal enclosures get their box (first platform
    // family, from the model) and their backplane's location code.
    static std::vector<kyvStorageEnclosureInfo> collateStorageEnclosures(
        const std::vector<kyvStorageEnclosureInfo>& segments, const std::string& platformFamily);
    // The first element of `collated` that describes the same enclosure as
    // `record`, or null.
    static kyvStorageEnclosureInfo* findMatchingStorageEnclosure(std::vector<kyvStorageEnclosureInfo>& collated,
                                                                 const kyvStorageEnclosureInfo& record,
                                                                 const std::string& platformFamily);
    // The statistics line of one controller's discovery that took `elapsed`.
    static std::string gatherTimeLine(const kyvStorageControllerInfo& record, const timespec& elapsed);

    // One poll of every registered factory and of each of its controllers;
    // on the loop's thread.
    void pollDevices();
    // The loop's stop step: shuts every registered factory down.
    void processResourceManagerStop();

    // From any thread, also from controller code inside a build or poll:
    // asks the loop for a rebuild now, waking it.
    static void invalidateInventoryCache();
    // From any thread: push the whole inventory at the end of the next
    // build, whatever starts it. Does not wake the loop.
    static void sendInventorytToRMCOnCacheBuild();
    // Whether a registered factory handles that controller model itself.
    static bool isControllerModelSupported(unsigned chipsetId, unsigned boardId);

    // A storage event about a controller, drive, volume or enclosure record,
    // its variable data the record's event-side JSON: module "SASHBA",
    // source "KYV", part number "NotAvailable" with a location, none (and no
    // location) without. Pure: builds only.
    static kyvEvent buildEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                               const kyvInventoryBase& item);
    static kyvEvent buildEvent(int eventId, bool isServiceEvent, const kyvInventoryBase& item);
    // Builds the event and hands it to the event handler, from any thread,
    // waiting for its delivery. True when it reached the RMC; false when it
    // was held back before the first push or refused.
    static bool generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                              const kyvInventoryBase& item);
    static bool generateEvent(int eventId, bool isServiceEvent, const kyvInventoryBase& item);

    // The client's test event for a storage event id: the sample controller
    // (its description by platform family), drive or volume record of the
    // id's group, carrying `phyLoc` and "Injected Event", with source
    // "KYV-CLI"; none for any other id. Pure: builds only.
    static std::optional<kyvEvent> buildTestEvent(int eventId, std::string phyLoc, bool isServiceEvent,
                                                  const std::string& platformFamily);
    // Raises it; true when it reached the RMC, false also for an id that
    // raises nothing.
    static bool generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent);

private:
    // One controller's four discovery steps into the record lists, then its
    // events on; false at the first failed step.
    bool discoverController(IkyvStorageController& controller, kyvStorageControllerInfo& record);

    // The records of the latest build, under the cache lock.
    std::vector<kyvStorageControllerInfo> controllerInfoList;
    std::vector<kyvDiskInfo> diskInfoList;
    std::vector<kyvLogicalDiskInfo> logicalDiskInfoList;
    std::vector<kyvStorageEnclosureInfo> storageEnclosureInfoList;

    // The JSON lists of controllers, drives, volumes, storage enclosures; with cacheReady,
    // pushRequested and the singleton's sendInventoryToRMC.
    kyvInventoryCache cache;

    // rm_cmutex, rm_cond, refreshCache, stopSAS, lastRefreshTime and
    // lastPollTime; its running flag with waitUntilStopped() stands for
    // rmstop_cmutex, rmstop_cond and condSignal.
    static kyvRefreshLoop loop;
    // cache_lock (mlock), prevInventoryLock and _cacheBuildInProgress.
    static kyvCacheLocks locks;
    // "SAS_RM": tells the controller factories' observers that storage stops.
    // Declared last, so it is destroyed first and detaches them.
    kyvSubjectShutdownNotifier shutdownNotifier;
};
