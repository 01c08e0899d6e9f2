#include "kyvStoreLibCalls.h"

#include "kyvTestSupport.h"

#include <cstdio>
#include <fstream>

namespace kyvtest
{
std::vector<StoreLibCall> storeLibCalls()
{
    std::vector<StoreLibCall> calls;
    std::ifstream file(hostPath("/sim/storelib/calls.log"));
    for (std::string line; std::getline(file, line);)
    {
        StoreLibCall call;
        if (std::sscanf(line.c_str(), "type %u cmd %u ctrl %x id %u status %x", &call.type, &call.cmd, &call.ctrl,
                        &call.id, &call.status) == 5)
        {
            calls.push_back(call);
        }
    }
    return calls;
}

int countStoreLibCalls(unsigned type, unsigned cmd)
{
    int count = 0;
    for (const StoreLibCall& call : storeLibCalls())
    {
        count += call.type == type && call.cmd == cmd ? 1 : 0;
    }
    return count;
}
} // namespace kyvtest
