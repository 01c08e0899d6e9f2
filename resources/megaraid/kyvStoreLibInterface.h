#pragma once

#include "resources/megaraid/kyvStoreLibRecords.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The one channel to the RAID storage library: loads it, initialises it,
// sends it every command record and keeps the library's controller list.
// The caches of the library's data (controllers, drives, volumes) live here
// too; `cache_lock` serialises their builds, and readers follow the rule of
// readCache.
class kyvStoreLibInterface
{
public:
    // currentCtrlIndex when no controller is addressed.
    static constexpr std::uint32_t kNoCtrlIndex = 0xFFFFFFFFu;
    // What ProcessLibCommandCall returns when no entry point is bound.
    static constexpr std::uint32_t kNotSent = 0xFFFFFFFFu;
    // ctrlId of the entry getControllerInventory gives for an id not cached.
    static constexpr std::uint32_t kNoCtrlId = 0xFFFFFFFFu;

    // One MegaRAID controller the library lists and the system supports.
    struct CTRL_INFO
    {
        std::string firmwareVersion; // package version; empty when (1, 0) failed
        std::uint32_t ctrlId = 0;    // top byte cleared
        std::string serialNumber;
        std::uint32_t boardId = 0;   // subsystem device id << 16 | subsystem vendor id
        std::uint32_t chipsetId = 0; // device id << 16 | vendor id
        std::string protocol = "SAS/SATA";
        std::string pciAddress; // "%04x:%02x:%02x.%x", empty when not read
    };

    // One physical drive of a controller.
    struct PD_INFO
    {
        std::string serialNumber;
        std::string model;
        std::uint64_t capacityBytes = 0;
        std::string protocol;
        std::string mediaType;
        std::string firmwareVersion;
        std::uint32_t slotNumber = 0;
        std::uint32_t enclDeviceId = 0;
        std::string stateText;
        std::uint32_t healthCode = 0; // 1 OK, 2 Warning, 3 Unknown, 4 Critical
        std::uint32_t deviceId = 0;
        std::string vendor;
        std::uint32_t vendorRetryCount = 0; // failed reads of log page D0h at this place
        std::uint32_t serialRetryCount = 0; // failed reads of VPD page 80h at this place
    };

    using PdInfoMap = std::map<unsigned int, std::vector<PD_INFO>>;

    // One volume (logical drive) of a controller.
    struct LD_INFO
    {
        std::uint32_t targetId = 0;
        std::string durableName;         // 32 lower-case hexadecimal digits of the identifier
        std::string raidLevel;           // empty for a level outside the tables
        std::uint64_t capacityBytes = 0; // a whole number of MiB
        std::string stateText;
        std::uint32_t healthCode = 0;                 // 1 OK, 2 Warning, 3 Unknown, 4 Critical
        std::vector<std::string> memberSerialNumbers; // in the library's order
    };

    using LdInfoMap = std::map<unsigned int, std::vector<LD_INFO>>;

    static kyvStoreLibInterface* getInstance();

    // True when the library is loaded, bound, initialised and knows at least
    // one controller, or when an earlier call initialised it. A library
    // without the entry point is closed again, and an initialisation the
    // library refused is sent again at the next call.
    bool kyvStoreInit();
    // Sends one command record; the library's status, unchanged.
    std::uint32_t ProcessLibCommandCall(_SL_LIB_CMD_PARAM_T* command);
    std::uint32_t InitializeLibraryMR();
    // gCtrlList becomes the count and ids of gCtrlListMR.
    void mergeControllerLists();
    // Reads the controller list again; index in the list to controller id
    // with its top byte cleared, each id once. A failed command keeps the
    // list read before (the initialisation's before any).
    std::map<unsigned int, unsigned int> getCtrlList();
    std::uint32_t UnInitializeLibrary();
    // Leave and close the library. Nothing calls them: the library stays
    // loaded for the life of the process.
    void unloadDLL(int which);
    void unloadDLLs();
    // True with cache_lock held: three tries, 2 (scaled) seconds apart.
    bool takeLock();

    // Controller cache.
    void buildControllerInfo();
    std::vector<CTRL_INFO> getControllerCollection();
    // ctrlId -1 and empty texts when that id is not cached.
    CTRL_INFO getControllerInventory(unsigned int ctrlId);
    // -1 when no cached controller has that PCI address. Nothing calls it.
    int getControllerID(std::string pciAddress);
    std::uint32_t getCtrlInfoFunc(_MR_CTRL_INFO* info);
    std::string getCtrlPCILoc();
    std::uint32_t GetMFCMFG(_MR_MFC_MFG* mfg, unsigned char page);
    std::uint32_t getCtrlSafeID(char* safeId);
    std::string getControllerSerialNo();
    // Nothing calls it.
    std::string getCtrlFWVersion();

