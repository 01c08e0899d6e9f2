// Any bytes as the whole of hba.conf, read by the loader's line loop: line
// numbers rise, no line is read past its end or longer than the limit, and
// every library line handed on is one the line split accepts, its name and
// path fitting their rows.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/fc/kyvHbaLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    FILE* file = fmemopen(size > 0 ? &text[0] : nullptr, size, "r");
    if (file == nullptr)
    {
        return 0; // an empty buffer is no file
    }
    std::size_t lineCount = 1;
    for (char c : text)
    {
        lineCount += c == '\n' ? 1 : 0;
    }
    int lastLine = 0;
    kyv_hba_read_config(file, [&](int lineNumber, const KYV_HBA_CONFIG_LINE& parsed) {
        KYVFUZZ_CHECK(lineNumber > lastLine && static_cast<std::size_t>(lineNumber) <= lineCount);
        lastLine = lineNumber;
        KYVFUZZ_CHECK(parsed.result == KYV_HBA_LINE_ACCEPTED || parsed.result == KYV_HBA_LINE_PATH_TOO_LONG);
        KYVFUZZ_CHECK(!parsed.name.empty() && parsed.name.size() < KYV_HBA_LIBRARY_NAME_SIZE);
        KYVFUZZ_CHECK(!parsed.path.empty());
        KYVFUZZ_CHECK((parsed.path.size() < KYV_HBA_LIBRARY_PATH_SIZE) == (parsed.result == KYV_HBA_LINE_ACCEPTED));
        KYVFUZZ_CHECK(parsed.name.size() + parsed.path.size() <= KYV_HBA_CONFIG_LINE_MAX);
        // Both come from the input, within one line of it.
        KYVFUZZ_CHECK(parsed.name.find('\n') == std::string_view::npos &&
                      parsed.path.find('\n') == std::string_view::npos);
        KYVFUZZ_CHECK(text.find(std::string(parsed.path)) != std::string::npos);
    });
    std::fclose(file);
    return 0;
}
