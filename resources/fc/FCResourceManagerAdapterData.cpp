// One Fibre Channel adapter's data: what the vendor library reports of it,
// and what the host's maps, the hardware list, the model table, the
// manufacturer resolver and the location interface add for its PCI address.

#include "resources/fc/FCResourceManager.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "platform/PCIeManufacturerResolver.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/fc/kyvFCTables.h"
#include "resources/fc/kyvHbaLoader.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char kTag[] = "FC_RM";
// Written without a space, so it never equals the "Not Available" default that kyvFCDeviceInfo
// gives its texts.
constexpr const char kNotAvailable[] = "NotAvailable";

// Adapters have a handful of ports; a vendor count beyond this is not
// believed, so a garbled record cannot keep the manager's thread reading
// ports for hours.
constexpr HBA_UINT32 kMaxPortsRead = 64;

} // namespace

// Static, so the PCI ids read for one adapter are shared by every record; kyvCachedPciIds is given
// this map with true for the subsystem pair and vendorDevice with false for the plain pair.
std::map<std::string, std::pair<std::string, std::string>> FCResourceManager::subVendorDevice;
std::map<std::string, std::pair<std::string, std::string>> FCResourceManager::vendorDevice;

// Fills one record from an open adapter handle. It returns 1, with the record unchanged, when the
// adapter attributes cannot be read. Otherwise it returns 0, even if no port answered or a later
// lookup found nothing.
int FCResourceManager::getFcHbaData(kyvFCDeviceInfo& record)
{
    HBA_ADAPTERATTRIBUTES attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    if (HBA_GetAdapterAttributes(record.adapterHandle, &attributes) != HBA_STATUS_OK)
    {
        KYV_LOG_DEBUG(kTag, "HBA_GetAdapterAttributes() Failed.");
        KYV_LOG_DEBUG(kTag, "Status of getdata is %d", 1);
        return 1;
    }
    // This has to come before the rest: the node name it stores is used in the warning below and
    // is the key from which the OS device name, and so the PCI address, is found.
    setAdapterAttributes(record, attributes);

    // The last port that answers gives the port name and the state.
    HBA_UINT32 ports = attributes.NumberOfPorts;
    if (ports > kMaxPortsRead)
    {
        KYV_LOG_WARNING(kTag, "Adapter %s reports %u ports; reading the first %u", record.getkyvFCWWNN().c_str(), ports,
                        kMaxPortsRead);
        ports = kMaxPortsRead;
    }
    // Stays unknown when the adapter has no ports or none answers, which ends as KYV_STATE_UNKNOWN
    // with KYV_HEALTH_UNKNOWN.
    HBA_PORTSTATE portState = HBA_PORTSTATE_UNKNOWN;
    for (HBA_UINT32 port = 0; port < ports; ++port)
    {
        HBA_PORTATTRIBUTES portAttributes;
        // Cleared on each pass, so nothing of the previous port can show through in fields the
        // library leaves alone.
        std::memset(&portAttributes, 0, sizeof(portAttributes));
        if (HBA_GetAdapterPortAttributes(record.adapterHandle, port, &portAttributes) != HBA_STATUS_OK)
        {
            // A port that fails leaves the name and state of the earlier one in place: with port 0
            // online and port 1 failing, the adapter counts as online.
            continue;
        }
        portState = setPortAttributes(record, portAttributes);
    }

    kyvUtils utils;
    std::string osDeviceName = utils.getFcOsDevicename(record.getkyvFCWWNN());
    KYV_LOG_DEBUG(kTag, "Os Device Name is %s", osDeviceName.c_str());
    // The lookups go from node name to OS device name to PCI address, and the ids, manufacturer,
    // location and description below all depend on this last text.
    std::string pciAddress = utils.getFcPciStr(osDeviceName);

    const auto& subsystemIds = kyvCachedPciIds(subVendorDevice, pciAddress, true, kTag);
    const auto& ids = kyvCachedPciIds(vendorDevice, pciAddress, false, kTag);
    record.setkyvFCPartNumber(
        getFcaHostCntlrPartNumber(ids.first, ids.second, subsystemIds.first, subsystemIds.second));

    // The resolver reads the subsystem vendor id itself; an empty text means
    // it could not tell the maker.
    std::string subVendorId;
    std::string manufacturer;
    PCIeManufacturerResolver().fetchManufacturer(pciAddress, subVendorId, manufacturer);
    KYV_LOG_DEBUG(kTag, "_manufacturer is %s", manufacturer.c_str());
    record.setkyvFCManufacturer(manufacturer);

    // The first element is the location and the second the description.
    std::pair<std::string, std::string> oem = getOemValues(pciAddress);
    record.setkyvFCDescription(oem.second);
    record.setkyvOemPhyLoc(oem.first);
    KYV_LOG_DEBUG(kTag, "Description is %s", oem.second.c_str());
    KYV_LOG_DEBUG(kTag, "Phy Loc is %s", oem.first.c_str());

    // Health is derived from the translated state, not from the raw port state:
    // HBA_PORTSTATE_LINKDOWN becomes KYV_STATE_LINKDOWN and then KYV_HEALTH_CRITICAL.
    KYV_RESOURCE_STATE state = getState(static_cast<int>(portState));
    record.setkyvFCStatus(state, getHealth(state));
    KYV_LOG_DEBUG(kTag, "Status of getdata is %d", 0);
    return 0;
}

