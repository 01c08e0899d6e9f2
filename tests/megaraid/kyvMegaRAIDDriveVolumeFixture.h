#pragma once

#include "kyvMegaRAIDEventFixture.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "resources/megaraid/kyvSASEventDetail.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// A MegaRAID controller whose drive and volume lists a test fills by hand,
// so the drive, volume and consistency-check rules run on records built in
// the test; the events they raise are read at the simulated RMC, after a
// first push.
namespace megaraidtest
{
#ifdef KYVTEST_FORWARD_ALL
constexpr bool kForwardAll = true;
#else
constexpr bool kForwardAll = false;
#endif

constexpr const char kCtrlSerial[] = "SK1";
// ". Please refer to ..." that ends every event text.
constexpr const char kTail[] = ". Please refer to MegaRAID Software User Guide for further details.";
constexpr const char kPushLine[] = "Signalling for inventory push to RMC on cache build.";
constexpr const char kInvalidateLine[] = "Invalidating inventory cache.";
constexpr const char kAlreadyBad[] = "Ignoring WARNING event as device is already in BAD state";

class EventController : public kyvMegaRAIDController
{
public:
    EventController()
    {
        controllerInventory.setSerialNumber(kCtrlSerial);
        pciLocation = "0000:d8:00.0";
        chipsetID = 0x005D1000;
        boardID = 0x93611000;
    }
    using kyvMegaRAIDController::boardID;
    using kyvMegaRAIDController::chipsetID;
    using kyvMegaRAIDController::controllerMutex;
    using kyvMegaRAIDController::logicalDisks;
    using kyvMegaRAIDController::pciLocation;
    using kyvMegaRAIDController::physicalDrives;
};

// A drive event of this controller, with its address and serial number.
inline KYV_SAS_EVENT_DETAIL driveEvent(std::uint32_t code, std::uint32_t severity, const std::string& serial,
                                       std::uint32_t enclosure, std::uint32_t slot,
                                       std::string description = "PD event")
{
    KYV_SAS_EVENT_DETAIL event;
    event.eventCode = code;
    event.severity = severity;
    event.eventLocale = "PD_EVENT";
    event.ctrlSerialNumber = kCtrlSerial;
    event.pdSerialNumber = serial;
    event.enclIndex = enclosure;
    event.slotNumber = slot;
    event.description = std::move(description);
    return event;
}

// A volume event of this controller for the volume with this target id.
inline KYV_SAS_EVENT_DETAIL volumeEvent(std::uint32_t code, std::uint32_t severity, std::uint32_t target,
                                        std::string description = "VD event")
{
    KYV_SAS_EVENT_DETAIL event;
    event.eventCode = code;
    event.severity = severity;
    event.eventLocale = "LD_EVENT";
    event.ctrlSerialNumber = kCtrlSerial;
    event.pdSerialNumber = "NotAvailable";
    event.ldTargetId = target;
    event.description = std::move(description);
    return event;
}

inline kyvDiskInfo drive(const std::string& serial, const std::string& slot, KYV_RESOURCE_STATE state,
                         KYV_RESOURCE_HEALTH health)
{
    kyvDiskInfo disk;
    disk.setSerialNumber(serial);
    disk.setSlot(slot);
    disk.setPhysicalLocation("0A0B0C0D0E0F" + std::string(slot == "-1" ? "FF" : "01") + "0" +
                             std::to_string(serial.size() % 10));
    disk.setModel("ST1200MM0009");
    disk.setEventState(state);
    disk.setState(state);
    disk.setEventHealth(health);
    disk.setHealth(health);
    return disk;
}

// A volume with fresh consistency-check states, as discovery lists it.
inline kyvLogicalDiskInfo volume(const std::string& id, const std::string& durableName,
                                 const std::vector<std::string>& members, KYV_RESOURCE_STATE state,
                                 KYV_RESOURCE_HEALTH health)
{
    kyvLogicalDiskInfo disk;
    disk.setLogicalDiskID(id);
    disk.setDurableName(durableName);
    disk.setRAIDLevel("RAID1");
    for (const std::string& member : members)
    {
        disk.addPhysicalDisk(member);
    }
    disk.setEventState(state);
    disk.setState(state);
    disk.setEventHealth(health);
    disk.setHealth(health);
    disk.initializeConsistencyCheckState<kyvMegaRAIDLogicalDiskConsistencyCheckState>();
    return disk;
}

// One event as the RMC received it (its JSON has no service flag).
struct Seen
{
    int id;
    std::string location;
    std::string type;   // "Drive" or "Volume"
    std::string serial; // a drive's, or the volume's durable name
    std::string text;   // "EventInfo"
    // A volume's member drives, by serial number.
    std::vector<std::string> members;
};

inline bool operator==(const Seen& a, const Seen& b)
{
    return a.id == b.id && a.location == b.location && a.type == b.type && a.serial == b.serial && a.text == b.text &&
           a.members == b.members;
}

inline void PrintTo(const Seen& s, std::ostream* out)
{
    *out << "{" << s.id << " " << s.location << " " << s.type << " " << s.serial << " \"" << s.text << "\"";
    for (const std::string& member : s.members)
    {
        *out << " " << member;
    }
    *out << "}";
}

class MegaRAIDEvents : public kyvtest::MegaRAIDEventFixture
{
protected:
    void SetUp() override
    {
        kyvtest::MegaRAIDEventFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(firstPush());
        pushesBefore = pushes();
        eventsBefore = payloads("MPEventGen").size();
        kyvtest::clearLog();
    }

    std::vector<Seen> events() const
    {
        std::vector<Seen> result;
        std::vector<std::string> texts = payloads("MPEventGen");
        for (std::size_t i = eventsBefore; i < texts.size(); ++i)
        {
            const std::string& text = texts[i];
            Json::Value event = kyvtest::parsedJson(text);
            const Json::Value& variable = event["VariableData"];
            const Json::Value& data = variable["Data"];
            Seen one{event["ID"].asInt(),
                     event["PhysicalLocation"].asString(),
                     variable["Type"].asString(),
                     variable["Type"] == "Drive" ? data["SerialNumber"].asString() : data["DurableName"].asString(),
                     variable["EventInfo"].asString(),
                     {}};
            for (const Json::Value& member : data["Drives"])
            {
                one.members.push_back(member["SerialNumber"].asString());
            }
            result.push_back(one);
        }
        return result;
    }

    EventController controller;
    // What the RMC held after the first push.
    std::size_t pushesBefore = 0;
    std::size_t eventsBefore = 0;
};
} // namespace megaraidtest
