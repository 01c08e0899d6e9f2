/*
 * Loads the MegaRAID storage library at run time, binds its one entry point and keeps the
 * controller lists that the caches are built from. kyvStoreInit opens the library and initialises
 * it, getCtrlList then refreshes the map of controllers, and leaveAndClose sends the exit command
 * and closes the library. Library commands built here pass through ProcessLibCommandCall, which
 * returns kNotSent while no entry point is bound. The entry pointers and status flags are atomics,
 * and the static controller lists are guarded by ctrlListLock. That mutex must not be held while a
 * command is sent, because the routing lookup locks it too.
 */
#include "resources/megaraid/kyvStoreLibInterface.h"

#include "common/kyvClock.h"
#include "common/kyvLog.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>

namespace
{
constexpr const char kTag[] = "LSI_INTERF";
constexpr int kLockTries = 3;
constexpr double kLockPauseSeconds = 2;
constexpr int kUnloadAll = 255;

// The handle of the loaded library.
void* dllInstanceMR = nullptr;

const char* loaderError()
{
    // dlerror clears the stored error as it returns it, so it is called once and its result kept;
    // it returns null when there is no error.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

// A no-op handler, not "ignore": with SIGCHLD ignored the kernel reaps every
// child itself, and pclose or waitpid on other threads would lose the exit
// status of the commands they ran. SA_RESTART keeps their pipe reads going.
void installChildHandler()
{
    struct sigaction action = {};
    action.sa_handler = sighdlr;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGCHLD, &action, nullptr) != 0)
    {
        // Saved at once, since later calls may change errno.
        int error = errno;
        KYV_LOG_WARNING(kTag, "Cannot install the SIGCHLD handler: %s", std::strerror(error));
    }
}

// The initialise command's statuses that have a line of their own.
struct InitStatusLine
{
    std::uint32_t status;
    const char* text;
};

constexpr InitStatusLine kInitStatusLines[] = {
    {kSlStatusOk, "InitializeLibraryMR successful"},
    {kSlStatusFailed, "InitializeLibraryMR failed _FAILED"},
    {kSlStatusNotPresent, "InitializeLibraryMR failed _NOT_PRESENT"},
    {kSlStatusSysfsNotPresent, "InitializeLibraryMR failed:LIBSYSFS_NOT_PRESENT"},
    {kSlStatusAccessLevel, "User Access level incorrect, administrator privilege required"},
};

// A status without a row logs nothing here; initialiseLibrary reports each failure with its own
// message.
void logInitStatus(std::uint32_t status)
{
    for (const InitStatusLine& line : kInitStatusLines)
    {
        if (line.status == status)
        {
            KYV_LOG_DEBUG(kTag, "%s", line.text);
        }
    }
}

// A controller list as the library wrote it, its count kept within what it
// holds and each controller (its id with the top byte cleared, the caches'
// key) once.
_SL_CTRL_LIST_T readControllerList(const void* bytes, std::size_t size)
{
    std::uint32_t listed = 0;
    _SL_CTRL_LIST_T list = kyvDecodeCtrlList(bytes, size, listed);
    kyvStoreLibCountWithin(listed, kSlMaxControllers, "The controller list");
    // The comparison ignores the top byte, so 0x01000002 and 0x00000002 are one controller. The
    // ids themselves are kept whole, because ProcessLibCommandCall tests the unmasked id against
    // kSlCtrlIdLibraryMask.
    std::vector<std::uint32_t> ids = kyvStoreLibWithoutRepeats(
        std::vector<std::uint32_t>(list.ctrlId, list.ctrlId + list.count), "The controller list",
        [](std::uint32_t a, std::uint32_t b) { return (a & kSlCtrlIdMask) == (b & kSlCtrlIdMask); });
    // Built from zero so that the places after the last id kept are 0. The ids always fit, as the
    // decoder limited them to kSlMaxControllers.
    _SL_CTRL_LIST_T kept = {};
    kept.count = static_cast<std::uint16_t>(ids.size());
    kept.simulation = list.simulation;
    std::copy(ids.begin(), ids.end(), kept.ctrlId);
    return kept;
}
} // namespace

