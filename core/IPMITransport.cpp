#include "core/IPMITransport.h"

#include "core/IPMIDriverTransport.h"
#include "core/IPMISocketTransport.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/stat.h>

namespace ipmi
{

std::unique_ptr<IPMITransport> IPMITransport::open(const std::string& path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
    {
        return IPMISocketTransport::connectTo(path);
    }
    return IPMIDriverTransport::openDevice(path);
}

namespace
{
// What is left of the wait, in whole milliseconds for poll: rounded up, so a
// wait never ends early, and never negative.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
    {
        return 0;
    }
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}
} // namespace

IPMITransport::Wait IPMITransport::waitReadable(int fd, std::chrono::steady_clock::time_point deadline, int& error)
{
    error = 0;
    for (;;)
    {
        pollfd ready{fd, POLLIN, 0};
        int result = poll(&ready, 1, millisecondsUntil(deadline));
        if (result < 0 && errno == EINTR)
        {
            continue;
        }
        if (result < 0)
        {
            error = errno;
            return Wait::Failed;
        }
        if (result == 0)
        {
            return Wait::TimedOut;
        }
        // A closed peer reads as the end of the stream.
        if ((ready.revents & (POLLIN | POLLHUP)) == 0)
        {
            error = EIO;
            return Wait::Failed;
        }
        return Wait::Received;
    }
}

} // namespace ipmi
