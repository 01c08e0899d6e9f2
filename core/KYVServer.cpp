#include "core/KYVServer.h"

#include "common/kyvClock.h"
#include "common/kyvCommonDefs.h"
#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvMsgInfra.h"
#include "common/kyvStopRequest.h"
#include "common/kyvUtils.h"
#include "core/IPMIUtils.h"
#include "core/kyvEvent.h"
#include "core/kyvEventHandler.h"
#include "core/kyvFactory.h"
#include "core/kyvJsonText.h"
#include "core/kyvResourceManager.h"
#include "core/kyvThreadEnd.h"
#include "resources/fc/FCResourceManager.h"
#include "resources/host/HostResourceManager.h"
#include "resources/nic/NICResourceManager.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "resources/storage/SASResourceManager.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "KYV_SERVER";
constexpr const char kSource[] = "KYV-CLI";
constexpr const char kNoLocation[] = "FFFFFFFFFFFFFFFF";
constexpr double kPollFailurePauseSeconds = 0.1;

// The server thread's descriptor of the request pipe.
int fd = -1;

// Where the server thread is, so that a stop neither writes before the stop
// pipe exists nor waits for a thread that was never made. stateMutex guards
// the state and the stop pipe.
enum class ServerState
{
    NotStarted,
    Starting,
    Serving,
    Ended,
};
std::mutex stateMutex;
// The stop pipe: the server thread makes it, its read end wakes the thread,
// stopKYVServer writes one byte to its write end.
int serStopPipeFd[2] = {-1, -1};
std::condition_variable stateChanged;
ServerState serverState = ServerState::NotStarted;
// The end of the server thread, so the stop can wait for it with a bound.
kyvThreadEnd serverEnd;

void setState(ServerState state)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    serverState = state;
    stateChanged.notify_all();
}

// The request pipe must be ours alone: a FIFO of this user that nobody else
// can write, or anyone on the host could have the daemon send events.
bool isOwnPipe(const struct stat& info)
{
    return S_ISFIFO(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes or reuses the request pipe and opens it for reading and writing
// (holding a writer of its own, the server never sees an end of file).
int openRequestPipe(const std::string& path)
{
    if (!kyvCreatePipe(path.c_str()))
    {
        struct stat info
        {
        };
        if (lstat(path.c_str(), &info) == 0 && !isOwnPipe(info))
        {
            KYV_LOG_WARNING(kTag, "Replacing %s: it is not a pipe of this user alone.", path.c_str());
            if (unlink(path.c_str()) != 0)
            {
                KYV_LOG_ERROR(kTag, "Unable to remove %s: %s", path.c_str(), std::strerror(errno));
            }
            kyvCreatePipe(path.c_str());
        }
    }
    int requestFd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened
    {
    };
    if (requestFd >= 0 && (fstat(requestFd, &opened) != 0 || !isOwnPipe(opened)))
    {
        close(requestFd);
        requestFd = -1;
    }
    if (requestFd < 0)
    {
        KYV_LOG_DEBUG(kTag, "Open of pipe %s failed.", path.c_str());
    }
    return requestFd;
}

// Reads and drops the bytes waiting in the request pipe: at most what the
// pipe holds, so a writer that never stops cannot keep the server here.
void drainRequestPipe(int requestFd, _KYV_MESSAGE_PACKET* buffer)
{
    int capacity = fcntl(requestFd, F_GETPIPE_SZ);
    std::size_t limit = capacity > 0 ? static_cast<std::size_t>(capacity) : std::size_t{65536};
    std::size_t drained = 0;
    while (drained < limit)
    {
        ssize_t count = read(requestFd, buffer, KYV_MESSAGE_PACKET_SIZE);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            break;
        }
        drained += static_cast<std::size_t>(count);
    }
    KYV_LOG_DEBUG(kTag, "Drained %zu bytes waiting in the request pipe.", drained);
}

// Reads one request and answers it. False when the pipe must be opened anew.
bool serveOneRequest(int requestFd)
{
    std::unique_ptr<_KYV_MESSAGE_PACKET> request(new (std::nothrow) _KYV_MESSAGE_PACKET());
    if (!request)
    {
        KYV_LOG_DEBUG(kTag, "malloc failed.");
        return true;
    }
    ssize_t count;
    do
    {
        count = read(requestFd, request.get(), KYV_MESSAGE_PACKET_SIZE);
    } while (count < 0 && errno == EINTR);
    if (count < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            return true;
        }
        KYV_LOG_ERROR(kTag, "recv failed: %s", std::strerror(errno));
        return false;
    }
    KYV_LOG_DEBUG(kTag, "done reading (%zu bytes)\n", static_cast<size_t>(count));
    if (count == 0)
    {
        return false;
    }
    if (static_cast<size_t>(count) < KYV_MESSAGE_PACKET_SIZE)
    {
        // Less than a packet was waiting, so the pipe is empty again and the
        // next write starts a packet.
        KYV_LOG_WARNING(kTag, "Dropping a request of %zd bytes: a request has %zu.", count, KYV_MESSAGE_PACKET_SIZE);
        return true;
    }
    if (!kyvRequestHeaderValid(*request))
    {
        // Out of step with the writes: whatever waits behind it is cut at
        // the wrong places too, so it goes as well and the next write starts
        // a packet again.
        KYV_LOG_WARNING(kTag, "Dropping a request with header size %u and message code 0x%04x: not a client's request.",
                        static_cast<unsigned>(request->header.headerSize),
                        static_cast<unsigned>(request->header.messageCode));
        drainRequestPipe(requestFd, request.get());
        return true;
    }
    int status = handleClientRequest(*request);
    sendResponseToClient(static_cast<int>(request->clientPID), status);
    return true;
}
} // namespace

