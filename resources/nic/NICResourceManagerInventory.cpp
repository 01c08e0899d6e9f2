/*
 * Builds the Ethernet adapter records from the interface listing and turns records into the JSON
 * used by the inventory list and by events. A build runs getInventory first, which takes its rows
 * from getInterfaceDetails and stores a record per row in _NICInfo; createJsonStringUsingJsonCpp
 * then reads _NICInfo and hands the finished list to the cache. Neither takes a lock, so both
 * depend on the caller's. The functions that shape JSON work on a copy of the record and share
 * populateInventory, which keeps the members of inventory entries and event data the same.
 */
#include "resources/nic/NICResourceManager.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "core/kyvJsonText.h"
#include "platform/kyvNetworkCommands.h"
#include "resources/nic/NICPhysicalAdapter.h"

#include <cstdio>
#include <utility>

namespace
{
constexpr const char kTag[] = "NIC_RM";
constexpr const char kListingError[] = "Error occurred in gathering network interface information.";
constexpr const char kSampleModel[] = "Sample 1GbE Network Adapter";
constexpr const char kSampleMACAddress[] = "00:1B:21:0A:0B:0C";
constexpr const char kSampleFirmware[] = "3.2d 0x80000b5c 0.0.0";
} // namespace

bool NICResourceManager::runsClean(const std::string& command)
{
    // Starts at a failing value, so a call that leaves the status unset counts as a failure.
    int status = -1;
    kyvUtils::runShellCommand(command, &status);
    return status == 0;
}

int NICResourceManager::getInterfaceDetails(std::vector<std::vector<std::string>>& rows)
{
    rows.clear();
    const std::string scratch = kyvHostPath(kyvNicListFile);
    // The command appends: a table left by an interrupted run would be read
    // as interfaces.
    std::remove(scratch.c_str());
    // A failed run can leave part of a table behind, hence the removal on this path too.
    if (!runsClean(kyvNicListCommand()))
    {
        KYV_LOG_ERROR(kTag, "%s", kListingError);
        std::remove(scratch.c_str());
        return -1;
    }
    std::string text;
    if (kyvUtils::readToolOutputFile(scratch, text) != 0)
    {
        KYV_LOG_ERROR(kTag, "%s", kListingError);
        std::remove(scratch.c_str());
        return -1;
    }
    // The text is in memory now, so the file goes before parsing and the outcomes below need no
    // removal of their own.
    std::remove(scratch.c_str());
    switch (kyvParseNicList(text, rows))
    {
    case KYV_NIC_LIST_OK:
        return 0;
    case KYV_NIC_LIST_NO_HEADER:
        KYV_LOG_DEBUG(kTag, "Unable to find NIC information.");
        return -1;
    // A result without a case of its own is a failure as well, so a new parser code cannot pass
    // for a complete table.
    case KYV_NIC_LIST_SHORT_LINE:
    default:
        KYV_LOG_DEBUG(kTag, "An error occurred while trying to fetch NIC information");
        return -1;
    }
}

int NICResourceManager::getInventory()
{
    _NICInfo.clear();
    std::vector<std::vector<std::string>> rows;
    // Rows read before a failure are dropped here, so half a table never becomes an inventory.
    // _NICInfo stays empty, which makes createJsonStringUsingJsonCpp keep the old list and the
    // next backupInventory keep the old records.
    if (getInterfaceDetails(rows) == -1)
    {
        return 0;
    }
    if (rows.empty())
    {
        KYV_LOG_DEBUG(kTag, "No NIC found!");
        return 0;
    }
    for (std::vector<std::string>& row : rows)
    {
        PhyAdapterInventory record;
        if (NICPhysicalAdapter().discoverPhyAdapterInventory(record, std::move(row)) >= 0)
        {
            _NICInfo.push_back(record);
        }
    }
    return 0;
}

void NICResourceManager::createJsonStringUsingJsonCpp()
{
    // The inventory keeps reporting the adapters of the last build that
    // found any.
    if (_NICInfo.empty())
    {
        return;
    }
    // The list is built aside and handed over whole, so the cached one is never half filled by
    // this loop.
    std::vector<Json::Value> list;
    list.reserve(_NICInfo.size());
    for (const PhyAdapterInventory& record : _NICInfo)
    {
        list.push_back(inventoryObject(record));
        KYV_LOG_DEBUG(kTag, "Printing Ethernet Instance %zu:    %s", list.size() - 1,
                      kyvCompactJsonText(list.back()).c_str());
    }
    cache.setList(0, std::move(list));
}

