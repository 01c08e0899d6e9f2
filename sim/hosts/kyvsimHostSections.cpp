// The members of a host description and what each adds to the root. A new
// kind of device is one more function here (or in a file of its own) and
// one more row of the table at the end.
#include "kyvsimHost.h"

#include <algorithm>
#include <sstream>

namespace kyvsim
{
namespace
{
// Error texts in these functions state the form that was expected, so a caller can put the
// member's name in front of them without rewording.
bool requireObject(const Json::Value& value, const char* what, std::string& error)
{
    if (!value.isObject())
    {
        error = std::string(what) + " is an object";
        return false;
    }
    return true;
}

bool addSmbios(const Json::Value& value, HostRoot& host, std::string& error)
{
    // The parse result is both the flag and the return value, so a description that fails to parse
    // leaves hasSmbios false.
    host.hasSmbios = smbiosFromJson(value, host.smbios, error);
    return host.hasSmbios;
}

// "localcli system version get"
bool addOs(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!requireObject(value, "os", error))
    {
        return false;
    }
    // These defaults hold for members the description leaves out, because textMember does not
    // touch its target then. An empty object therefore still yields a complete version answer.
    std::string product = "VMware ESXi";
    std::string version = "7.0.3";
    std::string build = "Releasebuild-0000001";
    std::string update = "3";
    std::string patch = "0";
    if (!textMember(value, "product", product, error) || !textMember(value, "version", version, error) ||
        !textMember(value, "build", build, error) || !textMember(value, "update", update, error) ||
        !textMember(value, "patch", patch, error))
    {
        return false;
    }
    // An answer pairs the full argument list with the text to print. Each field goes on a line of
    // its own, indented by three spaces, as "Name: value".
    HostToolAnswer answer;
    answer.command = {"localcli", "system", "version", "get"};
    answer.output = "   Product: " + product + "\n   Version: " + version + "\n   Build: " + build +
                    "\n   Update: " + update + "\n   Patch: " + patch + "\n";
    host.tools.push_back(answer);
    return true;
}

// A whole number of MB; `out` stays as it is when the member is absent.
bool megabytesMember(const Json::Value& object, const char* name, long long& out, std::string& error)
{
    if (!object.isMember(name))
    {
        return true;
    }
    // JsonCpp also counts a real number without a fraction as an integer here, so 1024.0 is taken
    // and 1024.5 is refused. The check has to come before asInt64, which throws for a value it
    // cannot convert.
    if (!object[name].isInt64())
    {
        error = std::string("\"") + name + "\" is a whole number of MB";
        return false;
    }
    out = object[name].asInt64();
    return true;
}

// {"totalMB": 1048576, "freeMB": 262144}: one sample of "esxtop -b" with the
// memory counters. Only the real esxtop reads its configuration file, so the
// root needs none.
bool addMemory(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!requireObject(value, "memory", error))
    {
        return false;
    }
    // With {"freeMB": 262144} alone the total stays at 1048576, so a quarter of the memory is
    // reported free. An empty object reports half of it free.
    long long totalMB = 1048576;
    long long freeMB = 524288;
    if (!megabytesMember(value, "totalMB", totalMB, error) || !megabytesMember(value, "freeMB", freeMB, error))
    {
        return false;
    }
    const std::string configuration = "/opt/qel/kyv/data/esxtopconf";
    // Values match their headings by position: time, overcommit, machine, kernel and free memory.
    // Just the machine and free values come from the description. With the defaults the row ends
    // in "1048576","2048","524288", so a new column needs its heading and its value at the same
    // place in both rows.
    HostToolAnswer answer;
    answer.command = {"esxtop", "-c", configuration, "-b", "-n", "1"};
    // The header row ends with a comma, each value is quoted.
    answer.output = "\"(PDH-CSV 4.0) (UTC)(0)\",\"\\\\esx\\Memory\\Memory Overcommit (1 Minute Avg)\","
                    "\"\\\\esx\\Memory\\Machine MBytes\",\"\\\\esx\\Memory\\Kernel MBytes\","
                    "\"\\\\esx\\Memory\\Free MBytes\",\n"
                    "\"01/01/2024 00:00:00\",\"0.00\",\"" +
                    std::to_string(totalMB) + "\",\"2048\",\"" + std::to_string(freeMB) + "\",\n";
    host.tools.push_back(answer);
    return true;
}

