/*
 * Turns the path of a SCSI host and the target of its link into a PCI address, an ATA number and a
 * host number. Only kyvReadHostLink touches the file system; the text it fetches suits the two
 * link-target parsers. Both number readers share one decimal parser, which gives -1 for a missing
 * or oversized number. No state is kept between calls.
 */
#include "resources/storage/kyvScsiHostLink.h"

#include "common/kyvHostPath.h"
#include "common/kyvPciAddress.h"
#include "resources/storage/storage_utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
const std::size_t kPciAddressLength = 12;

// A decimal number as "%d" reads it at `at` (blanks, a sign, digits), or -1.
int numberAt(const std::string& text, std::size_t at)
{
    if (at >= text.size())
    {
        return -1;
    }
    const char* start = text.c_str() + at;
    const char* digits = start;
    while (std::isspace(static_cast<unsigned char>(*digits)) != 0)
    {
        ++digits;
    }
    if (*digits == '+' || *digits == '-')
    {
        ++digits;
    }
    // Without a digit strtol would return 0, which could not be told from a real host 0.
    if (std::isdigit(static_cast<unsigned char>(*digits)) == 0)
    {
        return -1;
    }
    // strtol sets errno on overflow but does not clear it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(start, &end, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    {
        return -1;
    }
    return static_cast<int>(value);
}

int numberAfterFirst(const std::string& text, const char* marker, std::size_t markerLength)
{
    std::size_t found = text.find(marker);
    return found == std::string::npos ? -1 : numberAt(text, found + markerLength);
}
} // namespace

std::string kyvPciAddressFromLinkTarget(const std::string& target)
{
    std::vector<char> text(target.begin(), target.end());
    text.push_back('\0');
    std::string address;
    // Searching on from hit + 1 lets later addresses replace earlier ones:
    // "/0000:00:1c.0/0000:02:00.0/host3" gives "0000:02:00.0".
    for (char* hit = strstr_pcilocation(text.data()); hit != nullptr; hit = strstr_pcilocation(hit + 1))
    {
        // Only what the target holds; a cut or garbled address is no address.
        std::string candidate(hit + 1, strnlen(hit + 1, kPciAddressLength));
        if (kyvIsPciAddress(candidate))
        {
            address = candidate;
        }
    }
    return address;
}

int kyvAtaNumberFromLinkTarget(const std::string& target)
{
    return numberAfterFirst(target, "/ata", 4);
}

int kyvHostNumberFromPath(const std::string& path)
{
    return numberAfterFirst(path, "/host", 5);
}

std::string kyvScsiHostAttrPath(const std::string& directory, const char* suffix)
{
    std::string path = directory.substr(0, kScsiHostPathMax);
    path.append(suffix);
    // A directory of 250 characters leaves room for five characters of the suffix.
    path.resize(std::min(path.size(), kScsiHostPathMax));
    return path;
}

bool kyvReadHostLink(const std::string& hostPath, std::string& target)
{
    char buffer[kScsiHostPathMax + 1];
    // readlink adds no terminator and cuts a longer target without an error, so the returned
    // length alone bounds the text.
    ssize_t length = readlink(kyvHostPath(hostPath).c_str(), buffer, kScsiHostPathMax);
    if (length < 0)
    {
        return false;
    }
    target.assign(buffer, static_cast<std::size_t>(length));
    return true;
}
