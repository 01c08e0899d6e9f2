/*
 * Keeps the storage inventory current and serves it to readers. One loop thread does the work: a
 * build asks each registered factory for its controllers, runs four discovery steps on each of
 * them, collates the enclosures and turns the record lists into cached JSON lists, while a poll
 * between builds gives factories and controllers a cheap check. Readers copy from the cache and
 * never start a discovery. Other threads only leave requests with the loop or the cache, or signal
 * the stop, after which the loop itself shuts the factories down. Controller pointers from a
 * factory carry references, so each function that fetches them drops them again on every path.
 */
#include "resources/storage/SASResourceManager.h"

#include "common/kyvClock.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "resources/storage/IkyvStorageControllerFactory.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/storage_utils.h"

#include <cstdio>
#include <ctime>
#include <tuple>

namespace
{
constexpr const char kTag[] = "SAS_RM";
constexpr long kPollSeconds = kyvRefreshLoop::kPollPeriodSeconds;
constexpr double kRetryPauseSeconds = 5;
// Also serves as the index that names no list: valid ones run from 0 to 3.
constexpr std::size_t kListCount = 4;

// Hands out the registry's own vector, not a copy, and takes no lock, so the list must not change
// while one of the loops below walks it.
std::vector<IkyvStorageControllerFactory*>& factories()
{
    return kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList();
}

// The cache's list for an inventory type code, or -1.
int listOf(int inventoryType)
{
    // The numbers must keep the order in which the JSON lists lie in the cache: controllers,
    // drives, volumes, enclosures. Two type codes share the controller list.
    switch (inventoryType)
    {
    case KYV_INVENTORY_CONTROLLERS_DEFAULT:
    case KYV_INVENTORY_CONTROLLERS:
        return 0;
    case KYV_INVENTORY_DRIVES:
        return 1;
    case KYV_INVENTORY_VOLUMES:
        return 2;
    case KYV_INVENTORY_STORAGE_ENCLOSURES:
        return 3;
    default:
        return -1;
    }
}

// Appends what one discovery step of the controller gave; false, adding
// nothing, when the step failed.
template <class Record>
bool appendDiscovered(IkyvStorageController& controller, int (IkyvStorageController::*discover)(std::vector<Record>&),
                      std::vector<Record>& list)
{
    // Collected apart from the shared list, so that whatever a failing step had already put in is
    // thrown away with this vector. Only a negative result counts as failure; zero and positive
    // ones are accepted.
    std::vector<Record> found;
    if ((controller.*discover)(found) < 0)
    {
        return false;
    }
    list.insert(list.end(), found.begin(), found.end());
    return true;
}
} // namespace

kyvRefreshLoop SASResourceManager::loop;
kyvCacheLocks SASResourceManager::locks;

SASResourceManager::SASResourceManager() : cache(kListCount, kTag, locks), shutdownNotifier("SAS_RM") {}

SASResourceManager::~SASResourceManager() = default;

SASResourceManager* SASResourceManager::getInstance()
{
    static SASResourceManager instance;
    return &instance;
}

void SASResourceManager::init()
{
    // The factories get the notifier before the loop starts, so a stop signalled during the very
    // first build already finds their observers attached.
    KYV_LOG_DEBUG(kTag, "Entered init");
    for (IkyvStorageControllerFactory* factory : factories())
    {
        // The factory stays registered: discovery and polls still use it.
        if (!factory->initialize(&shutdownNotifier))
        {
            KYV_LOG_DEBUG(kTag, "Factory [%p] failed initialization process.", static_cast<void*>(factory));
        }
    }
    startInventory();
}

void SASResourceManager::startInventory()
{
    KYV_LOG_DEBUG(kTag, "reached startInventory");
    // Read once per loop run: a changed setting has no effect on a loop that is already running.
    long refresh = kyvConfig::getInstance()->getrefreshInterval("StorageControllers");
    KYV_LOG_DEBUG(kTag, "SAS refresh interval: %ld", refresh);
    KYV_LOG_DEBUG(kTag, "SAS poll interval: %ld", kPollSeconds);
    kyvLoopSteps steps;
    steps.build = [this] { cacheBuild(); };
    steps.poll = [this] {
        pollDevices();
        return false;
    };
    steps.stop = [this] { processResourceManagerStop(); };
    // The greatest common divisor makes both periods whole multiples of one wait. With a refresh
    // of 45 seconds and a poll of 10 the loop wakes every 5 seconds; with 3600 and 10 it wakes
    // every 10.
    loop.runStepWakes(compute_gcd(refresh, kPollSeconds), refresh, kTag, steps);
}

