// Any bytes as a MODE SENSE answer (page 04h of MODE SENSE(10), pages 1Ch
// and 19h of MODE SENSE(6)): the rotation rate from bytes 20-21 of a page
// 04h behind the block descriptors the header announces, the SMART answer
// 1 only for an 11h of a page 1Ch behind its header and descriptors and
// inside the length the answer names, the protocol identifier a nibble of
// a page 19h.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/scsi_info.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t wanted = 0;
    int rate = kyvScsiParse::rigidDiskRotationRate(data, size, wanted);
    if (rate == -4)
    {
        KYVFUZZ_CHECK(wanted > size);
    }
    else
    {
        const std::size_t page = 8 + (static_cast<std::size_t>(data[6]) << 8 | data[7]);
        KYVFUZZ_CHECK(wanted == page + 22 && wanted <= size);
        KYVFUZZ_CHECK(rate == -1 ? (data[page] & 0x3F) != 0x04
                                 : (data[page] & 0x3F) == 0x04 && rate == (data[page + 20] << 8 | data[page + 21]));
    }

    int smart = kyvScsiParse::smartEnabled(data, size, wanted);
    KYVFUZZ_CHECK(smart == 0 || smart == 1 || smart == -1 || (smart == -4 && wanted > size));
    if (smart == 1 || smart == -1)
    {
        const std::size_t page = 4 + static_cast<std::size_t>(data[3]);
        KYVFUZZ_CHECK(wanted <= size && wanted <= 104 && page < wanted);
        KYVFUZZ_CHECK(((data[page] & 0x3F) == 0x1C) == (smart == 1));
        KYVFUZZ_CHECK(smart == -1 || std::memchr(data + page, 0x11, wanted - page) != nullptr);
    }

    int protocol = kyvScsiParse::portProtocol(data, size);
    KYVFUZZ_CHECK(protocol == -1 || (size >= 7 && (data[4] & 0x7F) == 0x19 && protocol == (data[6] & 0x0F)));
    return 0;
}
