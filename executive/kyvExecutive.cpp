#include "executive/kyvExecutive.h"

#include "common/kyvClock.h"
#include "common/kyvCommonDefs.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvMsgInfra.h"
#include "common/kyvStopRequest.h"
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "core/kyvEvent.h"
#include "core/kyvEventHandler.h"
#include "core/kyvIPMIDBService.h"
#include "core/kyvJobManager.h"
#include "core/kyvJsonAggregator.h"
#include "executive/criticalErrorHandler.h"
#include "platform/kyvSystemInterfaceFactory.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "KYV_EXEC";
constexpr const char KYV_CONF_FILE[] = "/etc/config/qel/kyv/kyv.conf";

// The handlers only record and raise flags, in lock-free atomics; the main
// thread writes the log lines. A handler that interrupted a thread inside
// the logger would otherwise wait for that thread's lock forever.
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is written in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal records are written in a signal handler");
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal records are written in a signal handler");

std::atomic<bool> _stopKYV{false};

// The first stop signal and its sender; later ones change nothing.
std::atomic<bool> stopRecorded{false};
std::atomic<int> stopSignal{0};
std::atomic<int> stopSender{0};

// Ignored signals: how many arrived, and the last one with its sender.
std::atomic<unsigned> ignoredCount{0};
std::atomic<int> ignoredSignal{0};
std::atomic<int> ignoredSender{0};
unsigned ignoredLogged = 0; // main thread only

int senderOf(const siginfo_t* info)
{
    return info != nullptr ? static_cast<int>(info->si_pid) : 0;
}

void logIgnoredSignals()
{
    unsigned received = ignoredCount.load();
    while (ignoredLogged != received)
    {
        ++ignoredLogged;
        KYV_LOG_DEBUG(kTag, "Ignoring signal [%d] received from PID [%d].", ignoredSignal.load(), ignoredSender.load());
    }
}

// One poll interval of the wait loop; a signal to the main thread ends it early.
void pollPause()
{
    auto pause = kyvScaledDuration(1.0);
    timespec wait{};
    wait.tv_sec = static_cast<decltype(wait.tv_sec)>(pause.count() / 1000000000);
    wait.tv_nsec = static_cast<decltype(wait.tv_nsec)>(pause.count() % 1000000000);
    nanosleep(&wait, nullptr);
}

void warnSignalInstallation(const char* name)
{
    int error = errno;
    char text[1024] = {};
    const char* description = strerror_r(error, text, sizeof(text));
    KYV_LOG_WARNING(kTag, "Error setting signal handler for %s: %d - %s", name, error, description);
}

void sendDaemonEvent(int eventId)
{
    kyvUtils utils;
    kyvEvent event(eventId, "NotApplicable", "KYVExec", false, utils.getTime(), "Not available", "KYV");
    kyvEventHandler handler;
    handler.generateEvent(event);
}

// The stop handler (SIGTERM, SIGINT, SIGPIPE) and the ignore handler
// (SIGHUP): lock-free stores only.
void stopKYV(int signalNumber, siginfo_t* info, void*)
{
    // The first stop signal is the one reported; the flag is raised once it
    // is recorded, so the main thread never reads half a record. A later
    // one finds the stop under way.
    bool expected = false;
    if (stopRecorded.compare_exchange_strong(expected, true))
    {
        stopSignal.store(signalNumber);
        stopSender.store(senderOf(info));
        _stopKYV.store(true);
        kyvRequestStop(); // ends a tool run or a wait that is under way
    }
}

void kyvIgnoreSignal(int signalNumber, siginfo_t* info, void*)
{
    ignoredSignal.store(signalNumber);
    ignoredSender.store(senderOf(info));
    ignoredCount.fetch_add(1);
}

} // namespace

void kyvExecutive::sendStartupNotification()
{
    KYV_LOG_ALWAYS(kTag, "[%ld] *** Started Kyvern (KYV) - %s ***", static_cast<long>(getpid()),
                   KYV_VERSION_LOG.c_str());
    sendDaemonEvent(434);
    if (kyvConfig::getInstance()->isDefaultSettingsApplied())
    {
        KYV_LOG_WARNING(kTag, "An error occurred in reading the configuration file %s. Resorting to default settings.",
                        KYV_CONF_FILE);
    }
}

void kyvExecutive::sendShutdownNotification()
{
    KYV_LOG_INFO(kTag, "KYVExecutive received shutdown notification. Stopping...");
    sendDaemonEvent(435);
}

