// Any bytes as IDENTIFY DEVICE data: the firmware revision is the eight
// characters of words 23-26, each word's high byte first, zero where the
// data ends, and always ends with its zero byte.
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
    char revision[9];
    std::memset(revision, 'x', sizeof(revision));
    bool found = kyvScsiParse::identifyRevision(data, size, revision);
    KYVFUZZ_CHECK(found == (size >= 53));
    if (found)
    {
        KYVFUZZ_CHECK(revision[8] == '\0');
        for (std::size_t i = 0; i < 8; ++i)
        {
            std::size_t at = 46 + (i ^ 1);
            KYVFUZZ_CHECK(revision[i] == static_cast<char>(at < size ? data[at] : 0));
        }
    }
    return 0;
}
