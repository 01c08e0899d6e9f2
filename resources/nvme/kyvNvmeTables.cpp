#include "resources/nvme/kyvNvmeTables.h"

namespace
{
// The arrays are constant-initialised, so they are complete before any
// dynamic initialiser (this one included) runs.
std::map<std::string, NVME_DEV_LIST> buildModelMap()
{
    std::map<std::string, NVME_DEV_LIST> map;
    for (const NVME_MODEL_NUMBER_ENTRY& entry : nvmeDeviceListKeys)
    {
        if (entry.modelNumber != nullptr && entry.row < NVME_DEVICE_LIST_ROWS)
        {
            map.emplace(entry.modelNumber, nvmeDeviceList[entry.row]);
        }
    }
    return map;
}
} // namespace

const std::map<std::string, NVME_DEV_LIST> nvmeDeviceModelMap = buildModelMap();
