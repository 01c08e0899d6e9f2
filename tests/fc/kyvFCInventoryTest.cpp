/*
 * Runs the Fibre Channel manager's builds and polls against a simulated host and checks what the
 * simulated RMC receives. A typical test builds once, lets the first document through, changes the
 * host's description, builds again and looks at the events. A build compares port states with
 * those remembered from the build before it, so the first one only sets the baseline. The poll
 * makes a similar comparison but answers just yes or no. The event rule and its texts are also
 * checked on their own, and operator test events go through the request server.
 */
#include "core/KYVServer.h"
#include "kyvFcHostFixture.h"
#include "support/kyvTestClient.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace
{
// A path as the host sees it; hostPath turns it into the place where the simulated host keeps the
// file.
constexpr const char kHbaConf[] = "/etc/config/qel/kyv/hba.conf";

// The manager's builds against the simulated host, observed at the
// simulated RMC.
class FcInventory : public fctest::FcHostFixture
{
protected:
    // Calls the build directly, so each test decides when port states are compared.
    void build() { manager()->cacheBuild(); }
};

// An adapter without its Status, which is the form that events carry. The inventory document adds
// the status, see withStatus.
Json::Value adapterObject(const char* model, const char* serial, const char* part, const char* firmware,
                          const char* rom, const char* wwpn, const char* wwnn, const char* manufacturer,
                          const char* description, const char* location)
{
    Json::Value object;
    object["Model"] = model;
    object["SerialNumber"] = serial;
    object["PartNumber"] = part;
    object["FirmwareVersion"] = firmware;
    object["RomVersion"] = rom;
    object["WWPN"] = wwpn;
    object["WWNN"] = wwnn;
    object["Manufacturer"] = manufacturer;
    object["Oem"]["Description"] = description;
    object["Oem"]["PhysicalLocation"] = location;
    return object;
}

// Works on a copy, so kFirstAdapter stays without a status for the event test.
Json::Value withStatus(Json::Value object, const char* state, const char* health)
{
    object["Status"]["State"] = state;
    object["Status"]["Health"] = health;
    return object;
}

// Expected both in the document, with a status added, and in the event, as it is here.
const Json::Value kFirstAdapter = adapterObject(
    "Example 32Gb Fibre Channel adapter", "FC5A00010", "EXAMPLE-FC-P00", "14.0.1", "14.0.2", "10:00:00:fc:5a:00:01:00",
    "20:00:00:fc:5a:00:01:00", "", "PCI 0000:5e:00.0 r001u05p1i01", "070301050101FF02");

TEST_F(FcInventory, DocumentHoldsOneObjectPerAdapterInEntryOrder)
{
    build();
    firstPush();
    Json::Value adapters = pushedAdapters();
    // Stops here on a wrong count, because the lines below index into the list. Entries run
    // through the first library's two adapters, then the second's two, so index 2 is the first
    // QLogic one.
    ASSERT_EQ(adapters.size(), 4u) << adapters;
    EXPECT_EQ(adapters[0], withStatus(kFirstAdapter, "Online", "OK"));
    EXPECT_EQ(adapters[1]["Oem"]["Description"].asString(), "PCI 0000:5e:00.1 r001u05p1i01");
    EXPECT_EQ(adapters[2],
              withStatus(adapterObject("32Gb Fibre Channel adapter", "QF2261A", "", "9.08.02", "3.64",
                                       "21:00:00:24:ff:7e:1c:30", "20:00:00:24:ff:7e:1c:30", "QLogic Corp.",
                                       "PCI 0000:af:00.0 r001u05p1i02", "070301050102FF02"),
                         "Online", "OK"));
    EXPECT_EQ(adapters[3]["WWNN"].asString(), "20:00:00:fc:5a:00:02:00");
    EXPECT_EQ(adapters[3]["Oem"]["PhysicalLocation"].asString(), "070301050201FF02");
    // The first build compares with nothing.
    EXPECT_TRUE(eventIds().empty());
    // One line for each of the four adapters of the single build.
    EXPECT_EQ(kyvtest::logCount("No FCHBA event detected to generate"), 4);
}

struct ChangeCase
{
    const char* name;
    // The first state is the baseline, so the list must not be empty; n states give n - 1
    // comparisons.
    std::vector<const char*> states; // of the first adapter's port, one per build
    // In the order raised. A build without a reportable change adds nothing, so this can be
    // shorter than the list of comparisons.
    std::vector<int> events;
};

[[maybe_unused]] void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The base is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class FcPortChange : public FcInventory, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(FcPortChange, EachBuildRaisesTheEventsOfItsChanges)
{
    const ChangeCase& c = GetParam();
    setPortState(0, 0, c.states[0]);
    build();
    // The first document has to be through before the changes start, because events pass only
    // after it.
    firstPush();
    for (std::size_t i = 1; i < c.states.size(); ++i)
    {
        setPortState(0, 0, c.states[i]);
        build();
    }
    EXPECT_EQ(eventIds(), c.events);
}

// Coming back online gives 1391 after a link down and 384 after other states. In the diagnostics
// case the five comparisons give nothing, 384, nothing, 384 and nothing, hence two events. The
// last case shows that a fault changing into another fault is reported as well.
const ChangeCase kChanges[] = {
    {"LinkDownAndBack", {"online", "linkdown", "online"}, {386, 1391}},
    {"OfflineAndBack", {"online", "offline", "online"}, {385, 384}},
    {"Failed", {"online", "error"}, {388}},
    {"UnknownCountsAsLinkDown", {"online", "unknown"}, {386}},
    {"DiagnosticsLoopbackBypassedRaiseNothing",
     {"online", "diagnostics", "online", "loopback", "online", "bypassed"},
     {384, 384}},
    {"Unchanged", {"online", "online", "online"}, {}},
    {"FirstBuildComparesWithNothing", {"linkdown"}, {}},
    {"ErrorToLinkDown", {"error", "linkdown", "offline"}, {386, 385}},
};

INSTANTIATE_TEST_SUITE_P(Changes, FcPortChange, ::testing::ValuesIn(kChanges), kyvtest::CaseName());

TEST_F(FcInventory, EventCarriesTheAdapterAsVariableData)
{
    build();
    firstPush();
    setPortState(0, 0, "linkdown");
    build();
    std::vector<Json::Value> received = events();
    ASSERT_EQ(received.size(), 1u);
    const Json::Value& event = received[0];
    EXPECT_EQ(event["ID"].asInt(), 386);
    EXPECT_EQ(event["Source"].asString(), "KYV");
    EXPECT_EQ(event["PhysicalLocation"].asString(), "070301050101FF02");
    Json::Value data;
    // The whole adapter except its Status; the new state can be told from the event's id and text.
    data["Data"] = kFirstAdapter;
    data["Type"] = "FibreChannelDevice";
    data["EventInfo"] =
        "Fibre channel device port has changed to a state of link down. Check the FC cabling to this port.";
    EXPECT_EQ(event["VariableData"], data);
}

TEST_F(FcInventory, NewAndVanishedAdaptersRaiseNothing)
{
    build();
    firstPush();
    // qfc-1 goes; a new adapter with a node name never seen comes, link down.
    Json::Value added = adapter(0, 1);
    // `added` is a copy of the second adapter, so that one stays on the host. Without this member
    // the host cannot place the new adapter at the PCI address of the one it was copied from.
    added.removeMember("vmkernelName");
    added["name"] = "fcvendor-2";
    added["nodeWwn"] = "20:00:00:fc:5a:00:01:02";
    added["ports"][0]["state"] = "linkdown";
    description["fibreChannel"]["libraries"][1]["adapters"].resize(1);
    description["fibreChannel"]["libraries"][0]["adapters"].append(added);
    fctest::writeHost(description);
    // The new adapter takes entry 2, where an online port was before, and qfc-0 moves to entry 3.
    // A comparison by entry number would report a link down here, so events have to follow the
    // adapter and not its position.
    build();
    EXPECT_TRUE(eventIds().empty());
    // One adapter went and one came, so the count is four again.
    EXPECT_EQ(currentList().size(), 4u);
    // The next build compares with this one: the new adapter is known now.
    adapter(0, 2)["ports"][0]["state"] = "online";
    fctest::writeHost(description);
    build();
    EXPECT_EQ(eventIds(), std::vector<int>{1391});
}

// Without hba.conf the build ends at once and the manager is not ready; the
// next build loads the libraries.
TEST_F(FcInventory, NoVendorLibraryIsTriedAgainAtTheNextBuild)
{
    std::remove(kyvtest::hostPath(kHbaConf).c_str());
    build();
    EXPECT_TRUE(kyvtest::logContains("Could not load FC HBA vendor library"));
    EXPECT_FALSE(manager()->isInventoryReady(0));
    EXPECT_TRUE(currentList().empty());
    EXPECT_TRUE(manager()->isRunning());
    // The flag is static and shared by all managers. While it is false the next build tries to
    // load again.
    EXPECT_FALSE(FCResourceManager::fcVendorLibraryLoaded);

    fctest::writeHost(description);
    // Clears the first build's failure line, so the search below speaks only for the second build.
    kyvtest::clearLog();
    build();
    EXPECT_FALSE(kyvtest::logContains("Could not load FC HBA vendor library"));
    EXPECT_TRUE(FCResourceManager::fcVendorLibraryLoaded);
    EXPECT_TRUE(manager()->isInventoryReady(0));
    EXPECT_EQ(currentList().size(), 4u);
    // Loaded once: a third build does not read hba.conf again.
    kyvtest::clearLog();
    build();
    // The flag is set now, so loading is skipped and its success line does not appear again.
    EXPECT_FALSE(kyvtest::logContains("FC HBA vendor library loaded successfully"));
}

// A build that finds no adapter, or opens none, keeps the JSON list of the
// last build that listed adapters.
TEST_F(FcInventory, BuildWithoutAdaptersKeepsTheList)
{
    struct Case
    {
        const char* name;
        // Applied to each library in turn, so that no adapter is left, or none opens, on the whole
        // host.
        std::function<void(Json::Value& library)> change;
        const char* line;
    };
    const Case cases[] = {
        {"NoAdapters", [](Json::Value& l) { l["adapters"] = Json::Value(Json::arrayValue); },
         "No FCA Entries Found! Cache build terminating!!!"},
        {"NoneOpens",
         [](Json::Value& l) {
             for (Json::Value& a : l["adapters"])
             {
                 a["openFails"] = true;
             }
         },
         "openAdapter() for FcaEntry 1 Failed!"},
    };
    build();
    std::vector<Json::Value> listed = currentList();
    ASSERT_EQ(listed.size(), 4u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts from the original description each time, so the edits of one case do not carry
        // over into the next.
        Json::Value changed = description;
        for (Json::Value& library : changed["fibreChannel"]["libraries"])
        {
            c.change(library);
        }
        fctest::writeHost(changed);
        kyvtest::clearLog();
        build();
        EXPECT_TRUE(kyvtest::logContains(c.line));
        // Unlike a failed library load, an empty result after a good build leaves the manager
        // ready, with the old list to show.
        EXPECT_TRUE(manager()->isInventoryReady(0));
        EXPECT_EQ(currentList(), listed);
    }
}

// The poll reads every adapter and answers whether a port state differs
// from what the last build remembered for its entry.
TEST_F(FcInventory, PollFindsPortChangesSinceTheLastBuild)
{
    build();
    EXPECT_FALSE(manager()->waitOnPortState(4));
    setPortState(1, 0, "offline");
    EXPECT_TRUE(manager()->waitOnPortState(4));
    // This build remembers "offline", so the same host counts as unchanged in the next poll.
    build();
    EXPECT_FALSE(manager()->waitOnPortState(4));

    // A fifth entry: a change unless its port state is unknown.
    Json::Value added = adapter(1, 1);
    added.removeMember("vmkernelName");
    added["name"] = "qfc-2";
    added["nodeWwn"] = "20:00:00:fc:5a:00:02:01";
    // No state is remembered for a fifth entry, and that counts as unknown. An unknown port
    // therefore equals it and the poll answers false, while the online port set further down
    // differs and gives true.
    added["ports"][0]["state"] = "unknown";
    description["fibreChannel"]["libraries"][1]["adapters"].append(added);
    fctest::writeHost(description);
    EXPECT_FALSE(manager()->waitOnPortState(4));
    setPortState(1, 2, "online");
    EXPECT_TRUE(manager()->waitOnPortState(4));
}

// An adapter that cannot be read in the poll tells nothing: it is not given
// the state of the adapter read before it.
TEST_F(FcInventory, PollIgnoresAnAdapterItCannotRead)
{
    // The two neighbours must differ for this test: entry 0 is online and entry 1 link down. If
    // the failed read of entry 1 kept the record of entry 0, it would look like a change from link
    // down to online and the poll would answer true.
    setPortState(0, 1, "linkdown");
    build();
    adapter(0, 1)["attributesStatus"] = 1;
    fctest::writeHost(description);
    EXPECT_FALSE(manager()->waitOnPortState(4));
    EXPECT_TRUE(kyvtest::logContains("getFcHbaData() for FcaEntry 1 Failed!"));
    // The adapters after it are still compared.
    setPortState(1, 0, "error");
    // This change is on entry 2, behind the one that still cannot be read, so the loop has to go
    // on after a failure.
    EXPECT_TRUE(manager()->waitOnPortState(4));
}

TEST(FcPollWithoutLibraries, AnswersFalseWithoutReadingAnything)
{
    // A new manager with no loadLibrary before it; the poll has to return before it looks for
    // adapters.
    EXPECT_FALSE(FCResourceManager().waitOnPortState(0));
    EXPECT_FALSE(kyvtest::logContains("Inside discoverInstances"));
}

// The event of a change by its new and old state; the service flag, once
// set by an earlier match, stays set.
TEST(FcEventRule, NewStateAndOldStateGiveTheEvent)
{
    struct Case
    {
        KYV_RESOURCE_STATE newState;
        KYV_RESOURCE_STATE oldState;
        int eventId;
        bool service;
    };
    // The old state matters only for a port that comes online: link down gives 1391, the others
    // 384. For the rest the new state decides, and 0 means that no event is raised.
    const Case cases[] = {
        {KYV_STATE_LINKDOWN, KYV_STATE_ONLINE, 386, true},
        {KYV_STATE_UNKNOWN, KYV_STATE_ONLINE, 386, true},
        {KYV_STATE_ERROR, KYV_STATE_ONLINE, 388, true},
        {KYV_STATE_OFFLINE, KYV_STATE_ONLINE, 385, false},
        {KYV_STATE_ONLINE, KYV_STATE_LINKDOWN, 1391, false},
        {KYV_STATE_ONLINE, KYV_STATE_OFFLINE, 384, false},
        {KYV_STATE_ONLINE, KYV_STATE_UNKNOWN, 384, false},
        {KYV_STATE_ONLINE, KYV_STATE_DIAGNOSTIC_MODE, 384, false},
        {KYV_STATE_DIAGNOSTIC_MODE, KYV_STATE_ONLINE, 0, false},
        {KYV_STATE_LOOPBACK, KYV_STATE_ONLINE, 0, false},
        {KYV_STATE_BYPASSED, KYV_STATE_ONLINE, 0, false},
        {KYV_STATE_OPTIMAL, KYV_STATE_ONLINE, 386, true}, // no Fibre Channel state: link down
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(kyvResourceStateMap[c.oldState]) + " -> " + kyvResourceStateMap[c.newState]);
        // Starts at a value the rule does not give, so an expected 0 shows that it was really
        // written.
        int eventId = -1;
        bool service = false;
        FCResourceManager::fetchFCEventInfo(c.newState, c.oldState, eventId, service);
        EXPECT_EQ(eventId, c.eventId);
        EXPECT_EQ(service, c.service);
        // A second call with the flag already set. Rows such as offline do not set it themselves,
        // and they must not clear it either.
        service = true;
        FCResourceManager::fetchFCEventInfo(c.newState, c.oldState, eventId, service);
        EXPECT_TRUE(service);
    }
}