// Overwrites the port name of any port handled before and hands the raw state back, so name and
// state come from the same port.
HBA_PORTSTATE FCResourceManager::setPortAttributes(kyvFCDeviceInfo& record, const HBA_PORTATTRIBUTES& port)
{
    record.setkyvFCWWPN(WWNtoString(port.PortWWN.wwn));
    return port.PortState;
}

void FCResourceManager::setAdapterAttributes(kyvFCDeviceInfo& record, const HBA_ADAPTERATTRIBUTES& attributes)
{
    record.setkyvFCModel(kyvFieldText(attributes.ModelDescription));
    record.setkyvFCSerialNumber(kyvFieldText(attributes.SerialNumber));
    record.setkyvFCFirmwareVersion(kyvFieldText(attributes.FirmwareVersion));
    record.setkyvFCRomVersion(kyvFieldText(attributes.OptionROMVersion));
    record.setkyvFCWWNN(WWNtoString(attributes.NodeWWN.wwn));
}

// Reads exactly eight bytes from wwn. The text takes 8 * 2 digits and 7 colons, 23 characters,
// which with the closing zero fill the 24-byte buffer.
std::string FCResourceManager::WWNtoString(const unsigned char* wwn)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4],
                  wwn[5], wwn[6], wwn[7]);
    return text;
}

// Takes a plain int, so a value outside the listed states, like HBA_PORTSTATE_UNKNOWN itself,
// falls to the default and is reported as unknown.
KYV_RESOURCE_STATE FCResourceManager::getState(int portState)
{
    switch (portState)
    {
    case HBA_PORTSTATE_ONLINE:
        return KYV_STATE_ONLINE;
    case HBA_PORTSTATE_OFFLINE:
        return KYV_STATE_OFFLINE;
    case HBA_PORTSTATE_BYPASSED:
        return KYV_STATE_BYPASSED;
    case HBA_PORTSTATE_DIAGNOSTICS:
        return KYV_STATE_DIAGNOSTIC_MODE;
    case HBA_PORTSTATE_LINKDOWN:
        return KYV_STATE_LINKDOWN;
    case HBA_PORTSTATE_ERROR:
        return KYV_STATE_ERROR;
    case HBA_PORTSTATE_LOOPBACK:
        return KYV_STATE_LOOPBACK;
    default:
        return KYV_STATE_UNKNOWN;
    }
}

