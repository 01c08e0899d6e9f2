#pragma once

#include <regex.h>
#include <string>

// The C library's text for a result of regcomp or regexec.
inline std::string kyvRegexErrorText(int code, const regex_t* regex)
{
    char text[256];
    regerror(code, regex, text, sizeof(text));
    return text;
}
