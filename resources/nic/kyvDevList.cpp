/*
 * Fills a caller-owned map of PCI id pairs on demand, so a repeated address costs no second
 * hardware list lookup once both of its texts are known.
 */
#include "resources/nic/kyvDevList.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"

const std::pair<std::string, std::string>& kyvCachedPciIds(kyvPciIdCache& cache, const std::string& pciAddress,
                                                           bool subsystem, const char* tag)
{
    std::pair<std::string, std::string>& entry = cache[pciAddress];
    if (!entry.first.empty() && !entry.second.empty())
    {
        return entry;
    }
    // The hardware list's lookups give the device id first.
    kyvUtils utils;
    std::pair<std::string, std::string> found =
        subsystem ? utils.get_subvendor_subdevice(pciAddress) : utils.get_vendor_device(pciAddress);
    if (subsystem)
    {
        KYV_LOG_DEBUG(tag, "subvendorDev1 =%s,subvendorDev2 =%s", found.second.c_str(), found.first.c_str());
    }
    else
    {
        KYV_LOG_DEBUG(tag, "vendorDev1 =%s,vendorDev2 =%s", found.second.c_str(), found.first.c_str());
    }
    // The swap puts the vendor first: a lookup giving {"0x0e01", "0xe7a0"} is stored, and returned
    // from then on, as {"0xe7a0", "0x0e01"}.
    entry = {found.second, found.first};
    return entry;
}
