// Any text as the two filtered Fibre Channel listings: the PCI list's
// address and VMkernel name lines, the SAN list's adapter and node name
// lines. Every entry is made of the text's own lines; a name is known only
// when the first map has it.
#include "common/kyvUtils.h"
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

namespace
{
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size())
    {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

bool inText(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = linesOf(text);

    auto topology = kyvUtils::fcTopologyFromLines(lines);
    KYVFUZZ_CHECK(topology.empty() || inText(lines.front(), "Address: "));
    for (const auto& entry : topology)
    {
        // Keyed by the name it holds; the name starts with "v", as VMkernel names do.
        KYVFUZZ_CHECK(entry.first == entry.second.second);
        KYVFUZZ_CHECK(!entry.first.empty() && entry.first[0] == 'v');
        KYVFUZZ_CHECK(!entry.second.first.empty() && inText(text, entry.second.first));
        KYVFUZZ_CHECK(inText(text, entry.first));
    }

    auto names = kyvUtils::fcNamesFromLines(
        lines, [&topology](const std::string& adapter) { return topology.count(adapter) != 0; });
    KYVFUZZ_CHECK(names.empty() || inText(lines.front(), "Adapter: "));
    for (const auto& entry : names)
    {
        KYVFUZZ_CHECK(topology.count(entry.second) == 1);
        KYVFUZZ_CHECK(!entry.first.empty() && inText(text, entry.first));
    }
    return 0;
}
