#pragma once

// White space as isspace() has it in the POSIX locale (blank, tab, newline,
// vertical tab, form feed, carriage return), whatever locale the process
// has chosen.
inline bool kyvIsPosixSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
