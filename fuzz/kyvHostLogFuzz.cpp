// The time stamp of a host summary log line, read as the boot and shutdown
// fetches read it: any text gives a number or the conversion's own
// invalid-argument error, never a crash.

#include "common/kyvUtils.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    setenv("TZ", "UTC0", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string stamp(reinterpret_cast<const char*>(data), size);
    kyvUtils utils;
    try
    {
        long seconds = utils.toEpoc(stamp);
        if (stamp.size() <= 19)
        {
            KYVFUZZ_CHECK(seconds == 0);
        }
    }
    catch (const std::invalid_argument&)
    {
        KYVFUZZ_CHECK(stamp.size() > 19);
    }
    return 0;
}
