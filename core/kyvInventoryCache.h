#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <json/json.h>
#include <mutex>
#include <thread>
#include <vector>

// The cache lock, the lock of the copies kept from before a build and the
// flag of a build under way. Managers whose locks are class-wide share one
// set (a static member) between the singleton and their short-lived local
// instances; its members are constant-initialised and need no clean-up.
struct kyvCacheLocks
{
    std::mutex mlock;
    std::mutex prevInventoryLock;
    std::atomic<bool> cacheBuildInProgress{false};
};

// A resource manager's JSON lists as the push thread sees them, with the
// copies of the last completed build, and its readiness flags. The push
// thread never waits for a build: while another thread holds the cache lock
// it gets those copies, which every end of a build and of an update makes
// equal to the lists just made.
class kyvInventoryCache
{
public:
    // The debug line of a reader served the copies, as the storage and NVMe
    // managers log it, and as the host, Ethernet and Fibre Channel ones do.
    static constexpr const char kPreviouslySavedLine[] =
        "Cache build is in progress. Returning previously saved inventory.";
    static constexpr const char kPreviousCopyLine[] =
        "Cache build is in progress. Returning previous copy of inventory.";

    // `tag` is the owning manager's module tag, for the lines logged here;
    // `copyLine` the debug line of a reader served the copies. The first
    // form has locks of its own, the second uses a shared set.
    kyvInventoryCache(std::size_t listCount, const char* tag, const char* copyLine = kPreviouslySavedLine);
    kyvInventoryCache(std::size_t listCount, const char* tag, kyvCacheLocks& sharedLocks,
                      const char* copyLine = kPreviouslySavedLine);
    kyvInventoryCache(const kyvInventoryCache&) = delete;
    kyvInventoryCache& operator=(const kyvInventoryCache&) = delete;

    // The frame of a build, on the manager's thread: beginBuild() takes the
    // cache lock for the whole build (the copies are already the lists of
    // the last end of a build or update); endBuild() makes the copies equal
    // to the lists built and releases it.
    void beginBuild();
    void setList(std::size_t index, std::vector<Json::Value> list);
    void endBuild();

    // Outside a build, on the manager's thread: runs `update` (which calls
    // setList) with the cache lock held and no build marked, so a reader
    // meanwhile gets the copies; they then take the updated lists.
    void updateLists(const std::function<void()>& update);

    // The same frame in its steps, for managers that order them themselves:
    // take the cache lock and mark the build; unmark the build; end the
    // build (the copies take the lists as they are now, and a push request
    // that comes later waits for the next build) and release the cache lock.
    // Every build ends with releaseBuild(), also one that fails or leaves its
    // build mark set. backupLists() keeps the copies at once, with the cache
    // lock held: for a manager that sets its lists outside these frames too.
    void lockForBuild();
    void backupLists();
    void finishBuild();
    void releaseBuild();

    // Replaces `out` with list `index`: 0 the current list, 1 the copy of
    // the last completed build (while another thread holds the cache lock).
    // An index beyond the lists leaves `out` as it was and gives the same
    // answer: 1 when the copies were asked for, 0 otherwise.
    int copyList(std::size_t index, std::vector<Json::Value>& out);
    // Replaces `out` with the copy of list `index` of the last completed
    // build; an index beyond the lists leaves it as it was.
    void copyPrevList(std::size_t index, std::vector<Json::Value>& out);

    // Runs `read` with the cache lock held when no build is under way and
    // the lock is free at once; false, without running it, otherwise.
    bool readIfIdle(const std::function<void()>& read);

    // isRunning as the managers answer it: up to three checks, each waiting
    // for a build under way, of whether `usable(entries of list 0, build
    // flag)` holds. A failed check logs `warningFormat` as a warning with the
    // build flag (0 or 1), the entries and the try number, and pauses
    // `pauseSeconds` (scaled). Once a check passes, `lastCheck` (when given)
    // runs with the cache lock still held and its answer is the result: a
    // false one is final, without another try.
    bool checkRunning(const std::function<bool(std::size_t, bool)>& usable, const char* warningFormat,
                      double pauseSeconds, const std::function<bool()>& lastCheck = nullptr);
    // The same where no build may be under way: `usable(entries)` is asked
    // only when the build flag is clear.
    bool checkRunning(const std::function<bool(std::size_t)>& usable, const char* warningFormat, double pauseSeconds);

    // Readiness as the push thread asks it; takes no lock. On iteration 8 a
    // cache not yet ready records a push request for the end of its first
    // build.
    bool isInventoryReady(int iteration);
    bool isCacheReady() const { return cacheReady.load(); }
    // From any thread: push the whole inventory at the end of the next build.
    // Asked from another thread while a build is under way, the change may be
    // one the build has already read past, so the build after it pushes too.
    void requestPush();
    // After releaseBuild(): marks the cache ready; when a push was requested
    // (either way) for the build just ended, logs `pushText` at debug level
    // and asks the aggregator for one push, clearing both requests.
    void completeBuild(const char* pushText);
    // Marks the cache ready and leaves a push request for a later build.
    void markReady() { cacheReady.store(true); }

private:
    const char* tag;
    const char* copyLine;
    std::atomic<bool> cacheReady{false};
    std::atomic<bool> pushRequested{false};
    // The push requests, one decision under pushLock: the end of the next
    // build pushes (pushOnBuild), the end of the one after it too
    // (pushAfterNextBuild: asked from another thread during a build, which
    // may have read past the change), the build under way and its thread,
    // and the push due for the build that has just ended, taken by
    // completeBuild().
    std::mutex pushLock;
    bool pushOnBuild = false;
    bool pushAfterNextBuild = false;
    bool buildOpen = false;
    bool pushForEndedBuild = false;
    std::thread::id builder{};
    kyvCacheLocks ownLocks;
    kyvCacheLocks& locks;
    std::vector<std::vector<Json::Value>> lists;
    std::vector<std::vector<Json::Value>> prevLists;
};
