/*
 * Each test describes controllers by serial number in a fixture for the storage library, lets the
 * factory build them, and feeds hand-made event records to the static handler. Where controllers
 * are needed discover comes first, then firstPush, because events are held back until an inventory
 * has gone out. The dispatch helper compares reference counts around the call, and the tests read
 * the outcome from the RMC payloads and the log. One test leaves the list empty and calls the
 * handler directly, which also lets it pass a null record.
 */
#include "kyvMegaRAIDEventFixture.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The dispatch of an event record to the MegaRAID controllers of the
// factory, over the stand-in storage library: which controllers analyse
// it, what is dropped with which line, and every reference given back.
namespace
{
using kyvtest::eventOf;

constexpr const char kAbsent[] = "received for controller[SKX] absent in KYV inventory.";

// The bus is 0x40 plus the id, so ids 0 and 1 get buses 64 and 65 and no two controllers share a
// PCI address. The serial goes in unescaped, so it must hold no quote or backslash.
std::string controllerEntry(unsigned id, const std::string& serial)
{
    return "{\"id\": " + std::to_string(id) + ", \"serial\": \"" + serial +
           R"(", "firmware": "52.20.0-4341", "pci": {"vendor": 4096, "device": 4322, "subvendor": 4096,
           "subdevice": 16400, "bus": )" +
           std::to_string(0x40 + id) + "}, \"drives\": [], \"volumes\": []}";
}

class MegaRAIDDispatch : public kyvtest::MegaRAIDEventFixture
{
protected:
    void TearDown() override
    {
        // The factory's list gives its references back too.
        kyvMegaRAIDControllerFactory::getInstance()->shutdownFactory();
        // The pointers are still usable after the factory has let go, because the test's own
        // references keep the objects alive until here.
        for (IkyvStorageController* controller : controllers)
        {
            controller->dropReference();
        }
        MegaRAIDEventFixture::TearDown();
    }
    // The factory's controllers for a library that lists these serial
    // numbers; the test holds a reference on each.
    void discover(const std::vector<std::string>& serials)
    {
        std::string list;
        for (unsigned id = 0; id < serials.size(); ++id)
        {
            list += (id == 0 ? "" : ", ") + controllerEntry(id, serials[id]);
        }
        kyvtest::writeHostFile("/sim/storelib/fixture.json", "{\"controllers\": [" + list + "]}");
        ASSERT_EQ(kyvMegaRAIDControllerFactory::getInstance()->discoverControllers(controllers), 0);
        // Serial numbers may repeat: SKA, SKB, SKB must give three objects, not two.
        ASSERT_EQ(controllers.size(), serials.size());
    }
    std::vector<int> references() const
    {
        std::vector<int> counts;
        for (IkyvStorageController* controller : controllers)
        {
            counts.push_back(controller->references());
        }
        return counts;
    }
    // One event through the dispatch; every reference it took is back.
    void dispatch(KYV_SAS_EVENT_DETAIL event)
    {
        // The counts are in list order, so one reference too many on one controller cannot be
        // hidden by one too few on another.
        std::vector<int> before = references();
        kyvMegaRAIDController::handleEvent(&event);
        EXPECT_EQ(references(), before);
    }

