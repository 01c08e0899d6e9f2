/*
 * Gathers the inventories of the enabled resource managers into one JSON document and hands its
 * text to the RMC, on a thread of its own. That thread first polls the managers until they are
 * ready, then repeats a cycle: wait for the interval or a request, collect, write, transfer. Other
 * threads steer it through pushInventory and stopAggr, which they set under cmutex before
 * signalling cond. The thread holds cmutex while it decides and while it asks for readiness, but
 * not while it collects and transfers. The collection and the document have no lock, so they rely
 * on one push running at a time.
 */
#include "core/kyvJsonAggregator.h"

#include "common/kyvClock.h"
#include "common/kyvCommonDefs.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvStopRequest.h"
#include "core/IPMIUtils.h"
#include "core/kyvFactory.h"
#include "core/kyvJsonText.h"
#include "core/kyvResourceManager.h"

#include <cerrno>
#include <ctime>
#include <utility>

namespace
{
constexpr const char kTag[] = "JSON_AGGR";

// Types 0 to 7 may be enabled; only 0 to 4 ever are.
constexpr int kLastResourceType = KYV_TRUSTED_PLATFORM_MODULE;
// The last iteration of the readiness wait.
constexpr int kLastReadinessIteration = 8;
} // namespace

pthread_mutex_t kyvJsonAggregator::cmutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t kyvJsonAggregator::cond = PTHREAD_COND_INITIALIZER;
pthread_t kyvJsonAggregator::thread;
std::atomic<bool> kyvJsonAggregator::threadCreated{false};
// True from the start, so the first pass of the push loop sends without waiting out an interval.
std::atomic<bool> kyvJsonAggregator::pushInventory{true};
std::atomic<bool> kyvJsonAggregator::stopAggr{false};
std::atomic<bool> kyvJsonAggregator::firstInventoryPushComplete{false};

kyvJsonAggregator::kyvJsonAggregator() : collection(Json::objectValue), document(Json::objectValue)
{
    kyv_RM_to_string.clear();
    // The NVMe type has no entry because collectFrom takes its member names from a table. A type
    // that reaches the default branch there needs an entry here, or its list would land under an
    // empty name.
    kyv_RM_to_string = {{KYV_FIBRE_CHANNEL_DEVICES, "FibreChannelDevices"},
                        {KYV_HOST_OS_INFO, "Oem"},
                        {KYV_STORAGE_CONTROLLERS, "StorageControllers"},
                        {KYV_ETHERNET_DEVICES, "EthernetDevices"},
                        {KYV_GPU_DEVICES, "Processors"},
                        {KYV_INFINIBAND_DEVICES, "InfiniBandDevices"},
                        {KYV_TRUSTED_PLATFORM_MODULE, "TrustedPlatformModule"}};
}

kyvJsonAggregator* kyvJsonAggregator::getInstance()
{
    static kyvJsonAggregator instance;
    return &instance;
}

bool kyvJsonAggregator::isInventorySent()
{
    return firstInventoryPushComplete.load();
}

void kyvJsonAggregator::sendInventory(bool request)
{
    if (!request)
    {
        KYV_LOG_DEBUG(kTag, "Creating Json Aggregator thread");
        int error = pthread_create(&thread, nullptr, &kyvJsonAggregator::startInventoryPushThread, nullptr);
        if (error != 0)
        {
            KYV_LOG_ERROR(kTag, "Error: Unable to create thread: %d", error);
            return;
        }
        // Set only after a successful create, so the stop joins a thread that exists.
        threadCreated.store(true);
        return;
    }
    pthread_mutex_lock(&cmutex);
    pushInventory.store(true);
    // The flag is set in both cases; only the signal depends on the first push. Before that push a
    // signal would cut short a readiness wait and use up one of its iterations. A request made
    // during the readiness wait merges into the first push, and one made while that push is being
    // collected or sent leads to another right after it.
    if (firstInventoryPushComplete.load())
    {
        KYV_LOG_DEBUG(kTag, "Request to send inventory");
        pthread_cond_signal(&cond);
    }
    else
    {
        KYV_LOG_DEBUG(kTag, "Dropping inventory send request");
    }
    pthread_mutex_unlock(&cmutex);
}

