#pragma once

#include <cstddef>
#include <string>

// Outside text (a name from tool output, a path under the root prefix) that
// goes into a shell command line is quoted with this: single quotes, an
// embedded ' written as '\''.
std::string kyvShellQuote(const std::string& text);

// Names taken from tool output (adapters, interfaces, namespaces) that are put
// into a command line must pass this first: 1 to `maxLength` of
// A-Z a-z 0-9 _ . : -
bool kyvIsSafeName(const std::string& name, std::size_t maxLength = 64);

// A name refused for the command line, fit for one log line: at most 64
// characters, control characters shown as '?'.
std::string kyvPrintableName(const std::string& name);
