/*
 * Keeps an inventory of Fibre Channel host bus adapters, read through the HBA library interface,
 * and raises events when a port changes state. The refresh loop set up in startInventory drives
 * the work: cacheBuild loads the libraries once, counts the adapters, opens and reads them in turn
 * and publishes a JSON list, while waitOnPortState looks for port changes between builds. Two
 * memories carry state from one build to the next: the previous records, matched by WWNN to choose
 * events, and the port states, kept by entry index for the poll. Loop, locks, load flag and
 * adapter count are shared by all instances, whereas the record lists belong to one instance. A
 * build works under the cache lock and asks for a push only after releasing it.
 */
#include "resources/fc/FCResourceManager.h"

#include "common/kyvCommonDefs.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "resources/fc/kyvFCTables.h"
#include "resources/fc/kyvHbaLoader.h"

#include <cstring>

namespace
{
constexpr const char kTag[] = "FC_RM";
constexpr double kRetryPauseSeconds = 3;

// Event ids that fetchFCEventInfo picks from the new port state. Link down (386) and failed (388)
// are the two service events, and generateTestEvent repeats that rule, so a new service event id
// has to be added in both places.
constexpr int kPortOnline = 384;
constexpr int kPortOffline = 385;
constexpr int kPortLinkDown = 386;
constexpr int kPortFailed = 388;
// Replaces 384 when the port's previous state was link down, so a recovery from link down can be
// told from other returns to online.
constexpr int kPortOnlineAfterLinkDown = 1391;
// Used only to select the "Injected Event" text. A real change never carries it, because
// raiseChangeEvent drops ids of 0 or less.
constexpr int kInjectedEvent = 0;

// The operator's test event carries this sample adapter: the first model of
// the model table, with made-up serial number and world wide names.
constexpr const char kSampleSerialNumber[] = "FCSAMPLE0001";
constexpr const char kSampleFirmwareVersion[] = "8.05.61 (d0d5)";
constexpr const char kSampleRomVersion[] = "3.54";
constexpr const char kSampleWWPN[] = "10:00:00:fc:5a:00:00:01";
constexpr const char kSampleWWNN[] = "20:00:00:fc:5a:00:00:01";

// Builds the adapter record for test events. No port status is set, since the event data made by
// getVariableData leaves the status out.
kyvFCDeviceInfo sampleAdapter(const std::string& phyLoc)
{
    kyvFCDeviceInfo record;
    record.setkyvFCModel(kyvFieldText(fcDeviceList[0].modelName));
    record.setkyvFCSerialNumber(kSampleSerialNumber);
    record.setkyvFCPartNumber(kyvFieldText(fcDeviceList[0].partNumberQZ));
    record.setkyvFCFirmwareVersion(kSampleFirmwareVersion);
    record.setkyvFCRomVersion(kSampleRomVersion);
    record.setkyvFCWWPN(kSampleWWPN);
    record.setkyvFCWWNN(kSampleWWNN);
    record.setkyvOemPhyLoc(phyLoc);
    return record;
}
} // namespace

bool FCResourceManager::fcVendorLibraryLoaded = false;
std::atomic<int> FCResourceManager::NumFcaEntries{0};
kyvRefreshLoop FCResourceManager::loop;
kyvCacheLocks FCResourceManager::locks;

FCResourceManager::FCResourceManager() : cache(1, kTag, locks, kyvInventoryCache::kPreviousCopyLine) {}

FCResourceManager::~FCResourceManager() = default;

FCResourceManager* FCResourceManager::getInstance()
{
    // The local static is built on the first call, and the language makes that safe when several
    // threads arrive at once.
    static FCResourceManager instance;
    return &instance;
}

void FCResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Initializing FCRM");
    kyvUtils utils;
    utils.initFcInfoMap();
    utils.initFcNameMap();
    // Once a build has listed adapters, a further init does not enter the loop again.
    if (fcDeviceInfoList.empty())
    {
        startInventory();
    }
}

void FCResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    if (loop.refreshedRecently())
    {
        KYV_LOG_DEBUG(kTag, "Cache was recently refreshed. skipping the current refresh cycle");
        return;
    }
    std::int64_t interval = kyvConfig::getInstance()->getrefreshInterval("FibreChannelDevices");
    kyvLoopSteps steps;
    // The steps capture this, so the instance that starts the loop must outlive it; the one from
    // getInstance lives until the program ends.
    steps.build = [this] { cacheBuild(); };
    // The size passed here has no effect: waitOnPortState ignores its argument and counts the
    // adapters itself.
    steps.poll = [this] { return waitOnPortState(static_cast<int>(fcDeviceInfoList.size())); };
    // The port poll needs adapters to look at.
    steps.canPoll = [this] { return !fcDeviceInfoList.empty(); };
    steps.stop = [this] { unLoadLibrary(); };
    loop.runIntervalWaits(interval, kTag, steps);
}

void FCResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building FC Cache");
    // Each way out of the build after this call must run finishBuild and then releaseBuild, as the
    // two early returns below do.
    cache.lockForBuild();
    // Copied only when there is something to copy, so a build that finds no adapters does not wipe
    // the basis for comparison. If build 1 lists two adapters and build 2 none, build 3 still
    // compares against the two of build 1.
    if (!fcDeviceInfoList.empty())
    {
        prevFcDeviceInfoList = fcDeviceInfoList;
    }
    fcDeviceInfoList.clear();
    if (!fcVendorLibraryLoaded)
    {
        // The flag stays false after a failed load, so the next build tries again. Unlike the path
        // without adapters below, this one does not mark the cache ready.
        if (!loadLibrary())
        {
            cache.finishBuild();
            cache.releaseBuild();
            return;
        }
        fcVendorLibraryLoaded = true;
    }
    discoverInstances();
    int entries = NumFcaEntries.load();
    if (entries <= 0)
    {
        // Ready with the list of the last build that listed adapters; not
        // stamped, so the next pass builds again.
        KYV_LOG_DEBUG(kTag, "No FCA Entries Found! Cache build terminating!!!");
        cache.finishBuild();
        cache.markReady();
        cache.releaseBuild();
        return;
    }
    // The adapters' events are delivered under the cache lock.
    readAdapters(entries);
    createJsonStringUsingJsonCpp();
    cache.finishBuild();
    loop.stampRefresh();
    // The push is asked for once the lock is free: a push thread that came
    // for the list before would get the one from before this build.
    cache.releaseBuild();
    cache.completeBuild("FCRM requesting cache push");
}

void FCResourceManager::readAdapters(int entries)
{
    for (int i = 0; i < entries; ++i)
    {
        kyvFCDeviceInfo record;
        bool read = false;
        // Skips only adapters that did not open. One that opened but could not be read still gets
        // a record in the list and a remembered state, and its handle still has to be closed.
        if (!readEntry(i, record, read))
        {
            continue;
        }
        // Keyed by entry index because the poll walks the same indexes. The map is not emptied
        // between builds, so an entry that fails to open keeps its older state.
        portStateMap[i] = record.getkyvFCStatus().getFCDeviceState();
        fcDeviceInfoList.push_back(record);
        raiseChangeEvent(record);
        closeAdapter(record.adapterHandle);
    }
}

bool FCResourceManager::readEntry(int index, kyvFCDeviceInfo& record, bool& read)
{
    record.adapterIndex = static_cast<HBA_UINT32>(index);
    if (!openAdapter(record))
    {
        KYV_LOG_DEBUG(kTag, "openAdapter() for FcaEntry %d Failed!", index);
        return false;
    }
    read = getFcHbaData(record) == 0;
    if (!read)
    {
        KYV_LOG_DEBUG(kTag, "getFcHbaData() for FcaEntry %d Failed!", index);
    }
    // True means the adapter is open, even when reading it failed. The caller must then call
    // closeAdapter; on false there is nothing to close.
    return true;
}

