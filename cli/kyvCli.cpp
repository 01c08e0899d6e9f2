// kyvCli: sends a test event or a JSON event to the running daemon and
// prints its verdict.
#include "cli/kyvCliExchange.h"
#include "cli/kyvCliOptions.h"
#include "common/kyvConfig.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    kyvCliMode mode = kyvCliModeOf(kyvConfig::getInstance()->getTestEventSettings());
    std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
    for (const kyvCliStep& step : kyvCliPlan(mode, args))
    {
        switch (step.action)
        {
        case kyvCliStep::Print:
            std::cout << step.text;
            break;
        case kyvCliStep::Send: {
            // Requests already sent stand; the run ends at the first failure.
            int result = validateSendJsonContent(step.value, step.text.c_str());
            if (result == -1)
            {
                std::cout << "KYV CLI failed. Please check log for details."
                          << "\n";
                return 1;
            }
            if (result != 0)
            {
                return 1;
            }
            break;
        }
        case kyvCliStep::Exit:
            return step.value;
        }
    }
    return 0;
}
