#pragma once

#include "common/kyvCommonDefs.h"
#include "core/kyvInventoryCache.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvResourceManager.h"
#include "resources/fc/kyvFCDeviceInfo.h"
#include "resources/fc/kyvHbaLoader.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Resource type 0: the Fibre Channel host bus adapters, one inventory object per
// adapter, read through the vendor libraries of the HBA library loader.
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

    // ---- The vendor libraries and their adapters ---------------------------------
    // Loads the libraries of hba.conf; false (logged) when hba.conf cannot be read.
    bool loadLibrary();
    // Frees the libraries once they were loaded.
    void unLoadLibrary();
    // Counts the adapters of all loaded libraries into NumFcaEntries.
    void discoverInstances();
    // Names and opens the adapter at the record's adapterIndex: the record
    // gets the name (cut to its field) and the handle. false when either fails.
    bool openAdapter(kyvFCDeviceInfo& record);
    int closeAdapter(unsigned int handle);

    // ---- One adapter's data ----------------------------------------------------
    // Fills `record` for its open adapter (`adapterHandle`) from the vendor
    // library, the host's adapter maps, the hardware list, the model table,
    // the manufacturer resolver and the location interface. 0, or 1 when the
    // adapter attributes cannot be read; the record is then left unchanged.
    int getFcHbaData(kyvFCDeviceInfo& record);
    // Model, serial number, firmware and option ROM versions and the node WWN
    // from the vendor's record. Its texts need no terminating zero: each is
    // read up to its field's end at most.
    static void setAdapterAttributes(kyvFCDeviceInfo& record, const HBA_ADAPTERATTRIBUTES& attributes);
    // The library's name of the adapter, any bytes in its buffer: the record
    // keeps what comes before the first NUL, at most 127 characters.
    static void setAdapterName(kyvFCDeviceInfo& record, const char (&name)[KYV_HBA_ADAPTER_NAME_SIZE]);
    // A port's record: its port name goes into the record; its state is returned.
    static HBA_PORTSTATE setPortAttributes(kyvFCDeviceInfo& record, const HBA_PORTATTRIBUTES& port);
    // The eight bytes as "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x".
    static std::string WWNtoString(const unsigned char* wwn);
    // An SNIA port state as a resource state; Unknown for values outside 2 to 8.
    static KYV_RESOURCE_STATE getState(int portState);
    static KYV_RESOURCE_HEALTH getHealth(KYV_RESOURCE_STATE state);
    // (physical location, description) of the adapter at a PCI address.
    static std::pair<std::string, std::string> getOemValues(std::string pciAddress);
    // The part number of the model-table row with these four ids (texts as the
    // hardware list gives them) on this platform family; empty when none.
    static std::string getFcaHostCntlrPartNumber(std::string vendorId, std::string deviceId, std::string subVendorId,
                                                 std::string subDeviceId);
    // An id text read as "%x" reads it (optional "0x", hexadecimal digits of
    // either case); -1 when it holds no such number or one beyond an int.
    static int readPciIdText(const std::string& text);

    // ---- Comparison, events and JSON -------------------------------------------
    // The event rule for one adapter of this build against the records of the
    // last build that listed any: `eventId` and `isServiceEvent` start at 0
    // and false; the health takes no part.
    void compareStatusAndFetchEventAttributes(KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH health, std::string wwnn,
                                              int& eventId, bool& isServiceEvent);
    static void fetchFCEventInfo(KYV_RESOURCE_STATE newState, KYV_RESOURCE_STATE oldState, int& eventId,
                                 bool& isServiceEvent);
    // The "EventInfo" text of an event id.
    static std::string getDescription(int eventId);
    // Every member of the adapter's inventory object but "Status".
    static void jsonInventory(Json::Value& object, kyvFCDeviceInfo& record);
    static Json::Value getVariableData(kyvFCDeviceInfo record, int eventId);
    // Rebuilds the JSON list from this build's records; keeps it when there are none.
    void createJsonStringUsingJsonCpp();

    // The port poll between builds: true when an adapter's port state differs
    // from what the last build remembered for its entry.
    bool waitOnPortState(int entries);

    // The records of the last build that listed any.
    std::vector<kyvFCDeviceInfo> getPreviousFCInventory();
    // The records of the last build; none while a build runs or holds the
    // cache lock, for this never waits.
    std::vector<kyvFCDeviceInfo> getFCInventory();

    // Raises one Fibre Channel adapter event with the given id and location for
    // the command-line client, with a sample adapter as its data.
    bool generateTestEvent(int eventId, std::string phyLoc);

    // PCI address to (subsystem vendor id, subsystem device id) and to
    // (vendor id, device id), as the hardware list gives them. A complete
    // entry is never fetched again; one with an empty text is. Used on the
    // manager's thread only.
    static std::map<std::string, std::pair<std::string, std::string>> subVendorDevice;
    static std::map<std::string, std::pair<std::string, std::string>> vendorDevice;

    // Set by the first load of the vendor libraries that succeeds; never cleared.
    static bool fcVendorLibraryLoaded;
    // Adapter entries of the last enumeration. The request server reads it
    // (isRunning) while the manager's thread counts, hence atomic.
    static std::atomic<int> NumFcaEntries;

private:
    // The per-entry steps of a build for the entries 0 to `entries` - 1.
    void readAdapters(int entries);
    // Opens the adapter of entry `index` into `record` and reads it, `read`
    // telling whether that worked; false (the adapter not open) when it does
    // not open. Each failure is logged with the entry.
    bool readEntry(int index, kyvFCDeviceInfo& record, bool& read);
    // Raises the event, if any, that the adapter's record gives against the last build.
    void raiseChangeEvent(kyvFCDeviceInfo& record);

    // cacheReady, pushRequested, fcJsonList and prevFcJsonList.
    kyvInventoryCache cache;
    std::vector<kyvFCDeviceInfo> fcDeviceInfoList;
    std::vector<kyvFCDeviceInfo> prevFcDeviceInfoList;
    // Adapter entry index to its port state as the last build that opened it read it.
    std::map<int, KYV_RESOURCE_STATE> portStateMap;

    // cmutex, cond, stopFC, refreshCache, checkPortState and
    // lastRefreshTime.
    static kyvRefreshLoop loop;
    // mlock, prevInventoryLock and _cacheBuildInProgress.
    static kyvCacheLocks locks;
};
