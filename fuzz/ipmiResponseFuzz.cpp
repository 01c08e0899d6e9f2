// An IPMI answer read into a caller's buffer of any capacity, then used the
// way the RMC link uses it: as a frame reply whose index goes into the next
// frame, and as a door-bell text. The first input byte is the capacity, the
// rest the message (completion code first). Nothing may be written outside
// the buffer or read outside the message, and the bytes the answer does not
// cover must keep their values.
#include "core/IPMIFraming.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr std::uint8_t kBefore = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const std::size_t capacity = data[0];
    const std::size_t length = size - 1;
    // Copies of exactly their size, so a sanitizer sees every stray byte.
    std::unique_ptr<std::uint8_t[]> message(new std::uint8_t[length > 0 ? length : 1]);
    std::memcpy(message.get(), data + 1, length);
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity > 0 ? capacity : 1]);
    std::memset(buffer.get(), kBefore, capacity);

    ipmi::ResponseRead read = ipmi::read_response(message.get(), length, buffer.get(), capacity);
    const std::size_t kept = read.kind == ipmi::ResponseKind::Answered ? read.copied : 0;
    if (read.kind == ipmi::ResponseKind::Answered)
    {
        if (length == 0 || message[0] != 0 || read.copied != std::min(capacity, length))
        {
            std::abort();
        }
        std::size_t answered = std::min(read.copied, length - 1);
        if (std::memcmp(buffer.get(), message.get() + 1, answered) != 0 ||
            (read.copied > answered && buffer[answered] != 0))
        {
            std::abort();
        }
    }
    else if ((read.kind == ipmi::ResponseKind::Rejected) != (length > 0 && message[0] != 0))
    {
        std::abort();
    }
    for (std::size_t i = kept; i < capacity; ++i)
    {
        if (buffer[i] != kBefore)
        {
            std::abort();
        }
    }

    if (capacity == ipmi::kFrameReplySize)
    {
        ipmi::RMCFrameReply reply;
        std::memcpy(reply.data(), buffer.get(), reply.size());
        ipmi::RMCFrame frame;
        const std::uint8_t payload[100] = {};
        if (!ipmi::build_frame(frame, 1, "MPEventGen", payload, sizeof(payload), reply) ||
            frame[0] != reply[ipmi::kReplyIndex] || frame[1] != reply[ipmi::kReplyIndex + 1])
        {
            std::abort();
        }
    }
    (void)ipmi::answer_requests_inventory(buffer.get(), capacity);
    return 0;
}
