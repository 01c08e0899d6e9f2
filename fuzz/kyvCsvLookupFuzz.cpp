// Tool output joined into fields and searched with the patterns the callers
// use: nothing may read past the text, and every value found must lie in it.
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
    static const char* const kPatterns[] = {
        ",Serial Number: \\S+",  ",Vendor ID: 0x[A-Za-z0-9]{4}", ",Model Number: [^,]+",
        ",Address: [0-9a-f:.]+", ",Device ID: 0x[A-Za-z0-9]{4}", "Number",
        ",Model Number: \\S+",   ",Firmware Revision: \\S+",     ",PCISSVID: 0x[A-Za-z0-9]{4}",
    };
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = kyvfuzz::outputPieces(data, size);
    kyvUtils utils;
    std::string joined = utils.parseEsxiCommandOutputAsCsv(lines);
    KYVFUZZ_CHECK(lines.empty() == joined.empty());
    KYVFUZZ_CHECK(joined.size() <= input.size() + 3 * lines.size());
    for (const char* pattern : kPatterns)
    {
        std::string value = utils.getValueByRegexFromLocalcli(joined, pattern);
        KYVFUZZ_CHECK(value.empty() || joined.find(value) != std::string::npos);
    }
    return 0;
}
