/*
 * Finds one pre-defined text field in an IPMI FRU image by following the common header to the
 * Product Info Area and stepping over the fields before the wanted one. The locating step yields
 * the area's address and stated size, which the walk needs, so it has to succeed first. Offsets
 * come from the image itself and are checked before the byte they lead to is read. A separate
 * helper widens the operational state byte and logs values above the defined range.
 */
#include "resources/megaraid/kyvUBMUtils.h"

#include "common/kyvLog.h"

#include <cstddef>

namespace
{
constexpr const char kTag[] = "UBMUTIL";

constexpr unsigned int kLastPredefinedField = 7;
constexpr std::size_t kCommonHeaderSize = 5;
constexpr std::size_t kAreaStartAt = 4;
constexpr std::size_t kAreaHeaderSize = 3; // version, length, language
constexpr unsigned char kFormatVersion = 1;
constexpr unsigned char kLanguageEnglish = 25;
constexpr std::size_t kUnit = 8;
constexpr unsigned char kFieldLengthMask = 0x3F;
constexpr std::uint8_t kLastDefinedState = 4;

// Where the Product Info Area lies in the image; false when the common
// header or the area's own header cannot be used.
bool locateProductInfoArea(const unsigned char* fruData, std::size_t size, std::size_t& areaAddress,
                           std::size_t& areaSize)
{
    // The size test precedes the reads of bytes 0 and 4, and the null test precedes both. A zero
    // area offset means the image has no Product Info Area.
    if (fruData == nullptr || size < kCommonHeaderSize || fruData[0] != kFormatVersion || fruData[kAreaStartAt] == 0)
    {
        return false;
    }
    // Offsets and lengths are stored in units of 8 bytes: a stored 10 puts the area at byte 80.
    areaAddress = fruData[kAreaStartAt] * kUnit;
    KYV_LOG_DEBUG(kTag, "Product Info Area present in the IPMI FRU Common Header @ offset %zu", areaAddress);
    // The three header bytes must fit before version and language are read, so this order matters.
    // Areas in a language other than code 25 are refused.
    if (areaAddress + kAreaHeaderSize > size || fruData[areaAddress] != kFormatVersion ||
        fruData[areaAddress + 2] != kLanguageEnglish)
    {
        return false;
    }
    // The stated size is not compared with the image here; findField checks each step against both
    // limits.
    areaSize = fruData[areaAddress + 1] * kUnit;
    KYV_LOG_DEBUG(kTag, "Ready to walk Product Info Area. (Size=%zu)", areaSize);
    return true;
}

// Walks the pre-defined fields up to `infoIndex`. A byte is read only when
// it lies inside both the image and the area.
bool findField(const unsigned char* fruData, std::size_t size, std::size_t areaAddress, std::size_t areaSize,
               unsigned int infoIndex, std::string& value)
{
    // Relative to the area's start, not the image's, so areaAddress is added for every read.
    std::size_t offset = kAreaHeaderSize;
    for (std::size_t field = 1; field <= kLastPredefinedField; ++field)
    {
        if (offset >= areaSize || areaAddress + offset >= size)
        {
            KYV_LOG_DEBUG(kTag,
                          "Insufficient data bytes for length of field #%zu. (Total size=[%zu], piaAddr=[%zu], "
                          "piaSize=[%zu], offset=[%zu])",
                          field, size, areaAddress, areaSize, offset);
            return false;
        }
        // The low six bits are the length and the upper two the encoding type, which is dropped:
        // 0xC8 means 8 data bytes. The value is therefore handed out undecoded.
        std::size_t length = fruData[areaAddress + offset] & kFieldLengthMask;
        std::size_t dataOffset = offset + 1;
        // The end may equal a limit but not pass it. In an area of 24 bytes, data at offset 16 may
        // have 8 bytes, not 9.
        if (dataOffset + length > areaSize || areaAddress + dataOffset + length > size)
        {
            KYV_LOG_DEBUG(kTag,
                          "Insufficient data bytes for field #%zu. (Total size=[%zu], piaAddr=[%zu], "
                          "piaSize=[%zu], offset=[%zu], fieldLength=[%zu])",
                          field, size, areaAddress, areaSize, dataOffset, length);
            return false;
        }
        KYV_LOG_DEBUG(kTag, "Reached PIA field #%zu @ offset %zu of size %zu.", field, areaAddress + dataOffset,
                      length);
        // Index 0 matches no field, so it walks the area and ends in false. A field of length 0 is
        // found and gives an empty value with true.
        if (field == infoIndex)
        {
            value.assign(reinterpret_cast<const char*>(fruData + areaAddress + dataOffset), length);
            KYV_LOG_DEBUG(kTag, "Found field #%zu in Product Info Area: [%s]", field, value.c_str());
            return true;
        }
        // Fields vary in length, so a later one can be reached only by stepping over those before
        // it.
        offset = dataOffset + length;
    }
    return false;
}
} // namespace

bool kyvUBMUtils::extractFRUDataFromIPMIProductInfoArea(const unsigned char* fruData, unsigned int fruDataSize,
                                                        unsigned int infoIndex, std::string& value)
{
    KYV_LOG_DEBUG(kTag, "ipmiFRUData=%p; ipmiFRUDataSize=%zu; infoIndex=%zu", static_cast<const void*>(fruData),
                  static_cast<std::size_t>(fruDataSize), static_cast<std::size_t>(infoIndex));
    // Refused before the image is looked at, so the warning tells an unsupported index from a
    // missing field.
    if (infoIndex > kLastPredefinedField)
    {
        KYV_LOG_WARNING(kTag, "Extracting custom field #%zu from PIA not supported.",
                        static_cast<std::size_t>(infoIndex));
        return false;
    }
    std::size_t areaAddress = 0;
    std::size_t areaSize = 0;
    if (locateProductInfoArea(fruData, fruDataSize, areaAddress, areaSize) &&
        findField(fruData, fruDataSize, areaAddress, areaSize, infoIndex, value))
    {
        return true;
    }
    KYV_LOG_WARNING(kTag, "Pre-defined field #%zu not found in PIA.", static_cast<std::size_t>(infoIndex));
    return false;
}

std::uint32_t kyvUBMUtils::mapUBMControllerOperationState(std::uint8_t state)
{
    // Only the log depends on the range; 4 passes silently, 5 is logged, and both are returned as
    // they came.
    if (state > kLastDefinedState)
    {
        KYV_LOG_DEBUG(kTag, "Mapping reserved or vendor-specific UBM operational state: [0x%02hhx]", state);
    }
    return state;
}
