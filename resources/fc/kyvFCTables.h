#pragma once

#include "resources/nic/kyvDevList.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>

// Fibre Channel port states of the event rule, by their state names.
enum fcState
{
    FC_STATE_LINKDOWN = 0,
    FC_STATE_ERROR = 1,
    FC_STATE_OFFLINE = 2,
    FC_STATE_ONLINE = 3,
    FC_STATE_DIAGNOSTIC_MODE = 4,
    FC_STATE_LOOPBACK = 5,
    FC_STATE_BYPASSED = 6,
};

// Exact, case-sensitive state texts (those of kyvResourceStateMap) to fcState.
extern const std::map<std::string, fcState> fcStateToEnumMap;

// The adapter models the server supports, with their part numbers. The rows
// and their identifiers live in kyvFCDeviceList.cpp, which a product owner
// replaces as a whole.
constexpr std::size_t FC_DEVICE_LIST_ROWS = 10;
extern const DEV_LIST fcDeviceList[FC_DEVICE_LIST_ROWS];

// PCI vendor id, device id, subsystem vendor id, subsystem device id, as
// numbers; ordered element by element, and a lookup needs all four equal.
using FC_PCI_IDS_KEY = std::array<int, 4>;
// The identifiers of fcDeviceList[i].
extern const FC_PCI_IDS_KEY fcDeviceListKeys[FC_DEVICE_LIST_ROWS];

// Key to a copy of its row, built from the two arrays when libkyv is loaded
// and read-only afterwards, so any thread may read it.
extern const std::map<FC_PCI_IDS_KEY, DEV_LIST> fcPciIdsModelNameMap;