void FCResourceManager::raiseChangeEvent(kyvFCDeviceInfo& record)
{
    int eventId = 0;
    bool isServiceEvent = false;
    kyvFCDeviceStatusInfo status = record.getkyvFCStatus();
    // Both outputs must start at 0 and false, because they are left untouched when no earlier
    // record matches or the state is the same.
    compareStatusAndFetchEventAttributes(status.getFCDeviceState(), status.getFCDeviceHealth(), record.getkyvFCWWNN(),
                                         eventId, isServiceEvent);
    if (eventId <= 0)
    {
        return;
    }
    kyvEventHandler().generateEvent(kyvEvent(eventId, record.getkyvFCOemPhyLoc(), "FCHBA", isServiceEvent,
                                             kyvUtils().getTime(), record.getkyvFCPartNumber(),
                                             getVariableData(record, eventId), "KYV"));
}

void FCResourceManager::stopResourceManagerJob()
{
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    loop.requestStop();
    KYV_LOG_INFO(kTag, "Signalled for stop.");
}

int FCResourceManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    return cache.copyList(0, list);
}

bool FCResourceManager::isRunning()
{
    // Before any adapter entry is counted the manager counts as running.
    return cache.checkRunning([](std::size_t entries) { return entries > 0 || NumFcaEntries.load() <= 0; },
                              "_cacheBuildInProgress = %d,FCInventory.size() =%zu,retryCount = %d", kRetryPauseSeconds);
}

bool FCResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "FC cache status %d", ready ? 1 : 0);
    return ready;
}

bool FCResourceManager::loadLibrary()
{
    if (HBA_LoadLibrary() == HBA_STATUS_OK)
    {
        KYV_LOG_DEBUG(kTag, "FC HBA vendor library loaded successfully");
        return true;
    }
    KYV_LOG_WARNING(kTag, "Could not load FC HBA vendor library");
    fcDeviceInfoList.clear();
    return false;
}

void FCResourceManager::unLoadLibrary()
{
    if (fcVendorLibraryLoaded)
    {
        HBA_FreeLibrary();
    }
}

void FCResourceManager::discoverInstances()
{
    KYV_LOG_DEBUG(kTag, "Inside discoverInstances");
    // The poll comes through here too, so the count can be newer than the records of the last
    // build.
    NumFcaEntries.store(static_cast<int>(HBA_GetNumberOfAdapters()));
    KYV_LOG_DEBUG(kTag, "%d FC instances found!!", NumFcaEntries.load());
}

void FCResourceManager::setAdapterName(kyvFCDeviceInfo& record, const char (&name)[KYV_HBA_ADAPTER_NAME_SIZE])
{
    // Stopping one short of the field's size leaves room for the NUL. A name of 200 characters
    // gives kept = 127, and the NUL goes to index 127, the last of the field.
    std::size_t kept = strnlen(name, sizeof(record.adapterName) - 1);
    std::memcpy(record.adapterName, name, kept);
    record.adapterName[kept] = '\0';
}

bool FCResourceManager::openAdapter(kyvFCDeviceInfo& record)
{
    KYV_LOG_DEBUG(kTag, "openAdapter() start...");
    // The library may give 255 characters; the record keeps 127 of them, but
    // the adapter opens only by its whole name.
    char name[KYV_HBA_ADAPTER_NAME_SIZE] = {};
    if (HBA_GetAdapterName(record.adapterIndex, name) != HBA_STATUS_OK)
    {
        KYV_LOG_DEBUG(kTag, "HBA_GetAdapterName() Failed\n");
        return false;
    }
    // Ends the text even if the library filled the whole buffer; the log call and HBA_OpenAdapter
    // below both read up to a NUL.
    name[sizeof(name) - 1] = '\0';
    setAdapterName(record, name);
    KYV_LOG_DEBUG(kTag, "Adapter name is %s", name);
    HBA_HANDLE handle = HBA_OpenAdapter(name);
    // A handle of 0 means the open failed. The record then already has its name, but its handle is
    // not set.
    if (handle == 0)
    {
        KYV_LOG_DEBUG(kTag, "HBA_OpenAdapter() %s Failed()\n", name);
        return false;
    }
    record.adapterHandle = handle;
    return true;
}

