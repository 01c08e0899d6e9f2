// Any text as the filtered RAID platform report: at most ten platforms, each
// a version line followed by a controller line, their texts the rests of
// those lines; the lookup by address gives the first platform that names it.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/kyvIMSMPlatformReport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string report(reinterpret_cast<const char*>(data), size);
    const std::vector<kyvIMSMPlatform> platforms = kyvIMSMPlatformsFromReport(report);
    KYVFUZZ_CHECK(platforms.size() <= kIMSMPlatformsMax);
    std::size_t searchFrom = 0;
    for (const kyvIMSMPlatform& platform : platforms)
    {
        KYVFUZZ_CHECK(platform.version.find('\n') == std::string::npos);
        KYVFUZZ_CHECK(platform.controller.find('\n') == std::string::npos);
        // The version line comes first, then its controller line, in order.
        const std::size_t version = report.find("Version : " + platform.version, searchFrom);
        KYVFUZZ_CHECK(version != std::string::npos);
        const std::size_t controller = report.find("Controller : " + platform.controller, version);
        KYVFUZZ_CHECK(controller != std::string::npos);
        searchFrom = report.find('\n', controller);
        searchFrom = searchFrom == std::string::npos ? report.size() : searchFrom;
    }
    // The lookup with an address taken from the input's last line.
    const std::size_t lastLine = report.rfind('\n');
    const std::string address = lastLine == std::string::npos ? report.substr(0, 12) : report.substr(lastLine + 1, 12);
    const kyvIMSMPlatform* found = kyvIMSMPlatformOf(platforms, address);
    for (const kyvIMSMPlatform& platform : platforms)
    {
        if (platform.controller.find(address) != std::string::npos)
        {
            KYVFUZZ_CHECK(found == &platform);
            return 0;
        }
    }
    KYVFUZZ_CHECK(found == nullptr);
    return 0;
}