    std::vector<IkyvStorageController*> controllers;
};

TEST_F(MegaRAIDDispatch, AnEventReachesTheControllersOfItsSerialNumber)
{
    discover({"SKA", "SKB", "SKB"});
    firstPush();
    dispatch(eventOf("CTRL_EVENT", 4, 0x0198, "SKB"));
    std::vector<Json::Value> events = newEvents();
    ASSERT_EQ(events.size(), 2u); // both objects of SKB, in list order
    for (const Json::Value& event : events)
    {
        EXPECT_EQ(event["ID"], 398);
        EXPECT_EQ(event["VariableData"]["Data"]["SerialNumber"], "SKB");
    }
    // Counted before the second dispatch, which goes through the list again and would add another
    // such line.
    EXPECT_EQ(kyvtest::logCount("Checking list of controllers size=3"), 1);

    dispatch(eventOf("CTRL_EVENT", 4, 0x0198, "SKA"));
    ASSERT_EQ(newEvents().size(), 1u);
    EXPECT_FALSE(kyvtest::logContains("absent in KYV inventory"));
}

TEST_F(MegaRAIDDispatch, AnUnknownSerialNumberWarnsOnlyAtCriticalOrAbove)
{
    discover({"SKA"});
    firstPush();
    for (std::uint32_t severity = 2; severity <= 6; ++severity)
    {
        SCOPED_TRACE(severity);
        // Cleared in each round so that the count belongs to one severity: 0 at 2 and 3, 1 at 4, 5
        // and 6.
        kyvtest::clearLog();
        dispatch(eventOf("CTRL_EVENT", severity, 0x0198, "SKX"));
        EXPECT_EQ(kyvtest::logCount(kAbsent), severity >= 4 ? 1 : 0);
        EXPECT_TRUE(newEvents().empty());
    }
    kyvtest::clearLog();
    dispatch(eventOf("CTRL_EVENT", 5, 0x0198, "NotAvailable"));
    EXPECT_TRUE(kyvtest::logContains("(408, 5) received for controller[NotAvailable] absent in KYV inventory."));
}

TEST_F(MegaRAIDDispatch, WithoutControllersEveryEventIsDropped)
{
    firstPush();
    // Null ends before the list is looked at: the two real records below account for both lines
    // counted.
    kyvMegaRAIDController::handleEvent(nullptr);
    KYV_SAS_EVENT_DETAIL dead = eventOf("CTRL_EVENT", 6, 0x0198, "SKX");
    kyvMegaRAIDController::handleEvent(&dead);
    KYV_SAS_EVENT_DETAIL warning = eventOf("BBU_EVENT", 3, 0x00c8, "SKX");
    kyvMegaRAIDController::handleEvent(&warning);
    EXPECT_EQ(kyvtest::logCount("Checking list of controllers size=0"), 2);
    EXPECT_EQ(kyvtest::logCount(kAbsent), 1);
    EXPECT_TRUE(received().empty());
}

TEST_F(MegaRAIDDispatch, FiltersDropWithTheirLinesOrWithout)
{
    discover({"SKA"});
    firstPush();
    struct Case
    {
        const char* name;
        const char* category;
        std::uint32_t severity;
        std::vector<std::string> lines; // every line the dispatch writes
    };
    // Every case names SKA, which is in the list, so an unknown serial number cannot be the reason
    // for a drop. Severity 3 is within the accepted 2 to 6, so ALL_EVENT fails on its category,
    // while 7 and 1 fail on the severity.
    const Case cases[] = {
        {"Enclosure", "ENCLOSURE_EVENT", 4, {}},
        {"Sas", "SAS_EVENT", 4, {}},
        {"ConfigurationChange", "CONFIG_CHNG_EVENT", 4, {}},
        {"Cluster", "CLUSTER_EVENT", 4, {}},
        {"NoCategory", "", 4, {}},
        {"AllLocales",
         "ALL_EVENT",
         3,
         {"Locale received: ALL_EVENT, eventClass= 3", "Received event of other locale ignoring the FW event."}},
        {"UnknownClass",
         "CTRL_EVENT",
         7,
         {"Locale received: CTRL_EVENT, eventClass= 7", "Event received for lesser severity ignoring the FW event."}},
        {"BelowInformation",
         "PD_EVENT",
         1,
         {"Locale received: PD_EVENT, eventClass= 1", "Event received for lesser severity ignoring the FW event."}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::clearLog();
        dispatch(eventOf(c.category, c.severity, 0x0198, "SKA"));
        std::vector<kyvtest::LogLine> lines = kyvtest::logLines();
        // Equal sizes keep c.lines[i] in range below, and for an empty list they prove that the
        // drop is silent.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_NE(lines[i].text.find(c.lines[i]), std::string::npos) << lines[i].text;
        }
        EXPECT_TRUE(newEvents().empty());
    }
}
} // namespace