pthread_t KYVServer::thread;

void KYVServer::initializeKYVServer()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (serverState == ServerState::Starting || serverState == ServerState::Serving)
        {
            KYV_LOG_DEBUG(kTag, "KYV Server is already running.");
            return;
        }
        if (serverState == ServerState::Ended)
        {
            // A thread that ended on its own is still to be joined.
            pthread_join(thread, nullptr);
        }
        serverState = ServerState::Starting;
    }
    serverEnd.reset();
    if (pthread_create(&thread, nullptr, &startTestEventServer, nullptr) != 0)
    {
        KYV_LOG_DEBUG(kTag, "Unable to spawn a thread to handle event.");
        setState(ServerState::NotStarted);
    }
}

bool KYVServer::stopKYVServer()
{
    KYV_LOG_INFO(kTag, "Stopping KYV Server.");
    timespec deadline{};
    {
        // Held while the stop byte is written: the thread closes the stop
        // pipe only after it has this lock.
        std::unique_lock<std::mutex> lock(stateMutex);
        if (serverState == ServerState::NotStarted)
        {
            KYV_LOG_DEBUG(kTag, "KYV Server was not started.");
            return true;
        }
        // The thread makes its stop pipe first thing; nothing it does before
        // can wait.
        stateChanged.wait(lock, [] { return serverState != ServerState::Starting; });
        for (int attempt = 1;; ++attempt)
        {
            if (serStopPipeFd[1] < 0)
            {
                KYV_LOG_ERROR(kTag, "Invalid file descriptor");
                break;
            }
            ssize_t result = write(serStopPipeFd[1], "S", 1);
            if (result == 1)
            {
                break;
            }
            KYV_LOG_ERROR(kTag, "Unable to write to pipe fd, result: %d, Error: %s", static_cast<int>(result),
                          std::strerror(errno));
            if (attempt == 3)
            {
                KYV_LOG_ERROR(kTag, "Unable to write to pipe fd");
                return true;
            }
        }
        deadline = kyvTimeoutDeadline(CLOCK_REALTIME, kyvManagerStopLimitSeconds);
    }
    KYV_LOG_DEBUG(kTag, "For KYV Server to stop, write on serStopPipeFd.");
    if (!serverEnd.joinBefore(thread, deadline))
    {
        // Held in a request that waits for a manager held in its turn: the
        // stop goes on without it, and removes the request pipe as the
        // thread would have.
        KYV_LOG_ERROR(kTag, "KYV Server did not stop within %.0f seconds; stopping without it.",
                      kyvScaledTimeoutSeconds(kyvManagerStopLimitSeconds));
        unlink(kyvRequestPipePath().c_str());
        return false;
    }
    setState(ServerState::NotStarted);
    KYV_LOG_INFO(kTag, "Signalled for stop");
    return true;
}

