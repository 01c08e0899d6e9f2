#pragma once

#include <string>
#include <vector>

// How the tool stand-in names the fixture of one command: the tool's name and
// its arguments joined by "_", argument characters other than
// A-Z a-z 0-9 . , = + - written as %XX. Shared by the stand-in and the tests.
inline std::string kyvsimEncodeWord(const std::string& word)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : word)
    {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == ',' || c == '=' || c == '+' || c == '-';
        if (plain)
        {
            out += static_cast<char>(c);
        }
        else
        {
            out += '%';
            out += hex[static_cast<unsigned>(c) >> 4];
            out += hex[static_cast<unsigned>(c) & 0x0Fu];
        }
    }
    return out;
}

inline std::string kyvsimFixtureName(const std::vector<std::string>& words)
{
    std::string name;
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        name += (i == 0) ? words[i] : "_" + kyvsimEncodeWord(words[i]);
    }
    return name;
}
