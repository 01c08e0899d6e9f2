#include "resources/host/HostResourceManager.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"

namespace
{
constexpr const char kTag[] = "HOST_RM";
constexpr std::int64_t kWakeSeconds = 60;
constexpr double kRetryPauseSeconds = 3;
} // namespace

HostResourceManager::HostResourceManager() : cache(1, kTag) {}

HostResourceManager::~HostResourceManager() = default;

HostResourceManager* HostResourceManager::getInstance()
{
    static HostResourceManager instance;
    return &instance;
}

void HostResourceManager::init()
{
    KYV_LOG_DEBUG(kTag, "Entry init()");
    startInventory();
}

void HostResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "Entry startInventory");
    loop.run(kWakeSeconds, 1, [this] { cacheBuild(); });
}

void HostResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Starting Host resource manager cache build.");
    cache.beginBuild();
    cache.endBuild();
    cache.completeBuild("hostRM Requesting cache push");
    KYV_LOG_DEBUG(kTag, "Exiting CacheBuild");
}

void HostResourceManager::stopResourceManagerJob()
{
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    loop.requestStop();
    KYV_LOG_INFO(kTag, "Signalled for stop.");
}

int HostResourceManager::getInventoryJsonObject(std::vector<Json::Value>& list)
{
    return cache.copyList(0, list);
}

bool HostResourceManager::isRunning()
{
    return cache.checkRunning([](std::size_t entries) { return entries > 0; },
                              "_cacheBuildInProgress = %d,HostInventory.size() =%zu,retryCount =%d",
                              kRetryPauseSeconds);
}

bool HostResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "Host cache ready %d", ready ? 1 : 0);
    return ready;
}

void HostResourceManager::generateTestEvent(int eventId)
{
    kyvEventHandler handler;
    handler.generateEvent(
        kyvEvent(eventId, "NotApplicable", "Host", false, kyvUtils().getTime(), "Not-Available", "KYV-CLI"));
}
