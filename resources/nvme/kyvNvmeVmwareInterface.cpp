/*
 * Collects the NVMe facts of an ESXi host by running esxcli commands and picking values out of
 * their text. The adapter listing comes first, because its names are what the later adapter
 * queries are built from. For one adapter, a single device query supplies four values, further
 * lookups add the PCI, manufacturer and capacity facts, and the results are handed to the device
 * object together. The SMART path is separate: log text to values in field order, then to a record
 * that carries the serial number. A fact that is not found does not stop the others from being
 * collected.
 */
#include "resources/nvme/kyvNvmeVmwareInterface.h"

#include "common/kyvHostText.h"
#include "common/kyvLog.h"
#include "common/kyvShellText.h"
#include "common/kyvTextChars.h"
#include "common/kyvToolLines.h"
#include "common/kyvUtils.h"
#include "platform/PCIeManufacturerResolver.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/nvme/kyvNvmeToolText.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr const char kTag[] = "VMWARE_NVME_INTF";

// Namespace device names carry the drive's model and serial number, padded,
// so they run longer than adapter names; a tool line holds at most 2047
// characters.
constexpr std::size_t kNamespaceNameLimit = 255;

// The labels of the SMART listing, by field number (smartLogFields).
const std::string kSmartLabels[] = {
    "Available Spare Space Below Threshold:",
    "Temperature Warning:",
    "NVM Subsystem Reliability Degradation:",
    "Read Only Mode:",
    "Volatile Memory Backup Device Failure:",
    "Percentage Used:",
    "Power On Hours:",
};
// The labels are looked up by field number, so both lists must grow together. This catches a
// missing label, but not two labels in the wrong order.
static_assert(sizeof(kSmartLabels) / sizeof(kSmartLabels[0]) == smartLogFields.size(), "one label per SMART field");

// The first word of every line of the output, with its line end, as
// "awk '{print $1}'" prints it: a line without a word gives an empty one.
std::vector<std::string> firstWords(const std::vector<std::string>& pieces)
{
    std::vector<std::string> words;
    for (const std::string& line : kyvToolOutputLines(pieces))
    {
        std::vector<std::string> found = kyvWords(line);
        // A blank line still adds an entry, a bare line end, which kyvNvmeAdapterNames drops
        // because it lacks the adapter mark.
        words.push_back((found.empty() ? std::string() : found.front()) + "\n");
    }
    return words;
}

// The field text of the adapter's "esxcli nvme device get" answer.
std::string deviceFieldText(const std::string& deviceName)
{
    // Each call runs the command again, so fetchNvmeProperties calls this once and passes the text
    // to its getters.
    kyvUtils utils;
    return utils.parseEsxiCommandOutputAsCsv(
        utils.executeCliCommandAndFetchOutput("esxcli nvme device get -A " + kyvShellQuote(deviceName)));
}

// The value of `expression` in the field text, cut to the bound of host
// texts (`field` names it in the warning); `missing` is logged with the
// adapter name when there is none.
void fieldValue(const std::string& deviceName, const std::string& fieldText, const char* expression, const char* field,
                const char* missing, std::string& value)
{
    // The output is replaced even when nothing is found, so no value from an earlier adapter can
    // remain in it.
    value = kyvUtils().getValueByRegexFromLocalcli(fieldText, expression);
    kyvBoundHostText(value, field);
    if (value.empty())
    {
        // `missing` serves as the format string here, so it must contain exactly one %s, for the
        // adapter name.
        KYV_LOG_DEBUG(kTag, missing, deviceName.c_str());
    }
}
} // namespace

kyvNvmeVmwareInterface* kyvNvmeVmwareInterface::getInstance()
{
    static kyvNvmeVmwareInterface instance;
    return &instance;
}

void kyvNvmeVmwareInterface::populateNvmeInstances(std::vector<std::string>& names)
{
    // The interface method returns nothing, so the success result is dropped here; a caller that
    // needs it uses listNvmeInstances.
    listNvmeInstances(names);
}

