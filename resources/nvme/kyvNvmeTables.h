#pragma once

#include "common/kyvAbi.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// One row of the NVMe device-model table: four fields, the texts
// zero-terminated within their field.
struct NVME_DEV_LIST
{
    char modelName[256];         // vendor and product
    std::uint64_t capacityBytes; // nominal capacity
    char partNumberZELM[32];     // part number on platform families 3A7EPID08080101 and 3A7EPID08080102
    char partNumberQZ[32];       // part number on platform family 3A7EPID07070001
};
KYV_ASSERT_SIZE(NVME_DEV_LIST, 328);
KYV_ASSERT_OFFSET(NVME_DEV_LIST, capacityBytes, 256);
KYV_ASSERT_OFFSET(NVME_DEV_LIST, partNumberZELM, 264);
KYV_ASSERT_OFFSET(NVME_DEV_LIST, partNumberQZ, 296);

// The NVMe drive models the server supports and the model numbers they
// report live in kyvNvmeDeviceList.cpp, which a product owner replaces as a
// whole.
constexpr std::size_t NVME_DEVICE_LIST_ROWS = 6;
extern const NVME_DEV_LIST nvmeDeviceList[NVME_DEVICE_LIST_ROWS];

// One model number and the row of nvmeDeviceList it reaches; a row may be
// reached by more than one model number.
struct NVME_MODEL_NUMBER_ENTRY
{
    const char* modelNumber;
    std::size_t row;
};
constexpr std::size_t NVME_MODEL_NUMBERS = 8;
extern const NVME_MODEL_NUMBER_ENTRY nvmeDeviceListKeys[NVME_MODEL_NUMBERS];

// Model number (compared as exact, case-sensitive text) to a copy of its
// row, built when libkyv is loaded and read-only afterwards, so any thread
// may read it.
extern const std::map<std::string, NVME_DEV_LIST> nvmeDeviceModelMap;
