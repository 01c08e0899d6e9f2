// Any text as an SMBIOS slot or on-board device designation, for either
// platform kind: the GeoID is a part of the designation; outside ZELM it is
// empty or a whole "rNNNuNNpNiNN" word; an on-board ZELM one has at most ten
// characters. The first byte picks the kind and the record.
#include "common/kyvUtils.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
bool isDigits(const std::string& text, std::size_t at, std::size_t count)
{
    for (std::size_t i = at; i < at + count; ++i)
    {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0)
        {
            return false;
        }
    }
    return true;
}

bool isWordCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const bool zelm = (data[0] & 1) != 0;
    const bool onboard = (data[0] & 2) != 0;
    // An SMBIOS text ends at its NUL.
    std::string designation(reinterpret_cast<const char*>(data) + 1, size - 1);
    designation = designation.substr(0, designation.find('\0'));

    kyvUtils utils;
    std::string geoID = utils.geoIDOfDesignation(designation, zelm, onboard);
    std::size_t at = designation.find(geoID);
    KYVFUZZ_CHECK(at != std::string::npos);
    if (zelm)
    {
        KYVFUZZ_CHECK(!onboard || geoID.size() <= 10);
        return 0;
    }
    if (geoID.empty())
    {
        return 0;
    }
    KYVFUZZ_CHECK(geoID.size() == 12 && geoID[0] == 'r' && isDigits(geoID, 1, 3) && geoID[4] == 'u' &&
                  isDigits(geoID, 5, 2) && geoID[7] == 'p' && isDigits(geoID, 8, 1) && geoID[9] == 'i' &&
                  isDigits(geoID, 10, 2));
    // Some place of the designation holds it as a word of its own.
    bool asWord = false;
    for (; at != std::string::npos && !asWord; at = designation.find(geoID, at + 1))
    {
        std::size_t after = at + geoID.size();
        asWord = (at == 0 || !isWordCharacter(designation[at - 1])) &&
                 (after == designation.size() || !isWordCharacter(designation[after]));
    }
    KYVFUZZ_CHECK(asWord);
    return 0;
}
