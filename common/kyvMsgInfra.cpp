/*
 * Moves fixed-size packets through named pipes with bounded waits, and fills, checks and decodes
 * those packets. Reading and writing both open without blocking, confirm that the descriptor is a
 * FIFO and then poll against a steady-clock deadline; success means that one whole packet moved.
 * Requests go to one fixed path, while a reply path ends in the client's process id. No state is
 * kept between calls, but the calling thread's signal mask is changed for the length of a write.
 */
#include "common/kyvMsgInfra.h"

#include "common/kyvClock.h"
#include "common/kyvHostPath.h"
#include "common/kyvLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <json/json.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "KYV_MSGINFRA";
constexpr mode_t kPipeMode = 0600;
// How often a writer looks again for a reader of the pipe.
constexpr double kReaderPollSeconds = 0.01;

using SteadyClock = std::chrono::steady_clock;

// An absolute point on the steady clock lets several waits share one budget and ignores changes to
// the wall clock.
SteadyClock::time_point deadlineAfter(double seconds)
{
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(kyvScaledTimeout(seconds));
}

// What is left of the wait, in whole milliseconds for poll (at least 1 while
// any time is left, so a short wait is not cut to nothing).
int remainingMillis(SteadyClock::time_point deadline)
{
    auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
    {
        return 0;
    }
    // The cast truncates, so 0.4 ms left becomes 0 + 1 = 1. The cap keeps the value within an int;
    // with 90 s left, poll gets 60000 and waitFor's loop then waits for the rest.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    return millis > 60000 ? 60000 : static_cast<int>(millis);
}

// Waits until `fd` has one of `events` or the deadline passes.
bool waitFor(int fd, short events, SteadyClock::time_point deadline)
{
    for (;;)
    {
        int millis = remainingMillis(deadline);
        if (millis == 0)
        {
            return false;
        }
        pollfd entry{fd, events, 0};
        int ready = poll(&entry, 1, millis);
        // poll also reports hang-up and error conditions unasked, so true means only that the next
        // read or write has something to report, which may be end of file or a failure.
        if (ready > 0)
        {
            return true;
        }
        // A timed-out slice and an interrupted poll both go round again, with the time left worked
        // out afresh.
        if (ready < 0 && errno != EINTR)
        {
            return false;
        }
    }
}

bool isPipe(int fd)
{
    struct stat info
    {
    };
    // Checks the open descriptor rather than the path, so the answer holds for the very object
    // that is read or written.
    return fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// Keeps SIGPIPE away from the calling thread while it writes: the daemon
// treats SIGPIPE as a request to stop, and a client that left must not stop
// it. A SIGPIPE that the write raised is taken off again before the mask is
// restored.
class SigpipeBlock
{
public:
    SigpipeBlock()
    {
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
        sigset_t pending;
        sigemptyset(&pending);
        // Taken after blocking and before the write: a SIGPIPE already pending belongs to someone
        // else and must survive discardRaised.
        wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    // Puts back the whole former mask, so a caller that already had SIGPIPE blocked keeps it
    // blocked.
    ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // Call after a write failed with EPIPE and before the destructor unblocks the signal, or it
    // would be delivered then. The zero timeout makes sigtimedwait return at once when nothing is
    // pending.
    void discardRaised()
    {
        if (!wasPending)
        {
            timespec none{};
            while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR)
            {
            }
        }
    }

private:
    sigset_t pipeOnly;
    sigset_t previous;
    bool wasPending = false;
};
} // namespace

bool kyvCreatePipe(const char* path)
{
    // mkfifo fails when anything already exists at the path, so a leftover pipe gives false too.
    if (path == nullptr || mkfifo(path, kPipeMode) != 0)
    {
        KYV_LOG_DEBUG(kTag, "Creation of Pipe %s failed.", path != nullptr ? path : "(null)");
        return false;
    }
    // The file-creation mask may have taken bits away; the pipe is ours
    // alone, readable and writable by its owner only.
    struct stat info
    {
    };
    // lstat does not follow a symbolic link, so a link here is refused. As an example of the mode
    // repair, a mask of 0277 turns 0600 into 0400, and chmod then restores 0600.
    if (lstat(path, &info) != 0 || !S_ISFIFO(info.st_mode) ||
        ((info.st_mode & 07777) != kPipeMode && chmod(path, kPipeMode) != 0))
    {
        KYV_LOG_DEBUG(kTag, "Creation of Pipe %s failed.", path);
        return false;
    }
    KYV_LOG_DEBUG(kTag, "Creation of Pipe %s is successfull.", path);
    return true;
}

