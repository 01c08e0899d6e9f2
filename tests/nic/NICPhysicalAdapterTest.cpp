/*
 * Drives NICPhysicalAdapter through its steps with fixed inputs, and NICEventMonitor through one
 * start and stop. The admin and link texts give a status code, the code gives state and health,
 * and a comparison of those with the previous pair gives a condition, from which event id and
 * service flag follow. The firmware tests plant a tool answer, let the adapter run the tool into a
 * scratch file and look at the version it parsed. Results come back through reference parameters,
 * and the captured log, tool calls and host files of kyvtest show the side effects.
 */
#include "resources/nic/NICPhysicalAdapter.h"
#include "common/kyvCommonDefs.h"
#include "platform/kyvNetworkCommands.h"
#include "resources/nic/NICEventMonitor.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

namespace
{
const char kFirmwareError[] = "Error occurred in identifying fw version.";
// The planted answer is tied to these exact arguments, so they have to match the command that
// getFWVersion builds for vmnic0.
const std::vector<std::string> kNicGetVmnic0 = {"localcli", "network", "nic", "get", "-n", "vmnic0"};

} // namespace

TEST(NICAdapterStatus, AdminAndLinkStatusGiveStateAndHealth)
{
    struct Case
    {
        const char* admin;
        const char* link;
        int code;
        const char* state;
        const char* health;
    };
    // Case is ignored but the whole text must match. With admin Up, link Down gives 4, Unknown
    // gives 3 and other texts, even an empty or null one, give 1. With another admin text, link
    // Down gives 5 and the rest 6: "Upper" is not Up, so "Upper" with "Down" ends at 5.
    const Case cases[] = {
        {"Up", "Up", 1, "Online", "OK"},
        {"Up", "Down", 4, "Linkdown", "OK"},
        {"up", "DOWN", 4, "Linkdown", "OK"},
        {"UP", "Unknown", 3, "Offline", "Critical"},
        {"Up", "unknown", 3, "Offline", "Critical"},
        {"Up", "Downshifted", 1, "Online", "OK"}, // whole texts only
        {"Up", "", 1, "Online", "OK"},
        {"down", "down", 5, "Offline", "OK"},
        {"Down", "Up", 6, "Other", "Unknown"},
        {"Down", "Unknown", 6, "Other", "Unknown"},
        {"Upper", "Down", 5, "Offline", "OK"},
        {"", "Up", 6, "Other", "Unknown"},
        {nullptr, nullptr, 6, "Other", "Unknown"},
        {"Up", nullptr, 1, "Online", "OK"},
    };
    NICPhysicalAdapter adapter;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.admin != nullptr ? c.admin : "(null)") + " / " +
                     (c.link != nullptr ? c.link : "(null)"));
        // The link text goes first, the reverse of the table's columns. Both are plain character
        // pointers, so a swap would compile: "Up" with "Down" would then give 6 instead of 4.
        int code = adapter.get_adapter_status(c.link, c.admin);
        EXPECT_EQ(code, c.code);
        KYV_RESOURCE_STATE state = KYV_STATE_UNKNOWN;
        KYV_RESOURCE_HEALTH health = KYV_HEALTH_WARNING;
        adapter.setNICStateHealthValues(code, state, health);
        EXPECT_STREQ(kyvResourceStateMap[state], c.state);
        EXPECT_STREQ(kyvResourceHealthMap[health], c.health);
    }
}

