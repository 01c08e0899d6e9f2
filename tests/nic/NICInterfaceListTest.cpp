/*
 * Drives the listing of network interfaces against a simulated host. The tests set the answer of
 * the tool, call getInterfaceDetails and check its return code, the rows it fills and, for
 * failures, the log. The listing passes through a scratch file on that host, so some tests plant a
 * stale one first or take its directory away. The last suite puts the listing and the link poll
 * under a stop signal. The answer has to be set before the call, because the code under test runs
 * the tool itself.
 */
#include "platform/kyvNetworkCommands.h"
#include "resources/nic/NICResourceManager.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <syslog.h>

namespace
{
const std::vector<std::string> kNicList = {"localcli", "network", "nic", "list"};

const char kHeader[] = "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC Address        "
                       "MTU   Description\n"
                       "------  ------------  ------  ------------  -----------  -----  ------  -----------------  "
                       "----  -----------\n";
// The uneven runs of spaces matter: columns are told apart by words, not by position, and the
// description comes back with single spaces.
const char kVmnic0[] = "vmnic0  0000:3b:00.0  exnic   Up  Up    25000  Full  02:00:5e:10:00:01  1500  Example  "
                       "Networks   25GbE\n";
const char kVmnic1[] = "vmnic1  0000:3b:00.1  exnic   Up  Down  0      Half  02:00:5e:10:00:02  1500  Example\n";
// What an interrupted run may have left: a table of its own.
const char kStale[] = "Name PCI\n----\nvmstale 0000:af:00.0 exnic Up Up 1000 Full 02:00:5e:10:00:09 1500 Stale\n";

// At 86 bytes a row, 150,000 copies of kVmnic1 make 12,900,000 bytes, well past the limit of
// 8,388,608. Reserving the full size first spares copying the string as it grows.
std::string repeated(const std::string& text, std::size_t times)
{
    std::string all;
    all.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
    {
        all += text;
    }
    return all;
}

struct Case
{
    const char* name;
    std::string output;
    int exitStatus;
    // 0 or -1. A table without interfaces, or no output at all, still counts as success.
    int result;
    // Rows read before a bad line stay: LineOfNineWords returns -1 and yet keeps vmnic0.
    std::vector<std::string> names; // the rows' interface names, in order
    const char* logText;            // "" for none
    // Checked only when logText is not empty.
    int logPriority;
};

const Case kCases[] = {
    {"TwoInterfaces", std::string(kHeader) + kVmnic0 + kVmnic1, 0, 0, {"vmnic0", "vmnic1"}, "", 0},
    {"HeaderAndRuleOnly", kHeader, 0, 0, {}, "", 0},
    {"EmptyOutput", "", 0, 0, {}, "", 0},
    {"HeaderWithoutName",
     std::string("Interface PCI\n----\n") + kVmnic0,
     0,
     -1,
     {},
     "Unable to find NIC information.",
     LOG_DEBUG},
    {"LineOfNineWords",
     std::string(kHeader) + kVmnic0 + "vmnic1  0000:3b:00.1  exnic  Up  Down  0  Half  02:00:5e:10:00:02  1500\n",
     0,
     -1,
     {"vmnic0"},
     "An error occurred while trying to fetch NIC information",
     LOG_DEBUG},
    {"BlankLineAfterTheRule",
     std::string(kHeader) + "\n" + kVmnic0,
     0,
     -1,
     {},
     "An error occurred while trying to fetch NIC information",
     LOG_DEBUG},
    {"ToolFails",
     std::string(kHeader) + kVmnic0,
     1,
     -1,
     {},
     "Error occurred in gathering network interface information.",
     LOG_ERR},
    // A table of 150,000 interfaces, past the tool output limit, is not read:
    // the listing fails.
    {"PastTheToolOutputLimit",
     std::string(kHeader) + repeated(kVmnic1, 150000),
     0,
     -1,
     {},
     "/opt/qel/kyv/data/kyv_niclist.txt that a tool wrote is past its limit of 8388608 bytes and was not read.",
     LOG_ERR},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the case name instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class InterfaceList : public ::testing::TestWithParam<Case>
{
};

// Every outcome, with a table of an interrupted run left in the scratch
// file: it is never read, and no scratch file is left afterwards.
TEST_P(InterfaceList, ReadsTheToolsTableOnly)
{
    const Case& c = GetParam();
    // The stale table is well formed, with a Name header, a rule and a row of ten words, so
    // reading it would show up as vmstale among the names.
    kyvtest::writeHostFile(kyvNicListFile, kStale);
    kyvtest::setToolAnswer(kNicList, c.output, c.exitStatus);
    // The caller's old row must go even when the listing fails; otherwise "left" would turn up in
    // the names.
    std::vector<std::vector<std::string>> rows = {{"left", "over"}};
    EXPECT_EQ(NICResourceManager().getInterfaceDetails(rows), c.result);
    std::vector<std::string> names;
    for (const std::vector<std::string>& row : rows)
    {
        ASSERT_EQ(row.size(), kyvNicListColumns);
        names.push_back(row[0]);
    }
    EXPECT_EQ(names, c.names);
    if (*c.logText != '\0')
    {
        EXPECT_TRUE(kyvtest::logContainsAt(c.logPriority, c.logText));
    }
    EXPECT_FALSE(kyvtest::hostFileExists(kyvNicListFile));
    // One run of the tool per listing, on failure as well: nothing retries.
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic list"), 1);
}

INSTANTIATE_TEST_SUITE_P(Tables, InterfaceList, ::testing::ValuesIn(kCases), kyvtest::CaseName());

TEST(InterfaceListRows, ColumnsInTableOrderWithTheWholeDescription)
{
    kyvtest::setToolAnswer(kNicList, std::string(kHeader) + kVmnic0);
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(NICResourceManager().getInterfaceDetails(rows), 0);
    ASSERT_EQ(rows.size(), 1u);
    // The line has twelve words: the first nine fill one column each and the last three are joined
    // into the tenth.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"vmnic0", "0000:3b:00.0", "exnic", "Up", "Up", "25000", "Full",
                                                 "02:00:5e:10:00:01", "1500", "Example Networks 25GbE"}));
}

