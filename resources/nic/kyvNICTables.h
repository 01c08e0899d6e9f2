#pragma once

#include "resources/nic/kyvDevList.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>

// The Ethernet adapter models the server supports, with their part numbers.
// The rows and the identifiers they report live in kyvNICDeviceList.cpp,
// which a product owner replaces as a whole.
constexpr std::size_t NIC_DEVICE_LIST_ROWS = 12;
extern const DEV_LIST nicDeviceList[NIC_DEVICE_LIST_ROWS];

// PCI vendor id, subsystem vendor id, device id, subsystem device id, as
// numbers, in that order; ordered element by element, and a lookup needs all
// four equal.
using NIC_PCI_IDS_KEY = std::array<int, 4>;

// One key of the model map and the row of nicDeviceList it reaches; a row
// may be reached by more than one key.
struct NIC_PCI_IDS_ENTRY
{
    NIC_PCI_IDS_KEY key;
    std::size_t row;
};
constexpr std::size_t NIC_PCI_IDS_KEYS = 13;
extern const NIC_PCI_IDS_ENTRY nicDeviceListKeys[NIC_PCI_IDS_KEYS];

// Key to a copy of its row, built from the two arrays when libkyv is loaded
// and read-only afterwards, so any thread may read it.
extern const std::map<NIC_PCI_IDS_KEY, DEV_LIST> nicPciIdsModelNameMap;

// One identifier text of the hardware list ("0x10ab", or empty) as a key
// element: the hexadecimal number at its start, read as sscanf's "%x" reads
// it (leading white space, an optional sign and "0x" prefix); -1 when the
// text is empty, holds no number or one beyond 32 bits.
int nicPciIdKeyElement(const std::string& identifier);

// The key of four identifier texts given in the lookups' order (vendor,
// device, subsystem vendor, subsystem device).
NIC_PCI_IDS_KEY nicPciIdsKey(const std::string& vendor, const std::string& device, const std::string& subVendor,
                             const std::string& subDevice);
