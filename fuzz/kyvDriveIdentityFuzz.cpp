// Any bytes as IDENTIFY DEVICE data to the drive identity decoder: serial
// number, revision and model are the characters of their words (high byte
// first), up to the first NUL, without surrounding white space; the words
// are the input's little-endian words, zero beyond it; the media type is one
// of the rotation-rate rule's.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/kyvStorageControllerDriveIdentity.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
std::uint8_t byteAt(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    return at < size && at < 512 ? data[at] : 0;
}

// The text of `count` words from `start`, as the identity must read it.
std::string expectedText(const std::uint8_t* data, std::size_t size, unsigned start, unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < 2 * count; ++i)
    {
        char c = static_cast<char>(byteAt(data, size, 2 * start + (i ^ 1u)));
        if (c == '\0')
        {
            break;
        }
        text += c;
    }
    std::size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
    {
        --end;
    }
    std::size_t begin = 0;
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0)
    {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

unsigned expectedWord(const std::uint8_t* data, std::size_t size, unsigned word)
{
    return static_cast<unsigned>(byteAt(data, size, 2 * word) | byteAt(data, size, 2 * word + 1) << 8);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kyvATAIdentity identity = kyvDecodeATAIdentity(data, size);
    KYVFUZZ_CHECK(identity.serialNumber == expectedText(data, size, 10, 10));
    KYVFUZZ_CHECK(identity.revision == expectedText(data, size, 23, 4));
    KYVFUZZ_CHECK(identity.model == expectedText(data, size, 27, 20));
    KYVFUZZ_CHECK(identity.serialNumber.size() <= 20 && identity.revision.size() <= 8 && identity.model.size() <= 40);
    KYVFUZZ_CHECK(identity.capabilities == expectedWord(data, size, 76));
    KYVFUZZ_CHECK(identity.majorVersion == expectedWord(data, size, 80));
    KYVFUZZ_CHECK(identity.rotationRate == expectedWord(data, size, 217));
    KYVFUZZ_CHECK(kyvATAIdentityIsSerial(identity) == (identity.capabilities != 0 && identity.capabilities != 0xFFFF));
    const std::string media = kyvMediaTypeOfRotationRate(static_cast<int>(identity.rotationRate));
    KYVFUZZ_CHECK(media == (identity.rotationRate == 1                                           ? "SSD"
                            : identity.rotationRate >= 0x0401 && identity.rotationRate <= 0xFFFE ? "HDD"
                                                                                                 : ""));
    return 0;
}
