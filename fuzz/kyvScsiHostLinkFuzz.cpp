// Any text as a SCSI host's link target or port path: the PCI address found
// is a whole address the text holds after a '/', and no later one; the ATA
// and host numbers are those written right after the first "/ata" and
// "/host", or -1.
#include "common/kyvPciAddress.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/kyvScsiHostLink.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
void checkPciAddress(const std::string& text)
{
    const std::string address = kyvPciAddressFromLinkTarget(text);
    if (address.empty())
    {
        return;
    }
    KYVFUZZ_CHECK(kyvIsPciAddress(address));
    const std::size_t at = text.rfind("/" + address);
    KYVFUZZ_CHECK(at != std::string::npos);
    // No whole address starts after the one taken.
    for (std::size_t slash = text.find('/', at + 1); slash != std::string::npos; slash = text.find('/', slash + 1))
    {
        KYVFUZZ_CHECK(!kyvIsPciAddress(text.substr(slash + 1, 12)) || text.compare(slash + 1, 12, address) == 0);
    }
}

void checkNumber(const std::string& text, const char* marker, int number)
{
    const std::size_t at = text.find(marker);
    if (at == std::string::npos)
    {
        KYVFUZZ_CHECK(number == -1);
        return;
    }
    // What "%d" reads there (blanks, a sign, digits), within the range of int.
    const char* rest = text.c_str() + at + std::strlen(marker);
    char* end = nullptr;
    errno = 0;
    const long long wide = std::strtoll(rest, &end, 10);
    const bool fits = end != rest && errno == 0 && wide >= INT_MIN && wide <= INT_MAX;
    KYVFUZZ_CHECK(number == (fits ? static_cast<int>(wide) : -1));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A link target or path is a C text: it ends at its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    checkPciAddress(text);
    checkNumber(text, "/ata", kyvAtaNumberFromLinkTarget(text));
    checkNumber(text, "/host", kyvHostNumberFromPath(text));
    return 0;
}
