// Trimming and cutting between markers on arbitrary text: the results are
// always parts of the input.
#include "common/kyvUtils.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
    {
        return 0;
    }
    // The first two bytes give the lengths of the two markers.
    std::size_t startLength = data[0] % 4;
    std::size_t endLength = data[1] % 4;
    std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string startMarker = rest.substr(0, startLength);
    std::string endMarker = rest.substr(startMarker.size(), endLength);
    std::string text = rest.substr(startMarker.size() + endMarker.size());

    kyvUtils utils;
    std::string trimmed;
    utils.trimLeadingTrailingSpaces(text, trimmed);
    KYVFUZZ_CHECK(trimmed.empty() || text.find(trimmed) != std::string::npos);
    std::string cut = utils.getSubStr(startMarker, endMarker, text);
    KYVFUZZ_CHECK(cut.empty() || text.find(cut) != std::string::npos);
    return 0;
}