bool kyvNvmeVmwareInterface::listNvmeInstances(std::vector<std::string>& names)
{
    // The tool alone, not piped: its own exit status tells a host without
    // adapters from a listing that failed.
    int status = 0;
    std::vector<std::string> pieces = kyvUtils::runShellCommand("esxcli nvme device list", &status);
    // Status -1 without any output ends the call at once. Any other nonzero status is only logged,
    // and the names that did arrive are still added.
    if (status == -1 && pieces.empty())
    {
        KYV_LOG_ERROR(kTag, "Error occurred in identifying NVMe instances.");
        return false;
    }
    if (status != 0)
    {
        KYV_LOG_DEBUG(kTag, "The NVMe device listing ended with status %d", status);
    }
    for (const std::string& name : kyvNvmeAdapterNames(firstWords(pieces)))
    {
        // The names go into later commands, so they are checked here, before any use. A refused
        // name costs only its own adapter; the loop goes on with the rest.
        if (!kyvIsSafeName(name))
        {
            KYV_LOG_WARNING(kTag, "NVMe adapter name \"%s\" is not a safe name: the adapter is left out",
                            kyvPrintableName(name).c_str());
            continue;
        }
        names.push_back(name);
    }
    if (names.empty())
    {
        KYV_LOG_DEBUG(kTag, "Found zero NVMe instances");
    }
    // Names can be added although the result is false: a listing that printed two adapters and
    // then ended with status 1 adds both. False therefore means that the list may be incomplete,
    // not that it is empty.
    return status == 0;
}

void kyvNvmeVmwareInterface::fetchNvmeProperties(std::string deviceName, INvmeDevice& device)
{
    KYV_LOG_DEBUG(kTag, "The deviceName to query NVMe properties : %s", deviceName.c_str());
    std::string fieldText = deviceFieldText(deviceName);
    std::string serialNumber;
    std::string modelNumber;
    std::string firmwareVersion;
    std::string subsystemVendorId;
    getNvmeSerialNumber(deviceName, fieldText, serialNumber);
    getNvmeModelNumber(deviceName, fieldText, modelNumber);
    getNvmeFirmwareVersion(deviceName, fieldText, firmwareVersion);
    getNvmeSubSystemvendorID(deviceName, fieldText, subsystemVendorId);
    std::string pciAddress;
    // The order matters from here on: the PCIe properties need this address, and the manufacturer
    // lookup needs both the address and the subsystem vendor id.
    getNvmePCIAddress(deviceName, pciAddress);
    std::string pciDescription;
    int slot = -1;
    std::string physicalLocation;
    getNvmePCIeProperties(pciAddress, pciDescription, slot, physicalLocation);
    std::string manufacturer;
    getNvmeManufacturer(pciAddress, subsystemVendorId, manufacturer);
    // Has to start at 0, because the getter adds to the value it is given.
    long long capacityBytesDetected = 0;
    getNvmeCapacityBytesDetected(deviceName, capacityBytesDetected);
    device.setBasicProperties(modelNumber, serialNumber, firmwareVersion, pciAddress, manufacturer,
                              capacityBytesDetected);
    device.setPCIeProperties(pciDescription, slot, physicalLocation);
}

void kyvNvmeVmwareInterface::getNvmeSerialNumber(std::string deviceName, std::string fieldText,
                                                 std::string& serialNumber)
{
    // The comma in the pattern ties the match to the start of a field, so a longer label that
    // merely ends in "Serial Number:" is not taken for this one.
    fieldValue(deviceName, fieldText, ",Serial Number: \\S+", "NVMe serial number",
               "Cound not fetch Serial Number for %s", serialNumber);
}

void kyvNvmeVmwareInterface::getNvmeModelNumber(std::string deviceName, std::string fieldText, std::string& modelNumber)
{
    // \S+ ends the match at the first white space in the field text.
    fieldValue(deviceName, fieldText, ",Model Number: \\S+", "NVMe model number", "Cound not fetch Model Number for %s",
               modelNumber);
}

void kyvNvmeVmwareInterface::getNvmeFirmwareVersion(std::string deviceName, std::string fieldText,
                                                    std::string& firmwareVersion)
{
    fieldValue(deviceName, fieldText, ",Firmware Revision: \\S+", "NVMe firmware revision",
               "Cound not fetch Firmware Version for %s", firmwareVersion);
}

