#pragma once

#include <iostream>
#include <string>

// Whether a JSON event text may be sent to the daemon: an object with at
// least two members, among them "EventTime", "HostName", "ID",
// "IPv4Addresses", "OSType", "OSVersion" and "Source", whose "ID" is an
// unsigned integer within int; an Ethernet or Fibre Channel event also needs
// "PhysicalLocation". When it may not, the reason is printed to `out`.
bool kyvCliParse(const std::string& text, std::ostream& out = std::cout);
