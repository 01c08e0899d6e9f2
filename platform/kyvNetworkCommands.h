#pragma once

#include <string>
#include <vector>

// The host's network commands that the Ethernet inventory runs through the
// shell, and the pure parsers of what they print. Paths in the command texts
// carry the root prefix and are shell-quoted; an interface name must pass
// kyvIsSafeName before it becomes part of a command.

// Scratch file of the interface listing and of the link poll.
constexpr const char kyvNicListFile[] = "/opt/qel/kyv/data/kyv_niclist.txt";
// Scratch file of one interface's report.
constexpr const char kyvNicDetailsFile[] = "/opt/qel/kyv/data/kyv_nicAddDetails.txt";

// Appends the interface table to the listing scratch file.
std::string kyvNicListCommand();
// Appends the interface name and link status (first and fifth fields) of
// every line of the same table to the listing scratch file.
std::string kyvNicLinkPollCommand();
// Writes one interface's report to the details scratch file. False, with
// `command` unchanged, when the name is not a safe name.
bool kyvNicGetCommand(const std::string& intfName, std::string& command);

// ---- The interface table ---------------------------------------------------
// Line 1 is a header holding "Name", line 2 a rule; every further line is one
// interface: name, PCI address, driver, administrative status, link status,
// speed, duplex, MAC address, MTU, description (the rest of the line).
constexpr std::size_t kyvNicListColumns = 10;

// One interface line split at runs of white space: true with ten texts in
// `row`, the tenth being the description's words joined by single blanks,
// the name, the PCI address and the MAC address cut to KYV_HOST_TEXT_MAX
// characters; false (row unspecified) when the line has fewer than ten words.
bool kyvNicListRow(const std::string& line, std::vector<std::string>& row);

enum kyvNicListResult
{
    KYV_NIC_LIST_OK = 0,
    KYV_NIC_LIST_NO_HEADER, // line 1 lacks "Name"
    KYV_NIC_LIST_SHORT_LINE // an interface line (an empty one included) has fewer than ten words
};
// The whole table, lines ending at newlines: `rows` is emptied first and
// receives every interface row in order; on a failure it keeps the rows read
// before it. An empty text is a table without interfaces.
kyvNicListResult kyvParseNicList(const std::string& text, std::vector<std::vector<std::string>>& rows);

// One line of the link poll (after the first two): true with the interface
// name and link status when the line has exactly two words.
bool kyvNicPollLine(const std::string& line, std::string& intfName, std::string& linkStatus);

// The speed column as a decimal number (leading white space, an optional
// sign, digits; anything after them is ignored). A negative value gives 0.
// False, with 0, when there is no digit or the value does not fit an int.
bool kyvNicSpeedFromText(const std::string& text, int& speed);

// ---- One interface's report --------------------------------------------------
enum kyvNicFirmwareResult
{
    KYV_NIC_FW_FOUND = 0,
    KYV_NIC_FW_NO_LINE, // the report has no "Firmware Version" line
    KYV_NIC_FW_NO_COLON // the firmware lines have no colon
};
// The report's lines that hold "Firmware Version", in order, each ended by
// a newline: what `grep "Firmware Version" REPORT` prints in the C locale.
// The label is plain text, not a pattern; a report holding a NUL byte is a
// binary file to grep, which then prints none of its lines.
std::string kyvNicFirmwareLines(const std::string& report);
// The firmware lines' value: after their first colon and the one blank the
// report puts there, up to the end of that line. Further blanks and a
// carriage return stay part of it; a colon at the end of its line gives an
// empty value, a longer one than KYV_HOST_TEXT_MAX is cut. `version` is
// written only with KYV_NIC_FW_FOUND.
kyvNicFirmwareResult kyvNicFirmwareFromReport(const std::string& firmwareLines, std::string& version);
