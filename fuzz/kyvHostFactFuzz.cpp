// The version command's output turned into one fact, and address texts
// checked: no white space survives, nothing grows, nothing reads past the
// text.
#include "common/kyvTextChars.h"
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
    std::string output(reinterpret_cast<const char*>(data), size);
    std::string fact = kyvUtils::hostOSFactFromOutput(output);
    KYVFUZZ_CHECK(fact.size() <= output.size());
    for (char c : fact)
    {
        KYVFUZZ_CHECK(!kyvIsPosixSpace(c));
    }
    kyvUtils utils;
    KYVFUZZ_CHECK(!utils.is_ipv4_address(output) || (output != "0.0.0.0" && output.size() <= 15));
    return 0;
}
