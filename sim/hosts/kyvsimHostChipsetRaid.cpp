// The chipset SATA RAID side of a simulated host: a copy of the tool
// stand-in where the host keeps its RAID administration tool (mdadm), and
// the platform report it answers "--detail-platform" with. The controller
// itself, its SCSI hosts and drives are the "pci" and "storage" members'.
#include "kyvsimHost.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kyvsim
{
namespace
{
bool onlyMembers(const Json::Value& object, const std::vector<std::string>& known, const char* what, std::string& error)
{
    for (const std::string& member : object.getMemberNames())
    {
        if (std::find(known.begin(), known.end(), member) == known.end())
        {
            error = "unknown member \"" + member + "\"" + what;
            return false;
        }
    }
    return true;
}

// The lines of one platform: its version, then the controller line naming
// the PCI function's device path.
bool platformLines(const Json::Value& entry, std::string& out, std::string& error)
{
    if (!entry.isObject())
    {
        error = "a platform is an object";
        return false;
    }
    if (!onlyMembers(entry, {"version", "pci", "controller"}, " of a platform", error))
    {
        return false;
    }
    std::string version = "1.0.0.1001";
    std::string address;
    std::string controller;
    if (!textMember(entry, "version", version, error) || !textMember(entry, "pci", address, error) ||
        !textMember(entry, "controller", controller, error))
    {
        return false;
    }
    if (controller.empty())
    {
        std::string device;
        if (!pciDevicePath(address, device))
        {
            error = "a platform names its \"pci\" address or its \"controller\" text";
            return false;
        }
        controller = device + " (SATA)";
    }
    out +=
        "Platform : Chipset SATA RAID\nVersion : " + version + "\nMax Disks : 8\nController : " + controller + "\n\n";
    return true;
}
} // namespace

// {"mdadm": "/usr/sbin/mdadm" | "/sbin/mdadm" | null,
//  "platforms": [{"version": "6.1.0.1017", "pci": "0000:00:17.0"}], "report": "text" or [lines]}
bool addChipsetRaid(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!value.isObject())
    {
        error = "\"chipsetRaid\" is an object";
        return false;
    }
    if (!onlyMembers(value, {"mdadm", "platforms", "report"}, "", error))
    {
        error = "\"chipsetRaid\": " + error;
        return false;
    }
    const Json::Value& tool = value.get("mdadm", "/usr/sbin/mdadm");
    if (!tool.isNull() &&
        (!tool.isString() || (tool.asString() != "/usr/sbin/mdadm" && tool.asString() != "/sbin/mdadm")))
    {
        error = "\"mdadm\" is \"/usr/sbin/mdadm\", \"/sbin/mdadm\" or null";
        return false;
    }
    if (!tool.isNull())
    {
        host.copies[tool.asString()] = KYVSIM_TOOL_STANDIN;
    }
    HostToolAnswer answer;
    answer.command = {"mdadm", "--detail-platform"};
    const Json::Value& platforms = value["platforms"];
    if (!platforms.isNull() && !platforms.isArray())
    {
        error = "\"platforms\" is an array";
        return false;
    }
    for (const Json::Value& entry : platforms)
    {
        if (!platformLines(entry, answer.output, error))
        {
            error = "\"chipsetRaid\": " + error;
            return false;
        }
    }
    if (value.isMember("report") && !textOrLines(value["report"], answer.output, error))
    {
        error = "\"report\": " + error;
        return false;
    }
    host.tools.push_back(answer);
    return true;
}

} // namespace kyvsim
