/*
 * Turns one event into JSON text and hands it to the RMC, holding most events back until the first
 * inventory has been sent. That gate is checked first, on the caller's thread. An event that
 * passes goes to a delivery thread, which gathers the host facts, builds and logs the text and
 * sends it. The verdict comes back through a struct on the caller's stack, so the caller has to
 * join the thread before it returns.
 */
#include "core/kyvEventHandler.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/IPMIUtils.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvJsonText.h"

#include <algorithm>
#include <iterator>
#include <pthread.h>

namespace
{
constexpr const char kTag[] = "EVT_HANDLER";

// The daemon's start and stop, the host's boot and shutdown, and the
// events that must not wait for the first inventory.
constexpr int kPrePushEvents[] = {356, 359, 360, 434, 435, 1337, 1338, 1441, 1442, 1443};

constexpr const char* kNotAvailableLocations[] = {"Not Applicable", "Not Available", "NotApplicable", "NotAvailable"};

// The match is exact and case-sensitive: "NotAvailable" is left out of the JSON, while "not
// available" would be sent as a location.
bool isLocationAvailable(const std::string& location)
{
    return !location.empty() && std::none_of(std::begin(kNotAvailableLocations), std::end(kNotAvailableLocations),
                                             [&location](const char* text) { return location == text; });
}
} // namespace

bool kyvEventHandler::isPrePushEvent(int eventId)
{
    return std::find(std::begin(kPrePushEvents), std::end(kPrePushEvents), eventId) != std::end(kPrePushEvents);
}

bool kyvEventHandler::generateEvent(kyvEvent event)
{
    // Before the first inventory an id outside the list, such as 1339, ends here; it is not queued
    // for later.
    if (!kyvJsonAggregator::getInstance()->isInventorySent() && !isPrePushEvent(event.getEventID()))
    {
        return false;
    }
    // The thread gets pointers into this stack frame, to the by-value event and to this struct.
    // The verdict is false until the thread overwrites it after the send.
    kyvEventDelivery delivery{&event, false};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &kyvEventHandler::startEventGeneration, &delivery) != 0)
    {
        KYV_LOG_ERROR(kTag, "Unable to spawn a thread to handle event.");
        return false;
    }
    // Keeps both objects alive until the thread is done, and makes its write to the verdict
    // visible here.
    pthread_join(thread, nullptr);
    return delivery.delivered;
}

std::string kyvEventHandler::createEventJsonString(const kyvEvent& event, const std::string& hostName,
                                                   const std::string& osVersion, int osType,
                                                   const std::string& primaryIPv4Address)
{
    Json::Value root(Json::objectValue);
    root["HostName"] = hostName;
    root["OSVersion"] = osVersion;
    root["OSType"] = osType;
    if (!primaryIPv4Address.empty())
    {
        Json::Value address(Json::objectValue);
        address["Address"] = primaryIPv4Address;
        // The append turns the new null member into an array, so the key holds a list of one
        // object; without an address the key is absent.
        root["IPv4Addresses"].append(std::move(address));
    }
    root["ID"] = event.getEventID();
    root["Source"] = event.getSource();
    root["EventTime"] = event.getEventTime();
    std::string location = event.getPhyLoc();
    if (isLocationAvailable(location))
    {
        root["PhysicalLocation"] = location;
    }
    Json::Value variableData = event.getVariableData();
    // A null value gets no key, but an empty object is not null and is still written.
    if (!variableData.isNull())
    {
        root["VariableData"] = std::move(variableData);
    }
    return kyvCompactJsonText(root);
}

void* kyvEventHandler::startEventGeneration(void* deliveryArgument)
{
    kyvEventDelivery& delivery = *static_cast<kyvEventDelivery*>(deliveryArgument);
    const kyvEvent& event = *delivery.event;
    kyvUtils utils;
    std::string hostName = utils.readHostName();
    std::string osVersion = utils.readHostOSVersion();
    int osType = 0;
    utils.getOSType(&osType);
    std::string address = utils.getPrimaryIPAddress();
    std::string text = createEventJsonString(event, hostName, osVersion, osType, address);
    KYV_LOG_INFO(kTag, "%s", text.c_str());
    delivery.delivered = sendEventToRMC(text) == 0;
    return nullptr;
}

int kyvEventHandler::sendEventToRMC(std::string json)
{
    // The link makes its own device handle under its mutex.
    int result = ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("MPEventGen", json);
    if (result == 1)
    {
        KYV_LOG_ERROR(kTag, "FAILURE in logging event to RMC");
    }
    else
    {
        KYV_LOG_DEBUG(kTag, "SUCCESS in delivering event to RMC");
    }
    return result;
}
