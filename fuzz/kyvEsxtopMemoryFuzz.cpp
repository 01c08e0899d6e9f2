// Any text as esxtop batch output to the memory counter parser: it always
// gives two values, each a whole number of GiB of a 32-bit count of MB.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/host/HostResourceManager.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream output(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<double> memory = HostResourceManager::memoryFromEsxtopOutput(output);
    KYVFUZZ_CHECK(memory.size() == 2);
    for (double value : memory)
    {
        KYVFUZZ_CHECK(std::isfinite(value));
        KYVFUZZ_CHECK(value == std::trunc(value));
        KYVFUZZ_CHECK(value >= -2097152.0 && value <= 2097151.0);
    }
    return 0;
}
