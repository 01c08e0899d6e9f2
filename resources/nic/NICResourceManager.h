#pragma once

#include "core/kyvEvent.h"
#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "resources/nic/PhyAdapterInventory.h"

#include <json/json.h>
#include <string>
#include <vector>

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
    // Keeps the JSON list for the push thread while a build runs (a state
    // update sets it outside a build) and the adapters for the next
    // comparison; cacheBuild only.
    void backupInventory();

    // Raises one Ethernet adapter event with the given id and location for the
    // command-line client.
    bool generateTestEvent(int eventId, std::string phyLoc);

    // ---- The interface list --------------------------------------------------
    // Runs the interface listing into its scratch file and reads the table:
    // 0 with one row of ten texts per interface in tool order, -1 when the
    // tool failed, its table is past the tool output limit or unusable
    // (`rows` then holds what was read before). The scratch file is removed
    // before the command, so a table left by an interrupted run is never
    // read, and after every read.
    int getInterfaceDetails(std::vector<std::vector<std::string>>& rows);
    // Rebuilds _NICInfo from the interface list, one record per interface in
    // tool order; empty when the listing failed or found none. Always 0.
    int getInventory();
    // Rebuilds the inventory JSON list from _NICInfo; a build that found no
    // adapters keeps the list of the last build that found some. The caller
    // holds the cache lock.
    void createJsonStringUsingJsonCpp();

    // ---- Link poll and change events ----------------------------------------
    // Whether the interface listing shows a link status other than the one
    // recorded at the last build; false on every failure. Its scratch file
    // is removed before the command and after the read.
    bool checkLinkState();
    // Raises an event for every interface whose state and health changed
    // since the previous build in a way that means a lost link, a failed
    // interface or a recovery; cacheBuild only, after its first build.
    void compareStatusAndGenerateEvent();
    void generateEvent(int eventId, std::string phyLoc, bool serviceEvent, PhyAdapterInventory record);
    // State and health of the first interface of that name; empty when there
    // is none. Takes the cache lock.
    static std::vector<std::string> getHealthOfIntf(std::string intfName);
    // Sets state and health of the first interface of that name and rebuilds
    // the singleton's inventory JSON; nothing when there is none. Takes the
    // cache lock, so it must not be called with it held.
    static void updateStateAndHealth(std::string intfName, std::string state, std::string health);

    // ---- Inventory JSON and events of one adapter record --------------------
    // These work on their arguments alone, on any thread.

    // Sets the record's inventory members on `object`, replacing members of
    // the same names and leaving others alone.
    static void populateInventory(Json::Value& object, PhyAdapterInventory record);
    // One entry of the inventory list: the inventory members and "Status".
    static Json::Value inventoryObject(PhyAdapterInventory record);
    // The variable data of an event about the record: its inventory members
    // under "Data", "Type" and the event's description; null when the record
    // has no device name.
    static Json::Value getVariableData(PhyAdapterInventory record, int eventId);
    static std::string getDescription(int eventId);
    // Whether `current` changed since the first record of `previous` with
    // its interface name in a way that raises an event, and which one.
    static bool changeEvent(PhyAdapterInventory current, const std::vector<PhyAdapterInventory>& previous, int& eventId,
                            bool& serviceEvent);
    // The event about a changed record.
    static kyvEvent buildEvent(int eventId, std::string phyLoc, bool serviceEvent, PhyAdapterInventory record);
    // The sample adapter of a test event, its description by platform family.
    static PhyAdapterInventory testEventRecord(std::string phyLoc, const std::string& platformFamily);
    // A test event: the sample adapter's details, "Injected Event", never a
    // service event, from the command-line client.
    static kyvEvent buildTestEvent(int eventId, std::string phyLoc, const std::string& platformFamily);

private:
    // Runs a command whose output goes to a file; true when it ran and
    // exited with status 0. Through popen rather than system(), which would
    // ignore SIGINT and SIGQUIT in the whole daemon meanwhile and then put
    // back the handlers it found.
    static bool runsClean(const std::string& command);

    // cacheReady, pushRequested, nicJsonList and prevNicJsonList.
    kyvInventoryCache cache;

    // rm_cmutex, rm_cond, stopNIC, refreshCache, checkNICState and
    // lastRefreshTime.
    static kyvRefreshLoop loop;
    // mlock, prevInventoryLock and _cacheBuildInProgress.
    static kyvCacheLocks locks;

    // The adapter records of the current and of the previous build, in tool
    // order, guarded by locks.mlock and locks.prevInventoryLock.
    static std::vector<PhyAdapterInventory> _NICInfo;
    static std::vector<PhyAdapterInventory> _prevNICInfo;
};