// The entry point found at load time; pfnProcessLibCommand is the pointer that commands are
// actually called through, and it is refreshed from this one.
std::atomic<ProcessLibCommandFn> kyvStoreLibInterface::pfnProcessLibCommandMR{nullptr};
std::atomic<ProcessLibCommandFn> kyvStoreLibInterface::pfnProcessLibCommand{nullptr};
std::atomic<int> kyvStoreLibInterface::libMRPresent{0};
// Set when the library cannot be opened; kyvStoreInit then returns false without another attempt.
std::atomic<bool> kyvStoreLibInterface::doNotRetryLibLoad{false};
std::atomic<int> kyvStoreLibInterface::initializeMRsuccessful{0};
// The list exactly as the initialise command left it. gCtrlList is the same list without repeats,
// and latestCtrlList is the last successful reading by getCtrlList; addressedList chooses between
// those two.
_SL_CTRL_LIST_T kyvStoreLibInterface::gCtrlListMR = {};
_SL_CTRL_LIST_T kyvStoreLibInterface::gCtrlList = {};
_SL_CTRL_LIST_T kyvStoreLibInterface::latestCtrlList = {};
bool kyvStoreLibInterface::latestCtrlListRead = false;
std::atomic<unsigned> kyvStoreLibInterface::initRefusals{0};
std::mutex kyvStoreLibInterface::cache_lock;
std::mutex kyvStoreLibInterface::prevCacheLock;
std::mutex kyvStoreLibInterface::ctrlListLock;

void sighdlr(int signalNumber)
{
    (void)signalNumber;
}

_SL_CTRL_LIST_T kyvDecodeCtrlList(const void* bytes, std::size_t size, std::uint32_t& listedCount)
{
    _SL_CTRL_LIST_T list = {};
    listedCount = 0;
    const auto* data = static_cast<const unsigned char*>(bytes);
    constexpr std::size_t kIdsAt = offsetof(_SL_CTRL_LIST_T, ctrlId);
    // Too short to reach the first id: the list stays empty and listedCount 0.
    if (data == nullptr || size < kIdsAt)
    {
        return list;
    }
    std::uint16_t count = 0;
    std::memcpy(&count, data + offsetof(_SL_CTRL_LIST_T, count), sizeof(count));
    listedCount = count;
    std::size_t held = std::min<std::size_t>(kSlMaxControllers, (size - kIdsAt) / sizeof(std::uint32_t));
    // Bounded by the count, the capacity and the whole ids present. With room for only 2 ids, a
    // count of 5 gives a list of 2 while listedCount stays 5.
    std::size_t read = std::min<std::size_t>(count, held);
    list.count = static_cast<std::uint16_t>(read);
    list.simulation = data[offsetof(_SL_CTRL_LIST_T, simulation)];
    std::memcpy(list.ctrlId, data + kIdsAt, read * sizeof(std::uint32_t));
    return list;
}

// Returns the count cut to the limit and warns when it had to cut: 300 with a limit of 256 gives
// 256. A count equal to the limit passes silently.
std::uint32_t kyvStoreLibCountWithin(std::uint32_t count, std::uint32_t limit, const char* record)
{
    if (count <= limit)
    {
        return count;
    }
    KYV_LOG_WARNING(kTag, "%s counts %u entries, more than the %u it holds: only %u are read.", record, count, limit,
                    limit);
    return limit;
}

void kyvStoreLibWarnRepeats(const char* record, std::size_t repeats)
{
    KYV_LOG_WARNING(kTag, "%s names an id more than once (%zu repeats): the repeats are skipped.", record, repeats);
}

kyvStoreLibInterface* kyvStoreLibInterface::getInstance()
{
    // Constructed at the first call, which the language makes thread-safe; callers must not delete
    // the pointer.
    static kyvStoreLibInterface instance;
    return &instance;
}