int FCResourceManager::closeAdapter(unsigned int handle)
{
    KYV_LOG_DEBUG(kTag, "closeAdapter() start...");
    HBA_CloseAdapter(handle);
    return 0;
}

void FCResourceManager::compareStatusAndFetchEventAttributes(KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH,
                                                             std::string wwnn, int& eventId, bool& isServiceEvent)
{
    for (const kyvFCDeviceInfo& previous : prevFcDeviceInfoList)
    {
        KYV_RESOURCE_STATE previousState = previous.getkyvFCStatus().getFCDeviceState();
        // Matching by WWNN rather than by index still finds an adapter whose entry number has
        // moved. An adapter without an earlier record raises nothing, so the first build gives no
        // change events.
        if (previous.getkyvFCWWNN() == wwnn && previousState != state)
        {
            fetchFCEventInfo(state, previousState, eventId, isServiceEvent);
        }
    }
    if (eventId <= 0)
    {
        KYV_LOG_DEBUG(kTag, "No FCHBA event detected to generate");
    }
}

void FCResourceManager::fetchFCEventInfo(KYV_RESOURCE_STATE newState, KYV_RESOURCE_STATE oldState, int& eventId,
                                         bool& isServiceEvent)
{
    // A state the port-state table lacks (Unknown) counts as link down.
    fcState newClass = FC_STATE_LINKDOWN;
    // The table is keyed by the state's name, so a renamed state would miss its row and be
    // reported as link down.
    auto row = fcStateToEnumMap.find(kyvResourceStateName(newState));
    if (row != fcStateToEnumMap.end())
    {
        newClass = row->second;
    }
    switch (newClass)
    {
    case FC_STATE_LINKDOWN:
        eventId = kPortLinkDown;
        isServiceEvent = true;
        break;
    case FC_STATE_ERROR:
        eventId = kPortFailed;
        isServiceEvent = true;
        break;
    case FC_STATE_OFFLINE:
        eventId = kPortOffline;
        break;
    case FC_STATE_ONLINE:
        // The old state is compared directly, without the table. Link down to online gives 1391
        // and offline to online gives 384; Unknown to online also gives 384, although Unknown as a
        // new state counts as link down.
        eventId = oldState == KYV_STATE_LINKDOWN ? kPortOnlineAfterLinkDown : kPortOnline;
        break;
    case FC_STATE_DIAGNOSTIC_MODE:
    case FC_STATE_LOOPBACK:
    case FC_STATE_BYPASSED:
        // The change is still remembered by the build, but an id of 0 makes raiseChangeEvent
        // return without an event.
        eventId = 0;
        break;
    }
}

std::string FCResourceManager::getDescription(int eventId)
{
    switch (eventId)
    {
    case kPortOffline:
        return "The Fibre Channel device port has gone offline. Refer to /var/log/messages for further details.";
    case kPortLinkDown:
        return "Fibre channel device port has changed to a state of link down. Check the FC cabling to this port.";
    case kPortFailed:
        return "The Fibre Channel device port has failed. Refer to /var/log/messages for further details.";
    case kInjectedEvent:
        return "Injected Event";
    // The two online ids, 384 and 1391, end here, so their events carry an empty "EventInfo".
    default:
        return std::string();
    }
}

// Shared by the inventory list and the event data, so a member added here appears in both. The
// caller passes an object or a null value, which JsonCpp turns into an object on the first
// assignment.
void FCResourceManager::jsonInventory(Json::Value& object, kyvFCDeviceInfo& record)
{
    object["Model"] = record.getkyvFCModel();
    object["SerialNumber"] = record.getkyvFCSerialNumber();
    object["PartNumber"] = record.getkyvFCPartNumber();
    object["FirmwareVersion"] = record.getkyvFCFirmwareVersion();
    object["RomVersion"] = record.getkyvFCRomVersion();
    object["WWPN"] = record.getkyvFCWWPN();
    object["WWNN"] = record.getkyvFCWWNN();
    object["Manufacturer"] = record.getkyvFCManufacturer();
    object["Oem"]["Description"] = record.getkyvFCDescription();
    object["Oem"]["PhysicalLocation"] = record.getkyvFCOemPhyLoc();
}

