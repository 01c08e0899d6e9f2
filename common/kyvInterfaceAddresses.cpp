#include "common/kyvInterfaceAddresses.h"

#include <atomic>

namespace
{
std::atomic<kyvGetInterfaceAddressesFn> getSource{nullptr};
std::atomic<kyvFreeInterfaceAddressesFn> freeSource{nullptr};
} // namespace

int kyvGetInterfaceAddresses(ifaddrs** list)
{
    kyvGetInterfaceAddressesFn get = getSource.load();
    return get != nullptr ? get(list) : getifaddrs(list);
}

void kyvFreeInterfaceAddresses(ifaddrs* list)
{
    kyvFreeInterfaceAddressesFn release = freeSource.load();
    if (release != nullptr)
    {
        release(list);
    }
    else if (list != nullptr)
    {
        freeifaddrs(list);
    }
}

void kyvSetInterfaceAddressSource(kyvGetInterfaceAddressesFn get, kyvFreeInterfaceAddressesFn release)
{
    bool replaced = get != nullptr && release != nullptr;
    getSource.store(replaced ? get : nullptr);
    freeSource.store(replaced ? release : nullptr);
}