// An offline port is only a warning, while a lost link counts as critical. A new state must be
// added here too, or its health is unknown.
KYV_RESOURCE_HEALTH FCResourceManager::getHealth(KYV_RESOURCE_STATE state)
{
    switch (state)
    {
    case KYV_STATE_ONLINE:
        return KYV_HEALTH_OK;
    case KYV_STATE_BYPASSED:
    case KYV_STATE_DIAGNOSTIC_MODE:
    case KYV_STATE_LOOPBACK:
    case KYV_STATE_OFFLINE:
        return KYV_HEALTH_WARNING;
    case KYV_STATE_ERROR:
    case KYV_STATE_LINKDOWN:
        return KYV_HEALTH_CRITICAL;
    default:
        return KYV_HEALTH_UNKNOWN;
    }
}

// Returns location and description, in that order. Without a usable PCI address the location is
// kyvPhysLocNotAvailable and the description is empty.
std::pair<std::string, std::string> FCResourceManager::getOemValues(std::string pciAddress)
{
    std::string geoID = kyvUtils().getGeoIDStr(pciAddress);
    if (geoID == kNotAvailable)
    {
        // Keeps the marker out of the description, which then ends in a blank after the address,
        // as in "PCI 0001:01:00.0 ".
        geoID.clear();
    }
    if (pciAddress.empty() || pciAddress == kNotAvailable)
    {
        return std::make_pair(std::string(kyvPhysLocNotAvailable), std::string());
    }
    std::string location = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciAddress);
    return std::make_pair(location, "PCI " + pciAddress + " " + geoID);
}

// Reads leading hexadecimal digits, with or without 0x, and stops at the first other character:
// "0xf1c0" and "f1c0" both give 61888. It returns -1 when there is no digit to start with or the
// value exceeds INT_MAX.
int FCResourceManager::readPciIdText(const std::string& text)
{
    std::size_t at = 0;
    // The prefix is skipped only if a hexadecimal digit follows it; "0x" alone is read as the
    // digit 0 and gives 0. The size test keeps text[2] in range.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[2])) != 0)
    {
        at = 2;
    }
    if (at >= text.size() || std::isxdigit(static_cast<unsigned char>(text[at])) == 0)
    {
        return -1;
    }
    long long value = 0;
    for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])) != 0; ++at)
    {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        // Tested after each digit, so value never exceeds INT_MAX * 16 + 15 and the long long
        // cannot overflow, however long the text is.
        if (value > INT_MAX)
        {
            return -1;
        }
    }
    return static_cast<int>(value);
}

// Looks the four ids up in the model table and returns the part number for this platform family.
// An empty text means that the model is not in the table or has no part number for the family; the
// caller stores that text as it is.
std::string FCResourceManager::getFcaHostCntlrPartNumber(std::string vendorId, std::string deviceId,
                                                         std::string subVendorId, std::string subDeviceId)
{
    // An id that cannot be read becomes -1, which no row of the device list uses, so the lookup
    // then fails as for an unknown model.
    FC_PCI_IDS_KEY key = {readPciIdText(vendorId), readPciIdText(deviceId), readPciIdText(subVendorId),
                          readPciIdText(subDeviceId)};
    auto row = fcPciIdsModelNameMap.find(key);
    if (row == fcPciIdsModelNameMap.end())
    {
        KYV_LOG_DEBUG(kTag,
                      "Unable to fetch the Model string for Vendor : %s, Device : %s,SubVendor : %s, SubDevice : %s",
                      vendorId.c_str(), deviceId.c_str(), subVendorId.c_str(), subDeviceId.c_str());
        return std::string();
    }
    std::string family = kyvUtils::getPlatformFamily();
    std::string partNumber;
    if (kyvDevListPartNumber(row->second, family, partNumber))
    {
        return partNumber;
    }
    KYV_LOG_DEBUG(kTag, "No Fibre Channel part number on platform family [%s]", family.c_str());
    return std::string();
}