// The record comes by value because its getters are not constant.
void NICResourceManager::populateInventory(Json::Value& object, PhyAdapterInventory record)
{
    object["Model"] = record.getNICModel();
    object["SerialNumber"] = record.getSerialNumber();
    object["PartNumber"] = record.getPartNumber();
    object["FirmwareVersion"] = record.getFirmVersion();
    object["MACAddress"] = record.getMACAddress();
    object["SpeedMbps"] = record.getSpeed();
    object["Manufacturer"] = record.getManufacturer();
    // Built anew and assigned whole: members put under "Oem" beforehand are lost.
    Json::Value oem(Json::objectValue);
    oem["DeviceName"] = record.getDeviceName();
    oem["Description"] = record.getPCIDescription();
    oem["PhysicalLocation"] = record.getPhyLocation();
    object["Oem"] = std::move(oem);
}

Json::Value NICResourceManager::inventoryObject(PhyAdapterInventory record)
{
    Json::Value object(Json::objectValue);
    populateInventory(object, record);
    // Added here and not in populateInventory, so the data of an event carries no state or health.
    Json::Value status(Json::objectValue);
    status["State"] = record.getState();
    status["Health"] = record.getHealth();
    object["Status"] = std::move(status);
    return object;
}

Json::Value NICResourceManager::getVariableData(PhyAdapterInventory record, int eventId)
{
    // The device name decides, not the interface name by which records are matched.
    if (record.getDeviceName().empty())
    {
        return Json::Value();
    }
    Json::Value data(Json::objectValue);
    populateInventory(data, record);
    Json::Value variableData(Json::objectValue);
    variableData["Data"] = std::move(data);
    variableData["Type"] = "EthernetDevice";
    variableData["EventInfo"] = getDescription(eventId);
    return variableData;
}

std::string NICResourceManager::getDescription(int eventId)
{
    switch (eventId)
    {
    case 678:
        return "Errors detected on NIC, use 'ip' command for status. Refer to syslog for further details.";
    case 1384:
        return "The connectivity between the Ethernet port and the switch has been lost.";
    // Reached through buildTestEvent, which asks for description 0 while the event keeps the
    // requested id: a test of 1384 is raised as 1384 but reads "Injected Event".
    case 0:
        return "Injected Event";
    // An id without a text still gives the event an "EventInfo" member, only an empty one.
    default:
        return "";
    }
}

PhyAdapterInventory NICResourceManager::testEventRecord(std::string phyLoc, const std::string& platformFamily)
{
    PhyAdapterInventory record;
    record.setNICModel(kSampleModel);
    record.setFirmVersion(kSampleFirmware);
    record.setMACAddress(kSampleMACAddress);
    record.setSpeed(1000);
    // Must not be empty, or getVariableData would return null and the test event would lose its
    // details.
    record.setDeviceName("/sys/class/net/eth0");
    record.setManufacturer("Intel Corporation");
    // A family that matches neither branch leaves the PCI description empty.
    if (platformFamily == "3A7EPID07070001")
    {
        record.setPCIDescription("PCI 0000:c3:00.0 r001u01p0i00");
    }
    else if (platformFamily == "3A7EPID08080101" || platformFamily == "3A7EPID08080102")
    {
        record.setPCIDescription("PCI 0000:c3:00.0 r001i01s00");
    }
    record.setPhyLocation(std::move(phyLoc));
    return record;
}

kyvEvent NICResourceManager::buildTestEvent(int eventId, std::string phyLoc, const std::string& platformFamily)
{
    // "Injected Event" whatever id is raised.
    Json::Value variableData = getVariableData(testEventRecord(phyLoc, platformFamily), 0);
    return kyvEvent(eventId, phyLoc, "NICEVENT", false, kyvUtils().getTime(), "Not Available", variableData, "KYV-CLI");
}

bool NICResourceManager::generateTestEvent(int eventId, std::string phyLoc)
{
    // The platform family is looked up here and passed down, so buildTestEvent can be run for any
    // family.
    return kyvEventHandler().generateEvent(buildTestEvent(eventId, std::move(phyLoc), kyvUtils::getPlatformFamily()));
}