// A push under way is finished first, so the call can last as long as a collection and a transfer.
// The stop flag is not reset: a push thread started afterwards ends at its first readiness check.
void kyvJsonAggregator::stopkyvJsonAggregator()
{
    KYV_LOG_DEBUG(kTag, "Stopping kyvJsonAggr");
    pthread_mutex_lock(&cmutex);
    stopAggr.store(true);
    pthread_cond_signal(&cond);
    pthread_mutex_unlock(&cmutex);
    KYV_LOG_DEBUG(kTag, "Signaled for stop.");
    // The exchange lets one caller join, so a second stop does not join again. The mutex must be
    // free by now, since the thread needs it to leave its wait.
    if (threadCreated.exchange(false))
    {
        int error = pthread_join(thread, nullptr);
        if (error != 0)
        {
            KYV_LOG_ERROR(kTag, "Error: Unable to join thread: %d", error);
        }
    }
}

void* kyvJsonAggregator::startInventoryPushThread(void*)
{
    kyvAcceptStopSignals();
    getInstance()->initializeCachePush();
    return nullptr;
}

// Call with cmutex held; the wait releases it and takes it back. True says only that the wait is
// over, not why, so the caller has to look at the flags itself. False means the clock could not be
// read, which both callers take as the end of the thread.
bool kyvJsonAggregator::aggrThreadSleep(std::int64_t seconds)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
    {
        KYV_LOG_ERROR(kTag, "Failed to get current time! (errno: %d)", errno);
        return false;
    }
    // A timeout, a signal and a spurious wake-up all end the wait alike. A
    // stop made before the wait began (the thread may start after it) is
    // seen here under the mutex, or its signal would be lost.
    timespec deadline = kyvDeadlineAfter(now, static_cast<double>(seconds));
    if (!stopAggr.load())
    {
        pthread_cond_timedwait(&cond, &cmutex, &deadline);
    }
    KYV_LOG_DEBUG(kTag, "Thread signaled");
    return true;
}

// Runs with cmutex held except during its waits. True means go ahead with the first push, false
// means end the thread. The wait comes before the question, so even managers that are ready at
// once are first asked after one query interval.
bool kyvJsonAggregator::checkIfInventoryReady()
{
    KYV_LOG_DEBUG(kTag, "Entry checkIfInventoryReady");
    kyvConfig* config = kyvConfig::getInstance();
    std::int64_t queryInterval = config->getInventoryQueryInterval();
    kyvFactory factory;
    for (int iteration = 0;; ++iteration)
    {
        KYV_LOG_DEBUG(kTag, "Aggregator thread sleeping for %lld sec iteration no. %d",
                      static_cast<long long>(queryInterval), iteration + 1);
        if (!aggrThreadSleep(queryInterval) || stopAggr.load())
        {
            return false;
        }
        bool allReady = true;
        for (int type = 0; type <= kLastResourceType; ++type)
        {
            if (!config->isResourceEnabled(type))
            {
                continue;
            }
            kyvResourceManager* manager = factory.createInstance(type);
            // A type without a manager does not hold up the push. The loop goes on after a manager
            // that is not ready, so each enabled one is asked in each iteration and logged if
            // late.
            if (manager != nullptr && !manager->isInventoryReady(iteration))
            {
                KYV_LOG_INFO(kTag, "RM %d not ready with inventory", type);
                allReady = false;
            }
        }
        // Iterations count from 0 to 8. With an interval of 20 seconds, the push goes ahead after
        // at most 9 * 20 = 180 seconds, with whatever the late managers can list by then.
        if (allReady || iteration == kLastReadinessIteration)
        {
            return true;
        }
    }
}

void kyvJsonAggregator::initializeCachePush()
{
    // Minutes of the configuration can be large: the wait is computed in
    // 64 bits and its deadline clamped, so a large value means a long wait,
    // never none.
    std::int64_t pushSeconds = std::int64_t{kyvConfig::getInstance()->getInventoryPushIntervalSettings()} * 60;
    pthread_mutex_lock(&cmutex);
    if (!checkIfInventoryReady())
    {
        pthread_mutex_unlock(&cmutex);
        return;
    }
    for (;;)
    {
        // With no request pending, the thread waits one interval, and any end of that wait other
        // than a stop or a clock failure leads to a push. A pending request skips the wait.
        if (!pushInventory.load())
        {
            if (stopAggr.load() || !aggrThreadSleep(pushSeconds) || stopAggr.load())
            {
                break;
            }
        }
        // A stop outranks a request that is still pending.
        if (pushInventory.load() && stopAggr.load())
        {
            break;
        }
        // Cleared before the mutex is released: a request that arrives during the collection or
        // transfer sets it again and gets its own push in the next pass. Clearing it afterwards
        // would lose that request.
        pushInventory.store(false);
        pthread_mutex_unlock(&cmutex);
        createInventoryJsonString();
        pthread_mutex_lock(&cmutex);
    }
    pthread_mutex_unlock(&cmutex);
}

