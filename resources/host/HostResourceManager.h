#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"

// Resource type 1: the host operating system. Its inventory list holds the
// host inventory objects ("CollectionInfo", "HostOSInfo").
class HostResourceManager : public kyvResourceManager
{
public:
    static HostResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances.
    HostResourceManager();
    ~HostResourceManager();

    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // Raises one host event with the given id for the command-line client.
    void generateTestEvent(int eventId);

private:
    kyvInventoryCache cache;
    kyvRefreshLoop loop;
};
