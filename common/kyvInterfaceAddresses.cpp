/*
 * Reads the host's interface list through a replaceable pair of functions and turns its IPv4
 * entries into name and address text. The two function pointers are null until a source is set,
 * and null selects the system calls.
 */
#include "common/kyvInterfaceAddresses.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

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
    // Half a pair counts as no replacement, since a list has to be released by the partner of the
    // function that allocated it.
    bool replaced = get != nullptr && release != nullptr;
    getSource.store(replaced ? get : nullptr);
    freeSource.store(replaced ? release : nullptr);
}

std::vector<std::pair<std::string, std::string>> kyvIPv4InterfaceAddresses()
{
    std::vector<std::pair<std::string, std::string>> addresses;
    ifaddrs* list = nullptr;
    if (kyvGetInterfaceAddresses(&list) != 0)
    {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // getifaddrs gives a null address for an interface that has none, so this test must come
        // before the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
        {
            continue;
        }
        sockaddr_in address;
        // Copied out, so the fields are read from a properly typed and aligned object.
        std::memcpy(&address, entry->ifa_addr, sizeof(address));
        char text[INET_ADDRSTRLEN] = {0};
        if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) == nullptr)
        {
            continue;
        }
        addresses.emplace_back(entry->ifa_name != nullptr ? entry->ifa_name : "", text);
    }
    kyvFreeInterfaceAddresses(list);
    return addresses;
}
