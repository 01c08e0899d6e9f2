#include "core/kyvInventoryCache.h"

#include "common/kyvClock.h"
#include "common/kyvLog.h"
#include "core/kyvJsonAggregator.h"

#include <utility>

kyvInventoryCache::kyvInventoryCache(std::size_t listCount, const char* moduleTag)
    : tag(moduleTag), lists(listCount), prevLists(listCount)
{
}

void kyvInventoryCache::beginBuild()
{
    cacheLock.lock();
    buildInProgress.store(true);
    std::lock_guard<std::mutex> guard(prevInventoryLock);
    prevLists = lists;
}

void kyvInventoryCache::setList(std::size_t index, std::vector<Json::Value> list)
{
    if (index < lists.size())
    {
        lists[index] = std::move(list);
    }
}

void kyvInventoryCache::endBuild()
{
    buildInProgress.store(false);
    cacheLock.unlock();
}

int kyvInventoryCache::copyList(std::size_t index, std::vector<Json::Value>& out)
{
    if (index >= lists.size())
    {
        return 0;
    }
    if (!buildInProgress.load() && cacheLock.try_lock())
    {
        out = lists[index];
        cacheLock.unlock();
        return 0;
    }
    KYV_LOG_DEBUG(tag, "Cache build is in progress. Returning previous copy of inventory.");
    std::lock_guard<std::mutex> guard(prevInventoryLock);
    out = prevLists[index];
    return 1;
}

bool kyvInventoryCache::checkRunning(const std::function<bool(std::size_t)>& usable, const char* warningFormat,
                                     double pauseSeconds)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        std::size_t entries = 0;
        {
            std::lock_guard<std::mutex> guard(cacheLock);
            entries = lists.empty() ? 0 : lists[0].size();
            if (!buildInProgress.load() && usable(entries))
            {
                return true;
            }
        }
        KYV_LOG_WARNING(tag, warningFormat, buildInProgress.load() ? 1 : 0, entries, attempt);
        kyvSleepFor(pauseSeconds);
    }
    return false;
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

void kyvInventoryCache::completeBuild(const char* pushText)
{
    cacheReady.store(true);
    if (pushRequested.exchange(false))
    {
        KYV_LOG_DEBUG(tag, "%s", pushText);
        kyvJsonAggregator::getInstance()->sendInventory(true);
    }
}
