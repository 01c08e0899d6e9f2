/*
 * Checks the code that builds localcli network commands and the code that reads their output. The
 * first tests feed tables of literal text to one parser at a time, and outputs often start with a
 * marker value so that a result left untouched can be told from one that was cleared. The last
 * test joins the parts: an answer is stored for the tool, a built command runs in the shell and
 * fills a scratch file, and the parsers read that file or the fixture behind it. List and poll
 * share one scratch file, so the order of steps there matters.
 */
#include "platform/kyvNetworkCommands.h"
#include "common/kyvShellText.h"
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Row = std::vector<std::string>;
// The stored answer is found by these argument words, so they must match the ones the list command
// passes. The poll starts with the same four words and gets the same answer.
const std::vector<std::string> kNicList = {"localcli", "network", "nic", "list"};

// Joins the pieces with nothing between them, so the result can be compared byte for byte with
// what the command printed. The exit status comes back through the reference.
std::string run(const std::string& command, int& status)
{
    std::string output;
    for (const std::string& piece : kyvUtils::runShellCommand(command, &status))
    {
        output += piece;
    }
    return output;
}
} // namespace

// The first nine words are one column each and all that follows is the description, so ten words
// are the least a row can have. Runs of blanks and tabs count as one separator, also inside the
// description: "Example   NIC\t 25GbE  " becomes "Example NIC 25GbE". A carriage return counts as
// a blank too, so the last column is "j" and not "j\r".
TEST(NicListRow, SplitsTenColumnsAndKeepsTheDescription)
{
    struct Case
    {
        const char* name;
        const char* line;
        bool ok;
        Row row;
    };
    const Case cases[] = {
        {"ten words",
         "vmnic0 0000:3b:00.0 exnic Up Up 25000 Full 02:00:5e:10:00:01 1500 Adapter",
         true,
         {"vmnic0", "0000:3b:00.0", "exnic", "Up", "Up", "25000", "Full", "02:00:5e:10:00:01", "1500", "Adapter"}},
        {"description words joined by one blank",
         "vmnic1  0000:3b:00.1\texnic  Up  Down  0  Half  02:00:5e:10:00:02  1500  Example   NIC\t 25GbE  ",
         true,
         {"vmnic1", "0000:3b:00.1", "exnic", "Up", "Down", "0", "Half", "02:00:5e:10:00:02", "1500",
          "Example NIC 25GbE"}},
        {"leading blanks and a carriage return",
         "  a b c d e f g h i j\r",
         true,
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"nine words", "vmnic0 0000:3b:00.0 exnic Up Up 25000 Full 02:00:5e:10:00:01 1500", false, {}},
        {"blank line", "   \t ", false, {}},
        {"empty line", "", false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Row row;
        EXPECT_EQ(kyvNicListRow(c.line, row), c.ok);
        // What a refused line leaves in the row is not fixed here; callers can rely on it only
        // after true.
        if (c.ok)
        {
            EXPECT_EQ(row, c.row);
        }
    }
}

// The first line must hold "Name", the second is skipped unread, and each later line must be a
// full row. Parsing stops at the first short line but keeps the rows before it: with a blank line
// between the two interfaces the result is KYV_NIC_LIST_SHORT_LINE with 1 row, and the second
// interface is not reached. Wholly empty text is a valid list of none, while an empty first line
// before the header is an error.
TEST(NicList, TableRules)
{
    // Holds two lines, the titles and the rule, so a row appended to it is the third line, where
    // parsing of interfaces begins.
    const std::string header = "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC  MTU  "
                               "Description\n------  ------\n";
    const std::string good = "vmnic0 0000:3b:00.0 exnic Up Up 25000 Full 02:00:5e:10:00:01 1500 One\n";
    const std::string other = "vmnic1 0000:3b:00.1 exnic Up Down 0 Half 02:00:5e:10:00:02 1500 Two words\n";
    struct Case
    {
        const char* name;
        std::string text;
        kyvNicListResult result;
        std::size_t rows;
    };
    const Case cases[] = {
        {"empty output", "", KYV_NIC_LIST_OK, 0},
        {"header and rule only", header, KYV_NIC_LIST_OK, 0},
        {"header only, no newline", "Name PCI", KYV_NIC_LIST_OK, 0},
        {"two interfaces", header + good + other, KYV_NIC_LIST_OK, 2},
        {"last line without newline", header + good + other.substr(0, other.size() - 1), KYV_NIC_LIST_OK, 2},
        {"rule line is not looked at", "Name\nvmnic0\n" + good, KYV_NIC_LIST_OK, 1},
        {"header without Name", "NAME PCI Device\n----\n" + good, KYV_NIC_LIST_NO_HEADER, 0},
        {"empty first line", "\n" + header + good, KYV_NIC_LIST_NO_HEADER, 0},
        {"blank line after a row", header + good + "\n" + other, KYV_NIC_LIST_SHORT_LINE, 1},
        {"missing description", header + good + "vmnic1 0000:3b:00.1 exnic Up Down 0 Half 02:00:5e:10:00:02 1500\n",
         KYV_NIC_LIST_SHORT_LINE, 1},
        {"trailing blank line", header + good + "\n", KYV_NIC_LIST_SHORT_LINE, 1},
        {"windows line ends", "Name PCI\r\n----\r\n" + good.substr(0, good.size() - 1) + "\r\n", KYV_NIC_LIST_OK, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The old row has to be gone whatever the result, even without a header. If rows were only
        // appended, the counts would be one too high.
        std::vector<Row> rows{Row{"left from before"}};
        EXPECT_EQ(kyvParseNicList(c.text, rows), c.result);
        EXPECT_EQ(rows.size(), c.rows);
    }
}

// A line with one word or three is refused and leaves both strings empty; it is not cut down to
// two. Blanks around and between the words, and a carriage return at the end, do not count as
// words.
TEST(NicPollLine, OnlyTwoWordLinesCount)
{
    struct Case
    {
        const char* line;
        bool ok;
        const char* name;
        const char* status;
    };
    const Case cases[] = {
        {"vmnic0 Up", true, "vmnic0", "Up"},
        {"  vmnic1\tDown \r", true, "vmnic1", "Down"},
        {"vmnic1", false, "", ""},
        {"vmnic1 Link Down", false, "", ""},
        {"", false, "", ""},
        {" ", false, "", ""},
    };
    for (const Case& c : cases)
    {
        std::string name, status;
        EXPECT_EQ(kyvNicPollLine(c.line, name, status), c.ok) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(status, c.status) << c.line;
    }
}

// Reading stops at the first character that is no digit, so "1000Mbps" gives 1000 and "0x10" gives
// 0. A negative number that fits an int is accepted but becomes 0, whereas text without digits or
// out of range is refused. Both ends are tested: 2147483647 passes and 2147483648 does not.
TEST(NicSpeed, DecimalNumbersThatFitAnInt)
{
    struct Case
    {
        const char* text;
        bool ok;
        int speed;
    };
    const Case cases[] = {
        {"10000", true, 10000},   {"0", true, 0},
        {"  25000", true, 25000}, {"+100", true, 100},
        {"1000Mbps", true, 1000}, {"-1", true, 0},
        {"-2147483648", true, 0}, {"2147483647", true, 2147483647},
        {"N/A", false, 0},        {"", false, 0},
        {"-", false, 0},          {"99999999999", false, 0},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"0x10", true, 0},        {"99999999999999999999999999", false, 0},
    };
    for (const Case& c : cases)
    {
        // 77 is in no expected result, so the cases show that a refusal also writes 0 and does not
        // leave the caller's old speed.
        int speed = 77;
        EXPECT_EQ(kyvNicSpeedFromText(c.text, speed), c.ok) << c.text;
        EXPECT_EQ(speed, c.speed) << c.text;
    }
}

TEST(NicFirmwareReport, ValueAfterTheFirstColon)
{
    struct Case
    {
        const char* output;
        kyvNicFirmwareResult result;
        const char* version;
    };
    const Case cases[] = {
        {"   Firmware Version: 1.2.3\n", KYV_NIC_FW_FOUND, "1.2.3"},
        {"   Firmware Version: 1.2.3", KYV_NIC_FW_FOUND, "1.2.3"},
        {"Firmware Version:\n", KYV_NIC_FW_FOUND, ""},
        {"Firmware Version:", KYV_NIC_FW_FOUND, ""},
        {"Firmware Version: ", KYV_NIC_FW_FOUND, ""},
        // A colon at the end of its line does not reach into the next one.
        {"Firmware Version:\nFirmware Version: 2.0\n", KYV_NIC_FW_FOUND, ""},
        {"Firmware Version: 1.0\nFirmware Version: 2.0\n", KYV_NIC_FW_FOUND, "1.0"},
        {"Firmware Version:   7.1 build: 22\r\n", KYV_NIC_FW_FOUND, "  7.1 build: 22\r"},
        {"Firmware Version 1.0\nFirmware Version: 2.0\n", KYV_NIC_FW_FOUND, "2.0"},
        {"Firmware Version 1.0\n", KYV_NIC_FW_NO_COLON, "unchanged"},
        {"", KYV_NIC_FW_NO_LINE, "unchanged"},
    };
    for (const Case& c : cases)
    {
        // The two failure results must leave this text alone, while a found but empty value must
        // replace it with "".
        std::string version = "unchanged";
        EXPECT_EQ(kyvNicFirmwareFromReport(c.output, version), c.result) << c.output;
        EXPECT_EQ(version, c.version) << c.output;
    }
}

// The firmware lines are picked out of the report in the daemon, where grep
// picked them before: both give the same text, byte for byte.
TEST(NicFirmwareReport, LinesAsGrepPrintsThem)
{
    // The zero byte sits in the middle, so the case below passes the length explicitly; built from
    // the pointer alone, the string would end at "vm". The array's own closing zero is taken off
    // the size.
    static const char kBinaryReport[] = "   Firmware Version: 1.0\n   Name: vm\0nic0\n";
    struct Case
    {
        const char* name;
        std::string report;
    };
    const Case cases[] = {
        {"the demo's report", kyvtest::fixtureText("localcli-network-nic-get-vmnic0.txt")},
        {"labels among pattern characters, other cases and spacings",
         kyvtest::fixtureText("localcli-network-nic-get-odd-lines.txt")},
        {"no firmware line", "   Driver: exnic\n   Version: 2.1\n"},
        {"an empty report", ""},
        {"only newlines", "\n\n\n"},
        {"the label alone, no newline", "Firmware Version"},
        {"a NUL byte makes the report binary", std::string(kBinaryReport, sizeof(kBinaryReport) - 1)},
    };
    // The shell knows nothing of the test root, so grep needs the full path below it, while
    // writeHostFile takes the path as the host would name it.
    const std::string path = kyvtest::hostPath("/tmp/report.txt");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::writeHostFile("/tmp/report.txt", c.report);
        int status = -1;
        // The C locale makes grep work on plain bytes, so the result does not depend on the
        // language settings of the machine running the test.
        std::string grepped = run("LC_ALL=C grep \"Firmware Version\" " + kyvShellQuote(path), status);
        // Grep ends with 1 when nothing matches, which is right for some cases, so 0 cannot be
        // demanded. Without this check, a shell that never started would give empty output and
        // pass for those same cases.
        ASSERT_NE(status, -1);
        // Grep ends its last line with a newline even where the input has none, so the label alone
        // must come back as "Firmware Version\n".
        EXPECT_EQ(kyvNicFirmwareLines(c.report), grepped);
    }
    // Of the odd lines, every one that holds the label as it stands.
    EXPECT_EQ(kyvNicFirmwareLines(kyvtest::fixtureText("localcli-network-nic-get-odd-lines.txt")),
              "         Firmware Version: 14.31.1014 (MT_0000000222)\n"
              "   Old Firmware Version: 0.9 [rolled back]\n"
              "   [Firmware Version]*: 1.0+ (a|b) ^start$ \\d{2} back\\slash\n"
              "   Firmware Version:\n"
              "   Firmware VersionString: glued\n"
              "   Boot Firmware Version 2 without a colon\n"
              "   Firmware Version: 3.2 crlf\r\n"
              "   Firmware Version: last line without newline\n");
}