void* startTestEventServer(void*)
{
    kyvThreadEnd::Mark endOfThread(&serverEnd);
    KYV_LOG_DEBUG(kTag, "KYV Server Thread started.");
    std::string path = kyvRequestPipePath();
    fd = openRequestPipe(path);
    KYV_LOG_DEBUG(kTag, "fd in read= %d .\n", fd);

    int stopPipe[2];
    if (pipe2(stopPipe, O_CLOEXEC) != 0)
    {
        KYV_LOG_ERROR(kTag, "Unable to open a pipe for serStopPipeFd file descriptor");
        if (fd >= 0)
        {
            close(fd);
            fd = -1;
        }
        setState(ServerState::Ended);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        serStopPipeFd[0] = stopPipe[0];
        serStopPipeFd[1] = stopPipe[1];
        serverState = ServerState::Serving;
        stateChanged.notify_all();
    }
    kyvAcceptStopSignals();

    for (;;)
    {
        // Without a request pipe only the stop is waited for (poll skips a
        // negative descriptor).
        pollfd waits[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        int n = poll(waits, 2, -1);
        KYV_LOG_DEBUG(kTag, "value of n = %d", n);
        if (n < 0)
        {
            KYV_LOG_DEBUG(kTag, "select returned -1.");
            if (errno != EINTR)
            {
                // Not a signal: do not spin on a failure that lasts.
                kyvSleepFor(kPollFailurePauseSeconds);
            }
            continue;
        }
        if ((waits[0].revents & POLLIN) != 0)
        {
            KYV_LOG_DEBUG(kTag, "Descriptor %d is ready.\n", fd);
            if (!serveOneRequest(fd))
            {
                close(fd);
                fd = openRequestPipe(path);
            }
        }
        else if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            close(fd);
            fd = openRequestPipe(path);
        }
        else if (waits[1].revents != 0)
        {
            break;
        }
        sched_yield();
    }

    // The stop byte is left unread.
    if (fd >= 0)
    {
        close(fd);
        fd = -1;
    }
    unlink(path.c_str());
    std::lock_guard<std::mutex> lock(stateMutex);
    serStopPipeFd[0] = -1;
    serStopPipeFd[1] = -1;
    close(stopPipe[0]);
    close(stopPipe[1]);
    serverState = ServerState::Ended;
    stateChanged.notify_all();
    return nullptr;
}

int handleClientRequest(const _KYV_MESSAGE_PACKET& request)
{
    // A NUL-terminated copy: a peer's payload may fill the whole field.
    std::string payload = kyvPayloadText(request);
    KYV_LOG_DEBUG(kTag, "msgFromClient->header.messageCode = %d", static_cast<int>(request.header.messageCode));
    KYV_LOG_DEBUG(kTag, "msgFromClient->payload = %s", payload.c_str());
    KYV_LOG_DEBUG(kTag, "msgFromClient->clientPID = %d", static_cast<int>(request.clientPID));
    if (request.header.messageCode == KYV_MSG_TEST_EVENT)
    {
        return sendTestEventWithEventId(&payload[0]) ? KYV_REPLY_SENT : KYV_REPLY_NOT_SENT;
    }
    KYV_LOG_INFO(kTag, "%s", payload.c_str());
    bool valid = true;
    std::string errors;
    std::string text = kyvStampClientJsonEvent(payload, valid, errors);
    if (!valid)
    {
        KYV_LOG_DEBUG(kTag, "Json packets are invalid");
        KYV_LOG_DEBUG(kTag, "Error: %s", errors.c_str());
    }
    KYV_LOG_INFO(kTag, "%s", text.c_str());
    return kyvEventHandler::sendEventToRMC(text) == 0 ? KYV_REPLY_SENT : KYV_REPLY_NOT_SENT;
}

kyvTestEventRequest kyvParseTestEventPayload(const std::string& payload)
{
    std::size_t blank = payload.find(' ');
    std::string idText = payload.substr(0, blank);
    kyvTestEventRequest request;
    request.location = blank == std::string::npos ? std::string(kNoLocation) : payload.substr(blank + 1);
    // Both widths read the same id: out of int range is no id at all (a
    // 64-bit long cut to int could otherwise hit a test event).
    errno = 0;
    long long value = std::strtoll(idText.c_str(), nullptr, 10);
    request.eventId = errno == ERANGE || value < INT_MIN || value > INT_MAX ? -1 : static_cast<int>(value);
    return request;
}