// Moves the elements out, so the list holds emptied values afterwards. An empty list adds no
// member at all, which keeps the emptiness test in collectInventory meaningful.
void kyvJsonAggregator::appendAll(const char* member, std::vector<Json::Value>& list)
{
    if (list.empty())
    {
        return;
    }
    // A new member starts as null and becomes an array at the first append. Storage and NVMe
    // controllers share the same member names, so the second of them extends the array of the
    // first.
    Json::Value& array = collection[member];
    for (Json::Value& element : list)
    {
        array.append(std::move(element));
    }
}

int kyvJsonAggregator::collectFrom(int resourceType, kyvResourceManager* manager)
{
    std::vector<Json::Value> list;
    int result = 0;
    switch (resourceType)
    {
    case KYV_HOST_OS_INFO:
        result = manager->getInventoryJsonObject(list);
        for (Json::Value& element : list)
        {
            // The host's information is a single object, not an array; if the list held several
            // elements, the last would remain.
            collection[kyv_RM_to_string[resourceType]] = std::move(element);
        }
        break;
    case KYV_STORAGE_CONTROLLERS:
    case KYV_NVME_CONTROLLERS: {
        static const std::pair<int, const char*> kStorageLists[] = {
            {KYV_INVENTORY_CONTROLLERS, "StorageControllers"},
            {KYV_INVENTORY_DRIVES, "Drives"},
            {KYV_INVENTORY_VOLUMES, "Volumes"},
            {KYV_INVENTORY_STORAGE_ENCLOSURES, "StorageEnclosures"}};
        // The NVMe manager serves controllers and drives only.
        std::size_t count = resourceType == KYV_STORAGE_CONTROLLERS ? 4 : 2;
        // The count cuts the table short, so controllers and drives must stay its first two
        // entries.
        for (std::size_t i = 0; i < count; ++i)
        {
            // The list still holds the moved-out elements of the previous round, which would
            // otherwise be appended again.
            list.clear();
            result = manager->getInventoryJsonObject2(kStorageLists[i].first, list);
            appendAll(kStorageLists[i].second, list);
        }
        break;
    }
    default:
        result = manager->getInventoryJsonObject(list);
        appendAll(kyv_RM_to_string[resourceType].c_str(), list);
        break;
    }
    return result;
}

// Returns false when no manager listed anything; the document then keeps the content of the
// previous collection. The managers' results are only logged and do not end the collection.
bool kyvJsonAggregator::collectInventory()
{
    collection = Json::Value(Json::objectValue);
    kyvConfig* config = kyvConfig::getInstance();
    kyvFactory factory;
    for (int type = 0; type <= kLastResourceType; ++type)
    {
        if (!config->isResourceEnabled(type))
        {
            continue;
        }
        kyvResourceManager* manager = factory.createInstance(type);
        if (manager == nullptr)
        {
            continue;
        }
        int result = collectFrom(type, manager);
        KYV_LOG_DEBUG(kTag, "RM inventory type: [%d]", result);
    }
    if (collection.empty())
    {
        return false;
    }
    // The collection is rebuilt from nothing on every push: hand it over
    // instead of copying a document of megabytes.
    document = Json::Value(Json::objectValue);
    // The swap leaves the collection null; the next call makes it an object again before filling
    // it.
    document["HostDataCollection"].swap(collection);
    return true;
}

std::string kyvJsonAggregator::getInventoryJsonText()
{
    return kyvCompactJsonText(document);
}

// An empty collection sends nothing but still counts as the first push, so later requests signal
// the thread instead of only setting the flag.
void kyvJsonAggregator::createInventoryJsonString()
{
    if (collectInventory())
    {
        sendJsonString();
        return;
    }
    // Over before its end is logged, as in sendJsonString.
    firstInventoryPushComplete.store(true);
    KYV_LOG_WARNING(kTag, "No inventory information found!");
}

void kyvJsonAggregator::sendJsonString()
{
    std::string text = getInventoryJsonText();
    KYV_LOG_INFO(kTag, "*************printing final Json String*******");
    // The log line holds at most 4095 characters; do not scan megabytes for it.
    KYV_LOG_INFO(kTag, "%.4095s", text.c_str());
    // The link makes its own device handle under its mutex.
    bool failed = ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("WriteInventory", text) == 1;
    // The push is over before its end is logged: whoever reads the line may
    // send events at once.
    firstInventoryPushComplete.store(true);
    // Only a result of 1 counts as a failure. The push loop is not told of it, so the next attempt
    // comes with the next interval or request.
    if (failed)
    {
        KYV_LOG_ERROR(kTag, "An Error occurred in delivering inventory string to RMC!");
    }
    else
    {
        KYV_LOG_DEBUG(kTag, "Success in delivering inventory string to RMC!");
    }
}