TEST(NicCommands, TextsAsTheHostRunsThem)
{
    const std::string list = kyvShellQuote(kyvtest::hostPath(kyvNicListFile));
    const std::string details = kyvShellQuote(kyvtest::hostPath(kyvNicDetailsFile));
    EXPECT_EQ(kyvNicListCommand(), "localcli network nic list >> " + list);
    // Field 5 is the link state in a data row: "vmnic1 0000:3b:00.1 exnic Up Down" is reduced to
    // "vmnic1 Down".
    EXPECT_EQ(kyvNicLinkPollCommand(), "localcli network nic list | /usr/bin/awk '{print$1, $5}' >>" + list);
    std::string command = "unchanged";
    ASSERT_TRUE(kyvNicGetCommand("vmnic12", command));
    // The report replaces its file where the list is appended, so an earlier interface's report
    // cannot be mistaken for this one.
    EXPECT_EQ(command, "localcli network nic get -n 'vmnic12' > " + details);
    // The name becomes part of a shell command, so a separator, blank, substitution, quote or
    // empty name is refused outright, and the caller's command text stays as it was.
    for (const char* name : {"vmnic0;reboot", "vm nic", "$(id)", "vmnic'0", ""})
    {
        command = "unchanged";
        EXPECT_FALSE(kyvNicGetCommand(name, command)) << name;
        EXPECT_EQ(command, "unchanged");
    }
}

