// Any bytes as the storage library's volume information: the RAID level a
// name of the two tables or none, state and health from their table, the
// durable name 32 lower-case hexadecimal digits of the identifier bytes the
// input has (zeros past its end), and the capacity with any block size a
// whole number of MiB no larger than blocks times block size.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvStoreLibVolumeDecoders.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kyvLdInfoFields fields = kyvDecodeLdInfo(data, size);
    const kyvStoreLibInterface::LD_INFO& volume = fields.volume;
    KYVFUZZ_CHECK(volume.targetId == (size > 0 ? data[0] : 0u));

    std::set<std::string> names = {"", "SRL 3"};
    for (const auto& row : kyvStoreLibInterface::BASIC_RAID_TYPES)
    {
        names.insert(row.second);
    }
    for (const auto& row : kyvStoreLibInterface::HYBRID_RAID_TYPES)
    {
        names.insert(row.second);
    }
    KYVFUZZ_CHECK(names.count(volume.raidLevel) == 1);
    std::uint8_t primary = size > 32 ? data[32] : 0;
    KYVFUZZ_CHECK(volume.raidLevel.empty() || kyvStoreLibInterface::BASIC_RAID_TYPES.count(primary) == 1);

    static const std::set<std::string> states = {"Offline", "Partially degraded", "Degraded", "Optimal", "Undefined"};
    KYVFUZZ_CHECK(states.count(volume.stateText) == 1);
    KYVFUZZ_CHECK(volume.healthCode >= 1 && volume.healthCode <= 4);
    KYVFUZZ_CHECK((volume.stateText == "Undefined") == (volume.healthCode == 3));

    KYVFUZZ_CHECK(volume.durableName.size() == 2 * kMrLdIdLength);
    for (std::size_t i = 0; i < kMrLdIdLength; ++i)
    {
        std::size_t at = offsetof(_MR_LD_INFO, ldId) + i;
        unsigned byte = at < size ? data[at] : 0;
        KYVFUZZ_CHECK(std::stoul(volume.durableName.substr(2 * i, 2), nullptr, 16) == byte);
    }
    KYVFUZZ_CHECK(volume.durableName.find_first_not_of("0123456789abcdef") == std::string::npos);

    std::uint32_t blockSize = 0;
    if (size >= 4)
    {
        std::memcpy(&blockSize, data + size - 4, sizeof(blockSize));
    }
    std::uint64_t capacity = kyvLdCapacityBytes(fields.sizeInBlocks, blockSize);
    KYVFUZZ_CHECK(capacity % 1048576 == 0);
    unsigned __int128 product = static_cast<unsigned __int128>(fields.sizeInBlocks) * blockSize;
    if (product <= UINT64_MAX)
    {
        KYVFUZZ_CHECK(capacity <= product && product - capacity < 1048576);
    }
    else
    {
        KYVFUZZ_CHECK(capacity == UINT64_MAX - UINT64_MAX % 1048576);
    }
    return 0;
}
