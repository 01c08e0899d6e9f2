/*
 * Carries IPMI requests over the kernel's IPMI character device. openDevice hands out an object
 * that owns one open descriptor until its destructor closes it. send submits a request by ioctl
 * and returns without waiting; receive polls the same descriptor and then fetches a single
 * message, which may be an event or a late answer. Only the message id ties the two together, so
 * the caller has to compare the id that takeDriverMessage copies out.
 */
#include "core/IPMIDriverTransport.h"

#include "common/kyvAbi.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ipmi
{
namespace
{
// The driver's records as the ioctl numbers encode them, in both widths
// (the 32-bit program on a 64-bit kernel goes through its compat layer).
KYV_ASSERT_SIZE(ipmi_system_interface_addr, 8);
KYV_ASSERT_SIZE(ipmi_addr, 40);
KYV_ASSERT_SIZES(ipmi_msg, 8, 16);
KYV_ASSERT_SIZES(ipmi_req, 20, 40);
KYV_ASSERT_OFFSETS(ipmi_req, msgid, 8, 16);
KYV_ASSERT_SIZES(ipmi_recv, 24, 48);
KYV_ASSERT_OFFSETS(ipmi_recv, msgid, 12, 24);
static_assert(IPMI_MAX_MSG_LENGTH == kMaxMessageLength, "answers are read into the driver's largest message");
} // namespace

std::unique_ptr<IPMITransport> IPMIDriverTransport::openDevice(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor from leaking into shell commands the process starts.
    int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
    {
        return nullptr;
    }
    return std::unique_ptr<IPMITransport>(new IPMIDriverTransport(descriptor));
}

IPMIDriverTransport::IPMIDriverTransport(int descriptor) : fd(descriptor) {}

IPMIDriverTransport::~IPMIDriverTransport()
{
    if (fd >= 0)
    {
        ::close(fd);
    }
}

int IPMIDriverTransport::send(long messageId, std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data,
                              std::size_t length)
{
    // A null pointer is accepted only with length 0, a request without data. The upper limit also
    // keeps the narrowing to the 16-bit data_len lossless.
    if (length > kMaxMessageLength || (data == nullptr && length > 0))
    {
        return EINVAL;
    }
    ipmi_system_interface_addr address{};
    address.addr_type = IPMI_SYSTEM_INTERFACE_ADDR_TYPE;
    address.channel = IPMI_BMC_CHANNEL;
    address.lun = 0;

    ipmi_req request{};
    request.addr = reinterpret_cast<unsigned char*>(&address);
    request.addr_len = sizeof(address);
    request.msgid = messageId;
    request.msg.netfn = netfn;
    request.msg.cmd = cmd;
    if (length > 0)
    {
        // The driver only reads the data.
        request.msg.data = const_cast<unsigned char*>(data);
        request.msg.data_len = static_cast<unsigned short>(length);
    }
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &request) != 0)
    {
        // 0 means success to the caller, so a failure without an errno becomes EIO.
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

IPMITransport::Wait IPMIDriverTransport::receive(std::chrono::steady_clock::time_point deadline, IPMIAnswer& answer,
                                                 int& error)
{
    Wait wait = waitReadable(fd, deadline, error);
    if (wait != Wait::Received)
    {
        return wait;
    }

    // The general address type has room for the sender of whatever message arrives, not just the
    // system interface.
    ipmi_addr address{};
    ipmi_recv message{};
    // The caller may reuse one answer for several messages; clearing it keeps bytes of a longer
    // earlier message from remaining behind a shorter one.
    answer.data.fill(0);
    message.addr = reinterpret_cast<unsigned char*>(&address);
    message.addr_len = sizeof(address);
    message.msg.data = answer.data.data();
    message.msg.data_len = static_cast<unsigned short>(answer.data.size());
    // A message too long for the buffer is cut and reported with EMSGSIZE;
    // what fits is still the answer.
    if (ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &message) != 0 && errno != EMSGSIZE)
    {
        error = errno;
        return Wait::Failed;
    }
    takeDriverMessage(message, answer);
    return Wait::Received;
}

void takeDriverMessage(const ipmi_recv& message, IPMIAnswer& answer)
{
    answer.response = message.recv_type == IPMI_RESPONSE_RECV_TYPE;
    answer.messageId = message.msgid;
    answer.length = message.msg.data_len < answer.data.size() ? message.msg.data_len : answer.data.size();
}

} // namespace ipmi
