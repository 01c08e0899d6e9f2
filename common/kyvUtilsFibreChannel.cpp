#include "common/kyvHostPath.h"
#include "common/kyvHostText.h"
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
    // Not system(): it ignores SIGINT in the whole process while the command
    // runs and then restores what it found, which can undo a handler that
    // another thread installed meanwhile.
    int status = -1;
    kyvUtils::runShellCommand(commandLine, &status);
    if (status == 0)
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

// Walks the filtered listing as pairs of texts: `extract` lets each line set
// either text; once both are set, `store` keeps them (true) and the next
// line starts a new pair. Output whose first line lacks `firstKey` is not
// read at all.
template <typename Extract, typename Store>
void collectPairs(const std::vector<std::string>& lines, const char* firstKey, const char* notFound, Extract extract,
                  Store store)
{
    std::string first;
    std::string second;
    bool stored = false;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        if (i == 0 && !holds(lines[i], firstKey))
        {
            KYV_LOG_DEBUG(kTag, "%s", notFound);
            break;
        }
        if (stored)
        {
            first.clear();
            second.clear();
        }
        extract(lines[i], first, second);
        stored = !first.empty() && !second.empty() && store(first, second);
    }
}
} // namespace

std::map<std::string, std::pair<std::string, std::string>> kyvUtils::fcTopologyFromLines(
    const std::vector<std::string>& lines)
{
    std::map<std::string, std::pair<std::string, std::string>> topology;
    collectPairs(
        lines, "Address: ", "Unable to find FC topology information.",
        [](const std::string& line, std::string& address, std::string& name) {
            if (holds(line, "Address: "))
            {
                // It reaches the adapter's description.
                address = afterColon(line);
                kyvBoundHostText(address, "Fibre Channel PCI address");
            }
            // VMkernel names start with "v" (vmhba, vmnic); an empty name gives none.
            std::size_t v = line.find(" v");
            if (holds(line, "VMkernel Name:") && v != std::string::npos)
            {
                name = line.substr(v + 1);
            }
        },
        [&topology](const std::string& address, const std::string& name) {
            topology[name] = std::make_pair(address, name);
            return true;
        });
    return topology;
}

std::map<std::string, std::string> kyvUtils::fcNamesFromLines(const std::vector<std::string>& lines,
                                                              const std::function<bool(const std::string&)>& known)
{
    std::map<std::string, std::string> names;
    collectPairs(
        lines, "Adapter: ", "Unable to find localcli storage SAN information.",
        [](const std::string& line, std::string& adapter, std::string& nodeName) {
            if (holds(line, "Adapter: "))
            {
                adapter = afterColon(line);
            }
            if (holds(line, "Node Name:"))
            {
                nodeName = afterColon(line);
            }
        },
        [&names, &known](const std::string& adapter, const std::string& nodeName) {
            if (!known(adapter))
            {
                return false;
            }
            names[nodeName] = adapter;
            return true;
        });
    return names;
}

void kyvUtils::initFcInfoMap()
{
    std::vector<std::string> lines;
    if (!readThroughScratch(kTopologyCommand, kTopologyFile, kTopologyError, lines))
    {
        return;
    }
    for (const auto& entry : fcTopologyFromLines(lines))
    {
        fcGeoIDMap[entry.first] = entry.second;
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
    kyvUtils utils;
    for (const auto& entry : fcNamesFromLines(
             lines, [&utils](const std::string& adapter) { return utils.OsNameInHardwarePciList(adapter); }))
    {
        fcNameMap[entry.first] = entry.second;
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
