/*
 * The tests call a controller's own methods on a RecordController, which hands out the record it
 * holds in place of discovery, so an outcome depends only on that record and the arguments. The
 * rows of the controller table share one object and must stay in order, while each drive or volume
 * row builds a fresh pair of records. firstPush runs once before a table, since events are held
 * back until then. After each row newEvents takes just what that row sent, and the log is cleared
 * per row for the same reason.
 */
#include "kyvMegaRAIDEventFixture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The event texts, the analysis of controller and battery events on one
// controller whose status carries from event to event, and the status
// comparison of two drive or volume records, as the RMC receives them.
// The program runs twice: with "ForwardAllMegaRAIDCriticalOrHigherEvents"
// off and on (KYVTEST_FORWARD_ALL).
namespace
{
#ifdef KYVTEST_FORWARD_ALL
// Must agree with the setting the program runs under. It changes one row of the controller table,
// FatalWhileCritical: with forwarding on, a further critical event is sent although the status is
// already critical.
constexpr bool kForwardAll = true;
#else
constexpr bool kForwardAll = false;
#endif

// Starts with its own full stop, so a text that ends in nothing or in ". " shows it separately: an
// empty description gives "[Msg # 0x005b] . Please refer".
constexpr const char kGuide[] = ". Please refer to MegaRAID Software User Guide for further details.";
constexpr const char kLocation[] = "0A1B2C3D4E5F6071";

using kyvtest::eventOf;
using kyvtest::RecordController;

TEST(MegaRAIDEventTexts, TheThreeFormsWithZeroPaddedCodes)
{
    RecordController controller("SK1");
    std::string extra = "X";
    std::string none;
    KYV_SAS_EVENT_DETAIL event = eventOf("CTRL_EVENT", 2, 113, "SK1", "D");
    // Code 113 is 0x71, padded to four digits. The plain form adds nothing between the description
    // and the guide sentence.
    EXPECT_EQ(controller.getAddEventInfo(&event), std::string("[Msg # 0x0071] D") + kGuide);
    EXPECT_EQ(controller.getAddEventInfo(&event, extra), std::string("[Msg # 0x0071] D. X") + kGuide);
    // With this form an empty detail still leaves its separator, so the text reads "D. . Please
    // refer". The optional form below drops its brackets and comma when the detail is empty.
    EXPECT_EQ(controller.getAddEventInfo(&event, none), std::string("[Msg # 0x0071] D. ") + kGuide);
    EXPECT_EQ(controller.getAddEventInfoWithOptionalDetail(&event, extra),
              std::string("[Msg # 0x0071] D, (X)") + kGuide);
    EXPECT_EQ(controller.getAddEventInfoWithOptionalDetail(&event, none), std::string("[Msg # 0x0071] D") + kGuide);

    KYV_SAS_EVENT_DETAIL empty = eventOf("CTRL_EVENT", 2, 0x5b, "SK1", "");
    EXPECT_EQ(controller.getAddEventInfo(&empty), std::string("[Msg # 0x005b] ") + kGuide);
    // Four digits is a minimum width, not a limit: a code of five digits is written whole.
    KYV_SAS_EVENT_DETAIL wide = eventOf("CTRL_EVENT", 2, 0x1abcd, "SK1", "W");
    EXPECT_EQ(controller.getAddEventInfo(&wide), std::string("[Msg # 0x1abcd] W") + kGuide);
}

class MegaRAIDControllerRules : public kyvtest::MegaRAIDEventFixture
{
};

// One controller through a run of events; each row's outcome depends on
// the status the rows before it left.
TEST_F(MegaRAIDControllerRules, ControllerAndBatteryEventsInTurn)
{
    // The state and health are those expected after the step. Each is compared with both the
    // current and the event field of the record.
    struct Step
    {
        const char* name;
        const char* category;
        std::uint32_t severity;
        std::uint32_t code;
        int event; // 0: none
        KYV_RESOURCE_STATE state;
        KYV_RESOURCE_HEALTH health;
        const char* line; // a line the step writes, or null
    };
    const char* const kAlreadyOk = "Dropping the event as Device already in OK state.";
    // Follow the status down the rows. Recovery code 0x01c4 is dropped at first because the
    // controller is OK, but 0x01f9 raises 397 once Critical has made it Failed. Code 0x00c8 takes
    // a running controller to Degraded and is sent again when repeated, so battery events are not
    // held back by an unchanged status. Battery events in the Failed state leave it as it is, and
    // only a controller recovery code brings back OK. Inserting or moving a row can therefore
    // change the expected values of later ones.
    const Step steps[] = {
        {"FirstRecoveryAlreadyOk", "CTRL_EVENT", 2, 0x01c4, 0, KYV_STATE_RUNNING, KYV_HEALTH_OK, kAlreadyOk},
        {"OtherInfoCode", "CTRL_EVENT", 2, 0x0010, 0, KYV_STATE_RUNNING, KYV_HEALTH_OK, nullptr},
        {"Warning", "CTRL_EVENT", 3, 0x0010, 0, KYV_STATE_RUNNING, KYV_HEALTH_OK, nullptr},
        {"Critical", "CTRL_EVENT", 4, 0x0198, 398, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, nullptr},
        {"FatalWhileCritical", "CTRL_EVENT", 5, 0x0199, kForwardAll ? 398 : 0, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL,
         kForwardAll ? nullptr : "Dropping the event as Device already in CRITICAL state."},
        {"BatteryOnCritical", "BBU_EVENT", 2, 0x0182, 1183, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, nullptr},
        {"OtherInfoWhileCritical", "CTRL_EVENT", 2, 0x0010, 0, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, nullptr},
        {"Recovery", "CTRL_EVENT", 2, 0x01f9, 397, KYV_STATE_RUNNING, KYV_HEALTH_OK, nullptr},
        {"BatteryWithoutStatus", "BBU_EVENT", 4, 0x008e, 1179, KYV_STATE_RUNNING, KYV_HEALTH_OK, nullptr},
        {"BatteryDegrades", "BBU_EVENT", 3, 0x00c8, 1179, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING, nullptr},
        {"BatteryAgain", "BBU_EVENT", 3, 0x00c8, 1179, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING, nullptr},
        {"Battery1181", "BBU_EVENT", 2, 0x00a1, 1181, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING, nullptr},
        {"Battery1182", "BBU_EVENT", 2, 0x01af, 1182, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING, nullptr},
        {"BatteryUnlisted", "BBU_EVENT", 2, 0x0093, 0, KYV_STATE_DEGRADED, KYV_HEALTH_WARNING,
         "Ignoring BBU event (147: Event text) class [2] received for controller [SK1]."},
        {"RecoveryFromWarning", "CTRL_EVENT", 2, 0x000c, 397, KYV_STATE_RUNNING, KYV_HEALTH_OK, nullptr},
        {"Dead", "CTRL_EVENT", 6, 0x0001, 398, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, nullptr},
        {"BatteryDoesNotRestore", "BBU_EVENT", 2, 0x0092, 1179, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, nullptr},
    };
    // Made once, outside the loop, so that the record carries the status from row to row.
    RecordController controller("SK1", kLocation);
    firstPush();
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        kyvtest::clearLog();
        KYV_SAS_EVENT_DETAIL event = eventOf(step.category, step.severity, step.code, "SK1");
        controller.analyzeAndGenerateEvent(&event);

        std::vector<Json::Value> events = newEvents();
        // Fatal, because back() below needs an event. The size also catches a second event sent
        // for the same step.
        ASSERT_EQ(events.size(), step.event != 0 ? 1u : 0u);
        if (step.event != 0)
        {
            const Json::Value& sent = events.back();
            EXPECT_EQ(sent["ID"], step.event);
            EXPECT_EQ(sent["PhysicalLocation"], kLocation);
            EXPECT_EQ(sent["VariableData"]["Type"], "Controller");
            EXPECT_EQ(sent["VariableData"]["Data"]["SerialNumber"], "SK1");
            // The code goes through int_to_hex, so the expected text has the same padded digits as
            // the message: 0x0198 stays "0x0198".
            EXPECT_EQ(sent["VariableData"]["EventInfo"], "[Msg # " + int_to_hex(step.code) + "] Event text" + kGuide);
        }
        // A reference to the controller's live record, not a copy, so it shows what the analysis
        // has just written.
        const kyvStorageControllerInfo& record = controller.record();
        EXPECT_EQ(record.getState(), step.state);
        EXPECT_EQ(record.getEventState(), step.state);
        EXPECT_EQ(record.getHealth(), step.health);
        EXPECT_EQ(record.getEventHealth(), step.health);
        // A null line means that nothing is checked here, not that the step must be silent.
        if (step.line != nullptr)
        {
            EXPECT_EQ(kyvtest::logCount(step.line), 1) << step.line;
        }
    }
}

