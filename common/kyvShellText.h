#pragma once

#include <string>

// Outside text (a name from tool output, a path under the root prefix) that
// goes into a shell command line is quoted with this: single quotes, an
// embedded ' written as '\''.
std::string kyvShellQuote(const std::string& text);

// Names taken from tool output (adapters, interfaces, namespaces) that are put
// into a command line must pass this first: 1 to 64 of A-Z a-z 0-9 _ . : -
bool kyvIsSafeName(const std::string& name);
