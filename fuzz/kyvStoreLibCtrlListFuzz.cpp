// Any bytes as the storage library's controller list: the count read stays
// within 64 and within the bytes given, every id read is the input's at its
// place, and nothing after the ids read is taken.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t listed = 0;
    _SL_CTRL_LIST_T list = kyvDecodeCtrlList(data, size, listed);
    constexpr std::size_t kIdsAt = offsetof(_SL_CTRL_LIST_T, ctrlId);
    KYVFUZZ_CHECK(list.count <= kSlMaxControllers);
    KYVFUZZ_CHECK(list.count <= listed);
    KYVFUZZ_CHECK(size < kIdsAt ? list.count == 0 : kIdsAt + list.count * sizeof(std::uint32_t) <= size);
    for (std::size_t i = 0; i < kSlMaxControllers; ++i)
    {
        std::uint32_t id = 0;
        if (i < list.count)
        {
            std::memcpy(&id, data + kIdsAt + i * sizeof(id), sizeof(id));
        }
        KYVFUZZ_CHECK(list.ctrlId[i] == id);
    }
    KYVFUZZ_CHECK(kyvStoreLibCountWithin(listed, kSlMaxControllers, "The controller list") ==
                  (listed > kSlMaxControllers ? kSlMaxControllers : listed));
    return 0;
}
