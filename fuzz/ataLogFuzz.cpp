// Any bytes as an ATA log: a Device Statistics page's temperatures only
// from a page 05h of a non-zero revision whose flags mark the value valid,
// hours and wear from their bytes, the SMART error log index only from
// version 01h, the vendor log usable only with D0h in byte 1.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/scsi_info.h"

#include <climits>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* page = reinterpret_cast<const char*>(data);
    auto length = static_cast<unsigned>(size);
    int temperature = 1000;
    bool current = sata_parse_current(page, length, &temperature);
    KYVFUZZ_CHECK(current ? (size > 15 && data[2] == 0x05 && (data[0] | data[1]) != 0 && (data[15] & 0x40) != 0 &&
                             temperature == static_cast<signed char>(data[8]))
                          : temperature == 1000);
    temperature = 1000;
    bool maximum = sata_parse_mcot(page, length, &temperature);
    KYVFUZZ_CHECK(maximum ? (size > 95 && data[2] == 0x05 && (data[0] | data[1]) != 0 && (data[95] & 0x40) != 0 &&
                             temperature == static_cast<signed char>(data[88]))
                          : temperature == 1000);

    int index = kyvScsiParse::ataErrorLogIndex(data, size);
    KYVFUZZ_CHECK(size < 4 ? index == -4 : (data[0] == 1 ? index == data[2] + 256 * data[3] : index == -1));
    int hours = kyvScsiParse::ataPowerOnHours(data, size);
    KYVFUZZ_CHECK(size <= 19 ? hours == -1 : hours >= 0);
    int wear = kyvScsiParse::ataWear(data, size);
    KYVFUZZ_CHECK(size <= 8 ? wear == 0 : wear == data[8]);
    KYVFUZZ_CHECK(kyvScsiParse::vendorLogUsable(data, size) == (size > 1 && data[1] == 0xD0));
    return 0;
}
