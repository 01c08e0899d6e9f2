#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <json/json.h>
#include <mutex>
#include <vector>

// A resource manager's JSON lists as the push thread sees them, with the
// copies kept from before the build under way, and its readiness flags. The
// push thread never waits for a build: while one holds the cache lock it gets
// the earlier copies.
class kyvInventoryCache
{
public:
    // `tag` is the owning manager's module tag, for the lines logged here.
    kyvInventoryCache(std::size_t listCount, const char* tag);
    kyvInventoryCache(const kyvInventoryCache&) = delete;
    kyvInventoryCache& operator=(const kyvInventoryCache&) = delete;

    // The frame of a build, on the manager's thread: beginBuild() takes the
    // cache lock for the whole build and keeps a copy of every list;
    // endBuild() releases it.
    void beginBuild();
    void setList(std::size_t index, std::vector<Json::Value> list);
    void endBuild();

    // Replaces `out` with list `index`: 0 the current list, 1 the copy from
    // before the build under way. An index beyond the lists leaves `out` as
    // it was and gives 0.
    int copyList(std::size_t index, std::vector<Json::Value>& out);

    // isRunning as the managers answer it: up to three checks, each waiting
    // for a build under way, of whether no build is under way and
    // `usable(entries of list 0)` holds. A failed check logs `warningFormat`
    // as a warning with the build flag (0 or 1), the entries and the try
    // number, and pauses `pauseSeconds` (scaled).
    bool checkRunning(const std::function<bool(std::size_t)>& usable, const char* warningFormat, double pauseSeconds);
    bool isBuildInProgress() const { return buildInProgress.load(); }

    // Readiness as the push thread asks it; takes no lock. On iteration 8 a
    // cache not yet ready records a push request for the end of its first
    // build.
    bool isInventoryReady(int iteration);
    bool isCacheReady() const { return cacheReady.load(); }
    // Marks the cache ready; when a push was requested, logs `pushText` at
    // debug level and asks the aggregator for the push.
    void completeBuild(const char* pushText);

private:
    const char* tag;
    std::atomic<bool> cacheReady{false};
    std::atomic<bool> pushRequested{false};
    std::atomic<bool> buildInProgress{false};
    std::mutex cacheLock;
    std::mutex prevInventoryLock;
    std::vector<std::vector<Json::Value>> lists;
    std::vector<std::vector<Json::Value>> prevLists;
};
