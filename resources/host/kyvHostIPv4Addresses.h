#pragma once

#include <string>
#include <vector>

// The host's IPv4 addresses as dotted texts, in the order the host lists them.
class kyvHostIPv4Addresses
{
public:
    void setIPv4Address(const std::vector<std::string>& addresses);
    std::vector<std::string> getIPv4Address() const;

private:
    std::vector<std::string> ipv4Addresses;
};
