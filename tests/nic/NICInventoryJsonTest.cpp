/*
 * Checks how an adapter record becomes JSON and events, using static functions of
 * NICResourceManager, so no host is set up. A record is turned into an inventory object, or into
 * the variable data of an event, which has the same members but no status. changeEvent compares a
 * record with those of the previous build and yields an event id and a service flag, the values
 * buildEvent takes along with the record. Test events follow a path of their own, with a sample
 * record chosen by platform family.
 */
#include "resources/nic/NICResourceManager.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>

namespace
{
using kyvtest::parsedJson;
// The name goes into two fields that serve different ends: the device name is written to the JSON,
// while the interface name is what changeEvent matches on. The link status stays "Up" whatever the
// state, and the serial number is left unset.
PhyAdapterInventory adapter(const std::string& name, const std::string& state, const std::string& health)
{
    PhyAdapterInventory record;
    record.setNICModel("Example NIC 25GbE 2-port adapter");
    record.setPartNumber("PN-25G-2P");
    record.setFirmVersion("7.10 0x80004cf2 1.2839.0");
    record.setDeviceName(name);
    record.setIntfName(name);
    record.setMACAddress("02:00:5e:10:00:01");
    record.setSpeed(10000);
    record.setPCIDescription("PCI 0000:3b:00.0 r001u05p0i01");
    record.setPhyLocation("0A1B2C3D4E5F6071");
    record.setState(state);
    record.setHealth(health);
    record.setLinkStatus("Up");
    record.setManufacturer("Example Networks");
    return record;
}

// Matches adapter("vmnic0", ...) only, as the device name is fixed here. Status is left out
// because each test treats it differently. The serial number that was never set still appears, as
// an empty string.
const char kInventoryMembers[] = R"({
  "Model": "Example NIC 25GbE 2-port adapter", "SerialNumber": "", "PartNumber": "PN-25G-2P",
  "FirmwareVersion": "7.10 0x80004cf2 1.2839.0", "MACAddress": "02:00:5e:10:00:01", "SpeedMbps": 10000,
  "Manufacturer": "Example Networks",
  "Oem": {"DeviceName": "vmnic0", "Description": "PCI 0000:3b:00.0 r001u05p0i01",
          "PhysicalLocation": "0A1B2C3D4E5F6071"}})";
} // namespace

// The comparison is exact, so an extra member fails too: the record's link status, for one, must
// not reach the object.
TEST(NICInventoryJson, InventoryObjectHoldsExactlyTheAdapterMembersAndStatus)
{
    Json::Value expected = parsedJson(kInventoryMembers);
    expected["Status"] = parsedJson(R"({"State": "Online", "Health": "OK"})");
    Json::Value object = NICResourceManager::inventoryObject(adapter("vmnic0", "Online", "OK"));
    EXPECT_EQ(object, expected) << object.toStyledString();
    EXPECT_TRUE(object["SpeedMbps"].isInt());
}

TEST(NICInventoryJson, PopulateReplacesTheAdapterMembersAndKeepsOthers)
{
    // "Oem" is replaced as a whole, not merged, so "Slot" is gone afterwards. "Status" is left
    // alone: its state stays "Other" although the record says "Online".
    Json::Value object = parsedJson(R"({"Model": "old", "Oem": {"Slot": 3}, "Status": {"State": "Other"}})");
    NICResourceManager::populateInventory(object, adapter("vmnic0", "Online", "OK"));
    Json::Value expected = parsedJson(kInventoryMembers);
    expected["Status"] = parsedJson(R"({"State": "Other"})");
    EXPECT_EQ(object, expected) << object.toStyledString();
}

