#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest piece the shell runner hands on, as a 2048-byte fgets buffer
// gives it.
constexpr std::size_t kyvToolPieceLength = 2047;

// The lines of a tool's output from the shell runner's pieces, each without
// its newline; an empty line stays, and text after the last newline is a
// line too. Only a piece of the full length without a newline was cut from a
// longer line, which goes on in the next piece. Any shorter piece without
// one ends its line: it was cut at a NUL, and the rest of its line is lost.
std::vector<std::string> kyvToolOutputLines(const std::vector<std::string>& pieces);
