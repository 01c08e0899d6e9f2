/*
 * Fills in what the device-model table knows about an NVMe drive, plus two fixed texts. The three
 * table getters share one lookup by model number and write their output only on a hit, so the
 * caller's starting value is the fallback. The supplement step runs all five getters into locals
 * and passes the results to the device in one call. It reads the model number from the device, so
 * that has to be set beforehand, as kyvNvmeController::getNvmeProperties does.
 */
#include "resources/nvme/kyvIOMatrixInterface.h"

#include "common/kyvLog.h"
#include "common/kyvModelTable.h"
#include "common/kyvUtils.h"
#include "resources/nvme/kyvNvmeTables.h"

#include <limits>

namespace
{
constexpr const char kTag[] = "IOMATRIX_INTF";

// The pointer refers to the map's own entry, not a copy; nullptr means the model number has no
// entry.
const NVME_DEV_LIST* rowOf(const std::string& modelNumber)
{
    auto found = nvmeDeviceModelMap.find(modelNumber);
    return found != nvmeDeviceModelMap.end() ? &found->second : nullptr;
}
} // namespace

kyvIOMatrixInterface* kyvIOMatrixInterface::getInstance()
{
    static kyvIOMatrixInterface instance;
    return &instance;
}

void kyvIOMatrixInterface::getNvmeProtocolName(std::string& protocolName)
{
    protocolName = "NVMe";
}

void kyvIOMatrixInterface::getNvmeMediaType(std::string& mediaType)
{
    mediaType = "SSD";
}

void kyvIOMatrixInterface::getNvmeCapacityBytes(std::string modelNumber, long long& capacityBytes)
{
    const NVME_DEV_LIST* row = rowOf(modelNumber);
    if (row == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Unable to fetch capacity bytes for Model : %s", modelNumber.c_str());
        return;
    }
    // A replaced table could hold a figure beyond the signed field; the
    // largest one it can carry is nearer the truth than a negative one.
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    // The comparison is made unsigned, before the cast: 1600321314816 passes unchanged, while 2^63
    // becomes 2^63 - 1.
    capacityBytes = static_cast<long long>(row->capacityBytes > kLargest ? kLargest : row->capacityBytes);
}

void kyvIOMatrixInterface::getNvmeModelName(std::string modelNumber, std::string& modelName)
{
    const NVME_DEV_LIST* row = rowOf(modelNumber);
    if (row == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Unable to fetch Model Name for Model : %s", modelNumber.c_str());
        return;
    }
    modelName = kyvFieldText(row->modelName);
}

void kyvIOMatrixInterface::getNvmePartNumber(std::string modelNumber, std::string& partNumber)
{
    const NVME_DEV_LIST* row = rowOf(modelNumber);
    if (row == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Unable to fetch Part Number for Model : %s", modelNumber.c_str());
        return;
    }
    kyvDevListPartNumber(*row, kyvUtils::getPlatformFamily(), partNumber);
}

void kyvIOMatrixInterface::supplementAdditionalNvmeProperties(INvmeDevice& device)
{
    std::string modelName;
    std::string partNumber;
    // The zero matters: for an unknown model the getter writes nothing, and this value goes to the
    // device as it stands.
    long long capacityBytes = 0;
    std::string protocolName;
    std::string mediaType;
    getNvmeModelName(device.getModelNumber(), modelName);
    getNvmePartNumber(device.getModelNumber(), partNumber);
    getNvmeCapacityBytes(device.getModelNumber(), capacityBytes);
    getNvmeProtocolName(protocolName);
    getNvmeMediaType(mediaType);
    device.setExtendedProperties(modelName, partNumber, capacityBytes, protocolName, mediaType);
}
