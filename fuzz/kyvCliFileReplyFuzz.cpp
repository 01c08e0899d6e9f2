// Any bytes as the file an operator names with -f, and as the daemon's
// reply packet: a file is read whole up to the payload limit and otherwise
// refused as too big, never cut; a reply's status is its four bytes at
// offset 17, and the client prints a verdict for 0 to 2 only.
#include "cli/kyvCliExchange.h"
#include "common/kyvMsgInfra.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = kyvfuzz::inputFile(data, size);
    std::string content;
    kyvCliFileRead read = kyvCliReadJsonFile(path.c_str(), content);
    if (size <= KYV_MESSAGE_MAX_TEXT)
    {
        KYVFUZZ_CHECK(read == kyvCliFileRead::Read);
        KYVFUZZ_CHECK(content == std::string(reinterpret_cast<const char*>(data), size));
    }
    else
    {
        KYVFUZZ_CHECK(read == kyvCliFileRead::TooBig);
        KYVFUZZ_CHECK(content.empty());
    }

    _KYV_MESSAGE_PACKET reply;
    std::memset(&reply, 0, sizeof(reply));
    std::memcpy(&reply, data, std::min(size, sizeof(reply)));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reply);
    std::uint32_t expected = static_cast<std::uint32_t>(bytes[17]) | (static_cast<std::uint32_t>(bytes[18]) << 8) |
                             (static_cast<std::uint32_t>(bytes[19]) << 16) |
                             (static_cast<std::uint32_t>(bytes[20]) << 24);
    std::uint32_t status = kyvReplyStatus(reply);
    KYVFUZZ_CHECK(status == expected);
    KYVFUZZ_CHECK((std::strlen(kyvCliVerdict(status)) != 0) == (status <= KYV_REPLY_MISSING_PROPERTIES));
    return 0;
}
