#include "resources/nic/NICPhysicalAdapter.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "platform/kyvNetworkCommands.h"
#include "resources/nic/kyvNICTables.h"

#include <cstdio>
#include <strings.h>
#include <vector>

namespace
{
constexpr const char kTag[] = "NIC_CTRL";

bool sameText(const char* text, const char* word)
{
    return strcasecmp(text != nullptr ? text : "", word) == 0;
}

// A name refused for the command line, fit for one log line: at most 64
// characters, control characters shown as '?'.
std::string printable(const std::string& name)
{
    std::string shown = name.substr(0, 64);
    for (char& c : shown)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        {
            c = '?';
        }
    }
    return shown;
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
    return !(status == -1 && pieces.empty());
}
} // namespace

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

void NICPhysicalAdapter::getFWVersion(std::string intfName, std::string& firmVersion)
{
    std::string command;
    if (!kyvNicGetCommand(intfName, command))
    {
        KYV_LOG_WARNING(kTag, "Interface name \"%s\" is not a safe name: its firmware version is not read",
                        printable(intfName).c_str());
        return;
    }
    // A report left by an interrupted run must not pass for this interface's.
    std::remove(kyvHostPath(kyvNicDetailsFile).c_str());
    std::string ignored;
    if (!runCommand(command, ignored))
    {
        KYV_LOG_DEBUG(kTag, "Error occurred in identifying fw version.");
        return;
    }
    std::string output;
    if (!runCommand(kyvNicFirmwareGrepCommand(), output))
    {
        KYV_LOG_DEBUG(kTag, "Error occurred in identifying fw version.");
        return;
    }
    if (kyvNicFirmwareFromReport(output, firmVersion) == KYV_NIC_FW_NO_COLON)
    {
        KYV_LOG_DEBUG(kTag, "Error occurred in identifying fw version.");
    }
}

void NICPhysicalAdapter::getNICModel(std::string vendor, std::string device, std::string subVendor,
                                     std::string subDevice, std::string& model)
{
    auto found = nicPciIdsModelNameMap.find(nicPciIdsKey(vendor, device, subVendor, subDevice));
    if (found != nicPciIdsModelNameMap.end())
    {
        model = kyvDevListText(found->second.modelName);
    }
}

std::string NICPhysicalAdapter::getPartNumValue(std::string vendor, std::string device, std::string subVendor,
                                                std::string subDevice)
{
    std::string partNumber;
    auto found = nicPciIdsModelNameMap.find(nicPciIdsKey(vendor, device, subVendor, subDevice));
    if (found == nicPciIdsModelNameMap.end() ||
        !nicPartNumberForFamily(found->second, kyvUtils::getPlatformFamily(), partNumber))
    {
        KYV_LOG_DEBUG(kTag, "Unable to obtain the PartNumber of Ethernet/Infiniband instance");
    }
    return partNumber;
}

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
