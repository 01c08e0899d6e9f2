#include "cli/kyvCliExchange.h"

#include "cli/kyvCliOptions.h"
#include "cli/kyvCliParse.h"
#include "common/kyvLog.h"
#include "common/kyvMsgInfra.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

char kyvserverResPipe[50];

namespace
{
constexpr const char kTag[] = "KYV_CLI";
// The daemon holds its request pipe open all the time it runs, so a writer
// finds a reader at once; without one the daemon is not running and the
// request fails after this short grace (scaled by KYV_TIME_SCALE).
constexpr double kRequestWaitSeconds = 2.0;

// The reply pipe's path for the stop handler, which may use no allocation;
// set, and the flag raised, only once the pipe is ours.
char replyPipeToRemove[PATH_MAX];
volatile std::sig_atomic_t replyPipeMade = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kStopCount = sizeof(kStopSignals) / sizeof(kStopSignals[0]);

// A client stopped while it waits removes its reply pipe as on a normal
// return, then ends by the signal as it would have.
void removeReplyPipeAndStop(int signalNumber)
{
    if (replyPipeMade != 0)
    {
        unlink(replyPipeToRemove);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// A FIFO of this user at this process's own reply path is stale: its
// maker had this pid and is gone. Anything else there is not ours to remove.
bool removeStaleReplyPipe(const std::string& path)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode) || info.st_uid != geteuid())
    {
        return false;
    }
    KYV_LOG_DEBUG(kTag, "Replacing the stale pipe %s.", path.c_str());
    return unlink(path.c_str()) == 0;
}

// The reply pipe of one exchange. It is held open for reading from the
// moment it is made, so a daemon that answers at once finds its reader, and
// it is removed when the exchange ends, also when a stop signal ends it.
class ReplyPipe
{
public:
    explicit ReplyPipe(std::string pipePath) : path(std::move(pipePath)) {}
    ~ReplyPipe()
    {
        if (readerFd >= 0)
        {
            close(readerFd);
        }
        if (made)
        {
            unlink(path.c_str());
            replyPipeMade = 0;
            restoreHandlers();
        }
    }
    ReplyPipe(const ReplyPipe&) = delete;
    ReplyPipe& operator=(const ReplyPipe&) = delete;

    // Makes the pipe, replacing a stale one, with the stop handlers in
    // place before it exists. False when it cannot be made.
    bool make()
    {
        if (path.size() >= sizeof(replyPipeToRemove))
        {
            return false;
        }
        std::memcpy(replyPipeToRemove, path.c_str(), path.size() + 1);
        // The signals wait while the pipe is made and the flag raised, so
        // the handler never misses a pipe that is there.
        sigset_t stops;
        sigemptyset(&stops);
        for (int signalNumber : kStopSignals)
        {
            sigaddset(&stops, signalNumber);
        }
        sigset_t mask;
        sigprocmask(SIG_BLOCK, &stops, &mask);
        struct sigaction action
        {
        };
        action.sa_handler = removeReplyPipeAndStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kStopCount; ++i)
        {
            sigaction(kStopSignals[i], &action, &previous[i]);
            if (previous[i].sa_handler == SIG_IGN)
            {
                // A signal the caller ignores (nohup) stays ignored.
                sigaction(kStopSignals[i], &previous[i], nullptr);
            }
        }
        made = kyvCreatePipe(path.c_str()) || (removeStaleReplyPipe(path) && kyvCreatePipe(path.c_str()));
        if (made)
        {
            replyPipeMade = 1;
            readerFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        }
        else
        {
            restoreHandlers();
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return made;
    }

private:
    void restoreHandlers()
    {
        for (std::size_t i = 0; i < kStopCount; ++i)
        {
            sigaction(kStopSignals[i], &previous[i], nullptr);
        }
    }

    std::string path;
    int readerFd = -1;
    bool made = false;
    struct sigaction previous[kStopCount] = {};
};

int readJsonFile(const char* path, std::string& content)
{
    switch (kyvCliReadJsonFile(path, content))
    {
    case kyvCliFileRead::CannotOpen:
        std::cout << "kyvCli: Open of JSON input File " << path << " failed.\n";
        return -1;
    case kyvCliFileRead::TooBig:
        std::cout << "kyvCli: Json File is too big to process.\n";
        return -1;
    case kyvCliFileRead::Read:
        break;
    }
    return kyvCliParse(content) ? 0 : -2;
}

int checkJsonText(const char* text)
{
    if (std::strlen(text) > KYV_MESSAGE_MAX_TEXT)
    {
        std::cout << "kyvCli: Json Packet is too big to process.\n";
        return -1;
    }
    return kyvCliParse(text) ? 0 : -2;
}
} // namespace