// Meant to be called repeatedly. An unbound library is opened and its entry point looked up, a
// bound but uninitialised one is only initialised again, and a library that could not be opened
// once is not tried again.
bool kyvStoreLibInterface::kyvStoreInit()
{
    if (pfnProcessLibCommandMR.load() != nullptr)
    {
        // Bound: done once initialised, else the initialisation is sent
        // again, so a library that refused it once is not lost for good.
        return initializeMRsuccessful.load() != 0 || initialiseLibrary();
    }
    if (doNotRetryLibLoad.load())
    {
        return false;
    }
    {
        // Empties both lists so that loading again after leaveAndClose does not start from the
        // controllers of the earlier load.
        std::lock_guard<std::mutex> guard(ctrlListLock);
        gCtrlListMR.count = 0;
        gCtrlListMR.simulation = 0;
        gCtrlList.count = 0;
        gCtrlList.simulation = 0;
    }
    // Discards any older error, so that loaderError below reports the one from dlopen.
    dlerror();
    // With RTLD_LAZY functions are resolved at first use, so success here does not prove that the
    // functions the library itself needs can be found.
    dllInstanceMR = dlopen(kStoreLibName, RTLD_LAZY);
    if (dllInstanceMR == nullptr)
    {
        doNotRetryLibLoad = true;
        initializeMRsuccessful = 0;
        KYV_LOG_ERROR(kTag, "Failed to load library for monitoring MegaRAID devices. If you need KYV to monitor this "
                            "class of devices, then kindly remove and install storelib package and restart "
                            "kyv.service.");
        KYV_LOG_DEBUG(kTag, "Error occurred while loading MegaRAID lib dlerror = %s", loaderError());
        {
            std::lock_guard<std::mutex> guard(ctrlListLock);
            gCtrlListMR = {};
        }
        installChildHandler();
        return false;
    }
    libMRPresent = 1;
    KYV_LOG_DEBUG(kTag, "Library loaded for MegaRAID SAS Controller.");
    auto entry = reinterpret_cast<ProcessLibCommandFn>(dlsym(dllInstanceMR, kStoreLibEntrySymbol));
    if (entry == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Unable to get Entry Point function address Exiting.");
        // Closed again: the next call opens it afresh, and the loader does
        // not count one more opening at every pass.
        dlclose(dllInstanceMR);
        dllInstanceMR = nullptr;
        libMRPresent = 0;
        return false;
    }
    // Both pointers are set before initialiseLibrary runs, as its command would otherwise come
    // back as kNotSent.
    pfnProcessLibCommandMR = entry;
    pfnProcessLibCommand = entry;
    {
        std::lock_guard<std::mutex> guard(ctrlListLock);
        gCtrlListMR = {};
    }
    installChildHandler();
    return initialiseLibrary();
}

bool kyvStoreLibInterface::initialiseLibrary()
{
    KYV_LOG_DEBUG(kTag, "Initializing library for MegaRAID SAS Controller...");
    initializeMRsuccessful = 1;

    std::uint32_t status = InitializeLibraryMR();
    if (status != kSlStatusOk)
    {
        initializeMRsuccessful = 0;
        // Each refusal in a row is logged more quietly: the first as an error, the second as a
        // warning, later ones as debug lines. Otherwise the retry at every pass would fill the
        // log. A success sets the count back to 0, so a later refusal is an error again.
        unsigned refusals = ++initRefusals;
        if (refusals == 1)
        {
            KYV_LOG_ERROR(kTag, "InitLib failed for MegaRAID SAS Controller!!");
        }
        else if (refusals == 2)
        {
            KYV_LOG_WARNING(kTag,
                            "InitLib failed again for MegaRAID SAS Controller (status 0x%X); it is tried again at "
                            "each discovery pass.",
                            status);
        }
        else
        {
            KYV_LOG_DEBUG(kTag, "InitLib failed for MegaRAID SAS Controller (status 0x%X), refusal %u.", status,
                          refusals);
        }
        return false;
    }
    initRefusals = 0;
    if (gCtrlListMR.simulation == 1)
    {
        KYV_LOG_WARNING(kTag, "MegaRAID SAS Controller is running under Simulation Mode.");
    }
    // Needs the list that InitializeLibraryMR has just stored. It takes ctrlListLock itself, so
    // the lock below is taken only after it returns.
    mergeControllerLists();
    bool none = false;
    {
        std::lock_guard<std::mutex> guard(ctrlListLock);
        none = gCtrlList.count == 0;
    }
    if (none)
    {
        KYV_LOG_WARNING(kTag, "No LSI MR controllers found");
        return false;
    }
    return true;
}

