// Any bytes as a pass-through buffer that came back from the storage library
// (the first two bytes the length that was asked for): the data read lie
// within the buffer and within that length, whatever transfer length the
// header names; a VPD page 80h serial and the log page D0h tag only from
// those bytes.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
    {
        return 0;
    }
    std::uint32_t requested = static_cast<std::uint32_t>(data[0] | data[1] << 8);
    // A buffer of exactly the bytes given, so reading past it is seen.
    std::vector<std::uint8_t> buffer(data + 2, data + size);
    const std::uint8_t* begin = buffer.data();
    kyvPassThroughReply reply = kyvDecodePassThroughReply(begin, buffer.size(), requested);
    if (buffer.size() < sizeof(_MR_PASSTHRU_HDR))
    {
        KYVFUZZ_CHECK(reply.data == nullptr && reply.length == 0);
        return 0;
    }
    KYVFUZZ_CHECK(reply.data == begin + sizeof(_MR_PASSTHRU_HDR));
    KYVFUZZ_CHECK(reply.length <= requested && reply.length <= buffer.size() - sizeof(_MR_PASSTHRU_HDR));
    KYVFUZZ_CHECK(reply.scsiStatus == buffer[10]);

    std::string serial;
    if (kyvDecodeVpdSerial(reply.data, reply.length, serial))
    {
        KYVFUZZ_CHECK(reply.length > 4 && reply.data[1] == 0x80);
        KYVFUZZ_CHECK(serial.size() <= 99 && serial.size() <= reply.length - 4);
        for (char c : serial)
        {
            KYVFUZZ_CHECK(c != '\0' && std::isspace(static_cast<unsigned char>(c)) == 0);
        }
    }
    bool fits = kyvAtaLogReplyFits(reply, 0xD0);
    KYVFUZZ_CHECK(fits == (reply.length > 1 && reply.data[1] == 0xD0));
    bool maker = kyvLogD0NamesMaker(reply.data, reply.length);
    KYVFUZZ_CHECK(maker == (reply.length >= 28 && std::memcmp(reply.data + 24, "QVD0", 4) == 0));
    return 0;
}
