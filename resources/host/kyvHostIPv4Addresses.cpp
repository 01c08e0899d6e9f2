/*
 * Keeps its own copy of the given address list and returns copies of it.
 */
#include "resources/host/kyvHostIPv4Addresses.h"

void kyvHostIPv4Addresses::setIPv4Address(const std::vector<std::string>& addresses)
{
    ipv4Addresses = addresses;
}

std::vector<std::string> kyvHostIPv4Addresses::getIPv4Address() const
{
    return ipv4Addresses;
}
