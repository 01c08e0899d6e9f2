// Any bytes as the storage library's volume list and as a volume's drive
// list: at most 256 entries and never more than the count, each the
// input's at its place within the bytes.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvStoreLibVolumeDecoders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Decodes the same bytes as two kinds of list and works out separately how many entries each must
// yield. That number is the smallest of the count in the first four bytes, the fixed maximum and
// the entries the input has room for. The decoders may thus neither read too far nor stop early.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
std::uint32_t countOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t count = 0;
    if (size >= sizeof(count))
    {
        std::memcpy(&count, data, sizeof(count));
    }
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Starts at 1 so that a decoder leaving it unset on an input under four bytes fails against
    // the 0 from countOf.
    std::uint32_t listed = 1;
    std::vector<std::uint8_t> targets = kyvDecodeLdList(data, size, listed);
    KYVFUZZ_CHECK(listed == countOf(data, size));
    KYVFUZZ_CHECK(targets.size() <= kMrMaxLdListEntries && targets.size() <= listed);
    for (std::size_t i = 0; i < targets.size(); ++i)
    {
        std::size_t at = offsetof(_MR_LD_LIST, ld) + i * sizeof(_MR_LD_LIST_ENTRY);
        KYVFUZZ_CHECK(at < size && targets[i] == data[at]);
    }
    // Rounds up, since an entry counts once its first byte is there: size 25 gives (17 + 15) / 16
    // = 2, the second starting at byte 24.
    std::size_t entries = size > 8 ? (size - 8 + 15) / 16 : 0;
    std::size_t expected = std::min<std::size_t>({listed, kMrMaxLdListEntries, entries});
    KYVFUZZ_CHECK(targets.size() == expected);

    std::vector<std::uint16_t> ids = kyvDecodeLdPdList(data, size, listed);
    KYVFUZZ_CHECK(listed == countOf(data, size));
    KYVFUZZ_CHECK(ids.size() <= kMrMaxLdPdEntries && ids.size() <= listed);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        std::size_t at = offsetof(_MR_LD_PD_LIST, deviceId) + i * sizeof(std::uint16_t);
        KYVFUZZ_CHECK(at + 1 < size && ids[i] == (data[at] | data[at + 1] << 8));
    }
    // Rounds down, since an id needs both bytes: size 9 gives 5 / 2 = 2.
    std::size_t held = size > 4 ? (size - 4) / 2 : 0;
    expected = std::min<std::size_t>({listed, kMrMaxLdPdEntries, held});
    KYVFUZZ_CHECK(ids.size() == expected);
    return 0;
}
