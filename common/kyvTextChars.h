#pragma once

#include <cstddef>
#include <string>
#include <vector>

// White space as isspace() has it in the POSIX locale (blank, tab, newline,
// vertical tab, form feed, carriage return), whatever locale the process
// has chosen.
inline bool kyvIsPosixSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the digits of a number in `text` start when it is read as strtol or
// sscanf read one: after leading white space and one optional sign, which
// `negative` reports.
inline std::size_t kyvNumberStart(const std::string& text, bool& negative)
{
    std::size_t at = 0;
    while (at < text.size() && kyvIsPosixSpace(text[at]))
    {
        ++at;
    }
    negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    {
        ++at;
    }
    return at;
}

// The words of `line` between runs of such white space.
inline std::vector<std::string> kyvWords(const std::string& line)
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