void SASResourceManager::cacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Building storage cache.");
    // Held until releaseBuild(), because the record lists and the JSON made from them have to
    // change together.
    cache.lockForBuild();
    // getInventory() only appends, so without these four calls each build would add a second copy
    // of every record.
    controllerInfoList.clear();
    diskInfoList.clear();
    logicalDiskInfoList.clear();
    storageEnclosureInfoList.clear();
    getInventory();
    createJsonStringUsingJsonCpp();
    cache.finishBuild();
    // Stamped after the discovery, so the refresh interval counts from the end of a build: with an
    // interval of 600 seconds and a build of 40, the next one falls due about 640 seconds after
    // this one began.
    loop.stampRefresh();
    // The push is asked for once the lock is free: a push thread that came
    // for the lists before would get the ones from before this build.
    cache.releaseBuild();
    cache.completeBuild("SASRM requesting cache push");
}

int SASResourceManager::getInventory()
{
    kyvConfig* config = kyvConfig::getInstance();
    for (IkyvStorageControllerFactory* factory : factories())
    {
        std::vector<IkyvStorageController*> controllers;
        int result = factory->discoverControllers(controllers);
        // A failing factory costs only its own controllers; the loop goes on to the next one.
        if (result < 0)
        {
            KYV_LOG_DEBUG(kTag, "discoverControllers() completed with %d.", result);
        }
        else
        {
            for (IkyvStorageController* controller : controllers)
            {
                // Asked once per controller, so that a setting changed during the discovery cannot
                // lead to an end time without a start time.
                bool timed = config->isRMStatisticsLoggingEnabled();
                timespec start{};
                if (timed)
                {
                    clock_gettime(CLOCK_REALTIME, &start);
                }
                kyvStorageControllerInfo record;
                // The discovery must stay the left operand: it has to run whether or not timing is
                // on. A controller that fails a step gets no time line.
                if (discoverController(*controller, record) && timed)
                {
                    timespec end{};
                    timespec elapsed{};
                    clock_gettime(CLOCK_REALTIME, &end);
                    kyvUtils().diffTimespec(end, start, elapsed);
                    KYV_LOG_INFO(kTag, "%s", gatherTimeLine(record, elapsed).c_str());
                }
            }
        }
        // Every pointer handed out carries a reference, whatever the result.
        kyvDropReferences(controllers);
    }
    // Waits for the last factory, since the segments of one enclosure can only be joined once all
    // of them are in the list.
    collateAndFinalizeStorageEnclosures();
    return 0;
}

bool SASResourceManager::discoverController(IkyvStorageController& controller, kyvStorageControllerInfo& record)
{
    if (controller.discoverInventory(record) < 0)
    {
        return false;
    }
    controllerInfoList.push_back(record);
    // The first failing step ends the chain. If the volume step fails, the controller record and
    // its drives stay in the lists, the enclosures are not asked for and the events are not
    // switched on here.
    if (!appendDiscovered(controller, &IkyvStorageController::discoverPhysicalDiskInventory, diskInfoList) ||
        !appendDiscovered(controller, &IkyvStorageController::discoverLogicalDiskInventory, logicalDiskInfoList) ||
        !appendDiscovered(controller, &IkyvStorageController::discoverStorageEnclosureInventory,
                          storageEnclosureInfoList))
    {
        return false;
    }
    // Whether this took effect shows later in isRunning(), which asks each controller for its
    // event state.
    controller.enableEvents();
    return true;
}

std::string SASResourceManager::gatherTimeLine(const kyvStorageControllerInfo& record, const timespec& elapsed)
{
    char line[1024];
    // Dividing the nanoseconds by 10,000,000 leaves hundredths from 0 to 99, and the precision
    // pads them to two digits: 3 s and 70,000,000 ns print as 3.07. Longer text is cut to fit the
    // buffer and still terminated.
    std::snprintf(line, sizeof line,
                  "Time taken to gather complete inventory from [%s, SN %s] @ [%s]: [%ld.%.2ld] seconds",
                  record.getModel().c_str(), record.getSerialNumber().c_str(), record.getDescription().c_str(),
                  static_cast<long>(elapsed.tv_sec), static_cast<long>(elapsed.tv_nsec / 10000000));
    return line;
}

void SASResourceManager::pollDevices()
{
    KYV_LOG_DEBUG(kTag, "Polling devices.");
    for (IkyvStorageControllerFactory* factory : factories())
    {
        // The factory goes first, so the list fetched next already reflects what its check
        // changed.
        factory->poll();
        std::vector<IkyvStorageController*> controllers;
        factory->getControllers(0xFF, controllers);
        for (IkyvStorageController* controller : controllers)
        {
            // A controller that finds itself gone may drop the list's reference in here; the
            // reference held by this vector keeps the object valid until the drop below.
            controller->poll();
        }
        loop.stampPoll();
        kyvDropReferences(controllers);
    }
}

