#pragma once

#include "resources/nvme/INvmeDevice.h"
#include "resources/nvme/kyvNvmeSmartInfo.h"
#include "resources/nvme/kyvOSAbstractInterface.h"

#include <string>
#include <vector>

// What the NVMe inventory asks of the host: the adapters' names, each
// adapter's facts and its SMART view.
class kyvNvmeInterface : public kyvOSAbstractInterface
{
public:
    // Appends the adapter names the host lists.
    virtual void populateNvmeInstances(std::vector<std::string>& names) = 0;
    // Fills the basic and PCIe properties of `device`.
    virtual void fetchNvmeProperties(std::string deviceName, INvmeDevice& device) = 0;
    // Overwrites every field of `info` from the adapter's SMART log.
    virtual void getNvmeSmartLogInfo(std::string deviceName, kyvNvmeSmartInfo& info) = 0;
};
