#include "core/kyvInventoryCache.h"

#include "common/kyvClock.h"
#include "common/kyvLog.h"
#include "core/kyvJsonAggregator.h"

#include <utility>

kyvInventoryCache::kyvInventoryCache(std::size_t listCount, const char* moduleTag, const char* copyText)
    : tag(moduleTag), copyLine(copyText), locks(ownLocks), lists(listCount), prevLists(listCount)
{
}

kyvInventoryCache::kyvInventoryCache(std::size_t listCount, const char* moduleTag, kyvCacheLocks& sharedLocks,
                                     const char* copyText)
    : tag(moduleTag), copyLine(copyText), locks(sharedLocks), lists(listCount), prevLists(listCount)
{
}

void kyvInventoryCache::beginBuild()
{
    lockForBuild();
}

void kyvInventoryCache::lockForBuild()
{
    locks.mlock.lock();
    locks.cacheBuildInProgress.store(true);
    std::lock_guard<std::mutex> guard(pushLock);
    builder = std::this_thread::get_id();
    buildOpen = true;
}

void kyvInventoryCache::backupLists()
{
    std::lock_guard<std::mutex> guard(locks.prevInventoryLock);
    prevLists = lists;
}

void kyvInventoryCache::setList(std::size_t index, std::vector<Json::Value> list)
{
    if (index < lists.size())
    {
        lists[index] = std::move(list);
    }
}

void kyvInventoryCache::updateLists(const std::function<void()>& update)
{
    std::lock_guard<std::mutex> guard(locks.mlock);
    update();
    backupLists();
}

void kyvInventoryCache::endBuild()
{
    finishBuild();
    releaseBuild();
}

void kyvInventoryCache::finishBuild()
{
    locks.cacheBuildInProgress.store(false);
}

void kyvInventoryCache::releaseBuild()
{
    // A reader that finds the lock held from now on (a caller of
    // checkRunning, an update) gets what this build made.
    backupLists();
    {
        // The lists are final: a request from now on waits for the next
        // build. What this build owes is left for completeBuild(), or, when
        // the build ended without one, for the next build that completes.
        std::lock_guard<std::mutex> guard(pushLock);
        pushForEndedBuild = pushForEndedBuild || pushOnBuild;
        pushOnBuild = pushAfterNextBuild;
        pushAfterNextBuild = false;
        buildOpen = false;
    }
    locks.mlock.unlock();
}

int kyvInventoryCache::copyList(std::size_t index, std::vector<Json::Value>& out)
{
    bool known = index < lists.size();
    if (!locks.cacheBuildInProgress.load() && locks.mlock.try_lock())
    {
        if (known)
        {
            out = lists[index];
        }
        locks.mlock.unlock();
        if (!known)
        {
            KYV_LOG_DEBUG(tag, "Unsupported inventory type");
        }
        return 0;
    }
    KYV_LOG_DEBUG(tag, "%s", copyLine);
    if (!known)
    {
        KYV_LOG_DEBUG(tag, "Unsupported inventory type");
        return 1;
    }
    copyPrevList(index, out);
    return 1;
}

void kyvInventoryCache::copyPrevList(std::size_t index, std::vector<Json::Value>& out)
{
    // The copies are replaced as a whole at each end of a build: even their
    // size is read under their lock.
    std::lock_guard<std::mutex> guard(locks.prevInventoryLock);
    if (index < prevLists.size())
    {
        out = prevLists[index];
    }
}

bool kyvInventoryCache::readIfIdle(const std::function<void()>& read)
{
    if (locks.cacheBuildInProgress.load() || !locks.mlock.try_lock())
    {
        return false;
    }
    read();
    locks.mlock.unlock();
    return true;
}

bool kyvInventoryCache::checkRunning(const std::function<bool(std::size_t, bool)>& usable, const char* warningFormat,
                                     double pauseSeconds, const std::function<bool()>& lastCheck)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::size_t entries = 0;
        bool building = false;
        {
            std::lock_guard<std::mutex> guard(locks.mlock);
            entries = lists.empty() ? 0 : lists[0].size();
            building = locks.cacheBuildInProgress.load();
            if (usable(entries, building))
            {
                return !lastCheck || lastCheck();
            }
        }
        KYV_LOG_WARNING(tag, warningFormat, building ? 1 : 0, entries, attempt);
        kyvSleepFor(pauseSeconds);
    }
    return false;
}

bool kyvInventoryCache::checkRunning(const std::function<bool(std::size_t)>& usable, const char* warningFormat,
                                     double pauseSeconds)
{
    return checkRunning([&usable](std::size_t entries, bool building) { return !building && usable(entries); },
                        warningFormat, pauseSeconds);
}

bool kyvInventoryCache::isInventoryReady(int iteration)
{
    bool ready = cacheReady.load();
    if (iteration == 8 && !ready)
    {
        pushRequested.store(true);
    }
    return ready;
}

void kyvInventoryCache::requestPush()
{
    // One step with the end of a build: a request is either before it, and
    // that build pushes, or after it, and the next one does.
    std::lock_guard<std::mutex> guard(pushLock);
    pushOnBuild = true;
    if (buildOpen && builder != std::this_thread::get_id())
    {
        pushAfterNextBuild = true;
    }
}

void kyvInventoryCache::completeBuild(const char* pushText)
{
    cacheReady.store(true);
    bool unreadyAtLastAsk = pushRequested.exchange(false);
    bool asked = false;
    {
        std::lock_guard<std::mutex> guard(pushLock);
        asked = pushForEndedBuild;
        pushForEndedBuild = false;
    }
    if (unreadyAtLastAsk || asked)
    {
        KYV_LOG_DEBUG(tag, "%s", pushText);
        kyvJsonAggregator::getInstance()->sendInventory(true);
    }
}