void SASResourceManager::stopResourceManagerJob()
{
    KYV_LOG_DEBUG(kTag, "Resource manager stop called.");
    KYV_LOG_INFO(kTag, "Resource manager stop called.");
    // Signalled before the loop is asked to stop, so the factories' observers hear of it even
    // while a build is still under way.
    shutdownNotifier.signalSubjectShutdown();
    loop.requestStop();
    KYV_LOG_DEBUG(kTag, "Signalled for stop.");
    // A build or the factories' shut-down may be held inside the storage
    // library (a command, the withdrawal of its event registration, which
    // waits for an event delivery under way): the daemon's stop does not
    // wait for that without end.
    if (!loop.waitUntilStopped(kTag, kyvManagerStopLimitSeconds))
    {
        KYV_LOG_WARNING(kTag, "Resource manager did not stop within %.0f seconds; the daemon stops without it.",
                        kyvScaledTimeoutSeconds(kyvManagerStopLimitSeconds));
        return;
    }
    KYV_LOG_DEBUG(kTag, "Resource manager stopped.");
    KYV_LOG_INFO(kTag, "Resource manager stopped.");
}

void SASResourceManager::processResourceManagerStop()
{
    KYV_LOG_DEBUG(kTag, "Resource manager stop in progress.");
    for (IkyvStorageControllerFactory* factory : factories())
    {
        // Runs on the loop's own thread as its stop step, so it cannot overlap a build or poll of
        // that loop.
        factory->shutdownFactory();
    }
}

void SASResourceManager::invalidateInventoryCache()
{
    KYV_LOG_DEBUG(kTag, "Invalidating inventory cache.");
    // Leaves only a request. Controller code inside a build may call this, whereas a direct
    // cacheBuild() from there would ask for the build lock a second time.
    loop.requestRefresh();
    KYV_LOG_DEBUG(kTag, "Inventory cache invalidated.");
}

void SASResourceManager::sendInventorytToRMCOnCacheBuild()
{
    KYV_LOG_DEBUG(kTag, "Signalling for inventory push to RMC on cache build.");
    // Unlike the loop and the locks, the cache belongs to one object, so the request must go to
    // the singleton, whose builds will see it.
    getInstance()->cache.requestPush();
    KYV_LOG_DEBUG(kTag, "Signalled inventory push.");
}

bool SASResourceManager::isControllerModelSupported(unsigned chipsetId, unsigned boardId)
{
    for (IkyvStorageControllerFactory* factory : factories())
    {
        for (const std::tuple<unsigned int, unsigned int>& model : factory->getSupportedControllerModels())
        {
            // Board 0 in the table stands for any board: an entry (16, 0) matches chipset 16 with
            // every board, an entry (16, 5) only with board 5.
            unsigned int modelBoard = std::get<1>(model);
            if (std::get<0>(model) == chipsetId && (modelBoard == 0 || modelBoard == boardId))
            {
                return true;
            }
        }
    }
    return false;
}

int SASResourceManager::getInventoryJsonObject(std::vector<Json::Value>&)
{
    return 0;
}

int SASResourceManager::getInventoryJsonObject2(int inventoryType, std::vector<Json::Value>& list)
{
    KYV_LOG_DEBUG(kTag, "reached getInventoryJsonObject2");
    // A type outside the table asks for a list beyond the four: the vector
    // stays as it was, and the answer still says whether a build runs.
    int index = listOf(inventoryType);
    int result = cache.copyList(index < 0 ? kListCount : static_cast<std::size_t>(index), list);
    if (result == 0)
    {
        KYV_LOG_DEBUG(kTag, "returning Inventory size: %zu", list.size());
    }
    return result;
}

bool SASResourceManager::isRunning()
{
    // Usable once the controller list is served, or when no controller was
    // found; then every controller must still raise its events.
    return cache.checkRunning(
        [this](std::size_t entries, bool building) { return (!building && entries > 0) || controllerInfoList.empty(); },
        "_cacheBuildInProgress = %d,ControllerInventory.size() = %zu,retryCount = %d", kRetryPauseSeconds,
        [] {
            for (IkyvStorageControllerFactory* factory : factories())
            {
                std::vector<IkyvStorageController*> controllers;
                factory->getControllers(0xFF, controllers);
                for (IkyvStorageController* controller : controllers)
                {
                    // One controller without events is enough for a negative answer.
                    if (!controller->isEventsEnabled())
                    {
                        KYV_LOG_INFO(kTag, "LSI Events are disabled.Hence Storage Controllers is"
                                           "                                       partially functional.");
                        // The early return needs its own drop, for the whole vector and not just
                        // for the controller that failed the test.
                        kyvDropReferences(controllers);
                        return false;
                    }
                }
                kyvDropReferences(controllers);
            }
            return true;
        });
}

bool SASResourceManager::isInventoryReady(int iteration)
{
    bool ready = cache.isInventoryReady(iteration);
    KYV_LOG_INFO(kTag, "SAS RM cache status %d", ready ? 1 : 0);
    return ready;
}
