#pragma once

#include <cstdint>
#include <string>

// Helpers for storage backplanes run by a Universal Backplane Management
// controller: one field of the Product Info Area of an IPMI FRU image, and
// the controller's operational state. Stateless; nothing calls them yet.
class kyvUBMUtils
{
public:
    // Field `infoIndex` (1 to 7, the pre-defined fields in area order) of
    // the Product Info Area of the `fruDataSize` bytes at `fruData`, as raw
    // bytes. False, with `value` unchanged, when the image does not hold it
    // whole; custom fields (above 7) are refused.
    static bool extractFRUDataFromIPMIProductInfoArea(const unsigned char* fruData, unsigned int fruDataSize,
                                                      unsigned int infoIndex, std::string& value);
    // The operational-state byte as the program's state value; reserved and
    // vendor-specific values pass through unchanged.
    static std::uint32_t mapUBMControllerOperationState(std::uint8_t state);
};