    // Drive cache.
    void buildPDInfo();
    std::vector<PD_INFO> getPDInventoryForCtrl(unsigned int ctrlId);
    // serialRetryCount of that drive back to 0, under cache_lock.
    void resetPDRetryCount(unsigned int ctrlId, unsigned int deviceId);
    std::uint32_t GetPDListFunc(_MR_PD_LIST* list, unsigned int size);
    std::uint32_t FirePDInfo(_MR_PD_INFO* info, unsigned short deviceId);
    std::uint32_t PDInfo(_MR_PD_INFO* info, unsigned short deviceId);
    void populateDiskSerialNumber(PD_INFO& drive, const PdInfoMap& prevMap, _MR_PD_INFO& info,
                                  const std::pair<const unsigned int, unsigned int>& controller);
    void setDriveVendorName(_MR_PD_INFO info, const PdInfoMap& prevMap, PD_INFO& drive,
                            const std::pair<const unsigned int, unsigned int>& controller);
    // 0 with `length` the bytes delivered; the library's status; the SCSI
    // status (`length` 0); -1 without memory.
    int fireSCSIVPDInquiry(int deviceId, int page, unsigned char* out, unsigned int& length);
    // 1 with *length the bytes delivered, else 0.
    int FireATAReadLogExt(int deviceId, int logAddress, char* out, unsigned int* length);
    static std::string getFWStateString(unsigned short state);
    static std::uint32_t getHealth(unsigned short state);

    // Volume cache.
    void buildLDInfo();
    std::vector<LD_INFO> getLDInventoryForCtrl(unsigned int ctrlId);
    std::uint32_t FireLDInfo(_MR_LD_INFO* info, unsigned char targetId);
    // Serial numbers of the volume's drives that the current drive cache
    // holds, in the library's order.
    std::vector<std::string> getPDInLD(unsigned char targetId);
    // Block size of the volume's first drive; 512 when it reports none or
    // when the volume's drives cannot be read.
    int GetUserDataBlockSizeOfPdInLD(int targetId);
    // Nothing calls it.
    std::uint32_t GetEnclListFunc(_MR_ENCL_LIST* list);
    static std::string getRAIDLevelString(unsigned char primary, unsigned char qualifier, unsigned char secondary,
                                          unsigned char spanDepth);
    static std::string getLDStateString(unsigned short state);
    static std::uint32_t getLDHealth(unsigned short state);
    // Primary RAID level to name, and the names of spanned volumes.
    static const std::map<unsigned char, std::string> BASIC_RAID_TYPES;
    static const std::map<unsigned char, std::string> HYBRID_RAID_TYPES;

    // Rebuilds, under cache_lock, the caches the scope names: "All" and
    // "ALL_EVENT" controllers, drives and volumes in that order,
    // "CTRL_EVENT", "PD_EVENT" and "LD_EVENT" their own, anything else
    // none. Nothing while the library is not initialised.
    void cacheBuild(std::string scope);

    // The full id of the controller that per-controller commands address
    // (currentCtrlIndex) in the latest list getCtrlList read, the
    // initialisation's before any: the list the cache builds walk. False
    // when that list has no such index.
    bool currentControllerId(std::uint32_t& ctrlId) const;
    // The full ids of the controllers the library lists now: the latest
    // list read, else the initialisation's.
    std::vector<std::uint32_t> listedControllerIds() const;

    // Reader rule: a copy of the current cache under cache_lock, or, when the
    // lock cannot be had, of the previous one.
    template <typename Cache> Cache readCache(const Cache& current, const Cache& previous)
    {
        return readCache(current, previous, [](const Cache& cache) { return cache; });
    }
    // The same for the part of a cache that `pick` copies out of it.
    template <typename Cache, typename Pick>
    auto readCache(const Cache& current, const Cache& previous, Pick pick) -> decltype(pick(current))
    {
        if (takeLock())
        {
            std::lock_guard<std::mutex> held(cache_lock, std::adopt_lock);
            return pick(current);
        }
        std::lock_guard<std::mutex> guard(prevCacheLock);
        return pick(previous);
    }
    // A build, under cache_lock, keeps what it is about to replace; readers
    // that gave up on cache_lock copy it meanwhile.
    template <typename Cache> void keepPrevious(Cache& previous, const Cache& current)
    {
        std::lock_guard<std::mutex> guard(prevCacheLock);
        previous = current;
    }

    // Index in the library's controller list that the next per-controller
    // command addresses; set by the cache builds under cache_lock.
    std::atomic<std::uint32_t> currentCtrlIndex{0};
    std::map<unsigned int, unsigned int> ctrlIdMap;
    PdInfoMap pdInfoMap;
    PdInfoMap prevPdInfoMap;
    LdInfoMap ldInfoMap;
    LdInfoMap prevLdInfoMap;
    std::vector<CTRL_INFO> ctrlInfoList;
    std::vector<CTRL_INFO> prevCtrlInfoList;

