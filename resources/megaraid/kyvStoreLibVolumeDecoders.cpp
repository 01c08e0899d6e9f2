/*
 * Turns raw volume records into id lists and volume fields without sending commands or keeping
 * state. Both list decoders go through one template that bounds the count by the record's limit
 * and by the bytes given, and hands back the stated count separately. The volume decoder copies
 * what it was given into a zeroed record and takes names and health from kyvStoreLibInterface.
 * Capacity is computed separately, since the block size is not taken from that record.
 */
#include "resources/megaraid/kyvStoreLibVolumeDecoders.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr std::uint64_t kMiB = 1048576;

// Up to `limit` fields of type T, one every `stride` bytes from `entriesAt`,
// as many as the u32 count at `countAt` names and the bytes hold.
template <typename T>
std::vector<T> countedFields(const void* bytes, std::size_t size, std::size_t countAt, std::size_t entriesAt,
                             std::size_t stride, std::uint32_t limit, std::uint32_t& listedCount)
{
    std::vector<T> fields;
    listedCount = 0;
    if (bytes == nullptr || size < countAt + sizeof(listedCount))
    {
        return fields;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::memcpy(&listedCount, data + countAt, sizeof(listedCount));
    // The last field needs only sizeof(T) bytes, not a full stride. With size 20, entriesAt 8,
    // stride 4 and a two-byte T, (20 - 8 - 2) / 4 + 1 = 3 fields, at 8, 12 and 16. The size test
    // comes first because the unsigned subtraction would otherwise wrap to a huge count.
    std::size_t held = size < entriesAt + sizeof(T) ? 0 : (size - entriesAt - sizeof(T)) / stride + 1;
    std::size_t read = std::min<std::size_t>({listedCount, limit, held});
    for (std::size_t i = 0; i < read; ++i)
    {
        T field = 0;
        // Copied rather than read through a cast pointer, since the offset may not be aligned for
        // T.
        std::memcpy(&field, data + entriesAt + i * stride, sizeof(field));
        fields.push_back(field);
    }
    return fields;
}
} // namespace

std::vector<std::uint8_t> kyvDecodeLdList(const void* bytes, std::size_t size, std::uint32_t& listedCount)
{
    return countedFields<std::uint8_t>(bytes, size, offsetof(_MR_LD_LIST, count), offsetof(_MR_LD_LIST, ld),
                                       sizeof(_MR_LD_LIST_ENTRY), kMrMaxLdListEntries, listedCount);
}

std::vector<std::uint16_t> kyvDecodeLdPdList(const void* bytes, std::size_t size, std::uint32_t& listedCount)
{
    return countedFields<std::uint16_t>(bytes, size, offsetof(_MR_LD_PD_LIST, count),
                                        offsetof(_MR_LD_PD_LIST, deviceId), sizeof(std::uint16_t), kMrMaxLdPdEntries,
                                        listedCount);
}

kyvLdInfoFields kyvDecodeLdInfo(const void* bytes, std::size_t size)
{
    _MR_LD_INFO info = {};
    if (bytes != nullptr)
    {
        std::memcpy(&info, bytes, std::min(size, sizeof(info)));
    }
    kyvLdInfoFields fields;
    kyvStoreLibInterface::LD_INFO& volume = fields.volume;
    volume.targetId = info.targetId;
    volume.raidLevel = kyvStoreLibInterface::getRAIDLevelString(info.primaryRaidLevel, info.raidLevelQualifier,
                                                                info.secondaryRaidLevel, info.spanDepth);
    volume.stateText = kyvStoreLibInterface::getLDStateString(info.state);
    volume.healthCode = kyvStoreLibInterface::getLDHealth(info.state);
    volume.durableName = kyvHexDigits(info.ldId, sizeof(info.ldId));
    std::memcpy(&fields.sizeInBlocks, info.sizeInBlocks, sizeof(fields.sizeInBlocks));
    return fields;
}

std::string kyvHexDigits(const std::uint8_t* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        // High half first, so 0x3A becomes "3a" and leading zeros are kept.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::uint64_t kyvLdCapacityBytes(std::uint64_t blocks, std::uint32_t blockSize)
{
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
    // Dividing the maximum tests for overflow without causing it. The zero test must stay first,
    // as it keeps the division from dividing by 0; a zero block size then gives 0 bytes.
    if (blockSize == 0 || blocks <= bytes / blockSize)
    {
        bytes = blocks * blockSize;
    }
    // Also rounds the overflow value down. 1049088 bytes become 1048576, and anything below one
    // MiB becomes 0.
    return bytes - bytes % kMiB;
}
