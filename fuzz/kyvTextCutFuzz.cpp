// Trimming and cutting between markers on arbitrary text: the results are
// always parts of the input.
#include "common/kyvUtils.h"
#include "kyvFuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    if (!trimmed.empty() && text.find(trimmed) == std::string::npos)
    {
        std::abort();
    }
    std::string cut = utils.getSubStr(startMarker, endMarker, text);
    if (!cut.empty() && text.find(cut) == std::string::npos)
    {
        std::abort();
    }
    return 0;
}
