/*
 * Builds the inventory record of a network port from one row of tool output, adding firmware,
 * location, PCI ids, model and part number from other sources. The PCI address is checked first,
 * and lookups keyed by it are skipped when it is malformed. Firmware travels through a scratch
 * file: a shell command leaves a report there, which is read back and then removed. Separate
 * helpers turn link and admin texts into a status code, then state and health, and turn changes of
 * state into conditions and event ids.
 */
#include "resources/nic/NICPhysicalAdapter.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvPciAddress.h"
#include "common/kyvShellText.h"
#include "common/kyvUtils.h"
#include "platform/PCIeManufacturerResolver.h"
#include "platform/kyvNetworkCommands.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/nic/kyvNICTables.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace
{
constexpr const char kTag[] = "NIC_CTRL";

// Ignores case and takes null as an empty text, so a missing status matches none of the words
// compared.
bool sameText(const char* text, const char* word)
{
    return strcasecmp(text != nullptr ? text : "", word) == 0;
}

// The interface report the tool left in the scratch file; empty when there
// is none to read or it is past the tool output limit.
std::string reportText()
{
    std::string text;
    kyvUtils::readToolOutputFile(kyvHostPath(kyvNicDetailsFile), text);
    return text;
}

// Runs a command through the shell; false when it could not be started.
bool runCommand(const std::string& command, std::string& output)
{
    int status = 0;
    std::vector<std::string> pieces = kyvUtils::runShellCommand(command, &status);
    for (const std::string& piece : pieces)
    {
        output += piece;
    }
    // Only status -1 with no output counts as not started. A command that ran and ended with an
    // error still gives true, so the caller has to judge the result by its report.
    return !(status == -1 && pieces.empty());
}
} // namespace

// Both maps are static and handed to kyvCachedPciIds with the PCI address, so all adapter objects
// share them. One serves subsystem ids and the other vendor and device ids; the bool in that call
// has to match the map.
std::map<std::string, std::pair<std::string, std::string>> NICPhysicalAdapter::subVendorDevice;
std::map<std::string, std::pair<std::string, std::string>> NICPhysicalAdapter::vendorDevice;

namespace
{
// The GeoID of the address, empty when none is recorded.
std::string geoIDOf(const std::string& pciAddress)
{
    // The placeholder text becomes an empty string, so callers test for emptiness and the
    // placeholder never ends up in a description.
    std::string geoID = kyvUtils().getGeoIDStr(pciAddress);
    return geoID == "NotAvailable" ? std::string() : geoID;
}

// An address from tool output is looked up nowhere unless it has the form
// the system writes.
bool checkedAddress(const std::string& intfName, const std::string& pciAddress)
{
    if (kyvIsPciAddress(pciAddress))
    {
        return true;
    }
    KYV_LOG_WARNING(kTag, "Interface %s reports no valid PCI address (\"%s\"): its adapter is not looked up",
                    kyvPrintableName(intfName).c_str(), kyvPrintableName(pciAddress).c_str());
    return false;
}
} // namespace

// The admin status is tested first, then the link. Admin "up" gives 4 for link "down", 3 for
// "unknown" and 1 for anything else, including null. Any other admin status gives 5 for link
// "down" and 6 otherwise. Note that the link comes first in the parameters.
int NICPhysicalAdapter::get_adapter_status(const char* linkStatus, const char* adminStatus)
{
    if (sameText(adminStatus, "up"))
    {
        if (sameText(linkStatus, "down"))
        {
            return 4;
        }
        return sameText(linkStatus, "unknown") ? 3 : 1;
    }
    return sameText(linkStatus, "down") ? 5 : 6;
}

// Only code 3 is critical; a port that is up but has no link (4) stays healthy. Code 6 has no case
// and falls to the default, as do unlisted codes. Code 2 is accepted although get_adapter_status
// does not return it.
void NICPhysicalAdapter::setNICStateHealthValues(int statusCode, KYV_RESOURCE_STATE& state, KYV_RESOURCE_HEALTH& health)
{
    switch (statusCode)
    {
    case 1:
    case 2:
        state = KYV_STATE_ONLINE;
        health = KYV_HEALTH_OK;
        break;
    case 3:
        state = KYV_STATE_OFFLINE;
        health = KYV_HEALTH_CRITICAL;
        break;
    case 4:
        state = KYV_STATE_LINKDOWN;
        health = KYV_HEALTH_OK;
        break;
    case 5:
        state = KYV_STATE_OFFLINE;
        health = KYV_HEALTH_OK;
        break;
    default:
        state = KYV_STATE_OTHER;
        health = KYV_HEALTH_UNKNOWN;
        break;
    }
}

