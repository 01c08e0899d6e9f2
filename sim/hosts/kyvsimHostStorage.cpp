// The storage side of a simulated host as sysfs shows it: the PCI functions
// of the SCSI hosts, the hosts in the near (<address>/hostN) and far
// (<address>/ataM/hostN) layouts with their class links, and the SCSI
// devices behind them with their attributes, block and SCSI generic nodes.
// Every SCSI generic node is a regular file dev/sgN, and the simulated drive
// behind it answers from sim/scsi/sgN.json (sim/scsi).
#include "kyvsimHost.h"
#include "kyvsimScsi.h"

#include <cctype>

namespace kyvsim
{
namespace
{
bool isEntryName(const std::string& name)
{
    // A name has to be a single path component. The slash is not among the allowed characters, but
    // "." and ".." consist of allowed ones and need this test of their own.
    if (name.empty() || name == "." || name == "..")
    {
        return false;
    }
    for (char c : name)
    {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold for bytes above 127. The colon is allowed for names such as "scsi_generic:sg0".
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-' && c != '.' && c != ':')
        {
            return false;
        }
    }
    return true;
}

bool intMember(const Json::Value& object, const char* name, long long fallback, long long low, long long high,
               long long& out, std::string& error)
{
    // The fallback is stored before any check, so the output is overwritten even when the member
    // turns out to be wrong. Callers that want to keep a current value pass it as the fallback.
    out = fallback;
    if (!object.isMember(name))
    {
        return true;
    }
    // Both limits are inclusive. The type test comes first because asInt64 throws for a value that
    // does not convert.
    if (!object[name].isInt64() || object[name].asInt64() < low || object[name].asInt64() > high)
    {
        error = std::string("\"") + name + "\" is a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = object[name].asInt64();
    return true;
}

std::string padded(const std::string& text, std::size_t width)
{
    // A longer text is returned uncut, and one that fits exactly gets no extra space: "ATA" at
    // width 8 gets five spaces.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string bytesText(const std::vector<std::uint8_t>& bytes)
{
    // The text is built by length, so zero bytes inside the data are kept.
    return std::string(bytes.begin(), bytes.end());
}

// The attribute files of one directory: generated ones, then the
// description's "attributes" over them (a text gets its line feed, {"hex":
// "..."} gives raw bytes, null leaves the file out).
bool attributeFiles(const Json::Value& attributes, std::map<std::string, std::string>& files, std::string& error)
{
    // An absent member and an explicit null both leave the generated files as they are.
    if (attributes.isNull())
    {
        return true;
    }
    if (!attributes.isObject())
    {
        error = "\"attributes\" is an object";
        return false;
    }
    for (const std::string& name : attributes.getMemberNames())
    {
        const Json::Value& value = attributes[name];
        // The name becomes a file name below the directory, so it must not contain a slash or step
        // upwards.
        if (!isEntryName(name))
        {
            error = "\"" + name + "\" is no attribute name";
            return false;
        }
        std::vector<std::uint8_t> bytes;
        if (value.isNull())
        {
            // Removing a name that was not generated does nothing and is no error.
            files.erase(name);
        }
        else if (value.isString())
        {
            files[name] = value.asString() + "\n";
        }
        else if (value.isObject() && value["hex"].isString() && hexBytes(value["hex"].asString(), bytes))
        {
            // Raw bytes get no line feed, unlike texts. Digits that hexBytes refuses make the
            // condition above fail and end in the error below.
            files[name] = bytesText(bytes);
        }
        else
        {
            error = "attribute \"" + name + "\" is a text, {\"hex\": \"...\"} or null";
            return false;
        }
    }
    return true;
}

void putFiles(HostRoot& host, const std::string& directory, const std::map<std::string, std::string>& files)
{
    for (const auto& file : files)
    {
        // The map holds bare file names, and the directory is put in front here. An attribute
        // removed from the map simply does not get written; a file already in the root under that
        // path stays.
        host.files[directory + "/" + file.first] = file.second;
    }
}

// Objects merge member by member; anything else replaces.
void mergeInto(Json::Value& base, const Json::Value& over)
{
    for (const std::string& name : over.getMemberNames())
    {
        // Looking up an absent name in the base creates it as null, which is not an object, so it
        // takes the new value. Over {"a": {"x": 1, "y": 2}}, {"a": {"y": 3}} keeps x and changes
        // y, whereas an array replaces the old array whole. A null is stored as null and removes
        // nothing. Both arguments must be objects.
        if (base[name].isObject() && over[name].isObject())
        {
            mergeInto(base[name], over[name]);
        }
        else
        {
            base[name] = over[name];
        }
    }
}

// What the drive's log and mode pages, defect list and, for a SATA drive,
// its IDENTIFY data and ATA logs report.
bool healthFacts(const Json::Value& entry, ScsiDriveFacts& facts, std::string& error)
{
    // The numbers are read into wide locals and narrowed once all have passed their ranges. The
    // current facts serve as fallbacks, so absent members change nothing. The limit for the hours
    // is 0xFFFFFFFF / 60 = 71582788, the largest count whose minutes still fit 32 bits.
    long long temperature = 0;
    long long maxTemperature = 0;
    long long wear = 0;
    long long hours = 0;
    long long protocol = 0;
    std::string exception;
    if (!intMember(entry, "temperature", facts.temperature, -128, 255, temperature, error) ||
        !intMember(entry, "maxTemperature", facts.maxTemperature, -128, 255, maxTemperature, error) ||
        !intMember(entry, "wear", facts.wear, -1, 255, wear, error) ||
        !intMember(entry, "powerOnHours", facts.powerOnHours, 0, 0xFFFFFFFFLL / 60, hours, error) ||
        !intMember(entry, "protocolId", facts.protocolId, 0, 15, protocol, error) ||
        !textMember(entry, "exception", exception, error))
    {
        return false;
    }
    facts.temperature = static_cast<int>(temperature);
    facts.maxTemperature = static_cast<int>(maxTemperature);
    facts.wear = static_cast<int>(wear);
    facts.powerOnHours = static_cast<unsigned>(hours);
    facts.protocolId = static_cast<unsigned>(protocol);
    std::vector<std::uint8_t> code;
    // An empty or absent text means no exception and skips the check. Otherwise exactly two bytes
    // are needed, ASC first.
    if (!exception.empty() && (!hexBytes(exception, code) || code.size() != 2))
    {
        error = "\"exception\" is ASC and ASCQ, four hexadecimal digits";
        return false;
    }
    // The first byte moves to the upper half: "5D10" gives 0x5D and 0x10, which combine to 0x5D10.
    facts.exception = code.empty() ? 0 : static_cast<unsigned>(code[0] << 8 | code[1]);
    const Json::Value& defects = entry["defects"];
    long long format = 0;
    long long length = 0;
    if (!defects.isNull() &&
        (!defects.isObject() || !intMember(defects, "format", facts.defectFormat, 0, 7, format, error) ||
         !intMember(defects, "length", facts.defectListLength, 0, 4092, length, error)))
    {
        // A value that is no object leaves the error empty, while intMember fills it in. Telling
        // the two apart this way requires that the error is empty when the function is entered.
        error = "\"defects\": " + (error.empty() ? std::string("an object") : error);
        return false;
    }
    // Without this second test an absent "defects" would overwrite the default facts with the
    // zeros of the two locals.
    if (!defects.isNull())
    {
        facts.defectFormat = static_cast<unsigned>(format);
        facts.defectListLength = static_cast<unsigned>(length);
    }
    const Json::Value& sata = entry["sata"];
    // The presence of the member decides: without it the drive is left as it is, while an empty
    // object already makes it a SATA drive with the default words.
    if (sata.isNull())
    {
        return true;
    }
    long long word76 = 0;
    long long word80 = 0;
    long long errors = 0;
    if (!sata.isObject() || !intMember(sata, "word76", facts.word76, 0, 0xFFFF, word76, error) ||
        !intMember(sata, "word80", facts.word80, 0, 0xFFFF, word80, error) ||
        !intMember(sata, "errorLogIndex", 0, 0, 0xFFFF, errors, error) ||
        !textMember(sata, "vendorLog", facts.vendorLog, error))
    {
        error = "\"sata\": " + (error.empty() ? std::string("an object") : error);
        return false;
    }
    // This is set after the checks, so a refused "sata" does not mark the drive.
    facts.sata = true;
    facts.word76 = static_cast<unsigned>(word76);
    facts.word80 = static_cast<unsigned>(word80);
    facts.errorLogIndex = static_cast<unsigned>(errors);
    return true;
}

bool addDevice(const Json::Value& entry, long long hostNumber, const std::string& hostDirectory, HostRoot& host,
               std::string& error)
{
    if (!entry.isObject())
    {
        error = "a device is an object";
        return false;
    }
    long long channel = 0;
    long long target = 0;
    long long lun = 0;
    long long type = 0;
    long long rotation = 0;
    // The allowed range starts at 1 because the length is used as a divisor when the last block
    // address is worked out.
    long long blockLength = 512;
    ScsiDriveFacts facts;
    std::string state = "running";
    std::string durable;
    std::string block;
    if (!intMember(entry, "channel", 0, 0, 255, channel, error) ||
        !intMember(entry, "target", 0, 0, 65535, target, error) || !intMember(entry, "lun", 0, 0, 65535, lun, error) ||
        !intMember(entry, "type", 0, 0, 31, type, error) ||
        !intMember(entry, "rotationRate", 0, 0, 65535, rotation, error) ||
        !intMember(entry, "blockLength", 512, 1, 1 << 20, blockLength, error) ||
        !textMember(entry, "vendor", facts.vendor, error) || !textMember(entry, "model", facts.model, error) ||
        !textMember(entry, "revision", facts.revision, error) || !textMember(entry, "serial", facts.serial, error) ||
        !textMember(entry, "state", state, error) || !textMember(entry, "durableName", durable, error) ||
        !textMember(entry, "block", block, error))
    {
        return false;
    }
    if (!healthFacts(entry, facts, error))
    {
        return false;
    }
    facts.type = static_cast<int>(type);
    facts.rotationRate = static_cast<unsigned>(rotation);
    facts.blockLength = static_cast<unsigned>(blockLength);
    // The 32 digits make 16 bytes. An absent name leaves the list empty, and page 83 is then not
    // generated.
    if (!durable.empty() && (!hexBytes(durable, facts.durableName) || facts.durableName.size() != 16))
    {
        error = "\"durableName\" is 32 hexadecimal digits";
        return false;
    }
    // "sectors": the block node's size attribute; a text is written as it
    // stands, null leaves the attribute out.
    std::string sizeText;
    // Three cases are kept apart: a size to write, no size file at all, and the default of 0.
    bool hasSize = true;
    const Json::Value& sectors = entry["sectors"];
    if (sectors.isUInt64())
    {
        sizeText = std::to_string(sectors.asUInt64());
        // The member counts 512-byte sectors, the drive counts its own blocks. With 7814037168
        // sectors and 4096-byte blocks this gives 976754646 blocks, so the last address is
        // 976754645. For no blocks the address stays 0, because subtracting from an unsigned 0
        // would wrap.
        facts.lastLba = sectors.asUInt64() * 512 / facts.blockLength;
        facts.lastLba -= facts.lastLba > 0 ? 1 : 0;
    }
    else if (sectors.isString())
    {
        // A text does not change the drive's last address, since it need not be a number.
        sizeText = sectors.asString();
    }
    else if (entry.isMember("sectors") && sectors.isNull())
    {
        // A lookup gives null for an absent member as well, so the condition above also asks
        // isMember to tell the two apart.
        hasSize = false;
    }
    else
    {
        sizeText = "0";
    }
    // This comes after "sectors" so that it wins over the derived address. The size file is not
    // changed, which lets the drive and the block node report different capacities.
    if (entry.isMember("lastLba"))
    {
        if (!entry["lastLba"].isUInt64())
        {
            error = "\"lastLba\" is a block address";
            return false;
        }
        facts.lastLba = entry["lastLba"].asUInt64();
    }

    // The name is host, channel, target and LUN. Host 2 with target 5 gives "2:0:5:0", which lies
    // in the directory "target2:0:5" below the host.
    const std::string name = std::to_string(hostNumber) + ":" + std::to_string(channel) + ":" + std::to_string(target) +
                             ":" + std::to_string(lun);
    const std::string targetDirectory = hostDirectory + "/target" + std::to_string(hostNumber) + ":" +
                                        std::to_string(channel) + ":" + std::to_string(target);
    const std::string device = targetDirectory + "/" + name;

    // Vendor, model and revision are padded to 8, 16 and 4 characters, the widths of these fields
    // in a standard INQUIRY answer. The inquiry and page files hold raw bytes, hence no line feed.
    std::map<std::string, std::string> files = {
        {"type", std::to_string(type) + "\n"},
        {"vendor", padded(facts.vendor, 8) + "\n"},
        {"model", padded(facts.model, 16) + "\n"},
        {"rev", padded(facts.revision, 4) + "\n"},
        {"state", state + "\n"},
        {"inquiry", bytesText(standardInquiry(facts))},
        {"vpd_pg80", bytesText(vpdPage80(facts.serial))},
    };
    if (!facts.durableName.empty())
    {
        files["vpd_pg83"] = bytesText(vpdPage83(facts.durableName));
    }
    // The description's attributes are applied to the finished map before it is written, so they
    // can replace or remove generated files, page 83 included.
    if (!attributeFiles(entry["attributes"], files, error))
    {
        return false;
    }
    // From here on the root is changed, although the block and generic members are still
    // unchecked. A later failure leaves these files and links behind.
    putFiles(host, device, files);
    // The key is the link and the value its target. The class link leads to the entry below the
    // device, and the entry's "device" link leads back to the device directory.
    host.links[device + "/scsi_device/" + name + "/device"] = device;
    host.links["/sys/class/scsi_device/" + name] = device + "/scsi_device/" + name;

    if (!block.empty())
    {
        if (!isEntryName(block))
        {
            error = "\"" + block + "\" is no block device name";
            return false;
        }
        // An older kernel keeps the node one directory further down.
        bool nested = entry.get("nestedBlock", false).asBool();
        std::string blockDirectory = device + (nested ? "/block/block/" : "/block/") + block;
        if (hasSize)
        {
            host.files[blockDirectory + "/size"] = sizeText + "\n";
        }
        // The links are set even when the size file is left out, so the block device can still be
        // found and traced to its SCSI device.
        host.links[blockDirectory + "/device"] = device;
        host.links["/sys/block/" + block] = blockDirectory;
    }

    // One name and a list of names are brought to the same form. Without the member the list stays
    // empty and no node is made; an explicit null ends in the error.
    Json::Value generic(Json::arrayValue);
    if (entry["generic"].isString())
    {
        generic.append(entry["generic"]);
    }
    else if (entry["generic"].isArray())
    {
        generic = entry["generic"];
    }
    else if (entry.isMember("generic"))
    {
        error = "\"generic\" is a node name or an array of them";
        return false;
    }
    // The answers are derived from the same facts as the attribute files above, so both agree
    // unless the description overrides one of them. The "drive" member is merged in last and wins.
    Json::Value drive = driveDescription(facts);
    if (entry.isMember("drive"))
    {
        if (!entry["drive"].isObject())
        {
            error = "\"drive\" is an object";
            return false;
        }
        mergeInto(drive, entry["drive"]);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = " ";
    for (const Json::Value& node : generic)
    {
        unsigned minor = 0;
        // Anything but a text becomes an empty name, which isEntryName refuses, so one check
        // covers both faults.
        std::string entryName = node.isString() ? node.asString() : std::string();
        if (!isEntryName(entryName))
        {
            error = "\"generic\" holds SCSI generic node names";
            return false;
        }
        // "scsi_generic:sgN" is how an older kernel names the entry.
        const std::string prefix = "scsi_generic:";
        std::string nodeName =
            entryName.compare(0, prefix.size(), prefix) == 0 ? entryName.substr(prefix.size()) : entryName;
        // The directory keeps the full entry name, whereas the node and the drive's file use the
        // short one: "scsi_generic:sg3" leads to "/dev/sg3" and "sg3.json".
        std::string genericDirectory = device + "/scsi_generic/" + entryName;
        // For "sg3" the dev file reads 21:3. A name of another form leaves the minor number at 0.
        std::sscanf(nodeName.c_str(), "sg%u", &minor);
        host.files[genericDirectory + "/dev"] = "21:" + std::to_string(minor) + "\n";
        host.links[genericDirectory + "/device"] = device;
        // The short name is checked again, because cutting off the prefix can leave an empty name
        // or "..". Such an entry keeps its sysfs directory but gets no node.
        if (isEntryName(nodeName))
        {
            host.files["/dev/" + nodeName] = "";
            // Every node of a device gets a copy of the same description, so a drive listed under
            // two nodes answers alike on both.
            host.files["/sim/scsi/" + nodeName + ".json"] = Json::writeString(writer, drive) + "\n";
        }
    }
    return true;
}

const HostPciDevice* findPci(const HostRoot& host, const std::string& address)
{
    for (const HostPciDevice& device : host.pciDevices)
    {
        // Addresses are compared as text, so the spelling must match the PCI list, letter case
        // included. The pointer refers into the root's device list and holds until that list
        // changes.
        if (device.address == address)
        {
            return &device;
        }
    }
    return nullptr;
}

bool addScsiHost(const Json::Value& entry, HostRoot& host, std::string& error)
{
    if (!entry.isObject())
    {
        error = "a SCSI host is an object";
        return false;
    }
    // The ATA number defaults to the host number plus one, so host 2 sits under "ata3". This works
    // because "number" is read earlier in the chain below.
    long long number = 0;
    long long ata = 0;
    std::string address;
    std::string layout = "near";
    if (!intMember(entry, "number", 0, 0, 65535, number, error) || !textMember(entry, "pci", address, error) ||
        !textMember(entry, "layout", layout, error) || !intMember(entry, "ata", number + 1, 0, 65535, ata, error))
    {
        return false;
    }
    if (layout != "near" && layout != "far")
    {
        error = "\"layout\" is near or far";
        return false;
    }
    // Members are read in name order, so "pci" is known by now: the
    // identifiers come from there and cannot disagree with the PCI list.
    const HostPciDevice* pci = findPci(host, address);
    std::string pciDirectory;
    if (pci == nullptr || !pciDevicePath(address, pciDirectory))
    {
        error = "SCSI host " + std::to_string(number) + ": \"pci\" lists no device at \"" + address + "\"";
        return false;
    }
    // Several SCSI hosts may share one PCI function; each writes the same identifiers to the same
    // files again.
    host.files[pciDirectory + "/vendor"] = pci->vendorId + "\n";
    host.files[pciDirectory + "/device"] = pci->deviceId + "\n";
    host.files[pciDirectory + "/subsystem_vendor"] = pci->subVendorId + "\n";
    host.files[pciDirectory + "/subsystem_device"] = pci->subDeviceId + "\n";

    const std::string hostName = "host" + std::to_string(number);
    // For host 2 the near layout gives "host2" right below the PCI directory, and the far one
    // gives "ata3/host2".
    const std::string hostDirectory =
        pciDirectory + (layout == "far" ? "/ata" + std::to_string(ata) : std::string()) + "/" + hostName;
    const std::string classDirectory = hostDirectory + "/scsi_host/" + hostName;
    // These are defaults that the host's "attributes" can replace or remove before anything is
    // written to the class directory.
    std::map<std::string, std::string> files = {{"state", "running\n"}, {"proc_name", "simsas\n"}};
    if (!attributeFiles(entry["attributes"], files, error))
    {
        return false;
    }
    putFiles(host, classDirectory, files);
    host.links[classDirectory + "/device"] = hostDirectory;
    host.links["/sys/class/scsi_host/" + hostName] = classDirectory;

    const Json::Value& devices = entry["devices"];
    // A host without "devices" is valid: looping over null runs no rounds, so just the host itself
    // is added.
    if (!devices.isNull() && !devices.isArray())
    {
        error = "\"devices\" is an array";
        return false;
    }
    for (const Json::Value& device : devices)
    {
        if (!addDevice(device, number, hostDirectory, host, error))
        {
            // The host's name is put in front because the messages from addDevice do not say which
            // host they concern.
            error = hostName + ": " + error;
            return false;
        }
    }
    return true;
}
} // namespace

// {"hosts": [{"number": 2, "pci": "0000:3b:00.0", "layout": "near", "attributes": {...},
//   "devices": [{"channel": 0, "target": 0, "lun": 0, "generic": "sg0", "block": "sda", ...}]}]}
bool addStorage(const Json::Value& value, HostRoot& host, std::string& error)
{
    // The object test has to come first, since looking up "hosts" in another type is an error in
    // JsonCpp. An empty array is accepted and adds nothing.
    if (!value.isObject() || !value["hosts"].isArray())
    {
        error = "\"storage\" is an object with \"hosts\"";
        return false;
    }
    for (const Json::Value& entry : value["hosts"])
    {
        // The first host that fails ends the section; the files and links of the hosts before it
        // remain in the root.
        if (!addScsiHost(entry, host, error))
        {
            return false;
        }
    }
    return true;
}

} // namespace kyvsim
