/*
 * Looks up storage controllers and drives in fixed model tables and converts the small texts and
 * numbers that go with them. Each table search walks its list from the start and stops at the
 * first matching row, so row order decides between overlapping rows. Both part number lookups hand
 * their result to one helper that fills the caller's optional buffer, and the drive lookup first
 * trims its model text in place. Nothing is kept between calls.
 */
#include "resources/storage/storage_utils.h"

#include "common/kyvLog.h"
#include "common/kyvModelTable.h"
#include "common/kyvTextChars.h"
#include "common/kyvUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
const char kTag[] = "STOR_CTLR";

bool isHexDigit(char c)
{
    // The cast matters where char is signed: a byte such as 0xE9 would reach isxdigit as a
    // negative value, which is undefined.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Copies a found part number into the caller's buffer when it fits with its
// NUL; a buffer too small keeps what it held.
void copyPartNumber(const std::string& partNumber, char* out, std::size_t outSize, const char* function)
{
    if (out == nullptr)
    {
        return;
    }
    // Equal sizes fail too, because the NUL needs a byte of its own: 10 characters need an outSize
    // of 11.
    if (partNumber.size() >= outSize)
    {
        KYV_LOG_DEBUG(kTag, "%s: part number %s does not fit into %zu bytes; output left unchanged", function,
                      partNumber.c_str(), outSize);
        return;
    }
    std::memcpy(out, partNumber.c_str(), partNumber.size() + 1);
}
} // namespace

const char* getStorageControllerModel(unsigned long pciId, unsigned long subsysId, unsigned char familyMask,
                                      unsigned char* familyOut)
{
    if (familyOut != nullptr)
    {
        *familyOut = 0;
    }
    for (int i = 0; i < MAX_STORAGE_HBA_LIST; ++i)
    {
        const STORAGE_HBA_INFO& row = gStorageHbaList[i];
        bool family = familyMask == 0 || (row.familyFlags & familyMask) != 0;
        // A 0 in the row is a wildcard; a 0 asked for is not, and matches only rows that hold 0
        // themselves.
        bool chipset = row.pciId == 0 || row.pciId == pciId;
        bool board = row.subsysId == 0 || row.subsysId == subsysId;
        if (family && chipset && board)
        {
            if (familyOut != nullptr)
            {
                *familyOut = row.familyFlags;
            }
            return row.description;
        }
    }
    return nullptr;
}

std::string getHBAPartNumber(unsigned int pciId, unsigned int subsysId, char* out, std::size_t outSize)
{
    for (int i = 0; i < MAX_STORAGE_HBA_LIST; ++i)
    {
        const STORAGE_HBA_INFO& row = gStorageHbaList[i];
        if (row.pciId == pciId && row.subsysId == subsysId)
        {
            std::string partNumber = row.partNumber;
            copyPartNumber(partNumber, out, outSize, "getHBAPartNumber");
            return partNumber;
        }
    }
    return "";
}

std::string getDiskPartNumber(char* model, char* out, std::size_t outSize)
{
    if (model == nullptr)
    {
        return "";
    }
    const char* trimmed = trim_surrounding_whitespace(model);
    // A blank text has to end here, or it would equal a row whose model text is empty.
    if (*trimmed == '\0')
    {
        return "";
    }
    for (int i = 0; i < MAX_STORAGE_DRIVE_LIST; ++i)
    {
        const STORAGE_DRIVE_INFO& row = gStorageDriveList[i];
        if (kyvFieldText(row.model) != trimmed && kyvFieldText(row.altModel) != trimmed)
        {
            continue;
        }
        std::string partNumber;
        // The first matching row settles the result: when it has no part number for this platform
        // family, later rows are not tried.
        if (!kyvDevListPartNumber(row, kyvUtils::getPlatformFamily(), partNumber))
        {
            return "";
        }
        copyPartNumber(partNumber, out, outSize, "getDiskPartNumber");
        return partNumber;
    }
    return "";
}

void getControllerVendorID(unsigned int pciId, std::string& vendorId)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%x", pciId & 0xFFFFu);
    vendorId = text;
}

char* strstr_pcilocation(char* path)
{
    if (path == nullptr)
    {
        return nullptr;
    }
    // In "/sys/pci0000:00/0000:00:1f.2" the slashes before "sys" and "pci" fail on their first
    // character, and the one before "0000:" is returned.
    for (char* slash = std::strchr(path, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/'))
    {
        // Each test stops at the text's NUL, so nothing beyond it is read.
        if (isHexDigit(slash[1]) && isHexDigit(slash[2]) && isHexDigit(slash[3]) && isHexDigit(slash[4]) &&
            slash[5] == ':')
        {
            return slash;
        }
    }
    return nullptr;
}

char* trim_surrounding_whitespace(char* text)
{
    if (text == nullptr)
    {
        return nullptr;
    }
    std::size_t length = std::strlen(text);
    // The length test keeps an all-blank text from being read before its start. " ab \n" is cut to
    // " ab", and the result then points at the "a", so it may differ from the buffer's start.
    while (length > 0 && kyvIsPosixSpace(text[length - 1]))
    {
        text[--length] = '\0';
    }
    while (kyvIsPosixSpace(*text))
    {
        ++text;
    }
    return text;
}

int get_ata_string(char* destination, unsigned char* identifyData, unsigned int startWord, unsigned int wordCount)
{
    for (unsigned int i = 0; i < wordCount; ++i)
    {
        std::size_t word = 2 * (static_cast<std::size_t>(startWord) + i);
        // The bytes of each word change places: for startWord 27 the first two characters come
        // from bytes 55 and 54.
        destination[2 * static_cast<std::size_t>(i)] = static_cast<char>(identifyData[word + 1]);
        destination[2 * static_cast<std::size_t>(i) + 1] = static_cast<char>(identifyData[word]);
    }
    return 0;
}

int string_to_int(const char* text, int& value)
{
    if (text == nullptr)
    {
        return -6;
    }
    char* end = nullptr;
    // strtol leaves errno alone on success, so an old ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    long converted = std::strtol(text, &end, 0);
    int error = errno;
    if (error == EINVAL)
    {
        return -3;
    }
    // long is int on the target; the 64-bit build reads the same range.
    if ((error == ERANGE && converted == LONG_MIN) || converted < INT_MIN)
    {
        return -1;
    }
    if ((error == ERANGE && converted == LONG_MAX) || converted > INT_MAX)
    {
        return -2;
    }
    // The range tests come first, so "99999999999x" gives -2 and not -7. An empty text passes
    // here, since end stays at its NUL.
    if (*end != '\0')
    {
        return -7;
    }
    if (*text == '\0')
    {
        return -6;
    }
    value = static_cast<int>(converted);
    return 0;
}

long compute_gcd(long a, long b)
{
    // For 12 and 18 the pair becomes (18, 12), (12, 6), (6, 0), and the result is 6.
    while (b != 0)
    {
        long remainder = a % b;
        a = b;
        b = remainder;
    }
    return a;
}
