#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"

#include <string>

// Resource type 3: the Ethernet adapters, one inventory object per adapter.
class NICResourceManager : public kyvResourceManager
{
public:
    static NICResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances, which share the
    // class-wide loop and locks but never run a loop or a build.
    NICResourceManager();
    ~NICResourceManager();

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

    // Raises one Ethernet adapter event with the given id and location for the
    // command-line client.
    void generateTestEvent(int eventId, std::string phyLoc);

private:
    // The link poll: true when an interface's link changed.
    bool checkLinkState();

    // cacheReady, pushRequested, nicJsonList and prevNicJsonList.
    kyvInventoryCache cache;

    // rm_cmutex, rm_cond, stopNIC, refreshCache, checkNICState and
    // lastRefreshTime.
    static kyvRefreshLoop loop;
    // mlock, prevInventoryLock and _cacheBuildInProgress.
    static kyvCacheLocks locks;
};
