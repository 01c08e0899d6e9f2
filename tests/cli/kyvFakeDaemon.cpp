/*
 * Receives the client's packets on a thread of its own, notes the state of the reply pipe that the
 * packet's pid leads to, and then answers as the constructor was told. The constructor sets up the
 * pipes before it starts the thread, and the destructor joins the thread before it closes them.
 * The list of received requests is shared between the thread and the test, so both reach it under
 * the mutex.
 */
#include "kyvFakeDaemon.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyvtest
{
namespace
{
// The client holds its reply pipe open for reading before it sends, so the
// answer normally finds its reader at once; this only bounds a broken client.
constexpr double kReplyWaitSeconds = 100.0;
} // namespace

FakeDaemon::FakeDaemon(bool answersAll, std::uint32_t answer, std::size_t bytes)
    : answers(answersAll), status(answer), replyBytes(bytes)
{
    std::string path = kyvRequestPipePath();
    EXPECT_TRUE(kyvCreatePipe(path.c_str()));
    // Open for writing as well, so the pipe still has a writer when a client closes it; otherwise
    // poll would keep reporting a hang-up and serve would spin.
    requestFd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(requestFd, 0) << std::strerror(errno);
    EXPECT_EQ(pipe2(stopPipe, O_CLOEXEC), 0);
    thread = std::thread(&FakeDaemon::serve, this);
}

FakeDaemon::~FakeDaemon()
{
    char stop = 'S';
    // serve polls without a timeout, so this byte is what wakes it to end.
    EXPECT_EQ(write(stopPipe[1], &stop, 1), 1);
    thread.join();
    close(stopPipe[0]);
    close(stopPipe[1]);
    close(requestFd);
    unlink(kyvRequestPipePath().c_str());
}

std::vector<ReceivedRequest> FakeDaemon::requests()
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void FakeDaemon::serve()
{
    for (;;)
    {
        pollfd waits[2] = {{requestFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0)
        {
            continue;
        }
        // Waiting requests come before the stop byte, so one already in the pipe is still read
        // when the destructor runs.
        if ((waits[0].revents & POLLIN) == 0)
        {
            if (waits[1].revents != 0)
            {
                return;
            }
            continue;
        }
        ReceivedRequest request{};
        request.length = read(requestFd, &request.packet, sizeof(request.packet));
        if (request.length <= 0)
        {
            continue;
        }
        std::string replyPath = kyvReplyPipePath(static_cast<int>(request.packet.clientPID));
        struct stat info
        {
        };
        request.replyPipeThere = lstat(replyPath.c_str(), &info) == 0;
        request.replyPipeMode = info.st_mode;
        {
            // Listed before the answer goes out, and with the lock released before the write,
            // which may wait.
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(request);
        }
        _KYV_MESSAGE_PACKET reply;
        kyvBuildReplyPacket(&reply, status);
        if (answers && replyBytes >= sizeof(reply))
        {
            EXPECT_TRUE(kyvWritePipe(replyPath.c_str(), &reply, kReplyWaitSeconds));
        }
        else if (answers)
        {
            // Without a reader this open fails at once instead of blocking the thread. With 0
            // bytes the client sees just an open and a close.
            int fd = open(replyPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(write(fd, &reply, replyBytes), static_cast<ssize_t>(replyBytes));
            close(fd);
        }
    }
}

} // namespace kyvtest
