#pragma once

#include "resources/nvme/INvmeDevice.h"

#include <string>

// The facts of the server's qualified NVMe drives that the host's tools do
// not give: model name, nominal capacity and the platform family's part
// number, looked up by model number in the device-model table, and the fixed
// protocol and media texts. No state; any thread may use it.
class kyvIOMatrixInterface
{
public:
    // The one instance, built at the first call.
    static kyvIOMatrixInterface* getInstance();

    void getNvmeProtocolName(std::string& protocolName);
    void getNvmeMediaType(std::string& mediaType);
    // Each leaves its output unchanged, with a debug line, when the model
    // number is not in the table.
    void getNvmeCapacityBytes(std::string modelNumber, long long& capacityBytes);
    void getNvmeModelName(std::string modelNumber, std::string& modelName);
    // Also unchanged, silently, on a platform family without a column.
    void getNvmePartNumber(std::string modelNumber, std::string& partNumber);

    // Sets the device's extended properties from its model number: empty
    // texts and 0 for a model the table lacks, "NVMe" and "SSD" always.
    void supplementAdditionalNvmeProperties(INvmeDevice& device);
};
