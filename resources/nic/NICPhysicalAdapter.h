#pragma once

#include "common/kyvCommonDefs.h"
#include "resources/nic/PhyAdapterInventory.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Turns one row of the host's interface table into an adapter record, and
// holds the rules by which a change of an interface's state and health
// becomes an event. No data of its own: callers use a temporary object.
class NICPhysicalAdapter
{
public:
    // Fills `record` from one interface row (name, PCI address, driver,
    // administrative status, link status, speed, duplex, MAC address, MTU,
    // description): location, firmware, manufacturer, identifiers, model,
    // part number, state, health and speed. Every missing fact leaves its
    // default; always 0. The report's scratch file is gone afterwards.
    int discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row);

    // (location code, "PCI <address> <GeoID>") of a PCI address.
    std::pair<std::string, std::string> getOemValues(std::string pciAddress);

    // Status code 1 to 6 from the link and administrative status texts
    // (compared whole, in any case); null counts as an empty text.
    int get_adapter_status(const char* linkStatus, const char* adminStatus);
    void setNICStateHealthValues(int statusCode, KYV_RESOURCE_STATE& state, KYV_RESOURCE_HEALTH& health);

    // The interface's firmware version from its report; `firmVersion` is
    // changed only when one is found. A name that is not a safe name is not
    // put into a command: the step is skipped with a warning. The report's
    // scratch file is removed before the command and left for the caller.
    void getFWVersion(std::string intfName, std::string& firmVersion);

    // Model name and part number of the adapter by its four PCI identifier
    // texts. On a miss getNICModel leaves `model` unchanged and
    // getPartNumValue gives an empty text.
    void getNICModel(std::string vendor, std::string device, std::string subVendor, std::string subDevice,
                     std::string& model);
    std::string getPartNumValue(std::string vendor, std::string device, std::string subVendor, std::string subDevice);

    // 1 to 4 for the changes of state and health that raise an event, -1 for
    // any other; the texts are compared exactly.
    void fetchNICAdapterCondition(std::string currentState, std::string currentHealth, std::string prevState,
                                  std::string prevHealth, std::string intfName, int& condition);
    void setEventAttributes(int condition, int& eventId, bool& serviceEvent);

    // PCI address to (subsystem vendor id, subsystem device id) and to
    // (vendor id, device id): filled by discovery, read from the hardware
    // list again only while a text is empty, never shrunk. Only the Ethernet
    // manager's thread uses them, under its cache lock.
    static std::map<std::string, std::pair<std::string, std::string>> subVendorDevice;
    static std::map<std::string, std::pair<std::string, std::string>> vendorDevice;
};
