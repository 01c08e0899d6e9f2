/*
 * Finds the name of a PCI card's maker from the card's address. The placement reported by the
 * physical-location interface picks the source: the platform's card manufacturer for an on-board
 * device, a lookup of the subsystem vendor id in kyvPCIVendorsMap for an add-in card. An id the
 * caller does not bring is read from the hardware list, freed of its prefix and handed back
 * through the same reference. Results travel through reference parameters and failures are at most
 * logged, so callers have to look at the strings.
 */
#include "platform/PCIeManufacturerResolver.h"

#include "common/kyvCommonDefs.h"
#include "common/kyvLog.h"
#include "common/kyvPciAddress.h"
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "platform/kyvPhysLocFactory.h"

#include <cerrno>
#include <vector>

namespace
{
constexpr const char kTag[] = "MFR";
// The two results of checkIfPCICardIsOnBoard that lead to a lookup; any other value ends in a log
// line.
constexpr int kOnboard = 2;
constexpr int kAddIn = 3;
constexpr const char kSubVendorKey[] = "SubVendor ID";
// An id as the hardware list writes it: "0x" and four characters.
constexpr std::size_t kPrefixedIdLength = 6;

bool validAddress(const std::string& pciAddress)
{
    if (kyvIsPciAddress(pciAddress))
    {
        return true;
    }
    KYV_LOG_DEBUG(kTag, "PCI address [%s] is invalid; no manufacturer looked up.", pciAddress.c_str());
    return false;
}

// The vendor's name, or empty when the table has no such key.
std::string vendorName(const std::string& vendorId)
{
    auto row = kyvPCIVendorsMap.find(vendorId);
    return row != kyvPCIVendorsMap.end() ? row->second : std::string();
}

// The `n`th blank-separated word of `line` (from 1), or empty.
std::string word(const std::string& line, int n)
{
    const char* blanks = " \t";
    std::size_t start = line.find_first_not_of(blanks);
    for (int i = 1; i < n && start != std::string::npos; ++i)
    {
        // The inner search finds the end of the current word, the outer one the start of the next.
        // For "SubVendor ID 0x1028" and n = 3, start goes 0, 10, 13. With no blank left the inner
        // search gives npos, the outer one then does too, and the loop ends.
        start = line.find_first_not_of(blanks, line.find_first_of(blanks, start));
    }
    if (start == std::string::npos)
    {
        return std::string();
    }
    std::size_t end = line.find_first_of(blanks, start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
} // namespace

void PCIeManufacturerResolver::fetchManufacturer(std::string pciAddress, std::string& subVendorId,
                                                 std::string& manufacturer)
{
    if (!validAddress(pciAddress))
    {
        return;
    }
    int placement = kyvPhysLocFactory::getPhysLocInterface()->checkIfPCICardIsOnBoard(pciAddress);
    if (placement == kOnboard)
    {
        fetchManufacturerFromSmbios(manufacturer);
        if (manufacturer.empty())
        {
            KYV_LOG_DEBUG(kTag, "Unable to fetch manufacturer name for OnBoard cards");
        }
    }
    else if (placement == kAddIn)
    {
        if (!subVendorId.empty())
        {
            manufacturer = vendorName(subVendorId);
        }
        else
        {
            fetchManufacturerFromOS(pciAddress, subVendorId, manufacturer);
        }
        // If no id was found, manufacturer still holds what the caller passed in, so the message
        // depends on that text being empty.
        if (manufacturer.empty())
        {
            // The id as held, after the prefix the list writes.
            std::string shown = subVendorId.empty() ? std::string("(none)") : "0x" + subVendorId;
            KYV_LOG_DEBUG(kTag,
                          "Unable to fetch manufacturer name for PCI Subsystem Vendor ID : %s as there is no mapping "
                          "vendor information.",
                          shown.c_str());
        }
    }
    else
    {
        KYV_LOG_DEBUG(
            kTag, "Unable to fetch manufacturer name for PCI device : %s as it is neither OnBoard nor Add-in device",
            pciAddress.c_str());
    }
}

void PCIeManufacturerResolver::fetchManufacturerFromSmbios(std::string& manufacturer)
{
    // Assigned in any case, so an earlier value is lost even when the platform gives an empty
    // name.
    manufacturer = platformCheck::getCardManufacturer();
}

void PCIeManufacturerResolver::fetchManufacturerFromOS(std::string pciAddress, std::string& subVendorId,
                                                       std::string& manufacturer)
{
    std::string found;
    getSubvendorID(pciAddress, found);
    if (found.empty())
    {
        return;
    }
    // "0x1028" becomes "1028"; text of any other length, such as "0x10", is kept whole.
    bool prefixed = found.size() == kPrefixedIdLength && found[0] == '0' && (found[1] == 'x' || found[1] == 'X');
    // The id is stored before the lookup, so the caller's log line can show an id that names no
    // vendor.
    subVendorId = prefixed ? found.substr(2) : found;
    manufacturer = vendorName(subVendorId);
}

void PCIeManufacturerResolver::getSubvendorID(std::string pciAddress, std::string& subVendorId)
{
    if (!validAddress(pciAddress))
    {
        return;
    }
    // The device's block starts at the line that holds its address followed
    // by a colon.
    std::vector<std::string> lines;
    // ENOENT gets no log line; with no lines collected the loop below leaves subVendorId as it
    // was.
    int error = kyvUtils::hardwareListDeviceLines(pciAddress + ":", lines);
    if (error != 0 && error != ENOENT)
    {
        KYV_LOG_INFO(kTag, "Error(%s) occurred in identifying SubVendor id for %s",
                     kyvUtils::getErrorDescription(error).c_str(), pciAddress.c_str());
        return;
    }
    kyvUtils utils;
    for (const std::string& line : lines)
    {
        if (kyvUtils::holdsWord(line, kSubVendorKey))
        {
            // The key is itself two words, so the id is the third. There is no break: a later
            // matching line overwrites an earlier one.
            utils.trimLeadingTrailingSpaces(word(line, 3), subVendorId);
        }
    }
}