// The same severity 4 and code 0x0198 raise 398 under CTRL_EVENT in the table above, so the
// category alone makes the difference here.
TEST_F(MegaRAIDControllerRules, DriveAndVolumeCategoriesReachNoControllerRule)
{
    RecordController controller("SK1", kLocation);
    firstPush();
    for (const char* category : {"PD_EVENT", "LD_EVENT", "ENCLOSURE_EVENT"})
    {
        KYV_SAS_EVENT_DETAIL event = eventOf(category, 4, 0x0198, "SK1");
        controller.analyzeAndGenerateEvent(&event);
    }
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(controller.record().getHealth(), KYV_HEALTH_OK);
}

class MegaRAIDStatusChange : public kyvtest::MegaRAIDEventFixture
{
};

TEST_F(MegaRAIDStatusChange, DrivesRaise538Or540OnlyBetweenInAndOutOfService)
{
    struct Case
    {
        const char* name;
        KYV_RESOURCE_STATE previous;
        KYV_RESOURCE_STATE current;
        // Empty makes the event and the log fall back to the location of the previous record.
        const char* currentLocation;
        int event;
    };
    // Online and Rebuild count as in service, Failed and Offline as out of it. Going out raises
    // 538 and coming back raises 540, and from Failed even UnconfiguredBad counts as coming back.
    // Predictive failure is still in service and Failed to Offline stays out, so both are logged
    // without an event.
    const Case cases[] = {
        {"OnlineToFailed", KYV_STATE_ONLINE, KYV_STATE_FAILED, "0A1B2C3D4E5F6072", 538},
        {"RebuildToOffline", KYV_STATE_REBUILD, KYV_STATE_OFFLINE, "0A1B2C3D4E5F6072", 538},
        {"OfflineToRebuild", KYV_STATE_OFFLINE, KYV_STATE_REBUILD, "0A1B2C3D4E5F6072", 540},
        {"FailedToUnconfiguredBad", KYV_STATE_FAILED, KYV_STATE_UNCONFIGURED_BAD, "0A1B2C3D4E5F6072", 540},
        {"NoCurrentLocation", KYV_STATE_ONLINE, KYV_STATE_FAILED, "", 538},
        {"OnlineToPredictiveFailure", KYV_STATE_ONLINE, KYV_STATE_PREDICTIVE_FAILURE, "0A1B2C3D4E5F6072", 0},
        {"FailedToOffline", KYV_STATE_FAILED, KYV_STATE_OFFLINE, "0A1B2C3D4E5F6072", 0},
        {"SameState", KYV_STATE_ONLINE, KYV_STATE_ONLINE, "0A1B2C3D4E5F6072", 0},
    };
    RecordController controller("SK1");
    firstPush();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::clearLog();
        kyvDiskInfo previous;
        previous.setState(c.previous);
        previous.setHealth(KYV_HEALTH_OK);
        previous.setSlot("3");
        previous.setPhysicalLocation("0A1B2C3D4E5F6079");
        kyvDiskInfo current = previous;
        current.setState(c.current);
        // Health goes from OK to Critical in every row, SameState included, which shows that for
        // drives health alone raises nothing.
        current.setHealth(KYV_HEALTH_CRITICAL);
        // The new serial number must appear in the event, while the slot, emptied below, must come
        // from the previous record as 3.
        current.setSerialNumber("NEW");
        current.setPhysicalLocation(c.currentLocation);
        current.setSlot("");

        // The return value tells whether an event was sent, not whether a change was seen.
        EXPECT_EQ(controller.generateEventOnStatusChange(&current, &previous), c.event != 0);
        std::vector<Json::Value> events = newEvents();
        ASSERT_EQ(events.size(), c.event != 0 ? 1u : 0u);
        std::string location = c.currentLocation[0] != '\0' ? c.currentLocation : "0A1B2C3D4E5F6079";
        if (c.event != 0)
        {
            EXPECT_EQ(events.back()["ID"], c.event);
            EXPECT_EQ(events.back()["PhysicalLocation"], location);
            EXPECT_EQ(events.back()["VariableData"]["Data"]["SerialNumber"], "NEW");
        }
        bool changed = c.previous != c.current;
        // The empty brackets after SK1 are not the controller's physical location, which the
        // RecordController constructor has set.
        EXPECT_EQ(kyvtest::logContains("Controller [SK1] @ []: Physical Drive @ [3, " + location +
                                       "]: Detected disk status change."),
                  changed);
        EXPECT_EQ(kyvtest::logContains("Event not generated for status change."), changed && c.event == 0);
    }
}

