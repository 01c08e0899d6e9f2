#include "resources/fc/kyvFCTables.h"

const std::map<std::string, fcState> fcStateToEnumMap = {
    {"Linkdown", FC_STATE_LINKDOWN},
    {"Error", FC_STATE_ERROR},
    {"Offline", FC_STATE_OFFLINE},
    {"Online", FC_STATE_ONLINE},
    {"Diagnostic mode", FC_STATE_DIAGNOSTIC_MODE},
    {"Loopback", FC_STATE_LOOPBACK},
    {"Bypassed", FC_STATE_BYPASSED},
};

namespace
{
// The two arrays are constant-initialised, so they are complete before any
// dynamic initialiser (this one included) runs.
std::map<FC_PCI_IDS_KEY, DEV_LIST> buildModelMap()
{
    std::map<FC_PCI_IDS_KEY, DEV_LIST> map;
    for (std::size_t i = 0; i < FC_DEVICE_LIST_ROWS; ++i)
    {
        map.emplace(fcDeviceListKeys[i], fcDeviceList[i]);
    }
    return map;
}
} // namespace

const std::map<FC_PCI_IDS_KEY, DEV_LIST> fcPciIdsModelNameMap = buildModelMap();