std::string kyvStampClientJsonEvent(const std::string& payload, bool& valid, std::string& errors)
{
    Json::Value root;
    errors.clear();
    valid = kyvParseJsonEvent(payload, root, errors) && root.isObject() && root.size() > 1;
    if (valid)
    {
        root["Source"] = kSource;
    }
    return kyvCompactJsonText(root);
}

bool sendTestEventWithEventId(char* payload)
{
    kyvTestEventRequest request = kyvParseTestEventPayload(payload != nullptr ? payload : "");
    switch (getEventType(request.eventId))
    {
    case 1:
        return generateTestEvent(request.eventId);
    case 2: {
        HostResourceManager host;
        return host.generateTestEvent(request.eventId);
    }
    case 3: {
        NICResourceManager nic;
        return nic.generateTestEvent(request.eventId, request.location);
    }
    case 4: {
        FCResourceManager fc;
        return fc.generateTestEvent(request.eventId, request.location);
    }
    case 5:
        return SASResourceManager::generateTestEvent(request.eventId, request.location, false);
    case 6:
        return NVMeResourceManager::generateTestEvent(request.eventId, request.location, false);
    default:
        std::cout << "Invalid eventId." << std::endl;
        return false;
    }
}

bool generateTestEvent(int eventId)
{
    Json::Value variableData(Json::objectValue);
    Json::Value& enabled = variableData["EnabledResourceType"] = Json::Value(Json::arrayValue);
    Json::Value& operational = variableData["OperationalResourceType"] = Json::Value(Json::arrayValue);
    kyvConfig* config = kyvConfig::getInstance();
    for (MODULE_NAME type : {KYV_HOST_OS_INFO, KYV_STORAGE_CONTROLLERS, KYV_ETHERNET_DEVICES, KYV_FIBRE_CHANNEL_DEVICES,
                             KYV_NVME_CONTROLLERS})
    {
        if (!config->isResourceEnabled(type))
        {
            continue;
        }
        const char* name = KYV_MODULE_NAME_MAP.at(type);
        enabled.append(name);
        kyvFactory factory;
        kyvResourceManager* manager = factory.createInstance(type);
        if (manager != nullptr && manager->isRunning())
        {
            operational.append(name);
        }
    }
    variableData["EventInfo"] = "KYV Test Event";
    variableData["Type"] = "Test Event";
    kyvEvent event(eventId, "TESTEVENT", false, kyvUtils().getTime(), variableData, kSource);
    kyvEventHandler handler;
    return handler.generateEvent(event);
}

void sendResponseToClient(int clientPid, int status)
{
    std::string path = kyvReplyPipePath(clientPid);
    KYV_LOG_DEBUG(kTag, "Writing to the response named pipe.");
    _KYV_MESSAGE_PACKET reply;
    kyvBuildReplyPacket(&reply, static_cast<std::uint32_t>(status));
    // Non-blocking, links not followed, a FIFO only, a short wait for the
    // reader and no SIGPIPE: a client that left cannot hold or stop us.
    if (!kyvWriteReplyPipe(path.c_str(), &reply))
    {
        KYV_LOG_WARNING(kTag, "Reply %d to client %d dropped: %s is not read.", status, clientPid, path.c_str());
    }
}

bool jsonValidate(char* text)
{
    Json::Value root;
    std::string errors;
    if (text != nullptr && kyvParseJsonEvent(text, root, errors) && root.size() > 1)
    {
        return true;
    }
    KYV_LOG_DEBUG(kTag, "kyvServer:Json packets are invalid");
    KYV_LOG_DEBUG(kTag, "Error: %s", errors.c_str());
    return false;
}

int sendToRMC(char* text)
{
    int result = ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("MPEventGen", text != nullptr ? text : "");
    if (result == 1)
    {
        KYV_LOG_DEBUG(kTag, "FAILURE in logging event to RMC");
    }
    else
    {
        KYV_LOG_DEBUG(kTag, "SUCCESS in delivering event to RMC");
    }
    return result;
}
