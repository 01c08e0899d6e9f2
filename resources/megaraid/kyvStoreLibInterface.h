#pragma once

#include "resources/megaraid/kyvStoreLibRecords.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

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

    static kyvStoreLibInterface* getInstance();

    // True when the library is loaded, bound, initialised and knows at least
    // one controller, or when an earlier call bound the entry point.
    bool kyvStoreInit();
    // Sends one command record; the library's status, unchanged.
    std::uint32_t ProcessLibCommandCall(_SL_LIB_CMD_PARAM_T* command);
    std::uint32_t InitializeLibraryMR();
    // gCtrlList becomes the count and ids of gCtrlListMR.
    void mergeControllerLists();
    // Reads the controller list again; index in the list to controller id
    // with its top byte cleared (empty when the command failed).
    std::map<unsigned int, unsigned int> getCtrlList();
    std::uint32_t UnInitializeLibrary();
    // Leave and close the library. Nothing calls them: the library stays
    // loaded for the life of the process.
    void unloadDLL(int which);
    void unloadDLLs();
    // True with cache_lock held: three tries, 2 (scaled) seconds apart.
    bool takeLock();

    // The full id of the controller that per-controller commands address
    // (currentCtrlIndex): from the list of the initialisation, or for a
    // controller listed only later from the latest list. False when
    // neither list has that index.
    bool currentControllerId(std::uint32_t& ctrlId) const;

    // Reader rule: a copy of the current cache under cache_lock, or, when the
    // lock cannot be had, of the previous one.
    template <typename Cache> Cache readCache(const Cache& current, const Cache& previous)
    {
        if (takeLock())
        {
            std::lock_guard<std::mutex> held(cache_lock, std::adopt_lock);
            return current;
        }
        std::lock_guard<std::mutex> guard(prevCacheLock);
        return previous;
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
    bool controllerIdAt(std::uint32_t index, std::uint32_t& ctrlId) const;
    // The leave command and dlclose; what both unloads share.
    void leaveAndClose(bool failureIsError);
    std::uint32_t sendLibraryCommand(std::uint8_t cmd, std::uint8_t initLib, _SL_CTRL_LIST_T* list);

    // Held only while a previous copy is replaced or copied.
    static std::mutex prevCacheLock;
    // Guards gCtrlList and latestCtrlList against the routing of commands
    // sent from other threads.
    static std::mutex ctrlListLock;
    // The controller list as the latest getCtrlList read it.
    static _SL_CTRL_LIST_T latestCtrlList;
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
