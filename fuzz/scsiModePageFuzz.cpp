// Any bytes as a MODE SENSE answer (page 04h behind a block descriptor,
// pages 1Ch and 19h without one): the rotation rate from bytes 36-37, the
// SMART answer 1 only for an 11h inside the length the answer names, the
// protocol identifier a nibble of a page 19h.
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
    int rate = kyvScsiParse::rigidDiskRotationRate(data, size);
    KYVFUZZ_CHECK(rate == -1 || (size >= 38 && rate == (data[36] << 8 | data[37])));

    std::size_t wanted = 0;
    int smart = kyvScsiParse::smartEnabled(data, size, wanted);
    KYVFUZZ_CHECK(smart == 0 || smart == 1 || (smart == -4 && wanted > size));
    KYVFUZZ_CHECK(smart != 1 ||
                  (wanted <= size && wanted <= 104 && std::memchr(data + 4, 0x11, wanted - 4) != nullptr));

    int protocol = kyvScsiParse::portProtocol(data, size);
    KYVFUZZ_CHECK(protocol == -1 || (size >= 7 && (data[4] & 0x7F) == 0x19 && protocol == (data[6] & 0x0F)));
    return 0;
}