std::uint32_t kyvStoreLibInterface::ProcessLibCommandCall(_SL_LIB_CMD_PARAM_T* command)
{
    std::uint32_t index = currentCtrlIndex.load();
    std::uint32_t ctrlId = 0;
    // If the current controller's id has no bit of the library mask set, the pointer is refreshed
    // from the bound entry. With no current controller, or an index that is in neither list, the
    // pointer set before is used as it is.
    if (index != kNoCtrlIndex && routingIdAt(index, ctrlId) && (ctrlId & kSlCtrlIdLibraryMask) == 0)
    {
        pfnProcessLibCommand = pfnProcessLibCommandMR.load();
    }
    ProcessLibCommandFn entry = pfnProcessLibCommand.load();
    if (entry == nullptr || command == nullptr)
    {
        KYV_LOG_ERROR(kTag, "Storage library command (%u, %u) not sent: %s.",
                      command != nullptr ? static_cast<unsigned>(command->cmdType) : 0u,
                      command != nullptr ? static_cast<unsigned>(command->cmd) : 0u,
                      entry == nullptr ? "the library is not loaded" : "no record");
        // Not an answer from the library; callers that compare with kSlStatusOk treat it like any
        // other failure.
        return kNotSent;
    }
    return entry(command);
}

std::uint32_t kyvStoreLibInterface::sendLibraryCommand(std::uint8_t cmd, std::uint8_t initLib, _SL_CTRL_LIST_T* list)
{
    _SL_LIB_CMD_PARAM_T command = {};
    command.cmdType = kSlCmdTypeLibrary;
    command.cmd = cmd;
    command.initLib = initLib;
    // The list is cleared first, so a command that never reaches the library leaves a count of 0
    // and not old ids. Without a list the command goes out with no data, as the exit command does.
    if (list != nullptr)
    {
        *list = {};
        command.dataSize = sizeof(*list);
        command.pData = list;
    }
    return ProcessLibCommandCall(&command);
}

std::uint32_t kyvStoreLibInterface::InitializeLibraryMR()
{
    // The command fills a local list and the lock covers only the copy: sending can reach
    // routingIdAt, which locks the same mutex and would deadlock if it were already held here.
    _SL_CTRL_LIST_T list = {};
    std::uint32_t status = sendLibraryCommand(kSlCmdInitLib, 1, &list);
    {
        std::lock_guard<std::mutex> guard(ctrlListLock);
        gCtrlListMR = list;
    }
    logInitStatus(status);
    return status;
}

void kyvStoreLibInterface::mergeControllerLists()
{
    std::lock_guard<std::mutex> guard(ctrlListLock);
    // Works on a cleaned copy and leaves gCtrlListMR as the library wrote it. The simulation flag
    // is not carried over, so it is read from gCtrlListMR.
    _SL_CTRL_LIST_T list = readControllerList(&gCtrlListMR, sizeof(gCtrlListMR));
    gCtrlList = {};
    gCtrlList.count = list.count;
    std::copy(list.ctrlId, list.ctrlId + list.count, gCtrlList.ctrlId);
}

// Maps each position in the list to the controller id without its top byte: id 0x01000003 in first
// place gives the pair 0, 3. buildPDInfo uses the position as currentCtrlIndex and the id as the
// cache key. After a failed reading the map is rebuilt from the list already held.
std::map<unsigned int, unsigned int> kyvStoreLibInterface::getCtrlList()
{
    _SL_CTRL_LIST_T raw = {};
    // Sent before ctrlListLock is taken, for the same reason as in InitializeLibraryMR.
    std::uint32_t status = sendLibraryCommand(kSlCmdGetCtrlList, 0, &raw);
    std::lock_guard<std::mutex> guard(ctrlListLock);
    if (status != kSlStatusOk)
    {
        // Not an answer that the controllers are gone: sweeping them would
        // end their monitoring.
        KYV_LOG_WARNING(kTag, "Reading the controller list failed (status 0x%X): the list read before is kept.",
                        status);
    }
    else
    {
        latestCtrlList = readControllerList(&raw, sizeof(raw));
        latestCtrlListRead = true;
    }
    const _SL_CTRL_LIST_T& list = addressedList();
    ctrlIdMap.clear();
    for (unsigned int i = 0; i < list.count; ++i)
    {
        ctrlIdMap[i] = list.ctrlId[i] & kSlCtrlIdMask;
    }
    return ctrlIdMap;
}

// Callers must hold ctrlListLock for as long as they use the reference. Once getCtrlList has had
// one successful reading, the list from the initialisation is no longer chosen.
const _SL_CTRL_LIST_T& kyvStoreLibInterface::addressedList()
{
    return latestCtrlListRead ? latestCtrlList : gCtrlList;
}

