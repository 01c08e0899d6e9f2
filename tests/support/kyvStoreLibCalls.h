#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The stand-in storage library's own call log,
// $KYV_ROOT/sim/storelib/calls.log (apart from the tool stand-ins'
// sim/calls.log that countToolCalls reads): one command a line.
namespace kyvtest
{
struct StoreLibCall
{
    unsigned type = 0;
    unsigned cmd = 0;
    std::uint32_t ctrl = 0;
    unsigned id = 0; // device id of a drive, target id of a volume
    std::uint32_t status = 0;
};

// Every command logged so far; a line that does not read is left out.
std::vector<StoreLibCall> storeLibCalls();
// How many commands were sent that `match` accepts.
int countStoreLibCalls(const std::function<bool(const StoreLibCall&)>& match);
// How many commands (type, cmd) were sent.
int countStoreLibCalls(unsigned type, unsigned cmd);
// The commands from the `from`-th on that address a controller (all but the
// library's own, type 0) whose id is not in `listed`.
std::vector<StoreLibCall> storeLibCallsToUnlisted(const std::vector<std::uint32_t>& listed, std::size_t from = 0);
// The calls as text, one "(type, cmd) ctrl 0x.. status 0x.." a line, for a
// failure message.
std::string storeLibCallsText(const std::vector<StoreLibCall>& calls);
// The index just past the `reads`-th controller-list read (0, 3) from the
// `from`-th command on; -1 when fewer were logged. A build that read the
// list before a change may still be at work when the first read after it
// is logged: from just past the second, every command follows the change.
long storeLibCallsAfterListReads(std::size_t from, int reads);

// One line of the stand-in's $KYV_ROOT/sim/storelib/events.jsonl: an event
// of a controller, delivered to a registration that covers it once it is
// numbered above the registered number (without `seq`: the controller's
// newestSeq plus the line's place among that controller's lines).
struct StoreLibEvent
{
    std::uint32_t ctrl = 0;
    std::uint32_t code = 0;
    std::uint16_t locale = 0;
    int eventClass = 0;
    unsigned argType = 0;
    std::string args; // hexadecimal digits, two per argument byte
    std::string description;
    int status = -1;    // none when negative
    long long seq = -1; // none when negative
};

// The event as one line of the file, without its newline.
std::string storeLibEventLine(const StoreLibEvent& event);
// Appends the event's line, newline included, in one write.
void appendStoreLibEvent(const StoreLibEvent& event);
} // namespace kyvtest
