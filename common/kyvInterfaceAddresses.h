#pragma once

#include <ifaddrs.h>
#include <string>
#include <utility>
#include <vector>

// The host's interface address list, read through one seam so the filtering
// of host facts can be shown with lists a test makes up. Production reads
// getifaddrs and frees with freeifaddrs.
using kyvGetInterfaceAddressesFn = int (*)(ifaddrs** list);
using kyvFreeInterfaceAddressesFn = void (*)(ifaddrs* list);

int kyvGetInterfaceAddresses(ifaddrs** list);
void kyvFreeInterfaceAddresses(ifaddrs* list);

// Replaces the source (both functions together); nullptr restores the
// production one. Set it before the threads that read the list start.
void kyvSetInterfaceAddressSource(kyvGetInterfaceAddressesFn get, kyvFreeInterfaceAddressesFn release);

// The IPv4 entries of the host's interface list, in its order, as (interface
// name, dotted address); empty when the list cannot be read.
std::vector<std::pair<std::string, std::string>> kyvIPv4InterfaceAddresses();
