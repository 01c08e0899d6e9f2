#pragma once

#include <cstddef>
#include <string>

// Readers of the texts a SCSI host is found by: the class entry's link
// target into the PCI device tree and the class entry's own path. Pure
// functions of the text, so malformed trees cannot make them read past it.

// Longest host path or link target the controller code works with.
constexpr std::size_t kScsiHostPathMax = 255;

// The PCI address of the card nearest to the host: of every PCI address the
// target names ('/' then "XXXX:XX:XX.X"), the last one. A hit that is not a
// whole address is passed over. Empty when there is none.
std::string kyvPciAddressFromLinkTarget(const std::string& target);

// The number written as "/ata%d" reads it after the first "/ata" of the
// target: -1 when "/ata" does not occur, no number follows it or the number
// does not fit an int.
int kyvAtaNumberFromLinkTarget(const std::string& target);

// The same for the first "/host" of a port path, at any length.
int kyvHostNumberFromPath(const std::string& path);

// `directory` (cut at kScsiHostPathMax) with `suffix` appended as far as it
// fits in kScsiHostPathMax characters: a host path of one attribute.
std::string kyvScsiHostAttrPath(const std::string& directory, const char* suffix);

// The link target of a host path, at most kScsiHostPathMax characters;
// false with errno set when it cannot be read. The root prefix is added here.
bool kyvReadHostLink(const std::string& hostPath, std::string& target);