TEST(NICAdapterStatus, CodesOutsideTheTableGiveOtherAndUnknown)
{
    struct Case
    {
        int code;
        KYV_RESOURCE_STATE state;
        KYV_RESOURCE_HEALTH health;
    };
    // Code 2 comes from no row of the test above, yet it maps to Online and OK like code 1. Zero,
    // negative and too large codes fall back to Other and Unknown.
    const Case cases[] = {
        {2, KYV_STATE_ONLINE, KYV_HEALTH_OK},
        {0, KYV_STATE_OTHER, KYV_HEALTH_UNKNOWN},
        {7, KYV_STATE_OTHER, KYV_HEALTH_UNKNOWN},
        {-4, KYV_STATE_OTHER, KYV_HEALTH_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        // No case expects Error or Warning, so a call that left either output untouched would fail
        // here.
        KYV_RESOURCE_STATE state = KYV_STATE_ERROR;
        KYV_RESOURCE_HEALTH health = KYV_HEALTH_WARNING;
        NICPhysicalAdapter().setNICStateHealthValues(c.code, state, health);
        EXPECT_EQ(state, c.state) << c.code;
        EXPECT_EQ(health, c.health) << c.code;
    }
}

TEST(NICAdapterEvents, ChangesGiveConditionsAndConditionsEvents)
{
    struct Case
    {
        const char* currentState;
        const char* currentHealth;
        const char* prevState;
        const char* prevHealth;
        int condition;
        int eventId;
        bool serviceEvent;
    };
    // A current Linkdown gives 4 whatever came before, and Offline with Critical gives 3. For
    // Online the previous pair decides: after Linkdown it is 2, after Offline with Critical it is
    // 1, but after Offline with OK it is -1. Conditions 3 and 4 raise service events, 1 and 2
    // plain ones. Unlike the status texts, these are compared with regard to case.
    const Case cases[] = {
        {"Linkdown", "OK", "Online", "OK", 4, 1384, true},
        {"Linkdown", "Critical", "Offline", "Critical", 4, 1384, true}, // whatever came before
        {"Linkdown", "OK", "Linkdown", "OK", 4, 1384, true},
        {"Offline", "Critical", "Online", "OK", 3, 678, true},
        {"Offline", "Critical", "Linkdown", "OK", 3, 678, true},
        {"Online", "OK", "Linkdown", "OK", 2, 1390, false},
        {"Online", "OK", "Offline", "Critical", 1, 680, false},
        {"Online", "Unknown", "Offline", "Critical", 1, 680, false},
        {"Offline", "OK", "Online", "OK", -1, 0, false}, // disabled by the administrator
        {"Online", "OK", "Offline", "OK", -1, 0, false},
        {"Other", "Unknown", "Online", "OK", -1, 0, false},
        {"Online", "Critical", "Online", "OK", -1, 0, false},
        {"linkdown", "OK", "Online", "OK", -1, 0, false}, // exact texts
        {"Offline", "critical", "Online", "OK", -1, 0, false},
    };
    NICPhysicalAdapter adapter;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.prevState) + "/" + c.prevHealth + " -> " + c.currentState + "/" + c.currentHealth);
        kyvtest::clearLog();
        // 99 is no expected condition, so the rows with -1 also prove that the method writes its
        // output when nothing matches.
        int condition = 99;
        adapter.fetchNICAdapterCondition(c.currentState, c.currentHealth, c.prevState, c.prevHealth, "vmnic4",
                                         condition);
        EXPECT_EQ(condition, c.condition);
        std::string line = std::string("State change for vmnic4 card noticed fromPrevState : ") + c.prevState +
                           ", PrevHealth : " + c.prevHealth + " toCurrentState : " + c.currentState +
                           ", CurrentHealth : " + c.currentHealth;
        // The debug line with both pairs is expected just where no condition was found; a row that
        // gives a condition must not log it.
        EXPECT_EQ(kyvtest::logContainsAt(LOG_DEBUG, line), c.condition == -1);
        int eventId = -7;
        // Starts as the opposite of the expected flag, as -7 is no expected id, so both outputs
        // must really be written.
        bool serviceEvent = !c.serviceEvent;
        adapter.setEventAttributes(condition, eventId, serviceEvent);
        EXPECT_EQ(eventId, c.eventId);
        EXPECT_EQ(serviceEvent, c.serviceEvent);
    }
}

TEST(NICAdapterEvents, ConditionsOutsideTheTableRaiseNoEvent)
{
    for (int condition : {-1, 0, 5, 1000})
    {
        // Begins with the values of a real service event, to show that an unknown condition clears
        // both outputs instead of keeping old ones.
        int eventId = 1384;
        bool serviceEvent = true;
        NICPhysicalAdapter().setEventAttributes(condition, eventId, serviceEvent);
        EXPECT_EQ(eventId, 0) << condition;
        EXPECT_FALSE(serviceEvent) << condition;
    }
}