namespace
{
void initializeResourceManager()
{
    KYV_LOG_INFO(kTag, "initializing resourcemanager");
    kyvJobManager::getInstance()->startResourceManagers();
}

void initializeInventoryPush()
{
    kyvJsonAggregator::getInstance()->sendInventory(false);
}

void initializeIPMIDBMonitor()
{
    kyvIPMIDBService::getInstance()->startkyvIPMIDBService();
}

void initializeKYVServer()
{
    kyvJobManager::getInstance()->startKYVServer();
}

// Telemetry has no managers; nothing calls this.
[[maybe_unused]] void initializeTelemetryResourceManagers() {}

void receive()
{
    KYV_LOG_DEBUG(kTag, "KYV ready. Waiting for a SIGTERM or SIGINT");
    while (!_stopKYV.load())
    {
        pollPause();
        logIgnoredSignals();
    }
    logIgnoredSignals();
    KYV_LOG_DEBUG(kTag, "Sending order to various modules to terminate. (Signal: %d; Sender PID: %d)",
                  stopSignal.load(), stopSender.load());
    KYV_LOG_DEBUG(kTag, "Received signal to stop KYV");
}

// One daemon per host: a second one would serve the same request pipe and,
// when it stopped, remove the pipe and the hardware list that the first still
// uses. The lock lies beside the request pipe and is held, through its open
// descriptor, until the process ends. False only when another process holds
// it; a lock file that cannot be made is logged and not waited for.
bool lockThisInstance()
{
    std::string path = kyvRequestPipePath() + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
    {
        int error = errno;
        KYV_LOG_WARNING(kTag, "Unable to open the instance lock %s: %s", path.c_str(),
                        kyvUtils::getErrorDescription(error).c_str());
        return true;
    }
    int result;
    do
    {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        int error = errno;
        if (error == EWOULDBLOCK)
        {
            KYV_LOG_ERROR(kTag, "Another kyvExecutive is already running on this host (%s is locked). Exiting.",
                          path.c_str());
            close(fd);
            return false;
        }
        KYV_LOG_WARNING(kTag, "Unable to lock the instance lock %s: %s", path.c_str(),
                        kyvUtils::getErrorDescription(error).c_str());
    }
    return true; // the descriptor stays open with the lock
}

void installHandler(int signalNumber, const char* name, void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action
    {
    };
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(signalNumber, &action, nullptr) != 0)
    {
        warnSignalInstallation(name);
    }
}

} // namespace

int main()
{
    // The stop signals wait, blocked, until their handlers are in place: one
    // that comes during start-up then stops the daemon through its whole
    // stop sequence instead of killing it half-started. The threads started
    // meanwhile take them too once the handlers are there.
    kyvHoldStopSignals();
    platformCheck::setDirectoryPath();
    CPlusPlusLogging::Logger::loggerInit();
    if (!lockThisInstance())
    {
        return 1;
    }

    if (kyvConfig::getInstance()->isUnhandledExceptionStackCaptureEnabled())
    {
        if (!installCriticalErrorHandler(SIGSEGV))
        {
            warnSignalInstallation("SIGSEGV");
        }
        if (!installCriticalErrorHandler(SIGABRT))
        {
            warnSignalInstallation("SIGABRT");
        }
    }

    kyvExecutive::sendStartupNotification();
    _stopKYV.store(false);

    kyvUtils utils;
    utils.initializeSMBIOS();
    kyvUtils::getPlatformFamily();

    kyvOSInterface* osInterface = kyvSystemInterfaceFactory::getSystemInterface();
    osInterface->Initialize();
    if (osInterface->populateHardwarePCIDetails() == -1)
    {
        KYV_LOG_ERROR(kTag, "Error occured in populating the hardware pci list, Error = %d", errno);
    }

    kyvUtils::initGeoIDMap();
    utils.updateAndFetchIPAddresses();

    initializeResourceManager();
    initializeInventoryPush();
    initializeIPMIDBMonitor();
    initializeKYVServer();

    installHandler(SIGTERM, "SIGTERM", stopKYV);
    installHandler(SIGINT, "SIGINT", stopKYV);
    installHandler(SIGPIPE, "SIGPIPE", stopKYV);
    installHandler(SIGHUP, "SIGHUP", kyvIgnoreSignal);
    kyvReleaseStopSignals();

    receive();

    KYV_LOG_DEBUG(kTag, "Sending order to various modules to terminate.");
    kyvIPMIDBService::getInstance()->stopkyvIPMIDBService();
    kyvJsonAggregator::getInstance()->stopkyvJsonAggregator();
    kyvJobManager::getInstance()->stopResourceManagers();
    osInterface->UnInitialize();
    kyvJobManager::getInstance()->stopKYVServer();
    kyvExecutive::sendShutdownNotification();
    if (kyvJobManager::getInstance()->isThreadLeftRunning())
    {
        // A manager's or the request server's thread is still inside a call
        // that has not returned: the objects it works with must not be
        // destroyed under it, so the process ends without running their
        // destructors. Every log line is already written.
        std::fflush(stdout);
        _exit(0);
    }
    return 0;
}
