// Any text as the hardware list file that start-up writes, and a PCI
// address looked up in it: the block lookup gives the file's own lines, in
// order, each block starting at a line with the address; a word lookup
// finds only what the line holds; each id is empty or "0x" and four
// characters. The first input line is the address, the rest the file.
#include "common/kyvHostPath.h"
#include "common/kyvUtils.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    for (const char* part : {"/opt", "/opt/qel", "/opt/qel/kyv", "/opt/qel/kyv/data"})
    {
        mkdir(kyvHostPath(part).c_str(), 0700);
    }
    return 0;
}

namespace
{
bool isId(const std::string& id)
{
    return id.empty() || (id.size() == 6 && id.compare(0, 2, "0x") == 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string address = newline == std::string::npos ? input : input.substr(0, newline);
    std::string content = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    std::string path = kyvHostPath("/opt/qel/kyv/data/kyv_hwlist.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    KYVFUZZ_CHECK(file != nullptr);
    KYVFUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    std::fclose(file);

    std::vector<std::string> fileLines;
    for (std::size_t begin = 0; begin < content.size();)
    {
        std::size_t end = content.find('\n', begin);
        end = end == std::string::npos ? content.size() : end;
        fileLines.push_back(content.substr(begin, end - begin));
        begin = end + 1;
    }

    std::vector<std::string> lines;
    KYVFUZZ_CHECK(kyvUtils::hardwareListDeviceLines(address, lines) == 0);
    // The blocks are runs of the file's lines in order: each starts at a
    // line with the address and goes on up to an empty line.
    std::size_t next = 0;
    const std::string* previous = nullptr;
    for (const std::string& line : lines)
    {
        std::size_t at = next;
        while (at < fileLines.size() && fileLines[at] != line)
        {
            ++at;
        }
        KYVFUZZ_CHECK(at < fileLines.size());
        bool continues = previous != nullptr && at == next && !previous->empty();
        KYVFUZZ_CHECK(continues || line.find(address) != std::string::npos);
        KYVFUZZ_CHECK(!kyvUtils::holdsWord(line, address) || line.find(address) != std::string::npos);
        previous = &line;
        next = at + 1;
    }

    kyvUtils utils;
    std::pair<std::string, std::string> ids = utils.get_vendor_device(address);
    KYVFUZZ_CHECK(isId(ids.first) && isId(ids.second));
    ids = utils.get_subvendor_subdevice(address);
    KYVFUZZ_CHECK(isId(ids.first) && isId(ids.second));
    return 0;
}
