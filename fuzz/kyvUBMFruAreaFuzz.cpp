// Any bytes as an IPMI FRU image (after a first byte naming the field) to
// the Product Info Area walk: the image is its own exact-size buffer, so a
// read past it is caught; a field is found only among the pre-defined ones,
// within the 63 bytes a length allows and as bytes of the image; a field
// not found leaves the value as it was.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvUBMUtils.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The empty input asks for field 1 of no image.
    const unsigned int field = size == 0 ? 1 : data[0] % 10;
    const std::vector<unsigned char> fru(size == 0 ? data : data + 1, data + size);
    const std::string image(fru.begin(), fru.end());
    const std::string before = "unchanged";
    std::string value = before;
    bool found = kyvUBMUtils::extractFRUDataFromIPMIProductInfoArea(
        fru.empty() ? nullptr : fru.data(), static_cast<unsigned int>(fru.size()), field, value);
    if (found)
    {
        KYVFUZZ_CHECK(field >= 1 && field <= 7);
        KYVFUZZ_CHECK(value.size() <= 63);
        KYVFUZZ_CHECK(image.find(value) != std::string::npos);
    }
    else
    {
        KYVFUZZ_CHECK(value == before);
    }
    return 0;
}
