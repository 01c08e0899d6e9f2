// Any bytes as a device's Vital Product Data: the product name and every
// keyword field taken must lie within the bytes given, and the tag list
// must end with its one empty node.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "platform/pci.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool within(const std::vector<std::uint8_t>& data, const char* text, std::size_t size)
{
    return size <= data.size() && (size == 0 || memmem(data.data(), data.size(), text, size) != nullptr);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly the bytes read, as the scanner hands them over.
    std::vector<std::uint8_t> vpd(data, data + size);
    auto length = static_cast<unsigned int>(vpd.size());

    char* name = pci_get_vpdname(vpd.data(), length);
    KYVFUZZ_CHECK(name == nullptr || within(vpd, name, std::strlen(name)));
    std::free(name);

    vpd_node* tags = pci_get_vpdtags(vpd.data(), length);
    const vpd_node* previous = nullptr;
    std::size_t count = 0;
    for (const vpd_node* node = tags; node != nullptr; node = node->next)
    {
        KYVFUZZ_CHECK(node->prev == previous);
        if (node->value == nullptr)
        {
            KYVFUZZ_CHECK(node->next == nullptr && node->key[0] == '\0');
            break;
        }
        KYVFUZZ_CHECK(within(vpd, node->key, std::strlen(node->key)));
        KYVFUZZ_CHECK(within(vpd, node->value, std::strlen(node->value)));
        // Each field takes at least four bytes: key, length and a value.
        KYVFUZZ_CHECK(++count * 4 <= vpd.size());
        previous = node;
    }
    pci_free_vpdtags(tags);
    return 0;
}
