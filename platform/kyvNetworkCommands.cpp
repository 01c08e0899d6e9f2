#include "platform/kyvNetworkCommands.h"

#include "common/kyvHostPath.h"
#include "common/kyvHostText.h"
#include "common/kyvShellText.h"
#include "common/kyvTextChars.h"

#include <climits>
#include <cstdint>

namespace
{
std::string quotedHostPath(const char* path)
{
    return kyvShellQuote(kyvHostPath(path));
}

// The words of `line` between runs of white space.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < line.size())
    {
        while (at < line.size() && kyvIsPosixSpace(line[at]))
        {
            ++at;
        }
        std::size_t begin = at;
        while (at < line.size() && !kyvIsPosixSpace(line[at]))
        {
            ++at;
        }
        if (at > begin)
        {
            found.push_back(line.substr(begin, at - begin));
        }
    }
    return found;
}
} // namespace

std::string kyvNicListCommand()
{
    return "localcli network nic list >> " + quotedHostPath(kyvNicListFile);
}

std::string kyvNicLinkPollCommand()
{
    return "localcli network nic list | /usr/bin/awk '{print$1, $5}' >>" + quotedHostPath(kyvNicListFile);
}

bool kyvNicGetCommand(const std::string& intfName, std::string& command)
{
    if (!kyvIsSafeName(intfName))
    {
        return false;
    }
    command = "localcli network nic get -n " + kyvShellQuote(intfName) + " > " + quotedHostPath(kyvNicDetailsFile);
    return true;
}

std::string kyvNicFirmwareGrepCommand()
{
    return "grep \"Firmware Version\" " + quotedHostPath(kyvNicDetailsFile);
}

bool kyvNicListRow(const std::string& line, std::vector<std::string>& row)
{
    std::vector<std::string> found = words(line);
    if (found.size() < kyvNicListColumns)
    {
        return false;
    }
    for (std::size_t i = kyvNicListColumns; i < found.size(); ++i)
    {
        found[kyvNicListColumns - 1] += " " + found[i];
    }
    found.resize(kyvNicListColumns);
    // A cut name is no longer a safe name: no command is run for it.
    kyvBoundHostText(found[0], "Interface name");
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
        if (value > (negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX))
        {
            return false;
        }
    }
    if (digits == 0)
    {
        return false;
    }
    speed = negative ? 0 : static_cast<int>(value);
    return true;
}

kyvNicFirmwareResult kyvNicFirmwareFromReport(const std::string& grepOutput, std::string& version)
{
    if (grepOutput.empty())
    {
        return KYV_NIC_FW_NO_LINE;
    }
    std::size_t colon = grepOutput.find(':');
    if (colon == std::string::npos)
    {
        return KYV_NIC_FW_NO_COLON;
    }
    std::string rest = grepOutput.substr(colon + 1);
    rest = rest.substr(0, rest.find('\n'));
    // The one character after the colon is the report's blank.
    version = rest.empty() ? rest : rest.substr(1);
    return KYV_NIC_FW_FOUND;
}
