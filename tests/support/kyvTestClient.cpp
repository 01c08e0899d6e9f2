/*
 * Plays the client side of the request and reply pipes. An exchange creates and opens the reply
 * pipe, sends the request, waits for the answer and removes the pipe, in that order, so that the
 * pipe is ready before the server can answer. The two free functions work on the request pipe
 * alone: one writes arbitrary bytes, the other waits until a server is reading.
 */
#include "support/kyvTestClient.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kyvtest
{

TestClient::TestClient(std::uint32_t pid) : clientPid(pid), lastReply{} {}

TestClient::~TestClient()
{
    removeReplyPipe();
}

std::string TestClient::replyPipePath() const
{
    return kyvReplyPipePath(static_cast<int>(clientPid));
}

bool TestClient::makeReplyPipe()
{
    if (!kyvCreatePipe(replyPipePath().c_str()))
    {
        return false;
    }
    // Without O_NONBLOCK this open would wait for a writer, which does not come before the request
    // is sent.
    replyFd = open(replyPipePath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return replyFd >= 0;
}

bool TestClient::send(std::uint16_t messageCode, const std::string& payload)
{
    _KYV_MESSAGE_PACKET request;
    return kyvBuildRequestPacket(&request, messageCode, clientPid, payload) &&
           kyvWritePipe(kyvRequestPipePath().c_str(), &request);
}

bool TestClient::readReply(double seconds)
{
    // Clears the previous answer, so that a timeout cannot leave an old reply looking like a new
    // one.
    std::memset(&lastReply, 0, sizeof(lastReply));
    lastLength = -1;
    if (replyFd < 0)
    {
        return false;
    }
    pollfd entry{replyFd, POLLIN, 0};
    // The timeout is in milliseconds, so 0.25 seconds becomes 250. A timeout returns 0 and an
    // error -1; both count as no reply.
    if (poll(&entry, 1, static_cast<int>(seconds * 1000)) != 1)
    {
        return false;
    }
    lastLength = static_cast<long>(read(replyFd, &lastReply, sizeof(lastReply)));
    // A short or empty read still returns true; exchange compares the length with a full packet.
    return lastLength >= 0;
}

void TestClient::removeReplyPipe()
{
    if (replyFd >= 0)
    {
        close(replyFd);
        // Makes a second call harmless, as when the destructor runs after exchange has already
        // removed the pipe.
        replyFd = -1;
    }
    std::remove(replyPipePath().c_str());
}

long TestClient::exchange(std::uint16_t messageCode, const std::string& payload, double seconds)
{
    // && stops at the first failed step, so nothing is sent without a pipe to answer on.
    bool answered = makeReplyPipe() && send(messageCode, payload) && readReply(seconds);
    removeReplyPipe();
    return answered && lastLength == static_cast<long>(sizeof(lastReply)) ? static_cast<long>(kyvReplyStatus(lastReply))
                                                                          : -1;
}

bool sendRawRequest(const void* bytes, std::size_t count)
{
    // With O_NONBLOCK the open fails at once when nobody reads the pipe, instead of waiting.
    int fd = open(kyvRequestPipePath().c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    ssize_t written = write(fd, bytes, count);
    close(fd);
    return written == static_cast<ssize_t>(count);
}

bool waitForRequestServer(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        // Opening for writing without waiting succeeds once a reader holds it.
        int fd = open(kyvRequestPipePath().c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
        {
            struct stat info
            {
            };
            // A regular file at that path would open as well, so only a real pipe counts as a
            // server.
            bool isPipe = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
            close(fd);
            if (isPipe)
            {
                return true;
            }
        }
        // Checked after the attempt, so even a wait of 0 seconds tries once.
        if (std::chrono::steady_clock::now() > until)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace kyvtest