TEST(NICFirmwareVersion, ReadFromTheInterfaceReport)
{
    struct Case
    {
        const char* name;
        std::string report;
        int exitStatus;
        const char* version; // the text given in: "before"
        bool errorLine;
        // Rows that leave this out get 1. A default value in a struct filled from braces needs
        // C++14 or later.
        long long times = 1; // how often the tool writes the report
    };
    // A label with nothing behind it sets the version to an empty text, while a report without the
    // label keeps "before". One blank after the colon is dropped and the rest stays up to the
    // newline: "  2.0 \r" becomes " 2.0 \r".
    const Case cases[] = {
        {"full report", kyvtest::fixtureText("localcli-network-nic-get-vmnic0.txt"), 0, "7.10 0x80004cf2 1.2839.0",
         false},
        {"three blanks before the label", "   Firmware Version: 1.2.3\n", 0, "1.2.3", false},
        {"no final newline", "Firmware Version: 1.2.3", 0, "1.2.3", false},
        {"nothing after the colon", "   Firmware Version:\n   Version: 9\n", 0, "", false},
        {"only a blank after the colon", "   Firmware Version: \n", 0, "", false},
        {"two lines, the first wins", "Firmware Version: 1.0\nOld Firmware Version: 0.9\n", 0, "1.0", false},
        {"blanks and a carriage return are kept", "Firmware Version:  2.0 \r\n", 0, " 2.0 \r", false},
        {"no firmware line", "   Driver: exnic\n   Version: 2.1\n", 0, "before", false},
        {"empty report", "", 0, "before", false},
        {"the tool fails", "", 1, "before", false},
        {"a line without a colon", "   Firmware Version 1.2.3\n", 0, "before", true},
        // Past the tool output limit the report is not read: as a tool
        // that gave none.
        {"a report past the tool output limit", "   Firmware Version: 1.2.3\n", 0, "before", false, 400000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::clearLog();
        kyvtest::setToolAnswer(kNicGetVmnic0, c.report, c.exitStatus, c.exitStatus != 0 ? "no such NIC\n" : "");
        // In the last row the report line has 27 bytes, and 400000 copies make 10800000 bytes,
        // more than the limit of 8388608.
        kyvtest::setToolRepeat(kNicGetVmnic0, c.times);
        std::string version = "before";
        NICPhysicalAdapter().getFWVersion("vmnic0", version);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(kyvtest::logContains(kFirmwareError), c.errorLine);
        EXPECT_EQ(kyvtest::logContainsAt(LOG_ERR, "kyv_nicAddDetails.txt that a tool wrote is past its limit of "
                                                  "8388608 bytes and was not read."),
                  c.times > 1);
        // The report stays for the caller, who removes it.
        EXPECT_TRUE(kyvtest::hostFileExists(kyvNicDetailsFile));
    }
    // One tool run for each of the 12 rows, the failing and oversized ones included. clearLog
    // leaves this count alone, so a new row has to raise the number.
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic get -n vmnic0"), 12);
}

TEST(NICFirmwareVersion, ToolThatCannotStartLeavesTheVersion)
{
    kyvtest::setToolAnswer(kNicGetVmnic0, "Firmware Version: 1.2.3\n");
    std::string version = "before";
    {
        // The inner block holds the shortage to the one call; the object is destroyed before the
        // checks below run.
        kyvtest::NoFreeDescriptors exhausted;
        NICPhysicalAdapter().getFWVersion("vmnic0", version);
    }
    EXPECT_EQ(version, "before");
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, kFirmwareError));
    // An answer was planted, so the empty list shows that the tool never ran, not that it had
    // nothing to say.
    EXPECT_TRUE(kyvtest::toolCalls().empty());
}

// A link planted at the scratch path is removed before the report is
// written, so the report never lands on the link's target.
TEST(NICFirmwareVersion, StaleScratchFileIsRemovedFirst)
{
    kyvtest::writeHostFile("/etc/victim", "precious\n");
    // Stops the test if the link cannot be made, since the checks below would then pass without
    // proving anything.
    ASSERT_EQ(symlink(kyvtest::hostPath("/etc/victim").c_str(), kyvtest::hostPath(kyvNicDetailsFile).c_str()), 0);
    kyvtest::setToolAnswer(kNicGetVmnic0, "Firmware Version: 1.2.3\n");
    std::string version;
    NICPhysicalAdapter().getFWVersion("vmnic0", version);
    EXPECT_EQ(version, "1.2.3");
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/etc/victim")), "precious\n");
}

// Names from tool output that could change the command line never reach
// the shell.
TEST(NICFirmwareVersion, UnsafeInterfaceNamesAreSkipped)
{
    const std::string planted = kyvtest::hostPath("/pwned");
    // Besides shell syntax, the list holds a trailing blank, an empty name and one of 65
    // characters, which are refused as well.
    const std::string names[] = {
        "vmnic0;touch " + planted,
        "$(touch " + planted + ")",
        "`touch " + planted + "`",
        "vmnic0 && touch " + planted,
        "vmnic0'|touch '" + planted,
        "vmnic0\ntouch " + planted,
        "vmnic0 ",
        "",
        std::string(65, 'v'),
    };
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        kyvtest::clearLog();
        std::string version = "before";
        NICPhysicalAdapter().getFWVersion(name, version);
        EXPECT_EQ(version, "before");
        // Exactly one line: the warning stands alone, with no firmware error after it.
        EXPECT_EQ(kyvtest::logLines().size(), 1u);
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "is not a safe name: its firmware version is not read"));
    }
    EXPECT_TRUE(kyvtest::toolCalls().empty());
    EXPECT_FALSE(kyvtest::hostFileExists("/pwned"));
    // The name is checked before the scratch file is made, so nothing is left for the caller to
    // remove, unlike after a real tool run.
    EXPECT_FALSE(kyvtest::hostFileExists(kyvNicDetailsFile));
}

TEST(NICEventMonitor, OnlyReportsItsCalls)
{
    NICEventMonitor monitor;
    EXPECT_EQ(monitor.startMonitoring(), 0);
    EXPECT_EQ(monitor.stopMonitoring(), 0);
    std::vector<std::string> texts;
    for (const kyvtest::LogLine& line : kyvtest::logLines())
    {
        EXPECT_EQ(line.priority, LOG_DEBUG);
        texts.push_back(line.text);
    }
    // Must stop on a wrong count, because the lines below index the vector without a check.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("NIC_EVENT"), std::string::npos);
    EXPECT_NE(texts[0].find("Creating a producer thread"), std::string::npos);
    EXPECT_NE(texts[1].find("Stopping event monitoring for Ethernet"), std::string::npos);
    EXPECT_NE(texts[2].find("Signalled for stop"), std::string::npos);
}
