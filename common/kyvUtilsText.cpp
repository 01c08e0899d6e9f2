/*
 * Picks values out of the text of host tools and files, and turns error numbers into words.
 * Joining and value extraction belong together: the extraction relies on the single blank that the
 * joining puts behind a key's colon. Failures are logged and come back as an empty string or
 * false.
 */
#include "common/kyvCompiledPattern.h"
#include "common/kyvLog.h"
#include "common/kyvRegexText.h"
#include "common/kyvTextChars.h"
#include "common/kyvUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer);
// these pick the text from either.
[[maybe_unused]] const char* errorTextFrom(const char* text, const char* /*buffer*/)
{
    return text;
}
[[maybe_unused]] const char* errorTextFrom(int status, const char* buffer)
{
    return status == 0 ? buffer : "Unknown error";
}
} // namespace

// Turns each line into " ,key: value" and appends it to one text. "  Vendor ID:   0x15b3 " becomes
// " ,Vendor ID: 0x15b3". The split is at the first colon, so a value such as "0000:3b:00.0" keeps
// its own colons, and a line without a colon becomes " , text".
std::string kyvUtils::parseEsxiCommandOutputAsCsv(std::vector<std::string> lines)
{
    std::string joined;
    for (const std::string& line : lines)
    {
        std::string trimmed;
        trimLeadingTrailingSpaces(line, trimmed);
        std::string key;
        std::string rest = trimmed;
        std::size_t colon = trimmed.find(':');
        if (colon != std::string::npos)
        {
            key = trimmed.substr(0, colon + 1);
            rest = trimmed.substr(colon + 1);
        }
        std::string value;
        trimLeadingTrailingSpaces(rest, value);
        joined += " ,";
        joined += key;
        joined += ' ';
        joined += value;
    }
    return joined;
}

std::string kyvUtils::getValueByRegexFromLocalcli(std::string text, std::string pattern)
{
    std::string result;
    const kyvCompiledPattern& compiled = kyvCompilePattern(pattern);
    if (compiled.status != 0)
    {
        KYV_LOG_WARNING(kTag, "Error Compiling Regex, Return Value: %d, Error Info: %s", compiled.status,
                        compiled.errorText.c_str());
        return result;
    }
    regmatch_t match[1];
    int status = regexec(&compiled.regex, text.c_str(), 1, match, 0);
    if (status != 0)
    {
        KYV_LOG_DEBUG(kTag, "Error detecting valueType : %s", kyvRegexErrorText(status, &compiled.regex).c_str());
        return result;
    }
    std::string matched;
    if (match[0].rm_so >= 0 && match[0].rm_eo > match[0].rm_so)
    {
        matched = text.substr(static_cast<std::size_t>(match[0].rm_so),
                              static_cast<std::size_t>(match[0].rm_eo - match[0].rm_so));
    }
    // The value starts after the key's colon and the blank the joined form
    // puts behind it; a match without that has no value to give.
    std::size_t colon = matched.find(':');
    // A match that ends right behind the blank passes this check and gives an empty value; one
    // that ends at the colon is refused, since substr would throw on a start past the end.
    if (colon == std::string::npos || colon + 2 > matched.size())
    {
        KYV_LOG_WARNING(kTag, "Issue in identifying details from localcli output : %s", text.c_str());
    }
    else
    {
        // In ",Vendor ID: 0x15b3" the colon is at 10, so the value starts at 12 and is "0x15b3".
        result = matched.substr(colon + 2);
    }
    return result;
}

// Compiles into the caller's regex and leaves it compiled whether or not the text matches, so
// releasing it with regfree is up to the caller. The match records are zeroed before anything can
// fail, so an early return leaves no stale offsets in them. With no records the call just tests
// for a match.
bool kyvUtils::executeRegexExpAndFetchOutput(std::string text, std::string pattern, regex_t* regex, regmatch_t* matches,
                                             int count)
{
    std::size_t records = (matches != nullptr && count > 0) ? static_cast<std::size_t>(count) : 0;
    if (records > 0)
    {
        std::memset(matches, 0, records * sizeof(regmatch_t));
    }
    if (regex == nullptr)
    {
        return false;
    }
    int status = regcomp(regex, pattern.c_str(), REG_EXTENDED);
    if (status != 0)
    {
        KYV_LOG_DEBUG(kTag, "Error Compiling Regex, Return Value: %d, Error Info: %s", status,
                      kyvRegexErrorText(status, regex).c_str());
        return false;
    }
    status = regexec(regex, text.c_str(), records, records > 0 ? matches : nullptr, 0);
    if (status == 0)
    {
        KYV_LOG_DEBUG(kTag, "Regex execution is successful");
        return true;
    }
    KYV_LOG_DEBUG(kTag, "Error detecting match : %s", kyvRegexErrorText(status, regex).c_str());
    return false;
}

// The two ends are treated differently: the back loses all that kyvIsPosixSpace accepts, the front
// loses blanks alone, so a leading tab stays.
void kyvUtils::trimLeadingTrailingSpaces(std::string input, std::string& output)
{
    output.clear();
    if (input.empty())
    {
        return;
    }
    // The loop stops at one character, so a text of three blanks shrinks to " ", which the next
    // check turns into an empty output.
    while (input.size() > 1 && kyvIsPosixSpace(input.back()))
    {
        input.pop_back();
    }
    if (input == " ")
    {
        return;
    }
    std::size_t first = input.find_first_not_of(' ');
    if (first != std::string::npos)
    {
        output = input.substr(first);
    }
}

std::string kyvUtils::getSubStr(std::string startMarker, std::string endMarker, std::string text)
{
    std::size_t start = 0;
    std::size_t found = text.find(startMarker);
    if (found != std::string::npos)
    {
        start = found + startMarker.size();
    }
    std::size_t end = text.find(endMarker);
    // Both markers are searched from the start of the text. With "[" and "]", "a[b]c" gives start
    // 2 and end 3, hence "b". An end marker whose first occurrence lies before start does not
    // count, and the rest of the text is returned; without a start marker the result begins at 0.
    if (end != std::string::npos && end >= start)
    {
        return text.substr(start, end - start);
    }
    return text.substr(start);
}

// Returns the first line that contains the pattern as plain text, without its newline. An empty
// result stands for an unreadable file as well as for no match.
std::string kyvUtils::getLineFromFile(std::string path, std::string pattern)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
    {
        int error = errno;
        KYV_LOG_DEBUG(kTag, "Unable to open the file : %s, error : %s", path.c_str(),
                      getErrorDescription(error).c_str());
        return std::string();
    }
    std::string result;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, file)) > 0)
    {
        std::string line(buffer, static_cast<std::size_t>(length));
        if (line.back() == '\n')
        {
            line.pop_back();
        }
        if (line.find(pattern) != std::string::npos)
        {
            result = line;
            break;
        }
    }
    // getline allocates and grows this one buffer across calls, so it is released once, after the
    // loop, also when a match ended it early.
    std::free(buffer);
    if (result.empty())
    {
        KYV_LOG_DEBUG(kTag, "The string pattern : %s not found in the file : %s", pattern.c_str(), path.c_str());
    }
    std::fclose(file);
    return result;
}

std::string kyvUtils::getErrorDescription(int errorNumber)
{
    char buffer[256] = {0};
    // The text may lie in the local buffer; building the returned string copies it before the
    // buffer goes out of scope.
    return errorTextFrom(strerror_r(errorNumber, buffer, sizeof(buffer)), buffer);
}
