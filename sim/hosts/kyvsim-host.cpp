// Writes a simulated host root from a host description:
//   kyvsim-host DESCRIPTION.json [--root DIR] [--set KEY=JSON]...
// The root is $KYV_ROOT unless --root names one. --set puts one kyv.conf
// member over the description's (a value that is no JSON is a text). The
// root's paths for the simulated RMC and the logs are in ROOT/sim/host.env.
#include "kyvsimHost.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    std::string description;
    const char* rootVariable = std::getenv("KYV_ROOT");
    std::string root = rootVariable != nullptr ? rootVariable : "";
    std::vector<std::string> settings;
    for (int i = 1; i < argc; ++i)
    {
        std::string word = argv[i];
        if (word == "--root" && i + 1 < argc)
        {
            root = argv[++i];
        }
        else if (word == "--set" && i + 1 < argc)
        {
            settings.push_back(argv[++i]);
        }
        else if (description.empty() && word.rfind("--", 0) != 0)
        {
            description = word;
        }
        else
        {
            description.clear();
            break;
        }
    }
    if (description.empty() || root.empty())
    {
        std::cerr << "usage: kyvsim-host DESCRIPTION.json [--root DIR] [--set KEY=JSON]...\n"
                     "       (the root is $KYV_ROOT unless --root names one)\n";
        return 2;
    }
    std::string error;
    if (!kyvsim::generateHost(description, root, settings, error))
    {
        std::cerr << "kyvsim-host: " << error << "\n";
        return 1;
    }
    return 0;
}