// Looks in the list from the initialisation first and in the latest reading only for positions
// beyond its end. With one controller at the start and two in the latest reading, index 0 comes
// from the first list and index 1 from the second. `ctrlId` is unchanged on false.
bool kyvStoreLibInterface::routingIdAt(std::uint32_t index, std::uint32_t& ctrlId) const
{
    std::lock_guard<std::mutex> guard(ctrlListLock);
    if (index < gCtrlList.count)
    {
        ctrlId = gCtrlList.ctrlId[index];
        return true;
    }
    if (index < latestCtrlList.count)
    {
        ctrlId = latestCtrlList.ctrlId[index];
        return true;
    }
    return false;
}

bool kyvStoreLibInterface::currentControllerId(std::uint32_t& ctrlId) const
{
    std::uint32_t index = currentCtrlIndex.load();
    std::lock_guard<std::mutex> guard(ctrlListLock);
    const _SL_CTRL_LIST_T& list = addressedList();
    // An index beyond the list, for example after the list became shorter, gives false and leaves
    // `ctrlId` alone.
    if (index >= list.count)
    {
        return false;
    }
    ctrlId = list.ctrlId[index];
    return true;
}

std::vector<std::uint32_t> kyvStoreLibInterface::listedControllerIds() const
{
    std::lock_guard<std::mutex> guard(ctrlListLock);
    const _SL_CTRL_LIST_T& list = addressedList();
    // The ids are returned whole, top byte included, unlike the values in ctrlIdMap. The copy is
    // made under the lock, so the caller needs none.
    return std::vector<std::uint32_t>(list.ctrlId,
                                      list.ctrlId + std::min<std::uint32_t>(list.count, kSlMaxControllers));
}

std::uint32_t kyvStoreLibInterface::UnInitializeLibrary()
{
    return sendLibraryCommand(kSlCmdExitLib, 0, nullptr);
}

void kyvStoreLibInterface::unloadDLL(int which)
{
    // With no current controller, ProcessLibCommandCall skips its routing lookup for the exit
    // command. This happens for any value of `which`; only 0 and 255 also close the library.
    currentCtrlIndex = kNoCtrlIndex;
    if (which == 0 || which == kUnloadAll)
    {
        leaveAndClose(false);
    }
}

void kyvStoreLibInterface::unloadDLLs()
{
    // The flag changes only how a refused exit command is logged; the library is closed either
    // way.
    leaveAndClose(true);
}

void kyvStoreLibInterface::leaveAndClose(bool failureIsError)
{
    // Without a loaded library there is no entry point to call and no handle to close, so a second
    // call returns here.
    if (libMRPresent.load() == 0)
    {
        return;
    }
    KYV_LOG_DEBUG(kTag, "UnInitializing library for MegaRAID SAS Controller.");
    pfnProcessLibCommand = pfnProcessLibCommandMR.load();
    // Has to come before dlclose, after which the entry point's code may no longer be mapped.
    std::uint32_t status = UnInitializeLibrary();
    if (status == kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "UnInitializeLibrary successful");
    }
    else
    {
        KYV_LOG_DEBUG(kTag, "UnInitializeLibrary failed");
        if (failureIsError)
        {
            KYV_LOG_ERROR(kTag, "ExitLib failed for MegaRAID SAS Controller!");
        }
        else
        {
            KYV_LOG_DEBUG(kTag, "ExitLib failed for MegaRAID SAS Controller");
        }
    }
    dlclose(dllInstanceMR);
    dllInstanceMR = nullptr;
    libMRPresent = 0;
    // With the pointers cleared, further commands return kNotSent and the next kyvStoreInit opens
    // the library afresh. initRefusals restarts as well, so a refusal after that is logged as an
    // error.
    pfnProcessLibCommandMR = nullptr;
    pfnProcessLibCommand = nullptr;
    initializeMRsuccessful = 0;
    initRefusals = 0;
}

// On true the caller holds cache_lock and must release it. The pause follows every failed try, the
// last one included, so giving up takes three pauses of 2, about 6 seconds.
bool kyvStoreLibInterface::takeLock()
{
    for (int attempt = 0; attempt < kLockTries; ++attempt)
    {
        if (cache_lock.try_lock())
        {
            return true;
        }
        kyvSleepFor(kLockPauseSeconds);
    }
    KYV_LOG_WARNING(kTag, "Failed to acquire lock.");
    return false;
}