TEST_F(MegaRAIDStatusChange, VolumesRaise681Or683OnHealthAlone)
{
    struct Case
    {
        const char* name;
        KYV_RESOURCE_HEALTH previous;
        KYV_RESOURCE_HEALTH current;
        int event;
    };
    // The state goes from Optimal to Degraded in every row, so only health can explain the
    // differences. Reaching Critical raises 681 and leaving it for OK raises 683; OK to Warning is
    // logged but sends nothing.
    const Case cases[] = {
        {"OkToWarning", KYV_HEALTH_OK, KYV_HEALTH_WARNING, 0},
        {"WarningToCritical", KYV_HEALTH_WARNING, KYV_HEALTH_CRITICAL, 681},
        {"CriticalToOk", KYV_HEALTH_CRITICAL, KYV_HEALTH_OK, 683},
        {"StateAlone", KYV_HEALTH_OK, KYV_HEALTH_OK, 0},
    };
    RecordController controller("SK1");
    firstPush();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::clearLog();
        kyvLogicalDiskInfo previous;
        previous.setDurableName("600605b00d8a7c2029c1f3e40b6a5a11");
        previous.setState(KYV_STATE_OPTIMAL);
        previous.setHealth(c.previous);
        // Has no durable name, so the name in the log line must come from the previous record.
        kyvLogicalDiskInfo current;
        current.setState(KYV_STATE_DEGRADED);
        current.setHealth(c.current);

        EXPECT_EQ(controller.generateEventOnStatusChange(&current, &previous), c.event != 0);
        std::vector<Json::Value> events = newEvents();
        ASSERT_EQ(events.size(), c.event != 0 ? 1u : 0u);
        if (c.event != 0)
        {
            EXPECT_EQ(events.back()["ID"], c.event);
            // A volume has no place of its own, so the member is left out instead of being sent
            // empty.
            EXPECT_FALSE(events.back().isMember("PhysicalLocation"));
            EXPECT_EQ(events.back()["VariableData"]["Type"], "Volume");
        }
        bool changed = c.previous != c.current;
        EXPECT_EQ(kyvtest::logContains("Logical Disk [600605b00d8a7c2029c1f3e40b6a5a11]: Detected status change."),
                  changed);
        // Written just for a change that sends nothing. StateAlone is no change at all here and
        // gets neither line.
        EXPECT_EQ(kyvtest::logContains("Event not generated for status change."), changed && c.event == 0);
    }
}
} // namespace
