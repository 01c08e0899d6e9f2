#pragma once

#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "resources/host/kyvCollectionInfo.h"
#include "resources/host/kyvHostOSInfo.h"

#include <fstream>
#include <iosfwd>
#include <json/json.h>
#include <string>
#include <vector>

// What the start-up record is asked to do; any value but START acts as STOP.
enum KYVOperation : int
{
    START = 0,
    STOP = 1,
};

// Resource type 1: the host operating system. Its inventory list holds one
// document with "CollectionInfo" and "HostOSInfo". Before its refresh loop it
// keeps the start-up record and reports an operating-system boot since the
// daemon last ran.
class HostResourceManager : public kyvResourceManager
{
public:
    static HostResourceManager* getInstance();

    // Only sets up empty members: this runs while the library loads, and
    // again for the request server's short-lived instances, which share the
    // class-wide loop and locks but never run a loop or a build.
    HostResourceManager();
    ~HostResourceManager();

    // ---- Life cycle --------------------------------------------------------
    void cacheBuild() override;
    void stopResourceManagerJob() override;
    void init() override;
    void startInventory() override;
    int getInventoryJsonObject(std::vector<Json::Value>& list) override;
    bool isRunning() override;
    bool isInventoryReady(int iteration) override;

    // ---- Start-up record ("/var/tmp/qel" + "KYVStartup.txt") ----------------
    // START stamps this run's start, hands the host's boot time to kyvUtils
    // and creates or updates the record; STOP records a clean stop.
    void kyvStartUpFileOperations(KYVOperation operation);
    // The value recorded for `key`; 0 when the record cannot be read or the
    // key is missing.
    long readStartupValue(std::string key);
    // The value that follows the first word equal to `key` in `record`.
    static long startupValueFrom(std::istream& record, const std::string& key);
    // Copies `record` line by line to `out`, each line ended by one line
    // feed; when `replace` holds, a line that contains `key` becomes
    // "key value". false when a write failed.
    static bool rewriteStartupLines(std::istream& record, std::ostream& out, const std::string& key, long value,
                                    bool replace);

    // ---- Operating-system boot and shutdown events ---------------------------
    // After the boot wait: reports a boot since the last run (359 or 360, then
    // 356), then records this run's start as the last start.
    void genOSBootLogic();
    // Raises one host event with the given id for the command-line client;
    // touches no state of the manager.
    bool generateTestEvent(int eventId);

    // ---- Host facts and inventory JSON --------------------------------------
    void populateHostInfo();
    // [total GiB, free GiB] from one esxtop sample, or empty.
    std::vector<double> getTotalPhysicalMemory();
    // [total GiB, free GiB] from esxtop batch output; a counter it does not
    // find is 0.0.
    static std::vector<double> memoryFromEsxtopOutput(std::istream& output);
    void populateCollectionInfo();
    void createJsonStringUsingJsonCpp();
    // A copy of the host records; empty while a build runs.
    std::vector<kyvHostOSInfo> getHostInventory();
    // The IPv4 addresses of the host's interfaces but "lo".
    std::vector<std::string> getIPAddress();

private:
    // The boot event's decision and delivery, before the record's update.
    void reportOSBoot();
    // Rewrites the record through its temporary file; the old record stays
    // when anything fails.
    static void rewriteStartupFile(const std::string& key, long value, bool replace);
    // Puts `text` in the record's place in one step, or keeps the old record
    // (false, errno set).
    static bool writeStartupFile(const std::string& text);
    // The same, logging a failure.
    static void replaceStartupFile(const std::string& text);
    static std::string startupFilePath();
    static std::string startupTempFilePath();

    // cacheReady, pushRequested, hostJsonList and prevHostJsonList.
    kyvInventoryCache cache;
    long startTime = 0;
    std::vector<kyvHostOSInfo> hostInventory;
    Json::Value hostJsonDocument;
    kyvCollectionInfo collectionInfo;
    std::ofstream startupFileStream;

    // cmutex, cond, stopHost, refreshCache and lastRefreshTime.
    static kyvRefreshLoop loop;
    // mlock, prevInventoryLock and _cacheBuildInProgress.
    static kyvCacheLocks locks;
    // The first failing esxtop run of the process has been logged.
    static bool getTotalPhysicalMemoryFailureLogged;
};
