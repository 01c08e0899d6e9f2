#pragma once

// Drives of the generic controller over simulated hosts: SCSI hosts written
// with the host generator's storage section, the simulated drives behind
// their nodes, and what a test reads back (the commands the drives got, the
// descriptors the process holds).

#include "kyvsimHost.h"
#include "kyvsimScsi.h"
#include "resources/storage/kyvStorageController.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace drivetest
{
// Two cards of a chipset that only the generic class claims: "near" with
// SCSI host 2, "far" (the AHCI-like layout, behind ata3) with SCSI host 5.
constexpr const char kNear[] = "0000:3b:00.0";
constexpr const char kFar[] = "0000:86:00.0";

// A host with those cards, host 2 holding `nearDevices` and host 5
// `farDevices` (JSON arrays of the storage section's devices).
inline void writeHost(const std::string& nearDevices, const std::string& farDevices = "[]")
{
    const std::string description = std::string(R"({"pci": {"devices": [
        {"address": ")") + kNear + R"(", "vendorId": "0xd5a0", "deviceId": "0x0a01", "subVendorId": "0xd55a",
         "subDeviceId": "0x0a01"},
        {"address": ")" + kFar + R"(", "vendorId": "0xd5a0", "deviceId": "0x0a01", "subVendorId": "0xd55a",
         "subDeviceId": "0x0a05"}]},
      "storage": {"hosts": [
        {"number": 2, "pci": ")" + kNear +
                                    R"(", "layout": "near", "devices": )" + nearDevices + R"(},
        {"number": 5, "pci": ")" + kFar +
                                    R"(", "layout": "far", "ata": 3, "devices": )" + farDevices + "}]}}";
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(kyvtest::parsedJson(description), host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
}

// What a command the drive library sends is, in short: "VPD B1", "MODE 19",
// "LOG 0D", "ATA IDENTIFY", "ATA 04/07" (a Device Statistics page), "ATA 03".
inline std::string commandName(const kyvsim::ScsiCall& call)
{
    const std::vector<std::uint8_t>& c = call.cdb;
    char text[32];
    if (c.size() >= 3 && c[0] == 0x12)
    {
        std::snprintf(text, sizeof(text), "VPD %02X", c[2]);
    }
    else if (c.size() >= 3 && c[0] == 0x1A)
    {
        std::snprintf(text, sizeof(text), "MODE %02X", c[2] & 0x3F);
    }
    else if (c.size() >= 3 && c[0] == 0x4D)
    {
        std::snprintf(text, sizeof(text), "LOG %02X", c[2] & 0x3F);
    }
    else if (c.size() >= 15 && c[0] == 0x85 && c[14] == 0xEC)
    {
        std::snprintf(text, sizeof(text), "ATA IDENTIFY");
    }
    else if (c.size() >= 15 && c[0] == 0x85 && c[8] == 0x04)
    {
        std::snprintf(text, sizeof(text), "ATA 04/%02X", c[10]);
    }
    else if (c.size() >= 15 && c[0] == 0x85)
    {
        std::snprintf(text, sizeof(text), "ATA %02X", c[8]);
    }
    else
    {
        return kyvsim::hexText(c);
    }
    return text;
}

// The commands since the last clear, each with its node: "sg0 LOG 0D".
inline std::vector<std::string> commands(bool withNode = false)
{
    std::vector<std::string> names;
    for (const kyvsim::ScsiCall& call : kyvsim::scsiCalls())
    {
        names.push_back(withNode ? call.node + " " + commandName(call) : commandName(call));
    }
    return names;
}

// The entries of /proc/self/fd: the descriptors the process holds.
inline int openDescriptors()
{
    int count = 0;
    if (DIR* directory = opendir("/proc/self/fd"))
    {
        while (dirent* entry = readdir(directory))
        {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(directory);
    }
    return count;
}

// The generic controller of one card, with its lists in reach.
class Controller : public kyvStorageController
{
public:
    explicit Controller(const char* address = kNear)
    {
        chipsetID = 0x0a01d5a0;
        boardID = 0x0a01d55a;
        pciLocation = address;
    }
    using kyvStorageController::eventFlags;
    using kyvStorageController::lastEventedPhysicalDrives;
    using kyvStorageController::physicalDrives;
};

// A hex text of bytes as the drive descriptions take them, as JSON text.
inline std::string hexMember(const std::vector<std::uint8_t>& bytes)
{
    return "\"" + kyvsim::hexText(bytes) + "\"";
}
} // namespace drivetest
