// The NVMe listings' output (the adapter listing's first words, a namespace
// listing, the capacity listing's lines) and the seven raw SMART values: every
// name and word lies in the input without white space or line end, every
// namespace row is counted once, a capacity needs four words, and the state
// and health follow the flags by their rule.
#include "common/kyvTextChars.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/nvme/kyvNvmeToolText.h"

#include <cstddef>
#include <cstdint>

namespace
{
bool hasSpace(const std::string& text)
{
    for (char c : text)
    {
        if (kyvIsPosixSpace(c))
        {
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = kyvfuzz::outputPieces(data, size);

    std::vector<std::string> names = kyvNvmeAdapterNames(lines);
    KYVFUZZ_CHECK(names.size() <= lines.size());
    for (const std::string& name : names)
    {
        KYVFUZZ_CHECK(name.find("vmhba") != std::string::npos);
        KYVFUZZ_CHECK(name.back() != '\n' && name.back() != '\r');
        KYVFUZZ_CHECK(input.find(name) != std::string::npos);
    }

    kyvNvmeNamespaceRows rows = kyvNvmeNamespaceListing(lines);
    KYVFUZZ_CHECK(rows.count >= 0 && static_cast<std::size_t>(rows.count) <= lines.size());
    KYVFUZZ_CHECK(rows.names.size() + rows.unnamed.size() == static_cast<std::size_t>(rows.count));
    for (const std::string& name : rows.names)
    {
        KYVFUZZ_CHECK(!name.empty() && !hasSpace(name) && input.find(name) != std::string::npos);
    }

    std::vector<std::string> words = kyvNvmeWords(lines);
    std::size_t total = 0;
    for (const std::string& word : words)
    {
        KYVFUZZ_CHECK(!word.empty() && !hasSpace(word));
        total += word.size();
    }
    KYVFUZZ_CHECK(total <= input.size());
    long long bytes = -1;
    bool known = kyvNvmeNamespaceBytes(words, bytes);
    KYVFUZZ_CHECK(known ? words.size() >= 4 : bytes == -1);

    std::vector<std::string> values;
    for (std::size_t i = 0; i < lines.size() && values.size() < 7; ++i)
    {
        std::string value = lines[i];
        if (!value.empty() && value.back() == '\n')
        {
            value.pop_back();
        }
        values.push_back(value);
    }
    kyvNvmeSmartInfo info = kyvNvmeSmartRecord(input, values);
    KYVFUZZ_CHECK(info.serialNumber == input && info.serialNumberCopy == input);
    bool failed = info.volatileBackupFailed || info.readOnlyMode;
    bool degraded = info.temperatureWarning || info.availableSpareBelowThreshold || info.reliabilityDegraded;
    if (failed)
    {
        KYVFUZZ_CHECK(info.state == KYV_STATE_FAILED && info.health == KYV_HEALTH_CRITICAL);
    }
    else if (degraded)
    {
        KYVFUZZ_CHECK(info.state == KYV_STATE_DEGRADED && info.health == KYV_HEALTH_WARNING);
    }
    else
    {
        KYVFUZZ_CHECK(info.state == KYV_STATE_RUNNING && info.health == KYV_HEALTH_OK);
    }
    return 0;
}