// `firmVersion` keeps its earlier value when the name is refused or the command cannot start, so
// callers pass an empty string. Calls share one scratch file and must not overlap.
void NICPhysicalAdapter::getFWVersion(std::string intfName, std::string& firmVersion)
{
    std::string command;
    if (!kyvNicGetCommand(intfName, command))
    {
        KYV_LOG_WARNING(kTag, "Interface name \"%s\" is not a safe name: its firmware version is not read",
                        kyvPrintableName(intfName).c_str());
        return;
    }
    // A report left by an interrupted run must not pass for this interface's.
    std::remove(kyvHostPath(kyvNicDetailsFile).c_str());
    // What the command prints is dropped, since the firmware lines are taken from the scratch
    // file.
    std::string ignored;
    if (!runCommand(command, ignored))
    {
        KYV_LOG_DEBUG(kTag, "Error occurred in identifying fw version.");
        return;
    }
    // The report's firmware lines are picked out here rather than by a grep
    // of its own: one process less per port and build.
    if (kyvNicFirmwareFromReport(kyvNicFirmwareLines(reportText()), firmVersion) == KYV_NIC_FW_NO_COLON)
    {
        KYV_LOG_DEBUG(kTag, "Error occurred in identifying fw version.");
    }
}

// `model` is left alone when the four ids are unknown; the caller starts with an empty text and
// tests for that. The ids must be passed in the same order as in getPartNumValue, as both build
// the same key.
void NICPhysicalAdapter::getNICModel(std::string vendor, std::string device, std::string subVendor,
                                     std::string subDevice, std::string& model)
{
    auto found = nicPciIdsModelNameMap.find(nicPciIdsKey(vendor, device, subVendor, subDevice));
    if (found != nicPciIdsModelNameMap.end())
    {
        model = kyvFieldText(found->second.modelName);
    }
}

std::string NICPhysicalAdapter::getPartNumValue(std::string vendor, std::string device, std::string subVendor,
                                                std::string subDevice)
{
    std::string partNumber;
    auto found = nicPciIdsModelNameMap.find(nicPciIdsKey(vendor, device, subVendor, subDevice));
    // The end test must stay first, since the second half uses the found entry. The part number
    // also depends on the platform family, so a known adapter can still have none.
    if (found == nicPciIdsModelNameMap.end() ||
        !kyvDevListPartNumber(found->second, kyvUtils::getPlatformFamily(), partNumber))
    {
        KYV_LOG_DEBUG(kTag, "Unable to obtain the PartNumber of Ethernet/Infiniband instance");
    }
    return partNumber;
}

// The current state is tested before the previous one. "Linkdown" gives 4 whatever came before,
// and "Online" after "Linkdown" gives 2. "Offline" with health "OK" matches nothing and gives -1.
// The comparison is exact, so the texts must have this spelling and case.
void NICPhysicalAdapter::fetchNICAdapterCondition(std::string currentState, std::string currentHealth,
                                                  std::string prevState, std::string prevHealth, std::string intfName,
                                                  int& condition)
{
    if (currentState == "Linkdown")
    {
        condition = 4;
    }
    else if (currentState == "Offline" && currentHealth == "Critical")
    {
        condition = 3;
    }
    else if (prevState == "Linkdown" && currentState == "Online")
    {
        condition = 2;
    }
    else if (prevState == "Offline" && prevHealth == "Critical" && currentState == "Online")
    {
        condition = 1;
    }
    else
    {
        condition = -1;
        KYV_LOG_DEBUG(kTag,
                      "State change for %s card noticed fromPrevState : %s, PrevHealth : %s toCurrentState : %s, "
                      "CurrentHealth : %s",
                      intfName.c_str(), prevState.c_str(), prevHealth.c_str(), currentState.c_str(),
                      currentHealth.c_str());
    }
}

// Takes the condition from fetchNICAdapterCondition. Failures (3 and 4) ask for service, while the
// returns to online that answer them (1 and 2) do not. A condition of -1 reaches the default and
// gives event id 0.
void NICPhysicalAdapter::setEventAttributes(int condition, int& eventId, bool& serviceEvent)
{
    switch (condition)
    {
    case 1:
        eventId = 680;
        serviceEvent = false;
        break;
    case 2:
        eventId = 1390;
        serviceEvent = false;
        break;
    case 3:
        eventId = 678;
        serviceEvent = true;
        break;
    case 4:
        eventId = 1384;
        serviceEvent = true;
        break;
    default:
        eventId = 0;
        serviceEvent = false;
        break;
    }
}