bool kyvReadPipe(const char* path, _KYV_MESSAGE_PACKET* packet, double timeoutSeconds)
{
    if (path == nullptr || packet == nullptr)
    {
        return false;
    }
    // Opened without waiting, so a writer that never comes cannot hold the
    // caller; the wait for its packet is bounded below.
    int readFd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    KYV_LOG_DEBUG(kTag, "readFd = %d.\n", readFd);
    if (readFd < 0)
    {
        KYV_LOG_DEBUG(kTag, "kyvReadPipe:Open of %s failed while reading.", path);
        return false;
    }
    bool done = false;
    if (!isPipe(readFd))
    {
        KYV_LOG_DEBUG(kTag, "kyvReadPipe: %s is not a pipe.", path);
    }
    else if (!waitFor(readFd, POLLIN, deadlineAfter(timeoutSeconds)))
    {
        KYV_LOG_DEBUG(kTag, "kyvReadPipe: Nothing came on %s in time.", path);
    }
    else
    {
        ssize_t count;
        do
        {
            // One read is enough: a packet written in one piece of at most PIPE_BUF bytes is not
            // interleaved with others. A count of 0 means the writers have closed.
            count = read(readFd, packet, KYV_MESSAGE_PACKET_SIZE);
        } while (count < 0 && errno == EINTR);
        // A writer that closed without a word, or with part of a packet, has
        // not answered.
        done = count == static_cast<ssize_t>(KYV_MESSAGE_PACKET_SIZE);
        if (count < 0)
        {
            KYV_LOG_DEBUG(kTag, "kyvReadPipe: Read of %s failed: %s", path, std::strerror(errno));
        }
        else if (!done)
        {
            KYV_LOG_DEBUG(kTag, "kyvReadPipe: %zd bytes of a packet on %s.", count, path);
        }
    }
    close(readFd);
    return done;
}

namespace
{
// Shared by both public writers. One deadline covers the wait for a reader and the wait for room,
// so time spent on the first is gone for the second.
bool writePacket(const char* path, _KYV_MESSAGE_PACKET* packet, SteadyClock::time_point deadline)
{
    if (path == nullptr || packet == nullptr)
    {
        return false;
    }
    // A non-blocking open fails with ENXIO while nobody reads the pipe: a
    // client that died, or a pipe left behind, cannot hold the caller.
    int writeFd;
    for (;;)
    {
        writeFd = open(path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        // The deadline is tested after the open, so even an expired one allows a single attempt.
        // Only a missing reader is waited for; other errors, such as a path that does not exist,
        // end the loop at once.
        if (writeFd >= 0 || (errno != EINTR && (errno != ENXIO || SteadyClock::now() >= deadline)))
        {
            break;
        }
        if (errno == ENXIO)
        {
            kyvSleepFor(kReaderPollSeconds);
        }
    }
    // Saved first, because the logging below may change errno.
    int openError = errno;
    KYV_LOG_DEBUG(kTag, "writeFd = %d.\n", writeFd);
    if (writeFd < 0)
    {
        if (openError == ENXIO)
        {
            KYV_LOG_DEBUG(kTag, "kyvWritePipe: No reader on %s.", path);
        }
        KYV_LOG_DEBUG(kTag, "kyvWritePipe: Open of %s failed while writing.", path);
        return false;
    }
    if (!isPipe(writeFd))
    {
        KYV_LOG_DEBUG(kTag, "kyvWritePipe: %s is not a pipe.", path);
        close(writeFd);
        return false;
    }

    ssize_t written;
    {
        SigpipeBlock noSigpipe;
        for (;;)
        {
            // At most PIPE_BUF bytes: the pipe takes all of them or none.
            written = write(writeFd, packet, KYV_MESSAGE_PACKET_SIZE);
            if (written >= 0 || (errno != EINTR && errno != EAGAIN))
            {
                break;
            }
            // EAGAIN means the pipe lacks room for the whole packet, so wait until it can be
            // written; an interrupted write is simply tried again.
            if (errno == EAGAIN && !waitFor(writeFd, POLLOUT, deadline))
            {
                KYV_LOG_DEBUG(kTag, "kyvWritePipe: No room on %s in time.", path);
                // The wait and the log call may have left another errno; this one is what the
                // failure message below reports.
                errno = EAGAIN;
                break;
            }
        }
        // The reader can leave between the open and the write. The signal has to be removed inside
        // this scope, while it is still blocked.
        if (written < 0 && errno == EPIPE)
        {
            noSigpipe.discardRaised();
            // sigtimedwait sets errno itself when it finds nothing pending, so the write's error
            // is put back.
            errno = EPIPE;
        }
    }
    int writeError = errno;
    KYV_LOG_DEBUG(kTag, "%d bytes written on pipe =%s", static_cast<int>(written), path);
    if (written < 0)
    {
        KYV_LOG_DEBUG(kTag, "kyvWritePipe: Write on %s failed: %s", path, std::strerror(writeError));
    }
    close(writeFd);
    return written == static_cast<ssize_t>(KYV_MESSAGE_PACKET_SIZE);
}
} // namespace

bool kyvWritePipe(const char* path, _KYV_MESSAGE_PACKET* packet, double timeoutSeconds)
{
    return writePacket(path, packet, deadlineAfter(timeoutSeconds));
}

bool kyvWriteReplyPipe(const char* path, _KYV_MESSAGE_PACKET* packet)
{
    // The floor is not passed through kyvScaledDuration, so however small the scaled wait turns
    // out, a reply still gets at least this long.
    auto floor = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(KYV_PIPE_REPLY_TIMEOUT_FLOOR_SECONDS));
    auto bound = std::chrono::duration_cast<SteadyClock::duration>(kyvScaledDuration(KYV_PIPE_REPLY_TIMEOUT_SECONDS));
    return writePacket(path, packet, SteadyClock::now() + std::max(bound, floor));
}

