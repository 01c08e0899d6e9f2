#pragma once

#include "resources/nvme/kyvNvmeSmartInfo.h"

#include <string>
#include <vector>

// What the NVMe inventory understands of the host tools' answers: small
// functions from output text to values, apart from the code that runs the
// commands.

// The adapter names among the first words of "esxcli nvme device list":
// each piece that holds "vmhba" anywhere, its line end removed; the heading
// and the separator line hold none.
std::vector<std::string> kyvNvmeAdapterNames(const std::vector<std::string>& pieces);

// The rows of "esxcli nvme device namespace list -A NAME" (heading and
// separator left out): `count` rows, the third word of each, the device name
// of its namespace, in `names`, and the first word (the namespace id, empty
// for a blank row) of each row too short to have one in `unnamed`.
struct kyvNvmeNamespaceRows
{
    int count = 0;
    std::vector<std::string> names;
    std::vector<std::string> unnamed;
};
kyvNvmeNamespaceRows kyvNvmeNamespaceListing(const std::vector<std::string>& lines);

// The white-space separated words of all lines, in order, as one list.
std::vector<std::string> kyvNvmeWords(const std::vector<std::string>& lines);

// A namespace's bytes from its words in the capacity listing: the third word
// as a 32-bit block size times the fourth as a 64-bit block count. A word
// that does not begin with a decimal number, or whose number lies outside
// its type, counts as 0. False, with `bytes` unchanged, when there are fewer
// than four words, the block size or count is below 1, or the product lies
// outside 64 bits.
bool kyvNvmeNamespaceBytes(const std::vector<std::string>& words, long long& bytes);

// The subsystem vendor id of a "PCISSVID" value: "0x" and four characters
// lose the "0x", in the letter case printed; any other value stays as it is.
std::string kyvNvmeSubsystemVendorId(const std::string& value);

// The SMART record of a serial number and the raw values by field number
// (smartLogFields; a missing value counts as empty): each flag set by "true"
// in any letter case, the counters read as decimal numbers (0 when a value
// does not begin with one), and the state and health of the first rule that
// holds: volatile backup failed or read-only, "Failed" and "Critical"; a
// temperature warning or spare below threshold, or degraded reliability,
// "Degraded" and "Warning"; none, "Running" and "OK".
kyvNvmeSmartInfo kyvNvmeSmartRecord(const std::string& serialNumber, const std::vector<std::string>& values);