    static std::atomic<ProcessLibCommandFn> pfnProcessLibCommandMR;
    static std::atomic<ProcessLibCommandFn> pfnProcessLibCommand;
    static std::atomic<int> libMRPresent;
    static std::atomic<bool> doNotRetryLibLoad;
    static std::atomic<int> initializeMRsuccessful;
    static _SL_CTRL_LIST_T gCtrlListMR;
    static _SL_CTRL_LIST_T gCtrlList;
    static std::mutex cache_lock;

    kyvStoreLibInterface(const kyvStoreLibInterface&) = delete;
    kyvStoreLibInterface& operator=(const kyvStoreLibInterface&) = delete;

private:
    kyvStoreLibInterface() = default;
    // The id at `index` of the list that routes commands to a library's
    // entry point: the initialisation's, or the latest for an index only it
    // has.
    bool routingIdAt(std::uint32_t index, std::uint32_t& ctrlId) const;
    // The list that commands address and registrations cover: the latest
    // read, the initialisation's before any. The caller holds ctrlListLock.
    static const _SL_CTRL_LIST_T& addressedList();
    // The initialise command once the entry point is bound; false, with its
    // lines, when the library refuses it or lists no controller.
    bool initialiseLibrary();
    // The leave command and dlclose; what both unloads share.
    void leaveAndClose(bool failureIsError);
    std::uint32_t sendLibraryCommand(std::uint8_t cmd, std::uint8_t initLib, _SL_CTRL_LIST_T* list);
    // A command for the controller at currentCtrlIndex, `size` bytes at `data`.
    std::uint32_t sendControllerCommand(std::uint8_t type, std::uint8_t cmd, std::uint16_t deviceId, void* data,
                                        std::uint32_t size, std::uint8_t targetId = 0);
    // The drives of a volume (3, 0x0B): the status, and the device ids read.
    std::uint32_t readLdDrives(unsigned char targetId, std::vector<std::uint16_t>& deviceIds);
    // One controller's volumes at currentCtrlIndex; false, with its line,
    // when its volume list or a volume's information cannot be read.
    bool buildControllerVolumes(std::vector<LD_INFO>& volumes);
    std::uint32_t sendFirmwareCommand(std::uint32_t opcode, std::uint8_t argument, void* data, std::uint32_t length);
    // One pass-through: the header filled for the drive, `cdb` sent with
    // `transfer` bytes of data; `buffer` holds header and data.
    std::uint32_t sendPassThrough(int deviceId, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                  std::vector<unsigned char>& buffer, std::uint32_t transfer);

    // Held only while a previous copy is replaced or copied.
    static std::mutex prevCacheLock;
    // Guards gCtrlList and latestCtrlList against the routing of commands
    // sent from other threads.
    static std::mutex ctrlListLock;
    // The controller list as the latest getCtrlList read it.
    static _SL_CTRL_LIST_T latestCtrlList;
    static bool latestCtrlListRead;
    // Initialisations the library refused in a row.
    static std::atomic<unsigned> initRefusals;
};

// The SIGCHLD handler the loader installs; it does nothing.
void sighdlr(int signalNumber);

// A controller list as the library wrote it (`size` bytes of it): its
// count kept within 64 and within the bytes given. `listedCount` gets the
// count the library wrote.
_SL_CTRL_LIST_T kyvDecodeCtrlList(const void* bytes, std::size_t size, std::uint32_t& listedCount);

// A count a library record gives, kept within what the record holds; a
// count above `limit` is logged as a warning naming `record`.
std::uint32_t kyvStoreLibCountWithin(std::uint32_t count, std::uint32_t limit, const char* record);

// The warning on a library list that names ids more than once.
void kyvStoreLibWarnRepeats(const char* record, std::size_t repeats);

// The ids of a library list (`record`) in their order, each once: an id
// that `same` finds equal to one kept before is skipped, and a list with
// repeats gives one warning.
template <typename Id, typename Same>
std::vector<Id> kyvStoreLibWithoutRepeats(const std::vector<Id>& ids, const char* record, Same same)
{
    std::vector<Id> kept;
    for (const Id& id : ids)
    {
        if (std::none_of(kept.begin(), kept.end(), [&](const Id& earlier) { return same(earlier, id); }))
        {
            kept.push_back(id);
        }
    }
    if (kept.size() < ids.size())
    {
        kyvStoreLibWarnRepeats(record, ids.size() - kept.size());
    }
    return kept;
}

template <typename Id> std::vector<Id> kyvStoreLibWithoutRepeats(const std::vector<Id>& ids, const char* record)
{
    return kyvStoreLibWithoutRepeats(ids, record, [](const Id& a, const Id& b) { return a == b; });
}