kyvCliFileRead kyvCliReadJsonFile(const char* path, std::string& content)
{
    content.clear();
    // A FIFO or a device is not opened at all: opening one may wait or act.
    struct stat info
    {
    };
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode))
    {
        return kyvCliFileRead::CannotOpen;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        return kyvCliFileRead::CannotOpen;
    }
    // The file may have been replaced since it was looked at.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return kyvCliFileRead::CannotOpen;
    }
    char buffer[KYV_MESSAGE_MAX_TEXT + 1];
    std::size_t total = 0;
    while (total < sizeof(buffer))
    {
        ssize_t count = read(fd, buffer + total, sizeof(buffer) - total);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            close(fd);
            return kyvCliFileRead::CannotOpen;
        }
        if (count == 0)
        {
            break;
        }
        total += static_cast<std::size_t>(count);
    }
    close(fd);
    if (total > KYV_MESSAGE_MAX_TEXT)
    {
        return kyvCliFileRead::TooBig;
    }
    content.assign(buffer, total);
    return kyvCliFileRead::Read;
}

const char* kyvCliVerdict(std::uint32_t status)
{
    switch (status)
    {
    case KYV_REPLY_SENT:
        return "kyvCli: Test Event sent to RMC. Please check logs for details.\n";
    case KYV_REPLY_NOT_SENT:
        return "kyvCli: Test Event couldn't be sent to RMC. Please check logs for details.\n";
    case KYV_REPLY_MISSING_PROPERTIES:
        return "kyvCli: Test Event not sent to RMC due to missing json properties.\n";
    default:
        return "";
    }
}

bool kyvCliExchange(std::uint16_t messageCode, const std::string& payload, std::uint32_t& status)
{
    const int pid = static_cast<int>(getpid());
    std::snprintf(kyvserverResPipe, sizeof(kyvserverResPipe), "%s%d", KYV_REPLY_PIPE_PREFIX, pid);
    const std::string replyPath = kyvReplyPipePath(pid);
    ReplyPipe replyPipe(replyPath);
    if (!replyPipe.make())
    {
        KYV_LOG_DEBUG(kTag, "%s creation failed.", KYV_REPLY_PIPE_PREFIX);
        return false;
    }

    std::unique_ptr<_KYV_MESSAGE_PACKET> request(new (std::nothrow) _KYV_MESSAGE_PACKET());
    if (!request)
    {
        KYV_LOG_DEBUG(kTag, "malloc for msgToServer failed.");
        return false;
    }
    if (!kyvBuildRequestPacket(request.get(), messageCode, static_cast<std::uint32_t>(pid), payload))
    {
        KYV_LOG_DEBUG(kTag, "Request of %zu bytes does not fit in a packet.", payload.size());
        return false;
    }
    if (!kyvWritePipe(kyvRequestPipePath().c_str(), request.get(), kRequestWaitSeconds))
    {
        KYV_LOG_DEBUG(kTag, "Write to %s failed.", KYV_REQUEST_PIPE);
        return false;
    }

    std::unique_ptr<_KYV_MESSAGE_PACKET> reply(new (std::nothrow) _KYV_MESSAGE_PACKET());
    if (!reply)
    {
        KYV_LOG_DEBUG(kTag, "malloc for respFromServer failed.");
        return false;
    }
    // Bounded: a test event can take the daemon tens of seconds, but a daemon
    // that died after reading the request must not hold the client forever.
    if (!kyvReadPipe(replyPath.c_str(), reply.get(), KYV_PIPE_READ_TIMEOUT_SECONDS))
    {
        KYV_LOG_DEBUG(kTag, "No answer on %s.", kyvserverResPipe);
        return false;
    }
    status = kyvReplyStatus(*reply);
    return true;
}

int validateSendJsonContent(int type, const char* text)
{
    if (text == nullptr)
    {
        return -2;
    }
    std::string content;
    std::uint16_t messageCode;
    int checked;
    switch (type)
    {
    case KYV_CLI_JSON_FILE:
        messageCode = KYV_MSG_JSON_FILE_EVENT;
        checked = readJsonFile(text, content);
        break;
    case KYV_CLI_JSON_TEXT:
        messageCode = KYV_MSG_JSON_EVENT;
        checked = checkJsonText(text);
        content = text;
        break;
    case KYV_CLI_EVENT_ID_TEXT:
        messageCode = KYV_MSG_TEST_EVENT;
        checked = 0;
        content = text;
        break;
    default:
        return -2;
    }
    if (checked != 0)
    {
        return checked;
    }
    std::uint32_t status = 0;
    if (!kyvCliExchange(messageCode, content, status))
    {
        return -1;
    }
    std::cout << kyvCliVerdict(status);
    return 0;
}
