#pragma once

#include <cstdint>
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
// How many commands (type, cmd) were sent.
int countStoreLibCalls(unsigned type, unsigned cmd);
} // namespace kyvtest
