#pragma once

#include <string>

// A PCI address as the system writes it, "%04x:%02x:%02x.%x": four, two and
// two hexadecimal digits with ':' between them, '.', one hexadecimal digit;
// twelve characters in all. Anything else (blanks, signs, "0x", other
// separators, a length other than twelve) is not one. Every address from
// outside is checked with this before it is looked up anywhere.
bool kyvIsPciAddress(const std::string& text);