// {"headerColon": true, "devices": [{"address": "0000:3b:00.0", "vendorId": "0x8086", ...}]}
bool addPci(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!requireObject(value, "pci", error))
    {
        return false;
    }
    // Without this member the root keeps the setting it came with; the member has to be a real
    // boolean, not 0 or 1.
    if (value.isMember("headerColon"))
    {
        if (!value["headerColon"].isBool())
        {
            error = "\"headerColon\" is true or false";
            return false;
        }
        host.pciHeaderColon = value["headerColon"].asBool();
    }
    // Looking up an absent member of a const value yields null, so a missing "devices" is refused
    // here, while an empty array passes and adds nothing.
    if (!value["devices"].isArray())
    {
        error = "\"devices\" is an array";
        return false;
    }
    for (const Json::Value& entry : value["devices"])
    {
        HostPciDevice device;
        // The chain stops at the first failure, and the step that failed has already set the
        // error. The object check must stay in front, since JsonCpp does not allow member lookups
        // on a number or a text.
        if (!requireObject(entry, "a device", error) || !textMember(entry, "address", device.address, error) ||
            !textMember(entry, "vendorId", device.vendorId, error) ||
            !textMember(entry, "deviceId", device.deviceId, error) ||
            !textMember(entry, "subVendorId", device.subVendorId, error) ||
            !textMember(entry, "subDeviceId", device.subDeviceId, error) ||
            !textMember(entry, "vendorName", device.vendorName, error) ||
            !textMember(entry, "deviceName", device.deviceName, error) ||
            !textMember(entry, "classId", device.classId, error) ||
            !textMember(entry, "className", device.className, error) ||
            !textMember(entry, "vmkernelName", device.vmkernelName, error) ||
            !textMember(entry, "moduleName", device.moduleName, error))
        {
            return false;
        }
        // The parsed parts are dropped; parsing just proves that the address is well formed. The
        // device keeps the address as written, and the storage section later looks it up by that
        // exact text.
        SmbiosPciRecord parts;
        if (!parsePciAddress(device.address, parts))
        {
            error = "\"" + device.address + "\" is no PCI address";
            return false;
        }
        // Duplicate addresses are not refused. Both entries stay in the list, and a search from
        // the front, as in findPci, finds the earlier one.
        host.pciDevices.push_back(device);
    }
    return true;
}

// kyv.conf members over the generator's own (log files under the root).
bool addConfig(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!requireObject(value, "config", error))
    {
        return false;
    }
    for (const std::string& name : value.getMemberNames())
    {
        // Values of any JSON type are copied as they stand. A name the root already has is
        // replaced whole, not merged, and names not mentioned here keep their values.
        host.config[name] = value[name];
    }
    return true;
}

// {"doorBell": "WriteInventory"}
bool addRmc(const Json::Value& value, HostRoot& host, std::string& error)
{
    // The door bell text is read straight into the root, so leaving the member out keeps the value
    // that is there.
    return requireObject(value, "rmc", error) && textMember(value, "doorBell", host.doorBell, error);
}

// [{"command": ["localcli", "network", "nic", "list"], "output": "..." or [lines],
//   "exitStatus": 0, "errorText": "", "delay": 0}]
bool addTools(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!value.isArray())
    {
        error = "an array of tool answers";
        return false;
    }
    // Each answer is appended as soon as its entry is checked. When a later entry fails, the
    // earlier ones are already in the root, so a root must not be used after a false return.
    for (const Json::Value& entry : value)
    {
        HostToolAnswer answer;
        if (!requireObject(entry, "a tool answer", error))
        {
            return false;
        }
        // An absent "command" reads as null and fails here too. An empty array is refused because
        // it would name no program to answer for.
        if (!entry["command"].isArray() || entry["command"].empty())
        {
            error = "\"command\" is an array of words";
            return false;
        }
        for (const Json::Value& word : entry["command"])
        {
            if (!word.isString())
            {
                error = "\"command\" is an array of words";
                return false;
            }
            answer.command.push_back(word.asString());
        }
        if (entry.isMember("output") && !textOrLines(entry["output"], answer.output, error))
        {
            // textOrLines does not know which member it reads, so the name is put in front here.
            error = "\"output\": " + error;
            return false;
        }
        // The type is checked ahead of the conversion below, because asInt throws on a text or on
        // a number that does not fit an int.
        if (entry.isMember("exitStatus") && !entry["exitStatus"].isInt())
        {
            error = "\"exitStatus\" is a number";
            return false;
        }
        if (entry.isMember("delay") && !entry["delay"].isNumeric())
        {
            error = "\"delay\" is a number of seconds";
            return false;
        }
        // Absent members give exit status 0 and no delay. The delay is kept as a double, so 0.5
        // stays half a second.
        answer.exitStatus = entry.get("exitStatus", 0).asInt();
        answer.delay = entry.get("delay", 0).asDouble();
        if (!textMember(entry, "errorText", answer.errorText, error))
        {
            return false;
        }
        host.tools.push_back(answer);
    }
    return true;
}