TEST(NICInventoryJson, VariableDataCarriesTheMembersWithoutStatusAndTheEventText)
{
    struct Case
    {
        int eventId;
        const char* eventInfo;
    };
    // An id without a text, such as 680, still gets an "EventInfo" member, only empty. Id 0 gives
    // the text of a test event.
    const Case cases[] = {
        {678, "Errors detected on NIC, use 'ip' command for status. Refer to syslog for further details."},
        {1384, "The connectivity between the Ethernet port and the switch has been lost."},
        {0, "Injected Event"},
        {680, ""},
        {1390, ""},
        {434, ""},
    };
    for (const Case& c : cases)
    {
        Json::Value expected(Json::objectValue);
        expected["Data"] = parsedJson(kInventoryMembers);
        expected["Type"] = "EthernetDevice";
        expected["EventInfo"] = c.eventInfo;
        EXPECT_EQ(NICResourceManager::getVariableData(adapter("vmnic0", "Linkdown", "OK"), c.eventId), expected)
            << c.eventId;
    }
    // A record with nothing set gives null, not an object with empty members, even for an id that
    // has a text.
    EXPECT_TRUE(NICResourceManager::getVariableData(PhyAdapterInventory(), 1384).isNull());
}

// The sample record of a test event: the description by platform family,
// "Injected Event" whatever the id, never a service event.
TEST(NICTestEvent, SampleAdapterByPlatformFamily)
{
    struct Case
    {
        const char* family;
        const char* description;
    };
    // The family is matched with letter case: "3a7epid07070001" gets no description, like an empty
    // family. The event is built all the same.
    const Case cases[] = {
        {"3A7EPID07070001", "PCI 0000:c3:00.0 r001u01p0i00"},
        {"3A7EPID08080101", "PCI 0000:c3:00.0 r001i01s00"},
        {"3A7EPID08080102", "PCI 0000:c3:00.0 r001i01s00"},
        {"3a7epid07070001", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        kyvEvent event = NICResourceManager::buildTestEvent(1384, "FFFFFFFFFFFFFFFF", c.family);
        EXPECT_EQ(event.getEventID(), 1384);
        EXPECT_FALSE(event.getisServiceEvent());
        // Test events name a source of their own; those from buildEvent carry "KYV".
        EXPECT_EQ(event.getSource(), "KYV-CLI");
        EXPECT_EQ(event.getModuleName(), "NICEVENT");
        EXPECT_EQ(event.getPartNum(), "Not Available");
        // The location passed in ends up in two places, on the event itself and in the "Oem" data
        // checked below.
        EXPECT_EQ(event.getPhyLoc(), "FFFFFFFFFFFFFFFF");
        Json::Value data = event.getVariableData();
        EXPECT_EQ(data["EventInfo"], "Injected Event") << c.family;
        EXPECT_EQ(data["Type"], "EthernetDevice");
        EXPECT_EQ(data["Data"]["Oem"]["Description"], c.description) << c.family;
        EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(data["Data"]["Oem"]["DeviceName"], "/sys/class/net/eth0");
        EXPECT_EQ(data["Data"]["FirmwareVersion"], "3.2d 0x80000b5c 0.0.0");
        EXPECT_EQ(data["Data"]["SpeedMbps"], 1000);
        EXPECT_EQ(data["Data"]["Manufacturer"], "Intel Corporation");
        EXPECT_EQ(data["Data"]["SerialNumber"], "");
        EXPECT_EQ(data["Data"]["PartNumber"], "");
        EXPECT_FALSE(data["Data"].isMember("Status"));
    }
    // Read from the record directly, because the state and the interface name do not show in the
    // event's JSON.
    PhyAdapterInventory sample = NICResourceManager::testEventRecord("0A1B2C3D4E5F6071", "3A7EPID07070001");
    EXPECT_EQ(sample.getPhyLocation(), "0A1B2C3D4E5F6071");
    EXPECT_EQ(sample.getState(), "");
    EXPECT_EQ(sample.getIntfName(), "");
    EXPECT_FALSE(sample.getNICModel().empty());
    std::string mac = sample.getMACAddress();
    // Six pairs of digits and five colons make 17 characters, with the colons at indexes 2, 5, 8,
    // 11 and 14. Only the form is checked, and lower-case digits would fail.
    ASSERT_EQ(mac.size(), 17u);
    for (std::size_t i = 0; i < mac.size(); ++i)
    {
        if (i % 3 == 2)
        {
            EXPECT_EQ(mac[i], ':') << mac;
        }
        else
        {
            EXPECT_TRUE((mac[i] >= '0' && mac[i] <= '9') || (mac[i] >= 'A' && mac[i] <= 'F')) << mac;
        }
    }
}

// A change of state or health from the previous build to this one, matched
// by interface name.
TEST(NICChangeEvents, StateAndHealthChangesGiveTheirEvents)
{
    struct Case
    {
        const char* name;
        const char* prevState;
        const char* prevHealth;
        const char* state;
        const char* health;
        int eventId; // 0: no event
        bool service;
    };
    // State and health count together. "Offline" with "Critical" is an unknown link and raises
    // 678, but "Offline" with "OK" is an administrative down and raises nothing. The way back to
    // "Online" depends on where it started: 1390 from "Linkdown", 680 from "Offline" with
    // "Critical", nothing from "Offline" with "OK". A change of health alone is enough to raise
    // 1384. Losses are service events, recoveries are not.
    const Case cases[] = {
        {"link lost", "Online", "OK", "Linkdown", "OK", 1384, true},
        {"link back", "Linkdown", "OK", "Online", "OK", 1390, false},
        {"link unknown", "Online", "OK", "Offline", "Critical", 678, true},
        {"unknown to lost", "Offline", "Critical", "Linkdown", "OK", 1384, true},
        {"unknown recovered", "Offline", "Critical", "Online", "OK", 680, false},
        {"admin down", "Online", "OK", "Offline", "OK", 0, false},
        {"admin down, link down", "Linkdown", "OK", "Offline", "OK", 0, false},
        {"admin down, link up", "Online", "OK", "Other", "Unknown", 0, false},
        {"admin up again", "Offline", "OK", "Online", "OK", 0, false},
        {"health alone changed", "Linkdown", "Unknown", "Linkdown", "OK", 1384, true},
        {"no change", "Linkdown", "OK", "Linkdown", "OK", 0, false},
    };
    for (const Case& c : cases)
    {
        // The first record with the name decides, wherever it stands. In "link lost" the first
        // vmnic0 is "Online", which gives 1384; the second is already "Linkdown" and would give no
        // event.
        std::vector<PhyAdapterInventory> previous = {adapter("vmnic1", "Online", "OK"),
                                                     adapter("vmnic0", c.prevState, c.prevHealth),
                                                     adapter("vmnic0", "Linkdown", "OK")};
        int eventId = 0;
        bool service = false;
        bool raised = NICResourceManager::changeEvent(adapter("vmnic0", c.state, c.health), previous, eventId, service);
        EXPECT_EQ(raised, c.eventId != 0) << c.name;
        // The two outputs are compared only when an event was raised; without one, their values
        // are left open.
        if (raised)
        {
            EXPECT_EQ(eventId, c.eventId) << c.name;
            EXPECT_EQ(service, c.service) << c.name;
        }
    }
}

// A link that is down raises nothing if its interface has no earlier record, be it missing from
// the list or the list empty, as on a first build.
TEST(NICChangeEvents, NewInterfaceRaisesNothing)
{
    int eventId = 0;
    bool service = false;
    EXPECT_FALSE(NICResourceManager::changeEvent(adapter("vmnic2", "Linkdown", "OK"),
                                                 {adapter("vmnic0", "Online", "OK")}, eventId, service));
    EXPECT_FALSE(NICResourceManager::changeEvent(adapter("vmnic2", "Linkdown", "OK"), {}, eventId, service));
}

TEST(NICChangeEvents, EventCarriesTheRecordAndItsServiceFlag)
{
    kyvEvent event =
        NICResourceManager::buildEvent(1384, "0A1B2C3D4E5F6071", true, adapter("vmnic0", "Linkdown", "OK"));
    EXPECT_EQ(event.getEventID(), 1384);
    EXPECT_TRUE(event.getisServiceEvent());
    EXPECT_EQ(event.getPhyLoc(), "0A1B2C3D4E5F6071");
    EXPECT_EQ(event.getModuleName(), "NICEVENT");
    EXPECT_EQ(event.getPartNum(), "Not Available");
    EXPECT_EQ(event.getSource(), "KYV");
    EXPECT_EQ(event.getVariableData(), NICResourceManager::getVariableData(adapter("vmnic0", "Linkdown", "OK"), 1384));
    // The time differs on each run, so only its length is compared: 19 characters, as in the
    // sample.
    EXPECT_EQ(event.getEventTime().size(), std::string("2024-01-01 00:00:00").size());
}
