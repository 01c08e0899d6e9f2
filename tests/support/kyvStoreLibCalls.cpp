#include "kyvStoreLibCalls.h"

#include "kyvTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace kyvtest
{
std::vector<StoreLibCall> storeLibCalls()
{
    std::vector<StoreLibCall> calls;
    // A log that does not exist yet reads as no calls, not as an error.
    std::ifstream file(hostPath("/sim/storelib/calls.log"));
    for (std::string line; std::getline(file, line);)
    {
        StoreLibCall call;
        // All five fields must convert; a line cut short while it is being written gives fewer and
        // is skipped.
        if (std::sscanf(line.c_str(), "type %u cmd %u ctrl %x id %u status %x", &call.type, &call.cmd, &call.ctrl,
                        &call.id, &call.status) == 5)
        {
            calls.push_back(call);
        }
    }
    return calls;
}

int countStoreLibCalls(const std::function<bool(const StoreLibCall&)>& match)
{
    std::vector<StoreLibCall> calls = storeLibCalls();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), match));
}

int countStoreLibCalls(unsigned type, unsigned cmd)
{
    return countStoreLibCalls([type, cmd](const StoreLibCall& call) { return call.type == type && call.cmd == cmd; });
}

std::vector<StoreLibCall> storeLibCallsToUnlisted(const std::vector<std::uint32_t>& listed, std::size_t from)
{
    std::vector<StoreLibCall> calls = storeLibCalls();
    std::vector<StoreLibCall> unlisted;
    // A `from` at or past the end of the log gives an empty result.
    for (std::size_t i = from; i < calls.size(); ++i)
    {
        const StoreLibCall& call = calls[i];
        if (call.type != 0 && std::find(listed.begin(), listed.end(), call.ctrl) == listed.end())
        {
            unlisted.push_back(call);
        }
    }
    return unlisted;
}

std::string storeLibCallsText(const std::vector<StoreLibCall>& calls)
{
    std::string text;
    for (const StoreLibCall& call : calls)
    {
        // The longest line takes 73 characters and its NUL, with each number at its full 32-bit
        // width, so nothing is cut.
        char line[96];
        std::snprintf(line, sizeof(line), "(%u, %u) ctrl 0x%08X id %u status 0x%X\n", call.type, call.cmd, call.ctrl,
                      call.id, call.status);
        text += line;
    }
    return text;
}

long storeLibCallsAfterListReads(std::size_t from, int reads)
{
    std::vector<StoreLibCall> calls = storeLibCalls();
    for (std::size_t i = from; i < calls.size(); ++i)
    {
        // `reads` counts down only on a list read, since && stops at the first false part. With
        // reads = 2 and list reads at positions 4 and 9, the result is 10.
        if (calls[i].type == 0 && calls[i].cmd == 3 && --reads == 0)
        {
            return static_cast<long>(i + 1);
        }
    }
    return -1;
}

namespace
{
std::string jsonText(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
            quoted += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            quoted += escaped;
        }
        else
        {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}
} // namespace

std::string storeLibEventLine(const StoreLibEvent& event)
{
    std::string line = "{\"ctrl\": " + std::to_string(event.ctrl) + ", \"code\": " + std::to_string(event.code) +
                       ", \"locale\": " + std::to_string(event.locale) +
                       ", \"class\": " + std::to_string(event.eventClass) +
                       ", \"argType\": " + std::to_string(event.argType) + ", \"args\": " + jsonText(event.args) +
                       ", \"description\": " + jsonText(event.description);
    // Negative means the key is left out, which the reader can tell from an explicit 0.
    if (event.status >= 0)
    {
        line += ", \"status\": " + std::to_string(event.status);
    }
    if (event.seq >= 0)
    {
        line += ", \"seq\": " + std::to_string(event.seq);
    }
    return line + "}";
}

void appendStoreLibEvent(const StoreLibEvent& event)
{
    std::string directory = hostPath("/sim/storelib");
    // mkdir creates one level at a time, so the parent comes first. Results are ignored because
    // the directories may exist already; a real failure shows up when the file is opened.
    mkdir(hostPath("/sim").c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    std::string line = storeLibEventLine(event) + "\n";
    std::FILE* file = std::fopen((directory + "/events.jsonl").c_str(), "a");
    ASSERT_NE(file, nullptr) << directory << "/events.jsonl";
    // One write, so the library never reads half a line as whole.
    std::setvbuf(file, nullptr, _IOFBF, line.size() + 1);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}
} // namespace kyvtest
