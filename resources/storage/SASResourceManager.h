#pragma once

#include "core/kyvEvent.h"
#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "core/kyvSubjectShutdownNotifier.h"
#include "resources/storage/kyvInventoryBase.h"

#include <string>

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

    // Raises one storage event with the given id, location and service flag
    // for the command-line client.
    static bool generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent);

private:
    // Controllers, drives, volumes, storage enclosures; with cacheReady,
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
