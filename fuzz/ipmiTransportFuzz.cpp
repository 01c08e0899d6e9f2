// Any bytes as what the RMC link receives: a socket stream cut into any
// chunks, a driver message of any kind, length and id, and a door-bell
// answer of each kind. A socket answer is a whole response of the stream,
// its bytes and length in the answer's buffer; a driver answer never claims
// more than its buffer; a door-bell kind gives only its defined results.
#include "core/IPMIDriverTransport.h"
#include "core/IPMISocketTransport.h"
#include "core/IPMIUtils.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
// The socket stream: the first byte sets the chunk size, the rest is the
// stream. Every whole response is taken as its bytes arrive.
void socketStream(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return;
    }
    const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    std::vector<std::uint8_t> inbox;
    std::size_t arrived = 0;
    std::size_t taken = 0; // stream bytes of the responses taken so far
    while (arrived < length)
    {
        std::size_t n = std::min(chunk, length - arrived);
        inbox.insert(inbox.end(), stream + arrived, stream + arrived + n);
        arrived += n;
        ipmi::IPMIAnswer answer;
        while (ipmi::takeSocketResponse(inbox, answer))
        {
            std::size_t claimed =
                static_cast<std::size_t>(stream[taken]) | (static_cast<std::size_t>(stream[taken + 1]) << 8);
            KYVFUZZ_CHECK(taken + 2 + claimed <= arrived);
            KYVFUZZ_CHECK(answer.length == std::min(claimed, answer.data.size()));
            KYVFUZZ_CHECK(std::memcmp(answer.data.data(), stream + taken + 2, answer.length) == 0);
            for (std::size_t i = answer.length; i < answer.data.size(); ++i)
            {
                KYVFUZZ_CHECK(answer.data[i] == 0);
            }
            taken += 2 + claimed;
            KYVFUZZ_CHECK(inbox.size() == arrived - taken);
        }
        // What is left is no whole response.
        KYVFUZZ_CHECK(inbox.size() == arrived - taken);
        KYVFUZZ_CHECK(inbox.size() < 2 || inbox.size() < 2 + (static_cast<std::size_t>(inbox[0]) |
                                                              (static_cast<std::size_t>(inbox[1]) << 8)));
    }
}

void driverMessage(const std::uint8_t* data, std::size_t size)
{
    ipmi_recv message{};
    std::uint8_t head[8] = {};
    std::memcpy(head, data, std::min(size, sizeof(head)));
    message.recv_type = head[0];
    std::memcpy(&message.msgid, head + 1, 4);
    message.msg.data_len = static_cast<unsigned short>(head[5] | (head[6] << 8));
    ipmi::IPMIAnswer answer;
    ipmi::takeDriverMessage(message, answer);
    KYVFUZZ_CHECK(answer.length <= answer.data.size());
    KYVFUZZ_CHECK(answer.length == std::min<std::size_t>(message.msg.data_len, answer.data.size()));
    KYVFUZZ_CHECK(answer.response == (message.recv_type == IPMI_RESPONSE_RECV_TYPE));
    KYVFUZZ_CHECK(answer.messageId == message.msgid);
}

void doorBell(const std::uint8_t* data, std::size_t size)
{
    // A door-bell answer fills a zeroed buffer of its size, as the query does.
    std::vector<unsigned char> answer(ipmi::kDoorBellAnswerSize, 0);
    std::memcpy(answer.data(), data, std::min(size, answer.size()));
    for (int kind = 0; kind <= 4; ++kind)
    {
        int result = ipmi::IPMIUtils::checkIPMIBuffer(kind, answer.data());
        switch (kind)
        {
        case 1: {
            // Asked for the inventory when its text, up to a NUL, says so.
            std::string text(reinterpret_cast<const char*>(answer.data()),
                             strnlen(reinterpret_cast<const char*>(answer.data()), answer.size()));
            KYVFUZZ_CHECK(result == (text.find("WriteInventory") != std::string::npos ? 1 : 0));
            break;
        }
        case 2: {
            std::uint32_t word = static_cast<std::uint32_t>(answer[0]) | (static_cast<std::uint32_t>(answer[1]) << 8) |
                                 (static_cast<std::uint32_t>(answer[2]) << 16) |
                                 (static_cast<std::uint32_t>(answer[3]) << 24);
            KYVFUZZ_CHECK(result == (word == 1 ? 1 : 2));
            break;
        }
        case 3:
            KYVFUZZ_CHECK(result == answer[0]);
            break;
        default:
            KYVFUZZ_CHECK(result == 0);
            break;
        }
    }
    KYVFUZZ_CHECK(ipmi::IPMIUtils::checkIPMIBuffer(1, nullptr) == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    socketStream(data, size);
    driverMessage(data, size);
    doorBell(data, size);
    return 0;
}
