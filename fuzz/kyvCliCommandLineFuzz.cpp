// Any command line to the client's option reading, in both modes: the run
// always ends, an event id text always fits its 50-byte buffer, and test mode
// sends nothing but the daemon's own test event.
#include "cli/kyvCliOptions.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    // The first byte chooses the mode, the rest are the words, NUL-separated.
    kyvCliMode mode = (data[0] & 1) != 0 ? kyvCliMode::Inject : kyvCliMode::Test;
    std::vector<std::string> args{"kyvCli"};
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t start = 0; start <= rest.size();)
    {
        std::size_t end = rest.find('\0', start);
        if (end == std::string::npos)
        {
            end = rest.size();
        }
        args.push_back(rest.substr(start, end - start));
        start = end + 1;
    }

    std::vector<kyvCliStep> steps = kyvCliPlan(mode, args);
    KYVFUZZ_CHECK(!steps.empty() && steps.back().action == kyvCliStep::Exit);
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const kyvCliStep& step = steps[i];
        KYVFUZZ_CHECK(step.action != kyvCliStep::Exit || i + 1 == steps.size());
        if (step.action != kyvCliStep::Send)
        {
            continue;
        }
        if (step.value == KYV_CLI_EVENT_ID_TEXT)
        {
            KYVFUZZ_CHECK(step.text.size() <= KYV_CLI_MAX_EVENT_TEXT);
            KYVFUZZ_CHECK(mode == kyvCliMode::Inject || kyvCliEventId(step.text) == 708);
        }
        else
        {
            KYVFUZZ_CHECK(mode == kyvCliMode::Inject);
            KYVFUZZ_CHECK(step.value == KYV_CLI_JSON_FILE || step.value == KYV_CLI_JSON_TEXT);
        }
    }
    return 0;
}
