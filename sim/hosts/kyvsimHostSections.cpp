// The members of a host description and what each adds to the root. A new
// kind of device is one more function here (or in a file of its own) and
// one more row of the table at the end.
#include "kyvsimHost.h"

#include <sstream>

namespace kyvsim
{
namespace
{
bool requireObject(const Json::Value& value, const char* what, std::string& error)
{
    if (!value.isObject())
    {
        error = std::string(what) + " is an object";
        return false;
    }
    return true;
}

// A text member, or `fallback` when absent; false when present but no text.
bool textMember(const Json::Value& object, const char* name, std::string& out, std::string& error)
{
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

// A text given as one string or as an array of lines.
bool textOrLines(const Json::Value& value, std::string& out, std::string& error)
{
    if (value.isString())
    {
        out = value.asString();
        return true;
    }
    if (!value.isArray())
    {
        error = "a text or an array of lines";
        return false;
    }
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

bool addSmbios(const Json::Value& value, HostRoot& host, std::string& error)
{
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
    HostToolAnswer answer;
    answer.command = {"localcli", "system", "version", "get"};
    answer.output = "   Product: " + product + "\n   Version: " + version + "\n   Build: " + build +
                    "\n   Update: " + update + "\n   Patch: " + patch + "\n";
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
    if (value.isMember("headerColon"))
    {
        if (!value["headerColon"].isBool())
        {
            error = "\"headerColon\" is true or false";
            return false;
        }
        host.pciHeaderColon = value["headerColon"].asBool();
    }
    if (!value["devices"].isArray())
    {
        error = "\"devices\" is an array";
        return false;
    }
    for (const Json::Value& entry : value["devices"])
    {
        HostPciDevice device;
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
        SmbiosPciRecord parts;
        if (!parsePciAddress(device.address, parts))
        {
            error = "\"" + device.address + "\" is no PCI address";
            return false;
        }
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
        host.config[name] = value[name];
    }
    return true;
}

// {"doorBell": "WriteInventory"}
bool addRmc(const Json::Value& value, HostRoot& host, std::string& error)
{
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
    for (const Json::Value& entry : value)
    {
        HostToolAnswer answer;
        if (!requireObject(entry, "a tool answer", error))
        {
            return false;
        }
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
            error = "\"output\": " + error;
            return false;
        }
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
        host.files[path] = content;
    }
    return true;
}
} // namespace

const std::vector<HostSection>& hostSections()
{
    static const std::vector<HostSection> sections = {
        {"smbios", addSmbios}, {"os", addOs},       {"pci", addPci},     {"config", addConfig},
        {"rmc", addRmc},       {"tools", addTools}, {"files", addFiles},
    };
    return sections;
}

} // namespace kyvsim