// Always returns 0: a lookup that finds nothing leaves its field empty or at its default and does
// not reject the port. The row is taken by value because it may be lengthened here.
int NICPhysicalAdapter::discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row)
{
    // Rows come with ten texts; a short one reads its missing columns as empty.
    row.resize(std::max(row.size(), kyvNicListColumns));
    // These references are taken after the resize, which could move the texts and leave earlier
    // references dangling.
    const std::string& intfName = row[0];
    const std::string& pciAddress = row[1];
    bool validAddress = checkedAddress(intfName, pciAddress);

    std::string location = kyvPhysLocNotAvailable;
    std::string geoID = validAddress ? geoIDOf(pciAddress) : std::string();
    // The location is asked for only when a GeoID is recorded; otherwise the not-available text
    // stays.
    if (!geoID.empty())
    {
        location = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pciAddress);
    }

    std::string firmVersion;
    getFWVersion(intfName, firmVersion);

    std::string subVendorId;
    std::string manufacturer;
    std::pair<std::string, std::string> subsystem;
    std::pair<std::string, std::string> vendor;
    // With a malformed address both id pairs stay empty, and the model and part number lookups
    // below run with empty ids.
    if (validAddress)
    {
        PCIeManufacturerResolver().fetchManufacturer(pciAddress, subVendorId, manufacturer);
        subsystem = kyvCachedPciIds(subVendorDevice, pciAddress, true, kTag);
        vendor = kyvCachedPciIds(vendorDevice, pciAddress, false, kTag);
    }

    std::string model;
    getNICModel(vendor.first, vendor.second, subsystem.first, subsystem.second, model);
    if (model.empty())
    {
        KYV_LOG_DEBUG(kTag,
                      "Unable to fetch the Model string for Vendor : %s, Device : %s,SubVendor : %s, SubDevice : %s",
                      vendor.first.c_str(), vendor.second.c_str(), subsystem.first.c_str(), subsystem.second.c_str());
        KYV_LOG_DEBUG(kTag, "Unable to fetch the Model string for %s", pciAddress.c_str());
    }

    KYV_LOG_DEBUG(kTag, "Getting adapter status for %s", intfName.c_str());
    KYV_RESOURCE_STATE state = KYV_STATE_UNKNOWN;
    KYV_RESOURCE_HEALTH health = KYV_HEALTH_UNKNOWN;
    // Column 4 holds the link status and column 3 the admin status; swapping them would report
    // wrong states without any error.
    setNICStateHealthValues(get_adapter_status(row[4].c_str(), row[3].c_str()), state, health);

    int speed = 0;
    if (!kyvNicSpeedFromText(row[5], speed))
    {
        KYV_LOG_DEBUG(kTag, "Error occurred in identifying the speed");
    }

    record.setIntfName(intfName);
    record.setDeviceName(intfName);
    record.setSpeed(speed);
    record.setMACAddress(row[7]);
    record.setPCIDescription("PCI " + pciAddress + " " + geoID);
    record.setFirmVersion(firmVersion);
    record.setState(kyvResourceStateName(state));
    record.setHealth(kyvResourceHealthName(health));
    record.setPhyLocation(location);
    record.setNICModel(model);
    record.setPartNumber(getPartNumValue(vendor.first, vendor.second, subsystem.first, subsystem.second));
    record.setSerialNumber("");
    record.setManufacturer(manufacturer);
    record.setLinkStatus(row[4]);

    // Clears the report that getFWVersion left, so none stays behind after the port is done.
    std::remove(kyvHostPath(kyvNicDetailsFile).c_str());
    return 0;
}

// Returns the location first and the description second. A malformed address still gets a
// description of the same form, ending in a space where the GeoID would stand. Unlike
// discoverPhyAdapterInventory, this asks for the location even when no GeoID is recorded.
std::pair<std::string, std::string> NICPhysicalAdapter::getOemValues(std::string pciAddress)
{
    if (!kyvIsPciAddress(pciAddress))
    {
        KYV_LOG_DEBUG(kTag, "PCI address [%s] is invalid; no location looked up.",
                      kyvPrintableName(pciAddress).c_str());
        return {kyvPhysLocNotAvailable, "PCI " + pciAddress + " "};
    }
    std::string location = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pciAddress);
    return {location, "PCI " + pciAddress + " " + geoIDOf(pciAddress)};
}
