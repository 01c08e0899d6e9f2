#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"

#include <string>

// Resource type 4: the NVMe controllers and drives, served per inventory
// type code.
class NVMeResourceManager : public kyvResourceManager
{
public:
    static NVMeResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances.
    NVMeResourceManager();
    ~NVMeResourceManager();

    void cacheBuild() override;
    // Stops the loop and waits until it has stopped.
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    // The NVMe lists are served by type code only: returns 0, `list` as it was.
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    int getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Raises one NVMe event with the given id, location and service flag for
    // the command-line client.
    static bool generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent);

private:
    // Controllers, drives.
    kyvInventoryCache cache;
    kyvRefreshLoop loop;
};
