#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvShellText.h"
#include "common/kyvUtils.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";
constexpr const char kNotAvailable[] = "NotAvailable";

constexpr const char kTopologyCommand[] = "localcli hardware pci list | grep -e 'Address: ' -e 'VMkernel Name:'>> ";
constexpr const char kTopologyFile[] = "/opt/qel/kyv/data/fc_topology.txt";
constexpr const char kTopologyError[] = "Error occurred in gathering FC topology information.";
constexpr const char kNameCommand[] = "localcli storage san fc list | grep -e 'Adapter: ' -e 'Node Name:'>> ";
constexpr const char kNameFile[] = "/opt/qel/kyv/data/fc_name.txt";
constexpr const char kNameError[] = "Error occurred in gathering localcli storage SAN information";

// Runs `command` with its output appended to the scratch file and reads the
// file back. The file is removed first, so what an interrupted earlier run
// left adds nothing, and on every way out. False (logged) when the command
// fails or the file cannot be read.
bool readThroughScratch(const char* command, const char* scratchPath, const char* errorLine,
                        std::vector<std::string>& lines)
{
    std::string scratch = kyvHostPath(scratchPath);
    std::remove(scratch.c_str());
    std::string commandLine = command + kyvShellQuote(scratch);
    bool read = false;
    if (std::system(commandLine.c_str()) == 0)
    {
        std::ifstream file(scratch);
        read = file.is_open();
        for (std::string line; read && std::getline(file, line);)
        {
            lines.push_back(line);
        }
    }
    if (!read)
    {
        KYV_LOG_ERROR(kTag, "%s", errorLine);
    }
    std::remove(scratch.c_str());
    return read;
}

// The rest of the line from two characters after its first colon (past the
// colon and the blank the tool puts there); empty when the line ends first.
std::string afterColon(const std::string& line)
{
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 2 > line.size())
    {
        return std::string();
    }
    return line.substr(colon + 2);
}

bool holds(const std::string& line, const char* text)
{
    return line.find(text) != std::string::npos;
}
} // namespace

void kyvUtils::initFcInfoMap()
{
    std::vector<std::string> lines;
    if (!readThroughScratch(kTopologyCommand, kTopologyFile, kTopologyError, lines))
    {
        return;
    }
    std::string address;
    std::string name;
    bool stored = false;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (i == 0 && !holds(line, "Address: "))
        {
            KYV_LOG_DEBUG(kTag, "Unable to find FC topology information.");
            break;
        }
        if (stored)
        {
            address.clear();
            name.clear();
        }
        if (holds(line, "Address: "))
        {
            address = afterColon(line);
        }
        // VMkernel names start with "v" (vmhba, vmnic); an empty name takes none.
        std::size_t v = line.find(" v");
        if (holds(line, "VMkernel Name:") && v != std::string::npos)
        {
            name = line.substr(v + 1);
        }
        stored = !address.empty() && !name.empty();
        if (stored)
        {
            fcGeoIDMap[name] = std::make_pair(address, name);
        }
    }
    printFcInfoMap();
}

void kyvUtils::initFcNameMap()
{
    std::vector<std::string> lines;
    if (!readThroughScratch(kNameCommand, kNameFile, kNameError, lines))
    {
        return;
    }
    std::string adapter;
    std::string nodeName;
    bool stored = false;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (i == 0 && !holds(line, "Adapter: "))
        {
            KYV_LOG_DEBUG(kTag, "Unable to find localcli storage SAN information.");
            break;
        }
        if (stored)
        {
            adapter.clear();
            nodeName.clear();
        }
        if (holds(line, "Adapter: "))
        {
            adapter = afterColon(line);
        }
        if (holds(line, "Node Name:"))
        {
            nodeName = afterColon(line);
        }
        stored = !adapter.empty() && !nodeName.empty() && OsNameInHardwarePciList(adapter);
        if (stored)
        {
            fcNameMap[nodeName] = adapter;
        }
    }
    printFcNameMap();
}

std::pair<std::string, std::string> kyvUtils::getFcGeoIDPciStr(std::string name)
{
    if (!fcGeoIDMap.empty())
    {
        auto entry = fcGeoIDMap.find(name);
        if (entry != fcGeoIDMap.end())
        {
            return entry->second;
        }
    }
    return std::make_pair(std::string(kNotAvailable), std::string(kNotAvailable));
}

std::string kyvUtils::getFcPciStr(std::string name)
{
    return getFcGeoIDPciStr(name).first;
}

std::string kyvUtils::getFcOsDevicename(std::string nodeWWN)
{
    if (!fcNameMap.empty())
    {
        auto entry = fcNameMap.find(nodeWWN);
        if (entry != fcNameMap.end())
        {
            return entry->second;
        }
    }
    return kNotAvailable;
}

bool kyvUtils::OsNameInHardwarePciList(std::string name)
{
    return !fcGeoIDMap.empty() && fcGeoIDMap.find(name) != fcGeoIDMap.end();
}

std::vector<std::string> kyvUtils::getFcGeoIDInfo(std::string name)
{
    std::string geoID = getFcGeoIDPciStr(name).second;
    if (geoID == kNotAvailable)
    {
        return {};
    }
    std::size_t s = geoID.find('s');
    return {getSubStr("r", "i", geoID), getSubStr("i", "s", geoID),
            s == std::string::npos ? geoID : geoID.substr(s + 1)};
}

void kyvUtils::printFcInfoMap()
{
    KYV_LOG_DEBUG(kTag, "-----Printing FcGEoID PCIe location map-----");
    for (const auto& entry : fcGeoIDMap)
    {
        KYV_LOG_DEBUG(kTag, "%s       %s        %s", entry.first.c_str(), entry.second.first.c_str(),
                      entry.second.second.c_str());
    }
}

void kyvUtils::printFcNameMap()
{
    KYV_LOG_DEBUG(kTag, "-----Printing FcNameMap-----");
    for (const auto& entry : fcNameMap)
    {
        KYV_LOG_DEBUG(kTag, "%s       %s", entry.first.c_str(), entry.second.c_str());
    }
}
