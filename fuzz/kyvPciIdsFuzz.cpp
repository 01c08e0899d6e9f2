// Any text as the PCI ID list, over identifier lists such as a scan leaves:
// every name given must be a line's text within the line limit, no entry
// may be added, and a name once set must stay.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "platform/pci.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
template <typename Entry> std::size_t lengthOf(const Entry* list)
{
    std::size_t count = 0;
    for (; list != nullptr; list = list->next)
    {
        ++count;
    }
    return count;
}

template <typename Entry> void release(Entry*& list)
{
    while (list != nullptr)
    {
        Entry* next = list->next;
        std::free(list);
        list = next;
    }
}

// A name is at most a line less its id columns, holds no line feed, and is
// text of the input (with a NUL, the text before it).
void checkName(const char* name, const std::string& input)
{
    if (name == nullptr)
    {
        return;
    }
    std::size_t size = std::strlen(name);
    KYVFUZZ_CHECK(size <= 255);
    KYVFUZZ_CHECK(std::strchr(name, '\n') == nullptr);
    KYVFUZZ_CHECK(size == 0 || input.find(name) != std::string::npos);
}

void makeLists()
{
    vendor_root = vendor_search(nullptr, 0x8086);
    vendor_search(vendor_root, 0x15b3);
    vendor_search(vendor_root, 0x1000);
    device_root = device_search(nullptr, 0x8086, 0x1572);
    device_search(device_root, 0x15b3, 0x1017);
    device_search(device_root, 0x1000, 0x0097);
    subsystem_root = subsystem_search(nullptr, 0x15b3, 0x1017, 0x15b3, 0x0020);
    subsystem_search(subsystem_root, 0x8086, 0x1572, 0x8086, 0x0000);
    class_root = class_search(nullptr, 0x020000);
    class_search(class_root, 0x060400);
    class_search(class_root, 0x010802);
}

void releaseLists()
{
    for (pci_vendor* e = vendor_root; e != nullptr; e = e->next)
    {
        std::free(e->name);
    }
    for (pci_device* e = device_root; e != nullptr; e = e->next)
    {
        std::free(e->name);
    }
    for (pci_subsystem* e = subsystem_root; e != nullptr; e = e->next)
    {
        std::free(e->name);
    }
    for (pci_class* e = class_root; e != nullptr; e = e->next)
    {
        std::free(e->class_name);
        std::free(e->subclass_name);
        std::free(e->progif_name);
    }
    release(vendor_root);
    release(device_root);
    release(subsystem_root);
    release(class_root);
}

void scan(const std::string& input)
{
    std::string copy = input;
    if (std::FILE* file = fmemopen(&copy[0], copy.size(), "r"))
    {
        scan_hw_ids_from(file);
        std::fclose(file);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    std::string input(reinterpret_cast<const char*>(data), size);
    makeLists();
    scan(input);
    KYVFUZZ_CHECK(lengthOf(vendor_root) == 3 && lengthOf(device_root) == 3 && lengthOf(subsystem_root) == 2 &&
                  lengthOf(class_root) == 3);
    for (const pci_vendor* e = vendor_root; e != nullptr; e = e->next)
    {
        checkName(e->name, input);
    }
    for (const pci_device* e = device_root; e != nullptr; e = e->next)
    {
        checkName(e->name, input);
    }
    for (const pci_subsystem* e = subsystem_root; e != nullptr; e = e->next)
    {
        checkName(e->name, input);
    }
    for (const pci_class* e = class_root; e != nullptr; e = e->next)
    {
        checkName(e->class_name, input);
        checkName(e->subclass_name, input);
        checkName(e->progif_name, input);
    }
    // A second reading changes no name.
    const char* vendorName = vendor_root->name;
    const char* className = class_root->class_name;
    scan(input);
    KYVFUZZ_CHECK(vendor_root->name == vendorName && class_root->class_name == className);
    releaseLists();
    return 0;
}
