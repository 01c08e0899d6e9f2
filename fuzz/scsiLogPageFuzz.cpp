// Any bytes as the answer of LOG SENSE or READ DEFECT DATA: every value
// within its rule and taken from within the bytes received; the
// temperature copy holds exactly the bytes its page length names, and its
// parameters count as read only from page 0Dh.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/scsi_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int temperature = kyvScsiParse::informationalTemperature(data, size);
    KYVFUZZ_CHECK(temperature == -1 || (size >= 11 && temperature == data[10] && temperature != 0xFF));
    int exception = kyvScsiParse::informationalException(data, size);
    KYVFUZZ_CHECK(exception == -1 || (size >= 10 && exception == (data[8] << 8 | data[9])));

    std::size_t wanted = 0;
    unsigned char* copy = kyvScsiParse::temperaturePageCopy(data, size, wanted);
    KYVFUZZ_CHECK(copy == nullptr ||
                  (size >= 4 && wanted == data[3] + 4u && wanted <= size && std::memcmp(copy, data, wanted) == 0));
    // The parsers over the copy, and over the answer itself, of their lengths.
    for (const unsigned char* page : {static_cast<const unsigned char*>(copy), static_cast<const unsigned char*>(data)})
    {
        auto length = static_cast<unsigned>(page == copy ? (copy != nullptr ? wanted : 0) : size);
        for (auto parse : {sas_parse_current, sas_parse_mcot})
        {
            bool read = true;
            int value = parse(page, length, &read);
            KYVFUZZ_CHECK(value >= -128 && value <= 127);
            KYVFUZZ_CHECK(!read || (length >= 10 && page[0] == 0x0D && value != -1));
            // A reference temperature of 0 is none.
            KYVFUZZ_CHECK(!read || parse != sas_parse_mcot || value != 0);
        }
    }
    std::free(copy);

    int wear = kyvScsiParse::solidStateWear(data, size);
    KYVFUZZ_CHECK(wear == -1 || (size >= 12 && wear == data[11]));
    int hours = kyvScsiParse::powerOnHours(data, size);
    KYVFUZZ_CHECK(hours == -1 || size >= 12);
    KYVFUZZ_CHECK(hours >= -35791394 && hours <= 35791394);
    std::uint16_t defects = kyvScsiParse::defectCount(data, size);
    KYVFUZZ_CHECK(defects == 0 || (size >= 4 && defects <= (data[2] << 8 | data[3]) / 4));
    return 0;
}
