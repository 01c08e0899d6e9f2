/*
 * Scans the report line by line, holding one version until a controller line completes the pair,
 * and finds a platform by searching its controller text for an address. The pairing state lasts
 * for one parse, and a lookup returns a pointer into the caller's vector, usable while that vector
 * is unchanged.
 */
#include "resources/storage/kyvIMSMPlatformReport.h"

#include "common/kyvHostText.h"

namespace
{
const char kVersionMarker[] = "Version : ";
const char kControllerMarker[] = "Controller : ";

// The rest of `line` after the first `marker`; false when it has none.
bool afterMarker(const std::string& line, const char* marker, std::size_t markerLength, std::string& rest)
{
    const std::size_t at = line.find(marker);
    if (at == std::string::npos)
    {
        return false;
    }
    // In " Version : 1.2" the marker is found at 1 and is 10 characters long, so the rest starts
    // at 11 and is "1.2".
    rest = line.substr(at + markerLength);
    return true;
}
} // namespace

std::vector<kyvIMSMPlatform> kyvIMSMPlatformsFromReport(const std::string& report)
{
    std::vector<kyvIMSMPlatform> platforms;
    bool pending = false;
    std::string version;
    std::size_t start = 0;
    while (start < report.size() && platforms.size() < kIMSMPlatformsMax)
    {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos)
        {
            end = report.size();
        }
        const std::string line = report.substr(start, end - start);
        start = end + 1;
        if (line.empty())
        {
            continue;
        }
        // While a version is waiting, a further version line fails the controller test below and
        // is dropped: versions A and B before controller C give C with A.
        if (!pending)
        {
            pending = afterMarker(line, kVersionMarker, sizeof(kVersionMarker) - 1, version);
            continue;
        }
        std::string controller;
        if (afterMarker(line, kControllerMarker, sizeof(kControllerMarker) - 1, controller))
        {
            // The version goes into the controller's record; the controller
            // text is only searched.
            kyvBoundHostText(version, "Chipset RAID firmware version");
            platforms.push_back({controller, version});
            pending = false;
        }
    }
    return platforms;
}

const kyvIMSMPlatform* kyvIMSMPlatformOf(const std::vector<kyvIMSMPlatform>& platforms, const std::string& pciLocation)
{
    for (const kyvIMSMPlatform& platform : platforms)
    {
        if (platform.controller.find(pciLocation) != std::string::npos)
        {
            return &platform;
        }
    }
    return nullptr;
}
