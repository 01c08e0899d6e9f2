/*
 * Prepares outside text for a shell command line or a log line, by quoting it, by testing it
 * against a fixed character set, or by masking its control characters.
 */
#include "common/kyvShellText.h"

std::string kyvShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        if (c == '\'')
        {
            // Closes the quoted run, adds an escaped quote outside it and reopens it, since single
            // quotes admit no escape inside: a'b becomes 'a'\''b'.
            quoted += "'\\''";
        }
        else
        {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

bool kyvIsSafeName(const std::string& name, std::size_t maxLength)
{
    if (name.empty() || name.size() > maxLength)
    {
        return false;
    }
    for (char c : name)
    {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                  c == ':' || c == '-';
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

std::string kyvPrintableName(const std::string& name)
{
    std::string shown = name.substr(0, 64);
    for (char& c : shown)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        {
            c = '?';
        }
    }
    return shown;
}
