#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "core/kyvSubjectShutdownNotifier.h"

#include <string>

// Resource type 2: the storage controllers with their drives, volumes and
// storage enclosures, served per inventory type code.
class SASResourceManager : public kyvResourceManager
{
public:
    static SASResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances.
    SASResourceManager();
    ~SASResourceManager();

    void cacheBuild() override;
    // Signals the shutdown notifier, stops the loop and waits until it has
    // stopped.
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    // The storage lists are served by type code only: returns 0, `list` as it was.
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    int getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Raises one storage event with the given id, location and service flag
    // for the command-line client.
    static bool generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent);

private:
    // Controllers, drives, volumes, storage enclosures.
    kyvInventoryCache cache;
    kyvRefreshLoop loop;
    // "SAS_RM": tells the controller factories' observers that storage stops.
    // Declared last, so it is destroyed first and detaches them.
    kyvSubjectShutdownNotifier shutdownNotifier;
};
