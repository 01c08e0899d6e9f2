#pragma once

#include <regex.h>
#include <string>

// A POSIX extended regular expression compiled once and kept for the life of
// the process. `status` is regcomp's result; when it is not 0, `errorText`
// holds the library's text for it and `regex` holds nothing to match with.
struct kyvCompiledPattern
{
    int status;
    std::string errorText;
    regex_t regex;
};

// The compiled form of `pattern` (REG_EXTENDED only), compiled at its first
// request; a pattern that does not compile is kept with its error too. Every
// pattern asked for is kept for good: meant for the patterns the code
// holds, not for texts from outside.
// Safe from any thread, and so is matching against the result: the C
// library's matcher allows concurrent use of one compiled pattern.
const kyvCompiledPattern& kyvCompilePattern(const std::string& pattern);
