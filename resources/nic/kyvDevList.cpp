#include "resources/nic/kyvDevList.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"

bool kyvDevListPartNumber(const DEV_LIST& row, const std::string& platformFamily, std::string& partNumber)
{
    if (platformFamily == "3A7EPID07070001")
    {
        partNumber = kyvFieldText(row.partNumberQZ);
        return true;
    }
    if (platformFamily == "3A7EPID08080102" || platformFamily == "3A7EPID08080101")
    {
        partNumber = kyvFieldText(row.partNumberZELM);
        return true;
    }
    return false;
}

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
    entry = {found.second, found.first};
    return entry;
}
