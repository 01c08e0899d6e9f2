#include "resources/nic/kyvNICTables.h"

#include "common/kyvTextChars.h"

#include <cstdint>

namespace
{
// The arrays are constant-initialised, so they are complete before any
// dynamic initialiser (this one included) runs.
std::map<NIC_PCI_IDS_KEY, DEV_LIST> buildModelMap()
{
    std::map<NIC_PCI_IDS_KEY, DEV_LIST> map;
    for (const NIC_PCI_IDS_ENTRY& entry : nicDeviceListKeys)
    {
        if (entry.row < NIC_DEVICE_LIST_ROWS)
        {
            map.emplace(entry.key, nicDeviceList[entry.row]);
        }
    }
    return map;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}
} // namespace

const std::map<NIC_PCI_IDS_KEY, DEV_LIST> nicPciIdsModelNameMap = buildModelMap();

int nicPciIdKeyElement(const std::string& identifier)
{
    bool negative = false;
    std::size_t at = kyvNumberStart(identifier, negative);
    // Without a hexadecimal digit after it, "0x" is the number 0.
    bool prefixed = at + 2 < identifier.size() && identifier[at] == '0' &&
                    (identifier[at + 1] == 'x' || identifier[at + 1] == 'X') && hexDigit(identifier[at + 2]) >= 0;
    if (prefixed)
    {
        at += 2;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < identifier.size() && hexDigit(identifier[at]) >= 0; ++at, ++digits)
    {
        value = value * 16 + static_cast<std::uint64_t>(hexDigit(identifier[at]));
        // Beyond 32 bits sscanf would keep only the low half, which could
        // pass for a known identifier.
        if (value > UINT32_MAX)
        {
            return -1;
        }
    }
    if (digits == 0)
    {
        return -1;
    }
    auto number = static_cast<std::uint32_t>(value);
    if (negative)
    {
        number = 0u - number;
    }
    return static_cast<std::int32_t>(number);
}

NIC_PCI_IDS_KEY nicPciIdsKey(const std::string& vendor, const std::string& device, const std::string& subVendor,
                             const std::string& subDevice)
{
    return {nicPciIdKeyElement(vendor), nicPciIdKeyElement(subVendor), nicPciIdKeyElement(device),
            nicPciIdKeyElement(subDevice)};
}
