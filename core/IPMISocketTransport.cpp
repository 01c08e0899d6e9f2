/*
 * Exchanges IPMI requests and responses over a Unix-domain stream socket. send writes a header and
 * the data as one request and queues its id; receive collects bytes in the inbox until
 * takeSocketResponse can cut a whole response off the front, which takeResponse then pairs with
 * the oldest queued id. Once the stream fails in either direction, broken stays set and no further
 * request goes out, since the two ends may no longer agree on where a message starts.
 */
#include "core/IPMISocketTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ipmi
{

std::unique_ptr<IPMITransport> IPMISocketTransport::connectTo(const std::string& path)
{
    sockaddr_un address{};
    // A path as long as the field is refused too, because the copy below includes the terminating
    // NUL.
    if (path.size() >= sizeof(address.sun_path))
    {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
    {
        return nullptr;
    }
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        // close may change errno, and the caller is promised the reason connect failed.
        int saved = errno;
        ::close(descriptor);
        errno = saved;
        return nullptr;
    }
    return std::unique_ptr<IPMITransport>(new IPMISocketTransport(descriptor));
}

IPMISocketTransport::IPMISocketTransport(int descriptor) : fd(descriptor) {}

IPMISocketTransport::~IPMISocketTransport()
{
    ::close(fd);
}

int IPMISocketTransport::send(long messageId, std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data,
                              std::size_t length)
{
    if (broken)
    {
        return EPIPE;
    }
    // The header's length field has 16 bits, so 0xFFFF is the most it can express.
    if (length > 0xFFFF || (data == nullptr && length > 0))
    {
        return EINVAL;
    }
    IPMISocketRequestHeader header{netfn, cmd, {0, 0}};
    putLittleEndian16(header.length, static_cast<std::uint16_t>(length));
    std::vector<std::uint8_t> request(sizeof(header) + length);
    std::memcpy(request.data(), &header, sizeof(header));
    if (length > 0)
    {
        std::memcpy(request.data() + sizeof(header), data, length);
    }
    std::size_t sent = 0;
    while (sent < request.size())
    {
        // A stream socket may accept only part of the request, hence the loop. MSG_NOSIGNAL turns
        // a vanished peer into EPIPE instead of a SIGPIPE that would by default end the process.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            // Part of a request may be out: the stream cannot be trusted.
            broken = true;
            return n < 0 ? errno : EPIPE;
        }
        sent += static_cast<std::size_t>(n);
    }
    // The id is queued only after the whole request is out; an id queued for a failed send would
    // shift every later pairing by one.
    unanswered.push_back(messageId);
    return 0;
}

bool takeSocketResponse(std::vector<std::uint8_t>& inbox, IPMIAnswer& answer)
{
    if (inbox.size() < sizeof(IPMISocketResponseHeader))
    {
        return false;
    }
    std::size_t length = getLittleEndian16(inbox.data());
    std::size_t whole = sizeof(IPMISocketResponseHeader) + length;
    if (inbox.size() < whole)
    {
        return false;
    }
    answer.data.fill(0);
    // Longer than the driver would ever hand back: cut, as the driver cuts.
    answer.length = std::min(length, answer.data.size());
    std::copy_n(inbox.begin() + sizeof(IPMISocketResponseHeader), answer.length, answer.data.begin());
    // The whole response is removed even when its data were cut, so the next header is again at
    // the front of the inbox.
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(whole));
    return true;
}

bool IPMISocketTransport::takeResponse(IPMIAnswer& answer)
{
    if (!takeSocketResponse(inbox, answer))
    {
        return false;
    }
    // Bytes that arrive with no request outstanding are marked as no response, which makes
    // IPMIUtils::execute discard them.
    answer.response = !unanswered.empty();
    answer.messageId = answer.response ? unanswered.front() : 0;
    if (!unanswered.empty())
    {
        unanswered.pop_front();
    }
    return true;
}

IPMITransport::Wait IPMISocketTransport::receive(std::chrono::steady_clock::time_point deadline, IPMIAnswer& answer,
                                                 int& error)
{
    error = 0;
    for (;;)
    {
        // The inbox comes before the wait because one recv can bring several responses, and poll
        // does not report bytes already read. For the same reason whole responses are still
        // delivered after the stream broke.
        if (takeResponse(answer))
        {
            return Wait::Received;
        }
        if (broken)
        {
            error = EPIPE;
            return Wait::Failed;
        }
        Wait wait = waitReadable(fd, deadline, error);
        if (wait != Wait::Received)
        {
            return wait;
        }
        std::uint8_t buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            // The peer closed the connection or it failed: nothing more will come.
            broken = true;
            error = n < 0 ? errno : ECONNRESET;
            return Wait::Failed;
        }
        inbox.insert(inbox.end(), buffer, buffer + n);
    }
}

} // namespace ipmi
