// Stand-in for the host's command-line tools (localcli, esxcli, esxtop, and
// mdadm, which the host generator copies to its host path) and for modprobe
// and mknod. Called under the tool's name; answers from fixture
// files under $KYV_ROOT/sim/cmd/:
//   NAME        the text for standard output
//   NAME.rc     the exit status (default 0)
//   NAME.err    the text for standard error
//   NAME.delay  seconds to wait before answering
//   NAME.repeat how many times the text goes to standard output (default 1):
//               answers of any size from a small file
// NAME is the tool's name and its arguments joined by "_"; characters other
// than A-Z a-z 0-9 . , = + - are written %XX. An argument that is a path
// inside $KYV_ROOT is named by its host path ("esxtop -c $KYV_ROOT/opt/..."
// looks for esxtop_-c_%2Fopt...), so a fixture does not depend on where the
// root lies. Every run appends its words to $KYV_ROOT/sim/calls.log. modprobe
// and mknod only log their call.
#include "kyvsimToolName.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string baseName(const char* path)
{
    std::string text(path);
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// A path inside the simulated root as the host has it; other words as they are.
std::string hostPathOf(const std::string& word, const std::string& root)
{
    if (root.empty() || root == "/" || word.size() <= root.size() || word.compare(0, root.size(), root) != 0 ||
        word[root.size()] != '/')
    {
        return word;
    }
    return word.substr(root.size());
}

bool readFile(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
    {
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    content = text.str();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    std::string tool = baseName(argv[0]);
    const char* rootText = std::getenv("KYV_ROOT");
    std::string root = rootText != nullptr ? rootText : "";
    while (root.size() > 1 && root.back() == '/')
    {
        root.pop_back();
    }

    std::vector<std::string> argumentWords{tool};
    std::string words = tool;
    for (int i = 1; i < argc; ++i)
    {
        argumentWords.emplace_back(hostPathOf(argv[i], root));
        words += " ";
        words += argv[i];
    }
    std::string name = kyvsimFixtureName(argumentWords);

    if (root.empty())
    {
        std::fprintf(stderr, "%s: KYV_ROOT is not set; the simulated host has no answers\n", tool.c_str());
        return 1;
    }
    {
        std::ofstream calls(root + "/sim/calls.log", std::ios::app);
        calls << words << "\n";
    }
    if (tool == "modprobe" || tool == "mknod")
    {
        return 0;
    }

    std::string base = root + "/sim/cmd/" + name;
    std::string delay;
    if (readFile(base + ".delay", delay))
    {
        double seconds = std::atof(delay.c_str());
        if (seconds > 0)
        {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
    }
    std::string output;
    bool known = readFile(base, output);
    std::string errorText;
    bool hasError = readFile(base + ".err", errorText);
    std::string rcText;
    bool hasRc = readFile(base + ".rc", rcText);
    if (!known && !hasError && !hasRc)
    {
        std::fprintf(stderr, "%s: unknown command: %s\n", tool.c_str(), words.c_str());
        return 1;
    }
    std::string repeatText;
    long long times = readFile(base + ".repeat", repeatText) ? std::atoll(repeatText.c_str()) : 1;
    for (long long i = 0; i < times; ++i)
    {
        if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size())
        {
            break; // the reader has gone
        }
    }
    std::fwrite(errorText.data(), 1, errorText.size(), stderr);
    return hasRc ? std::atoi(rcText.c_str()) : 0;
}