// Takes the record by value because jsonInventory needs one it may modify, and this also lets
// generateTestEvent pass a temporary.
Json::Value FCResourceManager::getVariableData(kyvFCDeviceInfo record, int eventId)
{
    Json::Value data(Json::objectValue);
    jsonInventory(data["Data"], record);
    data["Type"] = "FibreChannelDevice";
    data["EventInfo"] = getDescription(eventId);
    return data;
}

void FCResourceManager::createJsonStringUsingJsonCpp()
{
    if (fcDeviceInfoList.empty())
    {
        return;
    }
    std::vector<Json::Value> list;
    list.reserve(fcDeviceInfoList.size());
    for (kyvFCDeviceInfo& record : fcDeviceInfoList)
    {
        Json::Value object(Json::objectValue);
        jsonInventory(object, record);
        kyvFCDeviceStatusInfo status = record.getkyvFCStatus();
        object["Status"]["State"] = kyvResourceStateName(status.getFCDeviceState());
        object["Status"]["Health"] = kyvResourceHealthName(status.getFCDeviceHealth());
        list.push_back(std::move(object));
    }
    // Replaces the list in one step after all objects are made. This is the list 0 that
    // getInventoryJsonObject copies out.
    cache.setList(0, std::move(list));
}

bool FCResourceManager::waitOnPortState(int)
{
    KYV_LOG_DEBUG(kTag, "Inside waitOnPortState");
    if (!fcVendorLibraryLoaded)
    {
        return false;
    }
    discoverInstances();
    int entries = NumFcaEntries.load();
    for (int i = 0; i < entries; ++i)
    {
        // A record of its own per adapter: a failed read must not lend an
        // adapter the state of the one read before it.
        kyvFCDeviceInfo record;
        bool read = false;
        if (!readEntry(i, record, read))
        {
            continue;
        }
        // Closed before the checks below, so neither skipping the adapter nor the early return
        // leaves a handle open.
        closeAdapter(record.adapterHandle);
        // An adapter that could not be read tells nothing about its port.
        if (!read || portStateMap.empty())
        {
            continue;
        }
        auto remembered = portStateMap.find(i);
        // An entry the builds never opened counts as Unknown, so once it can be read with any
        // other state it is reported as changed.
        KYV_RESOURCE_STATE previous = remembered == portStateMap.end() ? KYV_STATE_UNKNOWN : remembered->second;
        // The first difference ends the poll. The new state is not stored here, so the same change
        // is reported again until a build has recorded it.
        if (record.getkyvFCStatus().getFCDeviceState() != previous)
        {
            return true;
        }
    }
    return false;
}

std::vector<kyvFCDeviceInfo> FCResourceManager::getPreviousFCInventory()
{
    return prevFcDeviceInfoList;
}

std::vector<kyvFCDeviceInfo> FCResourceManager::getFCInventory()
{
    std::vector<kyvFCDeviceInfo> records;
    // An empty result has two meanings the caller cannot tell apart: no adapters, or a cache that
    // was busy.
    cache.readIfIdle([this, &records] { records = fcDeviceInfoList; });
    return records;
}

bool FCResourceManager::generateTestEvent(int eventId, std::string phyLoc)
{
    bool isServiceEvent = eventId == kPortLinkDown || eventId == kPortFailed;
    // The data is built with the injected id and not with eventId. A test of 386 therefore goes
    // out as event 386 and a service event, but its text reads "Injected Event".
    Json::Value data = getVariableData(sampleAdapter(phyLoc), kInjectedEvent);
    return kyvEventHandler().generateEvent(
        kyvEvent(eventId, phyLoc, "FCHBA", isServiceEvent, kyvUtils().getTime(), "NOT AVAILABLE", data, "KYV-CLI"));
}
