/*
 * Builds the shell command lines that put network interface data into scratch files, and parses
 * the text they print. Nothing here runs a command or opens a file; the text comes in as an
 * argument. kyvParseNicList() splits a whole table with the help of kyvNicListRow(), while the
 * output of kyvNicFirmwareLines() is the input of kyvNicFirmwareFromReport(). No state is kept
 * between calls.
 */
#include "platform/kyvNetworkCommands.h"

#include "common/kyvHostPath.h"
#include "common/kyvHostText.h"
#include "common/kyvShellText.h"
#include "common/kyvTextChars.h"

#include <climits>
#include <cstdint>
#include <string_view>

namespace
{
std::string quotedHostPath(const char* path)
{
    return kyvShellQuote(kyvHostPath(path));
}

// The words of `line` between runs of white space.
std::vector<std::string> words(const std::string& line)
{
    return kyvWords(line);
}
} // namespace

std::string kyvNicListCommand()
{
    // The redirect appends, so older content stays ahead of the new table, whereas
    // kyvParseNicList() wants the header on the first line.
    return "localcli network nic list >> " + quotedHostPath(kyvNicListFile);
}

std::string kyvNicLinkPollCommand()
{
    // The comma in awk's print puts one blank between the fields, which gives the two-word lines
    // that kyvNicPollLine() accepts.
    return "localcli network nic list | /usr/bin/awk '{print$1, $5}' >>" + quotedHostPath(kyvNicListFile);
}

bool kyvNicGetCommand(const std::string& intfName, std::string& command)
{
    if (!kyvIsSafeName(intfName))
    {
        return false;
    }
    // A single > replaces the previous report, so the file holds one interface at a time.
    command = "localcli network nic get -n " + kyvShellQuote(intfName) + " > " + quotedHostPath(kyvNicDetailsFile);
    return true;
}

bool kyvNicListRow(const std::string& line, std::vector<std::string>& row)
{
    std::vector<std::string> found = words(line);
    if (found.size() < kyvNicListColumns)
    {
        return false;
    }
    // Folds the description back into the tenth column: of twelve words, those at index 10 and 11
    // are appended to index 9, and the resize then drops the spare entries.
    for (std::size_t i = kyvNicListColumns; i < found.size(); ++i)
    {
        found[kyvNicListColumns - 1] += " " + found[i];
    }
    found.resize(kyvNicListColumns);
    // A cut name is no longer a safe name: no command is run for it.
    kyvBoundHostText(found[0], "Interface name");
    // The columns that reach the adapter's record (the address in its
    // description).
    kyvBoundHostText(found[1], "Interface PCI address");
    kyvBoundHostText(found[7], "MAC address");
    row = std::move(found);
    return true;
}

kyvNicListResult kyvParseNicList(const std::string& text, std::vector<std::vector<std::string>>& rows)
{
    rows.clear();
    std::size_t lineNumber = 0;
    std::size_t begin = 0;
    // A final newline ends the last line; it starts no empty one.
    while (begin < text.size())
    {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        // For a last line without a newline this is size + 1, which still ends the loop.
        begin = end + 1;
        ++lineNumber;
        if (lineNumber == 1)
        {
            if (line.find("Name") == std::string::npos)
            {
                return KYV_NIC_LIST_NO_HEADER;
            }
            continue;
        }
        if (lineNumber == 2)
        {
            // The rule under the header is skipped whatever it holds.
            continue;
        }
        std::vector<std::string> row;
        if (!kyvNicListRow(line, row))
        {
            return KYV_NIC_LIST_SHORT_LINE;
        }
        rows.push_back(std::move(row));
    }
    return KYV_NIC_LIST_OK;
}

bool kyvNicPollLine(const std::string& line, std::string& intfName, std::string& linkStatus)
{
    std::vector<std::string> found = words(line);
    if (found.size() != 2)
    {
        return false;
    }
    intfName = found[0];
    linkStatus = found[1];
    return true;
}

bool kyvNicSpeedFromText(const std::string& text, int& speed)
{
    speed = 0;
    bool negative = false;
    std::size_t at = kyvNumberStart(text, negative);
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
    {
        value = value * 10 + (text[at] - '0');
        // Testing after each digit keeps the 64-bit value far from overflow. The negative limit is
        // one higher: 2147483648 passes with a minus sign and fails without one.
        if (value > (negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX))
        {
            return false;
        }
    }
    if (digits == 0)
    {
        return false;
    }
    // A negative number in range counts as success with speed 0, unlike text without digits, which
    // returns false.
    speed = negative ? 0 : static_cast<int>(value);
    return true;
}

std::string kyvNicFirmwareLines(const std::string& report)
{
    std::string found;
    if (report.find('\0') != std::string::npos)
    {
        return found;
    }
    for (std::size_t begin = 0; begin < report.size();)
    {
        std::size_t end = report.find('\n', begin);
        if (end == std::string::npos)
        {
            end = report.size();
        }
        // The view avoids copying each line and stays valid because the report is not changed
        // here.
        std::string_view line = std::string_view(report).substr(begin, end - begin);
        if (line.find("Firmware Version") != std::string_view::npos)
        {
            found.append(line);
            found += '\n';
        }
        begin = end + 1;
    }
    return found;
}

kyvNicFirmwareResult kyvNicFirmwareFromReport(const std::string& firmwareLines, std::string& version)
{
    if (firmwareLines.empty())
    {
        return KYV_NIC_FW_NO_LINE;
    }
    // The search spans all the lines, so if the first has no colon, the value comes from a later
    // one.
    std::size_t colon = firmwareLines.find(':');
    if (colon == std::string::npos)
    {
        return KYV_NIC_FW_NO_COLON;
    }
    std::string rest = firmwareLines.substr(colon + 1);
    // "Firmware Version: 1.2\n" leaves " 1.2" here and "1.2" after the next step. Without a
    // newline, find() gives npos and the whole rest is kept.
    rest = rest.substr(0, rest.find('\n'));
    // The one character after the colon is the report's blank.
    version = rest.empty() ? rest : rest.substr(1);
    kyvBoundHostText(version, "Ethernet firmware version");
    return KYV_NIC_FW_FOUND;
}
