#pragma once

#include "common/kyvCommonDefs.h"
#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "resources/fc/kyvFCDeviceInfo.h"

#include <map>
#include <string>
#include <vector>

// Resource type 0: the Fibre Channel host bus adapters, one inventory object per
// adapter.
class FCResourceManager : public kyvResourceManager
{
public:
    static FCResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances, which share the
    // class-wide loop and locks but never run a loop or a build.
    FCResourceManager();
    ~FCResourceManager();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;
    // Keeps the JSON list of the last build for the push thread while a
    // build runs; cacheBuild only.
    void backupInventory();
    // The adapter records of the last build that listed any.
    std::vector<kyvFCDeviceInfo> getPreviousFCInventory();

    // Raises one Fibre Channel adapter event with the given id and location for the
    // command-line client.
    void generateTestEvent(int eventId, std::string phyLoc);

private:
    // cacheReady, pushRequested, fcJsonList and prevFcJsonList.
    kyvInventoryCache cache;
    std::vector<kyvFCDeviceInfo> fcDeviceInfoList;
    std::vector<kyvFCDeviceInfo> prevFcDeviceInfoList;
    std::map<int, KYV_RESOURCE_STATE> portStateMap;

    // cmutex, cond, stopFC, refreshCache, checkPortState and
    // lastRefreshTime.
    static kyvRefreshLoop loop;
    // mlock, prevInventoryLock and _cacheBuildInProgress.
    static kyvCacheLocks locks;
};
