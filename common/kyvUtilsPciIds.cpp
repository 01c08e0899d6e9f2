/*
 * Finds a PCI device's ids and its adapter's PCI string in text that host tools print. An id
 * lookup takes the device's lines from the hardware list, keeps those that carry one of its two
 * keys, joins them into one text and cuts each id out of that with a pattern. The two public id
 * getters differ just in the table of keys, patterns and log texts they hand to the shared reader.
 */
#include "common/kyvHardwareList.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";

// What one lookup takes from a device's lines: a vendor and a device id.
struct IdLookup
{
    const char* vendorKey;
    const char* deviceKey;
    const char* vendorPattern;
    const char* devicePattern;
    const char* vendorMissing;
    const char* deviceMissing;
    const char* closing;
};

// The comma that opens each pattern stands right before the key in the joined text, so ",Vendor
// ID:" cannot match inside ",SubVendor ID:". Keep it in step with the separator that
// parseEsxiCommandOutputAsCsv writes.
const IdLookup kVendorDevice = {
    "Vendor ID:",
    "Device ID:",
    ",Vendor ID: 0x[A-Za-z0-9]{4}",
    ",Device ID: 0x[A-Za-z0-9]{4}",
    "Cound not fetch vendorId for %s",
    "Cound not fetch deviceId for %s",
    "vendorId = %s, deviceId = %s",
};

const IdLookup kSubsystem = {
    "SubVendor ID:",
    "SubDevice ID:",
    ",SubVendor ID: 0x[A-Za-z0-9]{4}",
    ",SubDevice ID: 0x[A-Za-z0-9]{4}",
    "Cound not fetch subVendorId for %s",
    "Cound not fetch subDeviceId for %s",
    "subVendorId = %s, subDeviceId = %s",
};

bool isWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// (device id, vendor id) by the lookup's keys.
std::pair<std::string, std::string> readIds(kyvUtils& utils, const std::string& pciAddress, const IdLookup& lookup)
{
    std::vector<std::string> kept;
    std::vector<std::string> lines;
    kyvUtils::hardwareListDeviceLines(pciAddress, lines);
    for (const std::string& line : lines)
    {
        if (kyvUtils::holdsWord(line, lookup.vendorKey) || kyvUtils::holdsWord(line, lookup.deviceKey))
        {
            kept.push_back(line);
        }
    }
    std::string joined = utils.parseEsxiCommandOutputAsCsv(kept);
    std::string vendor = utils.getValueByRegexFromLocalcli(joined, lookup.vendorPattern);
    std::string device = utils.getValueByRegexFromLocalcli(joined, lookup.devicePattern);
    // A missing id is not an error for the caller: it is logged and its half of the pair stays
    // empty, while the other half is still returned.
    if (vendor.empty())
    {
        KYV_LOG_DEBUG(kTag, lookup.vendorMissing, pciAddress.c_str());
    }
    if (device.empty())
    {
        KYV_LOG_DEBUG(kTag, lookup.deviceMissing, pciAddress.c_str());
    }
    KYV_LOG_DEBUG(kTag, lookup.closing, vendor.c_str(), device.c_str());
    return {device, vendor};
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

bool kyvUtils::holdsWord(const std::string& line, const std::string& key)
{
    // An occurrence inside a longer word does not end the search, as a later one may stand alone.
    // "Vendor ID:" is not held by "SubVendor ID: 0x1", where 'b' comes before it, nor by "Vendor
    // ID:0x1", where '0' follows directly.
    for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1))
    {
        std::size_t after = at + key.size();
        if ((at == 0 || !isWordCharacter(line[at - 1])) && (after >= line.size() || !isWordCharacter(line[after])))
        {
            return true;
        }
    }
    return false;
}

int kyvUtils::hardwareListDeviceLines(const std::string& marker, std::vector<std::string>& lines)
{
    return kyvHardwareList::deviceLines(marker, lines);
}

std::pair<std::string, std::string> kyvUtils::get_vendor_device(std::string pciAddress)
{
    return readIds(*this, pciAddress, kVendorDevice);
}

std::pair<std::string, std::string> kyvUtils::get_subvendor_subdevice(std::string pciAddress)
{
    return readIds(*this, pciAddress, kSubsystem);
}

int kyvUtils::getPCIString(std::string name, std::string& pciString)
{
    int status = -1;
    std::vector<std::string> listing = runShellCommand("localcli storage core adapter list", &status);
    // A tool that ran and exited with an error code still goes on from here; failure means neither
    // an exit status nor output.
    if (status == -1 && listing.empty())
    {
        KYV_LOG_ERROR(kTag, "Error occurred in identifying PCI string.");
        return -1;
    }
    std::string wanted = lowerCase(name);
    std::string joined;
    for (const std::string& piece : listing)
    {
        if (lowerCase(piece).find(wanted) != std::string::npos)
        {
            joined += piece;
        }
    }
    // The first parentheses of all matching lines together count. In "a (0000:3b:00.0) b" they are
    // at 2 and 15, so 12 characters from 3 on give "0000:3b:00.0". Without such a pair pciString
    // keeps the caller's value and the result is still 1.
    std::size_t open = joined.find('(');
    std::size_t close = joined.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open)
    {
        pciString = joined.substr(open + 1, close - open - 1);
    }
    return 1;
}
