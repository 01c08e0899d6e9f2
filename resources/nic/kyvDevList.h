#pragma once

#include "common/kyvAbi.h"
#include "common/kyvModelTable.h"

#include <map>
#include <string>
#include <utility>

// One row of a PCI adapter model table (the Ethernet and the Fibre Channel
// adapter models): three zero-terminated texts.
struct DEV_LIST
{
    char modelName[255];     // marketed model name
    char partNumberZELM[50]; // part number on platform families 3A7EPID08080101 and 3A7EPID08080102
    char partNumberQZ[50];   // part number on platform family 3A7EPID07070001
};
KYV_ASSERT_SIZE(DEV_LIST, 355);
KYV_ASSERT_OFFSET(DEV_LIST, partNumberZELM, 255);
KYV_ASSERT_OFFSET(DEV_LIST, partNumberQZ, 305);

// PCI address to (vendor id, device id) texts as the hardware list gives
// them: the Ethernet and Fibre Channel inventories keep one for the subsystem
// ids and one for the ids that key their model tables.
using kyvPciIdCache = std::map<std::string, std::pair<std::string, std::string>>;

// The cache entry of `pciAddress` (a new address gets an empty one), read
// again from the hardware list while either text is empty: the subsystem
// ids when `subsystem` holds, else the vendor and device ids. A read logs
// its ids at debug level under `tag`.
const std::pair<std::string, std::string>& kyvCachedPciIds(kyvPciIdCache& cache, const std::string& pciAddress,
                                                           bool subsystem, const char* tag);
