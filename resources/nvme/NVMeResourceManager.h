#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"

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
    // Controllers, drives.
    kyvInventoryCache cache;
    kyvRefreshLoop loop;
};
