// The configuration reader over any file content: it never crashes or hangs,
// and whatever the file holds, every setting ends within its rule.

#include "common/kyvConfig.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstdint>
#include <string>

namespace
{
// Matching goes through kyvConfig::isEquals, so a spelling counts as accepted here exactly when
// the configuration's own comparison says so.
bool isOneOf(const std::string& value, std::initializer_list<const char*> accepted)
{
    for (const char* text : accepted)
    {
        if (kyvConfig::isEquals(value, text))
        {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader takes a path, not bytes, so the input goes through a file; each input gets its
    // own object.
    kyvConfig config(kyvfuzz::inputFile(data, size));

    KYVFUZZ_CHECK(isOneOf(config.getKYVLoggingLevel(), {"Info", "Error", "Warning"}));
    KYVFUZZ_CHECK(isOneOf(config.getTestEventSettings(), {"test", "inject"}));
    KYVFUZZ_CHECK(!config.getKYVLogFileLocation().empty());
    KYVFUZZ_CHECK(!config.getKYVDebugLogFileLocation().empty());
    // These must stay above zero even when the file gives 0, a negative number or plain text.
    for (const char* name : {"FibreChannelDevices", "StorageControllers", "NVMeControllers", "HostOSInfo",
                             "EthernetDevices", "GPUDevices", "InfiniBandDevices"})
    {
        KYVFUZZ_CHECK(config.getrefreshInterval(name) > 0);
    }
    // Unlike the names above, this one must give exactly 0, whatever the file says.
    KYVFUZZ_CHECK(config.getrefreshInterval("Global") == 0);
    KYVFUZZ_CHECK(config.getInventoryPushIntervalSettings() > 0);
    KYVFUZZ_CHECK(config.getDoorBellSleepInterval() > 0);
    KYVFUZZ_CHECK(config.getInventoryQueryInterval() > 0);
    // Here -1 is still a legal value, while the two settings below stop at 0.
    KYVFUZZ_CHECK(config.getUnhandledExceptionToSimulate() >= -1);
    KYVFUZZ_CHECK(config.getMicrochipEventQueueIndex() >= 0);
    KYVFUZZ_CHECK(config.getHealthMonitorFlags() >= 0);
    // Both sides of the range 0 to 4: no file content may enable these.
    for (int type : {-1, 5, 6, 7})
    {
        KYVFUZZ_CHECK(!config.isResourceEnabled(type));
    }
    // For these the answer may depend on the file, so either result passes and only the call
    // itself is exercised.
    for (int type = 0; type <= 4; ++type)
    {
        config.isResourceEnabled(type);
    }
    return 0;
}
