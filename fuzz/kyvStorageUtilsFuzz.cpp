// Any text to the storage helpers that read sysfs link targets, ATA identity
// data and numbers from sysfs: every result lies within its input and keeps
// its rule.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/storage_utils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Gives one text to four helpers and compares each answer with a second reckoning made here: a
// plain scan for PCI locations, the byte order of ATA words, strtoll for numbers and isspace for
// trimmed ends. The first two input bytes are taken off to pick a word range, so a shorter input
// is ignored. The checks share no state, as each builds its own buffer from the text.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
bool hex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

void checkPciLocations(const std::string& input)
{
    std::vector<char> path(input.begin(), input.end());
    path.push_back('\0');
    const char* end = path.data() + std::strlen(path.data());
    std::size_t found = 0;
    // Going on from at + 1 finds overlapping places too, so the walk must meet as many as the scan
    // below counts.
    for (char* at = strstr_pcilocation(path.data()); at != nullptr; at = strstr_pcilocation(at + 1))
    {
        KYVFUZZ_CHECK(at >= path.data() && at + 5 < end);
        KYVFUZZ_CHECK(at[0] == '/' && hex(at[1]) && hex(at[2]) && hex(at[3]) && hex(at[4]) && at[5] == ':');
        ++found;
    }
    std::size_t expected = 0;
    // A match may end the text: in "/0000:" at + 5 is the colon itself, the last character before
    // end.
    for (const char* at = path.data(); at + 5 < end; ++at)
    {
        expected += at[0] == '/' && hex(at[1]) && hex(at[2]) && hex(at[3]) && hex(at[4]) && at[5] == ':';
    }
    KYVFUZZ_CHECK(found == expected);
}

// IDENTIFY data is 256 words; the text is written into a buffer of exactly
// its size, so a byte written beyond it shows.
void checkAtaString(std::uint8_t startByte, std::uint8_t countByte, const std::string& input)
{
    unsigned char identify[512] = {};
    std::memcpy(identify, input.data(), input.size() < sizeof(identify) ? input.size() : sizeof(identify));
    unsigned startWord = startByte;
    // Keeps the range inside the 256 words: a start of 255 gives a divisor of 2, so the count is 0
    // or 1. The divisor never falls below 2.
    unsigned wordCount = countByte % (257 - startWord);
    std::vector<char> text(2 * static_cast<std::size_t>(wordCount));
    KYVFUZZ_CHECK(get_ata_string(text.data(), identify, startWord, wordCount) == 0);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // The two bytes of a word come out swapped: with startWord 10, text[0] is byte 21 and
        // text[1] is byte 20.
        std::size_t source = 2 * startWord + (i ^ 1);
        KYVFUZZ_CHECK(static_cast<unsigned char>(text[i]) == identify[source]);
    }
}

void checkStringToInt(const std::string& input)
{
    std::string text(input.c_str());
    // A failed conversion must leave this value as it was.
    int value = 12345;
    int status = string_to_int(text.c_str(), value);
    KYVFUZZ_CHECK(status == 0 || status == -1 || status == -2 || status == -3 || status == -6 || status == -7);
    if (status != 0)
    {
        KYVFUZZ_CHECK(value == 12345);
        return;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 follows the prefix, so "0x10" is 16 and "010" is 8, and the helper has to agree.
    long long wide = std::strtoll(text.c_str(), &end, 0);
    KYVFUZZ_CHECK(errno == 0 && *end == '\0' && !text.empty());
    KYVFUZZ_CHECK(wide >= INT_MIN && wide <= INT_MAX && wide == value);
}

void checkTrim(const std::string& input)
{
    std::vector<char> text(input.begin(), input.end());
    text.push_back('\0');
    char* trimmed = trim_surrounding_whitespace(text.data());
    std::size_t length = std::strlen(trimmed);
    // The result points into the same buffer, and its terminator must lie there too.
    KYVFUZZ_CHECK(trimmed >= text.data() && trimmed + length < text.data() + text.size());
    KYVFUZZ_CHECK(length == 0 || (!std::isspace(static_cast<unsigned char>(trimmed[0])) &&
                                  !std::isspace(static_cast<unsigned char>(trimmed[length - 1]))));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
    {
        return 0;
    }
    // The first two bytes choose the ATA words; the rest is the text.
    std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    checkPciLocations(text);
    checkAtaString(data[0], data[1], text);
    checkStringToInt(text);
    checkTrim(text);
    return 0;
}