// The commands through the real shell against the tool stand-in: the list
// and the poll append to their scratch file, the report and its grep give
// the firmware line.
TEST(NicCommands, RunAgainstTheHostTools)
{
    kyvtest::setToolAnswer(kNicList, kyvtest::fixtureText("localcli-network-nic-list.txt"));
    int status = -1;
    run(kyvNicListCommand(), status);
    EXPECT_EQ(status, 0);
    run(kyvNicListCommand(), status);
    std::string listed = kyvtest::readFile(kyvtest::hostPath(kyvNicListFile));
    EXPECT_EQ(listed, kyvtest::fixtureText("localcli-network-nic-list.txt") +
                          kyvtest::fixtureText("localcli-network-nic-list.txt"));

    // The poll appends to this same file. With the two full lists still in it, the loop below
    // would read them along with the poll's lines.
    std::remove(kyvtest::hostPath(kyvNicListFile).c_str());
    std::vector<Row> rows;
    ASSERT_EQ(kyvParseNicList(kyvtest::fixtureText("localcli-network-nic-list.txt"), rows), KYV_NIC_LIST_OK);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][9], "Example Networks Example NIC 25GbE 2-port adapter");
    EXPECT_EQ(rows[2][0], "vmnic2");

    // A pipeline ends with the status of its last command, so this 0 speaks for awk and not for
    // localcli.
    run(kyvNicLinkPollCommand(), status);
    EXPECT_EQ(status, 0);
    std::string polled = kyvtest::readFile(kyvtest::hostPath(kyvNicListFile));
    std::vector<std::pair<std::string, std::string>> links;
    std::size_t lineNumber = 0;
    for (std::size_t begin = 0; begin < polled.size();)
    {
        std::size_t end = polled.find('\n', begin);
        // Without a final newline the length is larger than what is left, and substr cuts it to
        // the rest of the text; begin then moves to the end and stops the loop.
        std::string line = polled.substr(begin, end - begin);
        begin = end == std::string::npos ? polled.size() : end + 1;
        std::string name, link;
        // The count is raised first so that each line is counted, parsed or not. The two heading
        // lines have to be skipped by position, because awk can make two words of them as well:
        // the titles used in TableRules would give "Name Admin".
        if (++lineNumber > 2 && kyvNicPollLine(line, name, link))
        {
            links.emplace_back(name, link);
        }
    }
    EXPECT_EQ(links, (std::vector<std::pair<std::string, std::string>>{
                         {"vmnic0", "Up"}, {"vmnic1", "Down"}, {"vmnic2", "Down"}, {"vmnic3", "Unknown"}}));

    // From here the list answers with no output and status 1. The list command has no pipe, so
    // that status reaches the caller.
    kyvtest::setToolAnswer(kNicList, "", 1, "localcli: failed\n");
    run(kyvNicListCommand(), status);
    EXPECT_EQ(status, 1);

    // The name stands here without the quotes of the built command, since the shell removes them
    // before the tool sees its arguments.
    kyvtest::setToolAnswer({"localcli", "network", "nic", "get", "-n", "vmnic0"},
                           kyvtest::fixtureText("localcli-network-nic-get-vmnic0.txt"));
    std::string command;
    ASSERT_TRUE(kyvNicGetCommand("vmnic0", command));
    run(command, status);
    std::string version;
    EXPECT_EQ(
        kyvNicFirmwareFromReport(kyvNicFirmwareLines(kyvtest::readFile(kyvtest::hostPath(kyvNicDetailsFile))), version),
        KYV_NIC_FW_FOUND);
    EXPECT_EQ(version, "7.10 0x80004cf2 1.2839.0");
    // Two full lists, one poll and the failed list make four; a call counts even when the tool
    // reports an error.
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic list"), 4);
    EXPECT_EQ(kyvtest::countToolCalls("localcli network nic get -n vmnic0"), 1);
}