TEST(FcEventRule, EventTexts)
{
    EXPECT_EQ(FCResourceManager::getDescription(0), "Injected Event");
    EXPECT_EQ(FCResourceManager::getDescription(385),
              "The Fibre Channel device port has gone offline. Refer to /var/log/messages for further details.");
    EXPECT_EQ(FCResourceManager::getDescription(388),
              "The Fibre Channel device port has failed. Refer to /var/log/messages for further details.");
    // 384 and 1391 are raised by real changes yet have no text, and ids outside the rule are
    // answered with an empty text instead of failing.
    for (int id : {384, 1391, 383, 390, -1})
    {
        EXPECT_EQ(FCResourceManager::getDescription(id), "") << id;
    }
}

// The operator's test events, through the request server as the client
// sends them.
TEST_F(FcInventory, TestEventsCarryTheSampleAdapter)
{
    // No build runs in this test, so the data of the events cannot come from the host's adapters.
    firstPush();
    KYVServer::initializeKYVServer();
    // The server has to be listening before the client connects.
    ASSERT_TRUE(kyvtest::waitForRequestServer());
    kyvtest::TestClient client(38838);
    // The text is the event id, optionally followed by a blank and a location. Without a location
    // the event carries sixteen F's, as the first checks below expect.
    EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "388"), 0);
    EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "385 0A1B2C3D4E5F6071"), 0);
    // Stopped before the events are read, so no request is still being handled.
    KYVServer::stopKYVServer();
    std::vector<Json::Value> received = events();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["ID"].asInt(), 388);
    EXPECT_EQ(received[0]["Source"].asString(), "KYV-CLI");
    EXPECT_EQ(received[0]["PhysicalLocation"].asString(), "FFFFFFFFFFFFFFFF");
    const Json::Value& data = received[1]["VariableData"];
    EXPECT_EQ(received[1]["PhysicalLocation"].asString(), "0A1B2C3D4E5F6071");
    // A test event says that it was injected, although id 385 has a text of its own for real
    // changes.
    EXPECT_EQ(data["EventInfo"].asString(), "Injected Event");
    EXPECT_EQ(data["Type"].asString(), "FibreChannelDevice");
    EXPECT_EQ(data["Data"]["FirmwareVersion"].asString(), "8.05.61 (d0d5)");
    EXPECT_EQ(data["Data"]["RomVersion"].asString(), "3.54");
    EXPECT_EQ(data["Data"]["Manufacturer"].asString(), "Not Available");
    // The location from the request appears twice, in the event itself and in the sample adapter
    // inside it.
    EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"].asString(), "0A1B2C3D4E5F6071");
    EXPECT_EQ(data["Data"]["Oem"]["Description"].asString(), "");
    EXPECT_FALSE(data["Data"].isMember("Status"));
    // The test event touches nothing of the manager.
    EXPECT_TRUE(currentList().empty());
}
} // namespace
