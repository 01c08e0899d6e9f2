// The Ethernet manager on the demo host, observed at the simulated RMC: the
// inventory document's "EthernetDevices", the link poll, the change events
// and what a failing listing leaves in place.
#include "nicHostFixture.h"

#include "platform/kyvNetworkCommands.h"

#include <gtest/gtest.h>
#include <syslog.h>

namespace
{
using kyvtest::kNicList;
using kyvtest::NICHostFixture;

const std::vector<std::string> kObjectMembers = {"FirmwareVersion", "MACAddress",   "Manufacturer", "Model", "Oem",
                                                 "PartNumber",      "SerialNumber", "SpeedMbps",    "Status"};
const std::vector<std::string> kOemMembers = {"Description", "DeviceName", "PhysicalLocation"};
const std::vector<std::string> kStatusMembers = {"Health", "State"};

std::vector<std::string> deviceNames(const Json::Value& devices)
{
    std::vector<std::string> names;
    for (const Json::Value& device : devices)
    {
        names.push_back(device["Oem"]["DeviceName"].asString());
    }
    return names;
}

class NICManager : public NICHostFixture
{
};

TEST_F(NICManager, InventoryHoldsOneObjectPerInterfaceInToolOrder)
{
    addPort("vmnic2", "0000:3b:00.2", "Down", "Down");
    build();
    Json::Value devices = pushedEthernetDevices();
    ASSERT_EQ(deviceNames(devices), (std::vector<std::string>{"vmnic0", "vmnic1", "vmnic2"}));
    struct Expected
    {
        const char* pci;
        const char* mac;
        int speed;
        const char* description;
        const char* firmware;
        const char* state;
        const char* health;
        bool known; // on the system board, in the adapter model table
    };
    const Expected expected[] = {
        {"0000:3b:00.0", "02:00:5e:10:00:01", 25000, "PCI 0000:3b:00.0 r001u05p0i00", "7.10 0x80004cf2 1.2839.0",
         "Online", "OK", true},
        {"0000:3b:00.1", "02:00:5e:10:00:02", 0, "PCI 0000:3b:00.1 r001u05p0i00", "7.10 0x80004cf2 1.2839.0",
         "Linkdown", "OK", true},
        {"0000:3b:00.2", "02:00:5e:10:00:99", 0, "PCI 0000:3b:00.2 ", "", "Offline", "OK", false},
    };
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i)
    {
        const Json::Value& device = devices[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(device["Oem"]["DeviceName"].asString());
        EXPECT_EQ(device.getMemberNames(), kObjectMembers);
        EXPECT_EQ(device["Oem"].getMemberNames(), kOemMembers);
        EXPECT_EQ(device["Status"].getMemberNames(), kStatusMembers);
        EXPECT_EQ(device["MACAddress"], e.mac);
        ASSERT_TRUE(device["SpeedMbps"].isInt());
        EXPECT_EQ(device["SpeedMbps"].asInt(), e.speed);
        EXPECT_EQ(device["Oem"]["Description"], e.description);
        EXPECT_EQ(device["FirmwareVersion"], e.firmware);
        EXPECT_EQ(device["Status"]["State"], e.state);
        EXPECT_EQ(device["Status"]["Health"], e.health);
        EXPECT_EQ(device["SerialNumber"], "");
        EXPECT_EQ(device["Oem"]["PhysicalLocation"], e.known ? locationOf(e.pci) : "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(device["Model"].asString().empty(), !e.known);
        EXPECT_EQ(device["PartNumber"].asString().empty(), !e.known);
        // The server's maker for the on-board ports; the third has no
        // location, so its placement and maker are not known.
        EXPECT_EQ(device["Manufacturer"], e.known ? "QEL" : "");
    }
}

// A link that is down at start-up raises nothing, even with the first push
// over; a build that sees no change raises nothing either.
TEST_F(NICManager, FirstBuildRaisesNothing)
{
    firstPush();
    build();
    build();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(pushedEthernetDevices().size(), 2u);
}

struct LinkCase
{
    const char* name;
    const char* port;
    const char* fromAdmin;
    const char* fromLink;
    const char* toAdmin;
    const char* toLink;
    bool pollSeesIt;
    int eventId;     // raised by the change; 0 for none
    int backEventId; // raised when it changes back
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class NICLinkChange : public NICHostFixture, public ::testing::WithParamInterface<LinkCase>
{
protected:
    // The one event the RMC received since `seen` events, checked against
    // the port's record; 0 when none came.
    int newEvent(std::size_t& seen, const char* port)
    {
        std::vector<Json::Value> received = events();
        if (received.size() == seen)
        {
            return 0;
        }
        EXPECT_EQ(received.size(), seen + 1);
        const Json::Value& event = received[seen];
        seen = received.size();
        int id = event["ID"].asInt();
        EXPECT_EQ(event["Source"], "KYV");
        EXPECT_EQ(event["PhysicalLocation"], locationOf(pciOf(port)));
        const Json::Value& data = event["VariableData"];
        EXPECT_EQ(data["Type"], "EthernetDevice");
        EXPECT_EQ(data["EventInfo"], NICResourceManager::getDescription(id));
        EXPECT_EQ(data["Data"]["Oem"]["DeviceName"], port);
        EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"], locationOf(pciOf(port)));
        EXPECT_FALSE(data["Data"].isMember("Status"));
        return id;
    }
};

// A change between two builds after the first push, and back again.
TEST_P(NICLinkChange, RaisesTheEventOfTheChange)
{
    const LinkCase& c = GetParam();
    setLink(c.port, c.fromAdmin, c.fromLink);
    build();
    firstPush();
    std::size_t seen = 0;

    setLink(c.port, c.toAdmin, c.toLink);
    EXPECT_EQ(manager->checkLinkState(), c.pollSeesIt);
    build();
    EXPECT_EQ(newEvent(seen, c.port), c.eventId);

    setLink(c.port, c.fromAdmin, c.fromLink);
    EXPECT_EQ(manager->checkLinkState(), c.pollSeesIt);
    build();
    EXPECT_EQ(newEvent(seen, c.port), c.backEventId);
}

const LinkCase kLinkCases[] = {
    {"LinkLost", "vmnic0", "Up", "Up", "Up", "Down", true, 1384, 1390},
    {"LinkUnknown", "vmnic0", "Up", "Up", "Up", "Unknown", true, 678, 680},
    {"LinkDownBecomesUnknown", "vmnic1", "Up", "Down", "Up", "Unknown", true, 678, 1384},
    {"AdministrativelyDown", "vmnic0", "Up", "Up", "Down", "Up", false, 0, 0},
    {"AdministrativelyDownWithTheLinkDown", "vmnic1", "Up", "Down", "Down", "Down", false, 0, 1384},
    {"LinkLostWhileAdministrativelyDown", "vmnic0", "Down", "Up", "Down", "Down", true, 0, 0},
    {"LetterCaseOnly", "vmnic0", "Up", "Up", "Up", "UP", true, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Links, NICLinkChange, ::testing::ValuesIn(kLinkCases), kyvtest::CaseName());

struct ListingCase
{
    const char* name;
    std::string output;
    int exitStatus;
    const char* logText;
    int logPriority;
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.name;
}

class NICListingFailure : public NICHostFixture, public ::testing::WithParamInterface<ListingCase>
{
};

const char kHeader[] = "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC Address  MTU  "
                       "Description\n------  ------------  ------  ------------  -----------  -----  ------  "
                       "-----------  ---  -----------\n";
const char kVmnic0[] = "vmnic0  0000:3b:00.0  exnic  Up  Up  25000  Full  02:00:5e:10:00:01  1500  Example\n";

// A listing that fails, or finds no interface, leaves the adapters of the
// last build that found some in the inventory, and the next build that
// lists them compares with that build: a change across the failure is
// reported.
TEST_P(NICListingFailure, KeepsThePreviousInventory)
{
    const ListingCase& c = GetParam();
    build();
    Json::Value before = pushedEthernetDevices();
    ASSERT_EQ(before.size(), 2u);

    kyvtest::setToolAnswer(kNicList, c.output, c.exitStatus);
    build();
    EXPECT_TRUE(kyvtest::logContainsAt(c.logPriority, c.logText));
    EXPECT_EQ(pushedEthernetDevices(), before);
    EXPECT_FALSE(kyvtest::hostFileExists(kyvNicListFile));
    // With no adapters recorded, the poll sees no change.
    EXPECT_FALSE(manager->checkLinkState());

    firstPush();
    port("vmnic0")["linkStatus"] = "Down";
    writeHost();
    build();
    std::vector<Json::Value> received = events();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["ID"], 1384);
    EXPECT_EQ(received[0]["VariableData"]["Data"]["Oem"]["DeviceName"], "vmnic0");
}

const ListingCase kListingCases[] = {
    {"HeaderWithoutName", std::string("Interface  PCI\n-----\n") + kVmnic0, 0, "Unable to find NIC information.",
     LOG_DEBUG},
    {"LineOfNineWords",
     std::string(kHeader) + kVmnic0 + "vmnic1  0000:3b:00.1  exnic  Up  Down  0  Half  02:00:5e:10:00:02  1500\n", 0,
     "An error occurred while trying to fetch NIC information", LOG_DEBUG},
    {"HeaderAndRuleOnly", kHeader, 0, "No NIC found!", LOG_DEBUG},
    {"ToolFails", "", 1, "Error occurred in gathering network interface information.", LOG_ERR},
};

INSTANTIATE_TEST_SUITE_P(Listings, NICListingFailure, ::testing::ValuesIn(kListingCases), kyvtest::CaseName());

// An interface that disappears leaves no object behind and raises nothing;
// one that appears raises nothing either.
TEST_F(NICManager, InterfacesComingAndGoing)
{
    addPort("vmnic2", "0000:3b:00.2", "Up", "Up");
    build();
    firstPush();
    EXPECT_EQ(deviceNames(pushedEthernetDevices()), (std::vector<std::string>{"vmnic0", "vmnic1", "vmnic2"}));

    removePort("vmnic2");
    build();
    EXPECT_EQ(deviceNames(pushedEthernetDevices()), (std::vector<std::string>{"vmnic0", "vmnic1"}));

    addPort("vmnic3", "0000:3b:00.3", "Up", "Down");
    build();
    EXPECT_EQ(deviceNames(pushedEthernetDevices()), (std::vector<std::string>{"vmnic0", "vmnic1", "vmnic3"}));
    EXPECT_TRUE(events().empty());
}

struct PollCase
{
    const char* name;
    const char* leftOver; // lines left in the scratch file by an interrupted run
    std::string output;   // the listing at the poll; empty: the host's own
    bool changed;
    const char* logText;
};

void PrintTo(const PollCase& c, std::ostream* out)
{
    *out << c.name;
}

class NICPoll : public NICHostFixture, public ::testing::WithParamInterface<PollCase>
{
};

// The poll compares names and link texts with the records of the last
// build; it never reads what an interrupted run left, and leaves no file.
TEST_P(NICPoll, ComparesLinkTextsWithTheLastBuild)
{
    const PollCase& c = GetParam();
    build();
    kyvtest::clearLog();
    kyvtest::writeHostFile(kyvNicListFile, c.leftOver);
    if (!c.output.empty())
    {
        kyvtest::setToolAnswer(kNicList, c.output);
    }
    EXPECT_EQ(manager->checkLinkState(), c.changed);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, c.logText));
    EXPECT_FALSE(kyvtest::hostFileExists(kyvNicListFile));
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic list"), 2);
}

const PollCase kPollCases[] = {
    {"Unchanged", "", "", false, "No status change"},
    {"LeftOverLinesAreNotRead", "Name Status\n---- ----\nvmnic0 Down\n", "", false, "No status change"},
    {"LinkDown", "", std::string(kHeader) + "vmnic0 0000:3b:00.0 exnic Up Down 0 Full 02:00:5e:10:00:01 1500 Ex\n",
     true, "Found a status change"},
    {"OnlyAnUnknownInterface", "",
     std::string(kHeader) + "vmnic7 0000:3b:00.7 exnic Up Down 0 Full 02:00:5e:10:00:07 1500 Ex\n", false,
     "No status change"},
    // awk prints one word for each of these lines, which are passed over.
    {"LinesOfOneField", "", std::string(kHeader) + "vmnic0\n\nvmnic1\n", false, "No status change"},
};

INSTANTIATE_TEST_SUITE_P(Polls, NICPoll, ::testing::ValuesIn(kPollCases), kyvtest::CaseName());

TEST_F(NICManager, PollThatCannotWriteItsScratchFile)
{
    build();
    ASSERT_EQ(std::system(("rm -rf '" + kyvtest::hostPath("/opt/qel/kyv/data") + "'").c_str()), 0);
    EXPECT_FALSE(manager->checkLinkState());
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Error occurred in checking link state information : "));
}

TEST_F(NICManager, StateAndHealthByInterfaceName)
{
    build();
    EXPECT_EQ(NICResourceManager::getHealthOfIntf("vmnic1"), (std::vector<std::string>{"Linkdown", "OK"}));
    EXPECT_TRUE(NICResourceManager::getHealthOfIntf("vmnic9").empty());

    Json::Value before = pushedEthernetDevices();
    NICResourceManager::updateStateAndHealth("vmnic9", "Online", "OK");
    EXPECT_EQ(pushedEthernetDevices(), before);

    NICResourceManager::updateStateAndHealth("vmnic1", "Online", "Critical");
    EXPECT_EQ(NICResourceManager::getHealthOfIntf("vmnic1"), (std::vector<std::string>{"Online", "Critical"}));
    Json::Value devices = pushedEthernetDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]["Status"]["State"], "Online");
    EXPECT_EQ(devices[1]["Status"]["Health"], "Critical");
    EXPECT_EQ(devices[0], before[0]);
}
} // namespace