// Neighbouring ids can differ in type (1390 gives 3, 1391 gives 4, 1385 gives 5), so each is
// listed singly rather than by range. Unlisted ids give -1, which callers must expect.
int getEventType(int eventId)
{
    switch (eventId)
    {
    case 708:
        return 1;
    case 356:
    case 359:
    case 360:
    case 434:
    case 435:
        return 2;
    case 678:
    case 680:
    case 1384:
    case 1390:
        return 3;
    case 383:
    case 384:
    case 385:
    case 386:
    case 388:
    case 390:
    case 1391:
        return 4;
    case 397:
    case 398:
    case 538:
    case 539:
    case 540:
    case 681:
    case 683:
    case 1179:
    case 1180:
    case 1181:
    case 1182:
    case 1183:
    case 1385:
    case 1387:
    case 1388:
        return 5;
    case 835:
    case 836:
    case 837:
        return 6;
    default:
        return -1;
    }
}

std::string kyvRequestPipePath()
{
    return kyvHostPath(KYV_REQUEST_PIPE);
}

std::string kyvReplyPipePath(int clientPid)
{
    return kyvHostPath(KYV_REPLY_PIPE_PREFIX + std::to_string(clientPid));
}

// The packet must not be null. It is zeroed before the length test, so a refused text leaves an
// empty packet, and an accepted one carries no stale bytes after its text. Text of exactly
// KYV_MESSAGE_MAX_TEXT bytes is accepted.
bool kyvBuildRequestPacket(_KYV_MESSAGE_PACKET* packet, std::uint16_t messageCode, std::uint32_t clientPid,
                           const std::string& text)
{
    std::memset(packet, 0, sizeof(*packet));
    if (text.size() > KYV_MESSAGE_MAX_TEXT)
    {
        return false;
    }
    packet->header.headerSize = static_cast<std::uint8_t>(KYV_MESSAGE_HEADER_SIZE);
    packet->header.messageCode = messageCode;
    packet->header.payloadLength = static_cast<std::uint32_t>(text.size());
    packet->clientPID = clientPid;
    std::memcpy(packet->payload, text.data(), text.size());
    return true;
}

bool kyvRequestHeaderValid(const _KYV_MESSAGE_PACKET& packet)
{
    switch (packet.header.messageCode)
    {
    case KYV_MSG_JSON_EVENT:
    case KYV_MSG_JSON_FILE_EVENT:
    case KYV_MSG_TEST_EVENT:
        return packet.header.headerSize == KYV_MESSAGE_HEADER_SIZE;
    default:
        return false;
    }
}

void kyvBuildReplyPacket(_KYV_MESSAGE_PACKET* packet, std::uint32_t status)
{
    std::memset(packet, 0, sizeof(*packet));
    packet->header.headerSize = static_cast<std::uint8_t>(KYV_MESSAGE_HEADER_SIZE);
    packet->header.payloadLength = KYV_MESSAGE_REPLY_LENGTH;
    // Stored in the host's own byte order and read back the same way by kyvReplyStatus; memcpy
    // avoids relying on the payload's alignment.
    std::memcpy(packet->payload, &status, sizeof(status));
}

std::uint32_t kyvReplyStatus(const _KYV_MESSAGE_PACKET& packet)
{
    std::uint32_t status = 0;
    std::memcpy(&status, packet.payload, sizeof(status));
    return status;
}

std::string kyvPayloadText(const _KYV_MESSAGE_PACKET& packet)
{
    // Ends at the first NUL or at the end of the array, without using payloadLength: a payload of
    // "ab", NUL, "c" gives "ab".
    return std::string(packet.payload, strnlen(packet.payload, sizeof(packet.payload)));
}

bool kyvParseJsonEvent(const std::string& text, Json::Value& root, std::string& errors)
{
    Json::CharReaderBuilder builder;
    std::istringstream stream(text);
    try
    {
        return Json::parseFromStream(builder, stream, &root, &errors);
    }
    catch (const std::exception& error)
    {
        // JsonCpp throws for some input, such as nesting beyond its stack limit, instead of
        // returning false. Both end as false with a message in errors, and root is reset here to
        // drop a half-built value.
        errors = error.what();
        root = Json::Value();
        return false;
    }
}
