/*
 * Turns the text printed by the host's NVMe commands into names, word lists, byte counts and a
 * SMART record. The functions run no command, log nothing and share no state, so the caller
 * decides what to report. Text that cannot be read as a number or flag becomes 0 or false instead
 * of raising an error. For a capacity, two of them work in turn: kyvNvmeWords flattens the listing
 * into one word list, and kyvNvmeNamespaceBytes picks the block size and count from it by
 * position.
 */
#include "resources/nvme/kyvNvmeToolText.h"

#include "common/kyvTextChars.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace
{
constexpr const char kAdapterMark[] = "vmhba";
constexpr const char kNamespaceSeparator[] = "-----";
constexpr const char kNamespaceHeading[] = "Namespace ID";
// Word positions count from 0, so a row needs more words than this number to hold a name; the size
// tests below use <= for that reason.
constexpr std::size_t kNamespaceNameWord = 2;
constexpr std::size_t kBlockSizeWord = 2;
constexpr std::size_t kBlockCountWord = 3;

// The decimal number at the start of `word` as strtoll reads it; 0 when
// there is none or it lies outside [low, high].
long long leadingNumber(const std::string& word, long long low, long long high)
{
    const char* begin = word.c_str();
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an ERANGE left
    // from earlier would turn a good number into 0. Text after the digits is ignored: "12%" gives
    // 12.
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < low || value > high)
    {
        return 0;
    }
    return value;
}

bool isTrue(const std::string& value)
{
    static const char kTrue[] = "true";
    // Settling the length first keeps the loop inside kTrue. It also means that "true" followed by
    // a blank is false.
    if (value.size() != sizeof(kTrue) - 1)
    {
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        char c = value[i];
        // Only ASCII capitals are lowered, by hand, so the locale has no influence.
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kTrue[i])
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::vector<std::string> kyvNvmeAdapterNames(const std::vector<std::string>& pieces)
{
    std::vector<std::string> names;
    for (const std::string& piece : pieces)
    {
        if (piece.find(kAdapterMark) == std::string::npos)
        {
            continue;
        }
        std::string name = piece;
        // The name is later put into commands, where a line end would count as part of it:
        // "vmhba1\r\n" becomes "vmhba1".
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        {
            name.pop_back();
        }
        names.push_back(name);
    }
    return names;
}

kyvNvmeNamespaceRows kyvNvmeNamespaceListing(const std::vector<std::string>& lines)
{
    kyvNvmeNamespaceRows rows;
    for (const std::string& line : lines)
    {
        if (line.find(kNamespaceSeparator) != std::string::npos || line.find(kNamespaceHeading) != std::string::npos)
        {
            continue;
        }
        std::vector<std::string> words = kyvWords(line);
        if (words.size() <= kNamespaceNameWord)
        {
            rows.unnamed.push_back(words.empty() ? std::string() : words.front());
        }
        else
        {
            rows.names.push_back(words[kNamespaceNameWord]);
        }
        // Named and unnamed rows both count, so `count` equals the sizes of the two lists
        // together.
        ++rows.count;
    }
    return rows;
}

std::vector<std::string> kyvNvmeWords(const std::vector<std::string>& lines)
{
    std::vector<std::string> words;
    for (const std::string& line : lines)
    {
        std::vector<std::string> found = kyvWords(line);
        words.insert(words.end(), found.begin(), found.end());
    }
    return words;
}

bool kyvNvmeNamespaceBytes(const std::vector<std::string>& words, long long& bytes)
{
    if (words.size() <= kBlockCountWord)
    {
        return false;
    }
    long long blockSize = leadingNumber(words[kBlockSizeWord], std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
    long long blockCount = leadingNumber(words[kBlockCountWord], std::numeric_limits<long long>::min(),
                                         std::numeric_limits<long long>::max());
    // The builtin reports an overflow, where a plain signed multiplication would be undefined. A
    // block size of 512 and a count of 1000 give 512000 bytes.
    long long product = 0;
    // A namespace of no blocks, or of blocks of no size, holds no bytes.
    if (blockSize < 1 || blockCount < 1 || __builtin_mul_overflow(blockSize, blockCount, &product))
    {
        return false;
    }
    bytes = product;
    return true;
}

std::string kyvNvmeSubsystemVendorId(const std::string& value)
{
    // "0x" and four characters, as the lookup pattern takes it.
    constexpr std::size_t kPrefixedLength = 6;
    // Only the length is tested, so the caller has to pass a prefixed id or nothing: "0xAB12"
    // gives "AB12", and an empty value stays empty.
    return value.size() == kPrefixedLength ? value.substr(2) : value;
}

kyvNvmeSmartInfo kyvNvmeSmartRecord(const std::string& serialNumber, const std::vector<std::string>& values)
{
    auto value = [&values](int field) -> std::string {
        std::size_t at = static_cast<std::size_t>(field);
        return at < values.size() ? values[at] : std::string();
    };
    kyvNvmeSmartInfo info;
    info.serialNumber = serialNumber;
    info.availableSpareBelowThreshold = isTrue(value(KYV_SMART_AVAILABLE_SPARE_BELOW_THRESHOLD));
    info.temperatureWarning = isTrue(value(KYV_SMART_TEMPERATURE_WARNING));
    info.reliabilityDegraded = isTrue(value(KYV_SMART_RELIABILITY_DEGRADED));
    info.readOnlyMode = isTrue(value(KYV_SMART_READ_ONLY_MODE));
    info.volatileBackupFailed = isTrue(value(KYV_SMART_VOLATILE_BACKUP_FAILED));
    const long long kLow = std::numeric_limits<long long>::min();
    const long long kHigh = std::numeric_limits<long long>::max();
    info.percentageUsed = leadingNumber(value(KYV_SMART_PERCENTAGE_USED), kLow, kHigh);
    info.powerOnHours = leadingNumber(value(KYV_SMART_POWER_ON_HOURS), kLow, kHigh);
    info.serialNumberCopy = serialNumber;
    // The graver pair is tested first, so a drive that is both read-only and too hot is Failed and
    // Critical, not Degraded.
    if (info.volatileBackupFailed || info.readOnlyMode)
    {
        info.state = KYV_STATE_FAILED;
        info.health = KYV_HEALTH_CRITICAL;
    }
    else if (info.temperatureWarning || info.availableSpareBelowThreshold || info.reliabilityDegraded)
    {
        info.state = KYV_STATE_DEGRADED;
        info.health = KYV_HEALTH_WARNING;
    }
    else
    {
        // Also reached when every value is empty, since an empty text sets no flag. The record
        // alone cannot show that case; the result of readNvmeSmartLog does.
        info.state = KYV_STATE_RUNNING;
        info.health = KYV_HEALTH_OK;
    }
    return info;
}