// {"/etc/config/qel/kyv/hba.conf": "text" or [lines]}; "${ROOT}" is the root.
bool addFiles(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!requireObject(value, "files", error))
    {
        return false;
    }
    for (const std::string& path : value.getMemberNames())
    {
        // Paths are those of the simulated host and start at its root. Two dots in a row are
        // refused anywhere, so "/etc/../x" fails, and so does a harmless name such as "/etc/a..b".
        if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos)
        {
            error = "\"" + path + "\" is no absolute host path";
            return false;
        }
        std::string content;
        if (!textOrLines(value[path], content, error))
        {
            error = path + ": " + error;
            return false;
        }
        // This is a plain assignment: when several sections write the same path, the last one to
        // run decides the content.
        host.files[path] = content;
    }
    return true;
}

// [{"name": "vmnic0", "pci": "0000:3b:00.0", "driver": "exnic", "adminStatus": "Up",
//   "linkStatus": "Up", "speed": 25000, "duplex": "Full", "mac": "02:00:5e:10:00:01",
//   "mtu": 1500, "description": "...", "firmwareVersion": "7.10"}]: the interface table of
// "localcli network nic list" (which the link poll reads too) and one
// "localcli network nic get -n NAME" report per interface.
struct EthernetPort
{
    // The name and the PCI address have no default, which is how addEthernet notices that one of
    // them was left out.
    std::string name;
    std::string pci;
    std::string driver = "exnic";
    std::string adminStatus = "Up";
    std::string linkStatus = "Up";
    // Speed and MTU are texts because they are just printed. The description may give them as
    // numbers or as words.
    std::string speed = "25000";
    std::string duplex = "Full";
    std::string mac = "02:00:00:00:00:00";
    std::string mtu = "1500";
    std::string description = "Example Networks Ethernet adapter";
    // The flag tells an absent version from an empty one: an empty text still prints the firmware
    // line, an absent member drops it.
    bool hasFirmware = false;
    std::string firmwareVersion;
};

// A member given as a text or as a whole number.
bool textOrNumberMember(const Json::Value& object, const char* name, std::string& out, std::string& error)
{
    // A whole number is turned into its digits, so 25000 becomes "25000". Anything else goes to
    // textMember, which refuses a fraction such as 2.5 and accepts an absent member.
    if (object.isMember(name) && object[name].isInt64())
    {
        out = std::to_string(object[name].asInt64());
        return true;
    }
    return textMember(object, name, out, error);
}

std::string padded(const std::string& text, std::size_t width)
{
    // A text that fills or exceeds its column still gets one space, so neighbouring values stay
    // apart even though the columns after it shift. With width 8, "exnic" gets three spaces and an
    // eight-letter name gets one.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + " ";
}

std::string ethernetReport(const EthernetPort& port)
{
    std::ostringstream report;
    report << "   Advertised Auto Negotiation: true\n"
           << "   Auto Negotiation: true\n"
           << "   Driver Info:\n"
           << "         Bus Info: " << port.pci << "\n"
           << "         Driver: " << port.driver << "\n";
    // The line is left out entirely, not printed empty, so that a report without firmware
    // information can be simulated.
    if (port.hasFirmware)
    {
        report << "         Firmware Version: " << port.firmwareVersion << "\n";
    }
    // "Link Detected" is derived from the status text and compares it exactly: "Up" gives true,
    // while "Down" and also "up" give false.
    report << "         Version: 1.0.0\n"
           << "   Link Detected: " << (port.linkStatus == "Up" ? "true" : "false") << "\n"
           << "   Link Status: " << port.linkStatus << "\n"
           << "   Name: " << port.name << "\n"
           << "   Virtual Address: " << port.mac << "\n";
    return report.str();
}