// Without its directory the scratch file cannot be written: the shell fails
// the redirection, so the listing fails.
TEST(InterfaceListRows, ScratchFileThatCannotBeWritten)
{
    // The tool's own answer is a good table, so the failure comes from the redirection.
    kyvtest::setToolAnswer(kNicList, std::string(kHeader) + kVmnic0);
    ASSERT_EQ(std::system(("rm -rf '" + kyvtest::hostPath("/opt/qel/kyv/data") + "'").c_str()), 0);
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(NICResourceManager().getInterfaceDetails(rows), -1);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Error occurred in gathering network interface information."));
}

// The listing and the link poll run while the daemon's signal handlers stay
// in place: a stop signal that comes meanwhile is neither ignored nor undone.
struct ShellCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*run)();
};

void PrintTo(const ShellCase& c, std::ostream* out)
{
    *out << c.name;
}

const ShellCase kShellCases[] = {
    {"InterfaceList",
     [] {
         std::vector<std::vector<std::string>> rows;
         NICResourceManager().getInterfaceDetails(rows);
     }},
    {"LinkPoll", [] { NICResourceManager().checkLinkState(); }},
};

class ShellCommand : public ::testing::TestWithParam<ShellCase>
{
};

// std::system ignores SIGINT and SIGQUIT in the caller until the command ends, so running the tool
// through it would lose such a signal.
TEST_P(ShellCommand, LeavesTheStopSignalsHandled)
{
    kyvtest::setToolAnswer(kNicList, kHeader);
    EXPECT_TRUE(kyvtest::stopSignalStaysHandledWhile(kNicList, GetParam().run));
}

INSTANTIATE_TEST_SUITE_P(Commands, ShellCommand, ::testing::ValuesIn(kShellCases), kyvtest::CaseName());
} // namespace