void kyvNvmeVmwareInterface::getNvmeSubSystemvendorID(std::string deviceName, std::string fieldText,
                                                      std::string& subsystemVendorId)
{
    fieldValue(deviceName, fieldText, ",PCISSVID: 0x[A-Za-z0-9]{4}", "NVMe subsystem vendor id",
               "Cound not fetch SubSystem VendorID for %s", subsystemVendorId);
    // Works in place on what the lookup has just stored. A missing id stays empty and is still
    // passed on to the manufacturer lookup.
    subsystemVendorId = kyvNvmeSubsystemVendorId(subsystemVendorId);
}

void kyvNvmeVmwareInterface::getNvmePCIAddress(std::string deviceName, std::string& pciAddress)
{
    // The address stands above the adapter name in the listing, so grep also prints the 20 lines
    // before the match. With -w the name must match as a whole word; otherwise vmhba1 would also
    // select the lines of vmhba10.
    kyvUtils utils;
    // "--": the name is a word to match, whatever it starts with.
    std::string fieldText = utils.parseEsxiCommandOutputAsCsv(utils.executeCliCommandAndFetchOutput(
        "esxcli hardware pci list | grep -B 20 -w -- " + kyvShellQuote(deviceName)));
    fieldValue(deviceName, fieldText, ",Address: \\S+", "NVMe PCI address", "Cound not fetch PCI Address for %s",
               pciAddress);
}

void kyvNvmeVmwareInterface::getNvmePCIeProperties(std::string pciAddress, std::string& pciDescription, int& slot,
                                                   std::string& physicalLocation)
{
    std::string geoID = kyvUtils().getGeoIDStr(pciAddress);
    // This marker text would otherwise end up in the description. Without an id the description
    // keeps its closing blank, as in "PCI 0000:3b:00.0 ".
    if (geoID == "NotAvailable")
    {
        geoID.clear();
    }
    pciDescription = "PCI " + pciAddress + " " + geoID;
    physicalLocation = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciAddress);
    // The slot is -1 whatever the address; the position of the drive is carried by the physical
    // location alone.
    slot = -1;
}

void kyvNvmeVmwareInterface::getNvmeManufacturer(std::string pciAddress, std::string subsystemVendorId,
                                                 std::string& manufacturer)
{
    PCIeManufacturerResolver().fetchManufacturer(pciAddress, subsystemVendorId, manufacturer);
}

// Appends to `namespaces` and returns the number of rows, which can be larger than the number of
// names added. Three rows, one of them with nothing but its id, return 3 and add two names, so
// walk the list rather than count up to the result.
int kyvNvmeVmwareInterface::getNamespaceListsForThisDevice(std::string deviceName, std::vector<std::string>& namespaces)
{
    std::vector<std::string> lines =
        kyvUtils().executeCliCommandAndFetchOutput("esxcli nvme device namespace list -A " + kyvShellQuote(deviceName));
    if (lines.empty())
    {
        KYV_LOG_DEBUG(kTag, "No namespaces identified for %s", deviceName.c_str());
        return 0;
    }
    kyvNvmeNamespaceRows rows = kyvNvmeNamespaceListing(lines);
    for (const std::string& namespaceId : rows.unnamed)
    {
        KYV_LOG_DEBUG(kTag, "Device Name missing for Namespace ID : %s", namespaceId.c_str());
    }
    namespaces.insert(namespaces.end(), rows.names.begin(), rows.names.end());
    KYV_LOG_DEBUG(kTag, "Device : %s, Number of Namespaces : %d", deviceName.c_str(), rows.count);
    return rows.count;
}

std::vector<std::string> kyvNvmeVmwareInterface::fetchNamespaceAttributes(std::string namespaceName)
{
    // The name was read from tool output and is about to become part of a shell command. A refused
    // name gives an empty list, which the capacity sum skips.
    if (!kyvIsSafeName(namespaceName, kNamespaceNameLimit))
    {
        KYV_LOG_WARNING(kTag, "Namespace name \"%s\" is not a safe name: its capacity is not looked up",
                        kyvPrintableName(namespaceName).c_str());
        return {};
    }
    // A fixed string: the name's dots match only dots.
    std::vector<std::string> lines = kyvUtils().executeCliCommandAndFetchOutput(
        "esxcli storage core device capacity list | grep -F -- " + kyvShellQuote(namespaceName));
    if (lines.empty())
    {
        KYV_LOG_DEBUG(kTag, "Could not fetch namespace attributes for %s", namespaceName.c_str());
        return {};
    }
    // The words of all matching lines form one list. If grep keeps several lines, the first line's
    // words come first, and the size is read from the third and fourth word of the whole list.
    return kyvNvmeWords(lines);
}