bool addEthernet(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!value.isArray())
    {
        error = "\"ethernet\" is an array of interfaces";
        return false;
    }
    static const char* const kHeader[] = {"Name",  "PCI Device", "Driver",      "Admin Status", "Link Status",
                                          "Speed", "Duplex",     "MAC Address", "MTU",          "Description"};
    // Widths belong to the headings by index and include the gap to the next column. The last one
    // is 0 because the description ends the row and is not padded.
    static const std::size_t kWidths[] = {8, 14, 8, 14, 13, 7, 8, 19, 6, 0};
    std::vector<EthernetPort> ports;
    for (const Json::Value& entry : value)
    {
        EthernetPort port;
        if (!requireObject(entry, "an interface", error) || !textMember(entry, "name", port.name, error) ||
            !textMember(entry, "pci", port.pci, error) || !textMember(entry, "driver", port.driver, error) ||
            !textMember(entry, "adminStatus", port.adminStatus, error) ||
            !textMember(entry, "linkStatus", port.linkStatus, error) ||
            !textOrNumberMember(entry, "speed", port.speed, error) ||
            !textMember(entry, "duplex", port.duplex, error) || !textMember(entry, "mac", port.mac, error) ||
            !textOrNumberMember(entry, "mtu", port.mtu, error) ||
            !textMember(entry, "description", port.description, error) ||
            !textMember(entry, "firmwareVersion", port.firmwareVersion, error))
        {
            return false;
        }
        // The flag is set from the member's presence, since textMember succeeds whether or not the
        // member is there.
        port.hasFirmware = entry.isMember("firmwareVersion");
        SmbiosPciRecord parts;
        // The name becomes the last word of the "get" command below, so it cannot be empty. The
        // parsed address parts are not used further.
        if (port.name.empty() || !parsePciAddress(port.pci, parts))
        {
            error = "an interface needs a \"name\" and a \"pci\" address";
            return false;
        }
        ports.push_back(port);
    }
    std::string table;
    std::string rule;
    for (std::size_t i = 0; i < 10; ++i)
    {
        table += i + 1 < 10 ? padded(kHeader[i], kWidths[i]) : std::string(kHeader[i]);
        // The dashes are two shorter than the column, but at least as long as the heading. "PCI
        // Device" has width 14 and gets 12 dashes, then padded adds two spaces. For "Description"
        // the width is 0; the test for more than 2 keeps the unsigned subtraction from wrapping to
        // a huge count, and the heading's length gives 11 dashes.
        std::string dashes(std::max(std::string(kHeader[i]).size(), kWidths[i] > 2 ? kWidths[i] - 2 : 0), '-');
        rule += i + 1 < 10 ? padded(dashes, kWidths[i]) : dashes;
    }
    table += "\n" + rule + "\n";
    // Answers are added after all interfaces have passed their checks, so a bad entry adds none to
    // the root.
    for (const EthernetPort& port : ports)
    {
        const std::string columns[] = {port.name,  port.pci,    port.driver, port.adminStatus, port.linkStatus,
                                       port.speed, port.duplex, port.mac,    port.mtu,         port.description};
        for (std::size_t i = 0; i < 10; ++i)
        {
            // The last column is written without padding, so rows carry no trailing spaces.
            table += i + 1 < 10 ? padded(columns[i], kWidths[i]) : columns[i];
        }
        table += "\n";
        HostToolAnswer report;
        report.command = {"localcli", "network", "nic", "get", "-n", port.name};
        report.output = ethernetReport(port);
        host.tools.push_back(report);
    }
    // The list is answered even when the array is empty; the table then consists of the heading
    // and the dashes.
    HostToolAnswer list;
    list.command = {"localcli", "network", "nic", "list"};
    list.output = table;
    host.tools.push_back(list);
    return true;
}
} // namespace

bool textMember(const Json::Value& object, const char* name, std::string& out, std::string& error)
{
    // An absent member counts as success and leaves the caller's default in place. A member that
    // is present but null is refused, because null is not a text. The value passed in must be an
    // object.
    if (!object.isMember(name))
    {
        return true;
    }
    if (!object[name].isString())
    {
        error = std::string("\"") + name + "\" is a text";
        return false;
    }
    out = object[name].asString();
    return true;
}

bool textOrLines(const Json::Value& value, std::string& out, std::string& error)
{
    if (value.isString())
    {
        // A single text is taken as it stands, without a line feed at the end. An array gets one
        // after each line, so ["a", "b"] gives "a\nb\n" and an empty array gives an empty text.
        out = value.asString();
        return true;
    }
    if (!value.isArray())
    {
        error = "a text or an array of lines";
        return false;
    }
    // Lines are appended below, so an earlier content has to go first. After a failure the output
    // may hold the lines read so far.
    out.clear();
    for (const Json::Value& line : value)
    {
        if (!line.isString())
        {
            error = "lines are texts";
            return false;
        }
        out += line.asString() + "\n";
    }
    return true;
}

const std::vector<HostSection>& hostSections()
{
    // The table is built on the first call and shared from then on. Each row ties a member name to
    // the function that reads it. The storage section looks up devices that the "pci" section has
    // put into the root, so "pci" has to be handled before "storage"; it comes first both here and
    // in name order.
    static const std::vector<HostSection> sections = {
        {"smbios", addSmbios},     {"os", addOs},
        {"memory", addMemory},     {"pci", addPci},
        {"config", addConfig},     {"rmc", addRmc},
        {"tools", addTools},       {"files", addFiles},
        {"ethernet", addEthernet}, {"fibreChannel", addFibreChannel},
        {"nvme", addNvme},         {"megaRaid", addMegaRaid},
        {"storage", addStorage},   {"chipsetRaid", addChipsetRaid},
    };
    return sections;
}

} // namespace kyvsim
