// The network commands' output (the interface table, a poll line, the speed
// column, the firmware report) and the model table's identifier texts: rows
// have ten words without white space but single blanks in the description,
// nothing grows beyond the input, the speed is never negative, and an
// identifier of up to eight hexadecimal digits reads as its number.
#include "common/kyvTextChars.h"
#include "kyvFuzzQuiet.h"
#include "platform/kyvNetworkCommands.h"
#include "resources/nic/kyvNICTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// Prints nothing before it aborts, unlike KYVFUZZ_CHECK, so only the call stack tells which rule
// broke.
void check(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}

bool hasSpace(const std::string& text)
{
    for (char c : text)
    {
        if (kyvIsPosixSpace(c))
        {
            return true;
        }
    }
    return false;
}

// Holds for rows of both the table parser and the single-row parser. The column count and the
// non-empty test come first, since back() and front() below need them.
void checkRow(const std::vector<std::string>& row, std::size_t inputSize)
{
    check(row.size() == kyvNicListColumns);
    std::size_t total = 0;
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        check(!row[i].empty());
        total += row[i].size();
        // The last column is the description, which may hold single blanks and so gets its own
        // rules after the loop.
        if (i + 1 < row.size())
        {
            check(!hasSpace(row[i]));
        }
    }
    const std::string& description = row.back();
    check(description.front() != ' ' && description.back() != ' ');
    check(description.find("  ") == std::string::npos);
    for (char c : description)
    {
        check(c == ' ' || !kyvIsPosixSpace(c));
    }
    check(total <= inputSize);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::vector<std::string>> rows;
    kyvNicListResult result = kyvParseNicList(text, rows);
    check(result == KYV_NIC_LIST_OK || result == KYV_NIC_LIST_NO_HEADER || result == KYV_NIC_LIST_SHORT_LINE);
    for (const std::vector<std::string>& row : rows)
    {
        checkRow(row, size);
        for (const std::string& column : row)
        {
            check(column.find('\n') == std::string::npos);
        }
    }
    std::vector<std::string> row;
    // The whole input is taken as one row here, line feeds included, so checkRow also shows that
    // none of them ends up in a column.
    if (kyvNicListRow(text, row))
    {
        checkRow(row, size);
    }

    std::string name, link;
    if (kyvNicPollLine(text, name, link))
    {
        check(!name.empty() && !link.empty() && !hasSpace(name) && !hasSpace(link));
        // Strictly less, because two words need a separator between them: "a b" gives 1 + 1 < 3.
        check(name.size() + link.size() < size);
    }

    // Starts negative so that the check fails if the parser leaves it unset; a failed read must
    // still store 0.
    int speed = -1;
    bool speedRead = kyvNicSpeedFromText(text, speed);
    check(speed >= 0 && (speedRead || speed == 0));

    // A marker that shows whether a result other than found leaves the caller's text alone.
    std::string version = "unchanged";
    kyvNicFirmwareResult firmware = kyvNicFirmwareFromReport(text, version);
    if (firmware == KYV_NIC_FW_FOUND)
    {
        check(version.find('\n') == std::string::npos && version.size() < size);
        check(text.find(version) != std::string::npos);
    }
    else
    {
        check(version == "unchanged");
    }

    int element = nicPciIdKeyElement(text);
    std::size_t digits = text.size();
    // Eight digits fill 32 bits. The digit filter keeps out signs, blanks and "0x", which strtoul
    // would accept. Other texts are still parsed above, but their result is not compared.
    bool plainHex = digits > 0 && digits <= 8 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (plainHex)
    {
        // The value wraps into the signed range: "ffffffff" reads as 4294967295 and is expected as
        // -1.
        check(element == static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16))));
    }
    return 0;
}