// Adds the bytes of each namespace to the value passed in: from 0, two namespaces of 512000 bytes
// give 1024000. A namespace that cannot be read is left out, so the sum can be smaller than the
// drive and is no proof that every namespace was counted.
void kyvNvmeVmwareInterface::getNvmeCapacityBytesDetected(std::string deviceName, long long& capacityBytesDetected)
{
    std::vector<std::string> namespaces;
    getNamespaceListsForThisDevice(deviceName, namespaces);
    for (const std::string& name : namespaces)
    {
        KYV_LOG_DEBUG(kTag, "The namespaceID is %s", kyvPrintableName(name).c_str());
        std::vector<std::string> words = fetchNamespaceAttributes(name);
        // fetchNamespaceAttributes has already logged the reason for an empty answer.
        if (words.empty())
        {
            continue;
        }
        long long bytes = 0;
        if (!kyvNvmeNamespaceBytes(words, bytes))
        {
            KYV_LOG_DEBUG(kTag, "The capacity of namespace %s is not known (%zu words): it adds nothing", name.c_str(),
                          words.size());
            continue;
        }
        // The sum goes into a temporary because the builtin stores a wrapped number on overflow,
        // which must not replace the total reached so far.
        long long sum = 0;
        if (__builtin_add_overflow(capacityBytesDetected, bytes, &sum))
        {
            KYV_LOG_DEBUG(kTag, "The capacity of namespace %s does not fit the sum: it adds nothing", name.c_str());
            continue;
        }
        capacityBytesDetected = sum;
    }
    KYV_LOG_DEBUG(kTag, "The capacityBytesDetected is %lld", capacityBytesDetected);
}

void kyvNvmeVmwareInterface::getNvmeSmartLogInfo(std::string deviceName, kyvNvmeSmartInfo& info)
{
    // The result, whether the tool printed anything, is dropped here; readNvmeSmartLog itself
    // returns it.
    readNvmeSmartLog(std::move(deviceName), info);
}

bool kyvNvmeVmwareInterface::readNvmeSmartLog(std::string deviceName, kyvNvmeSmartInfo& info)
{
    kyvUtils utils;
    std::vector<std::string> lines =
        utils.executeCliCommandAndFetchOutput("esxcli nvme device log smart get -A " + kyvShellQuote(deviceName));
    // Has to be worked out before the lines are moved into the parser below, which leaves the
    // vector with unspecified content. Lines of nothing but white space do not count as an answer.
    bool printed = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find_first_not_of(" \t\r\n") != std::string::npos;
    });
    std::string fieldText = utils.parseEsxiCommandOutputAsCsv(std::move(lines));
    std::vector<std::string> values;
    for (int field : smartLogFields)
    {
        // One entry is added per field, found or not, so that the position in the list equals the
        // field number by which kyvNvmeSmartRecord reads it. Skipping a missing value would shift
        // all later ones.
        values.push_back(utils.getValueByRegexFromLocalcli(
            fieldText, "," + kSmartLabels[static_cast<std::size_t>(field)] + " \\S+"));
    }
    setSmartInfo(deviceName, values, info);
    // `info` has been overwritten in either case. After false its state and health rest on no
    // SMART output, so test the result before acting on them.
    return printed;
}

void kyvNvmeVmwareInterface::setSmartInfo(std::string deviceName, std::vector<std::string> values,
                                          kyvNvmeSmartInfo& info)
{
    std::string serialNumber;
    // The serial number comes from a fresh device query, not from the SMART text. It is the key by
    // which the inventory manager finds the records to update.
    getNvmeSerialNumber(deviceName, deviceFieldText(deviceName), serialNumber);
    // The whole record is assigned, so no flag of an earlier reading survives in it.
    info = kyvNvmeSmartRecord(serialNumber, values);
}
