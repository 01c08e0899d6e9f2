#pragma once

#include <json/json.h>
#include <vector>

// How long the daemon's stop waits for one manager, from its stop request to
// the end of its thread (scaled, never below a second). A manager held past
// it in a call that does not return (a library command, an event delivery)
// is left behind, and the stop goes on without it.
constexpr double kyvManagerStopLimitSeconds = 30.0;

// What the daemon core knows of a resource manager. The managers are
// process-wide singletons that are never deleted through this interface,
// hence no virtual destructor and no data.
class kyvResourceManager
{
public:
    // Rebuilds the inventory and its JSON lists; ends with a push request
    // when one was recorded by isInventoryReady(8).
    virtual void cacheBuild() = 0;
    // Sets the stop flag and wakes the loop; a manager may wait here for its
    // loop to acknowledge, for kyvManagerStopLimitSeconds at the most.
    // Called once, at shutdown.
    virtual void stopResourceManagerJob() = 0;
    // The manager's whole life on the calling thread; returns after the stop.
    virtual void init() = 0;
    // The refresh and poll loop, run by init().
    virtual void startInventory() = 0;
    // Replaces `list` with the manager's JSON list: 0 the current list, 1 the
    // copy kept from before a cache build under way.
    virtual int getInventoryJsonObject(std::vector<Json::Value>& list) = 0;
    // The same for one inventory type code (kyvInventoryType).
    virtual int getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list);
    virtual int getTelemetryJsonObject(Json::Value& value);
    virtual int getUtilizationJsonObject(Json::Value& value);
    virtual int getFileServiceJsonObject(std::vector<Json::Value>& list);
    // Whether the manager has a usable cache; may retry for seconds.
    virtual bool isRunning() = 0;
    // Whether the first cache build is over. The push thread asks with its
    // own mutex held, so this must neither lock nor call the aggregator; on
    // iteration 8 a manager not yet ready records a push request.
    virtual bool isInventoryReady(int iteration) = 0;
};

// The inventory type codes of getInventoryJsonObject2 (0 is answered like 1).
enum kyvInventoryType
{
    KYV_INVENTORY_CONTROLLERS_DEFAULT = 0,
    KYV_INVENTORY_CONTROLLERS = 1,
    KYV_INVENTORY_DRIVES = 2,
    KYV_INVENTORY_VOLUMES = 3,
    KYV_INVENTORY_STORAGE_ENCLOSURES = 4,
};
