// Any text as the host manager's start-up record: the value lookup and the
// line-by-line rewrite. The first byte picks the key and whether lines are
// replaced. A copy without replacing gives the record back (with a final line
// feed); a rewrite keeps the number of lines, writes every line holding the
// key as "key value" and every other line unchanged.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/host/HostResourceManager.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
    {
        result.push_back(line);
    }
    return result;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kKeys[] = {"current_start", "last_start", "last_stop"};
    if (size == 0)
    {
        return 0;
    }
    const std::string key = kKeys[data[0] % 3];
    const bool replace = (data[0] & 0x10) != 0;
    const long value = static_cast<long>(data[0]) - 128;
    const std::string record(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::istringstream lookup(record);
    long found = HostResourceManager::startupValueFrom(lookup, key);
    if (record.find(key) == std::string::npos)
    {
        KYVFUZZ_CHECK(found == 0);
    }

    std::istringstream in(record);
    std::ostringstream out;
    KYVFUZZ_CHECK(HostResourceManager::rewriteStartupLines(in, out, key, value, replace));
    const std::string written = out.str();
    KYVFUZZ_CHECK(written.empty() || written.back() == '\n');
    if (!replace)
    {
        KYVFUZZ_CHECK(written == record || written == record + "\n");
        return 0;
    }
    std::vector<std::string> before = lines(record);
    std::vector<std::string> after = lines(written);
    KYVFUZZ_CHECK(before.size() == after.size());
    const std::string keyLine = key + " " + std::to_string(value);
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        KYVFUZZ_CHECK(after[i] == (before[i].find(key) != std::string::npos ? keyLine : before[i]));
    }
    return 0;
}
