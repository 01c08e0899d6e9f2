/*
 * Reads small kernel files below the host's root prefix and returns them as strings, raw bytes,
 * numbers, whole blocks or line tables, next to directory filters, interval timers and a network
 * port lookup. The numeric getters share one chain: readNumber calls _get_sysfs_numeric, which
 * gets the text from get_sysfs_str and passes it through convert and store. ReadFileLines builds
 * on ReadFile, which reads chunk by chunk where readOnce reads once. Nothing is kept between calls
 * except in the etime record the caller owns, and returned blocks belong to the caller.
 */
#include "platform/sysfs.h"

#include "common/kyvHostPath.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// Takes a path without the root prefix and adds it here, once. O_CLOEXEC keeps the descriptor out
// of programs the process starts.
int openHost(const char* path)
{
    return open(kyvHostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

// One read of at most kSysfsReadLimit bytes into a new block of that size;
// null (nothing kept) when the file cannot be opened or gives nothing.
unsigned char* readOnce(const char* path, std::size_t& count)
{
    if (path == nullptr)
    {
        return nullptr;
    }
    int fd = openHost(path);
    if (fd < 0)
    {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kSysfsReadLimit));
    // A failed allocation is treated as a failed read, so one path closes the descriptor and frees
    // the block; free accepts null.
    ssize_t got = (block != nullptr) ? read(fd, block, kSysfsReadLimit) : -1;
    close(fd);
    if (got <= 0)
    {
        std::free(block);
        return nullptr;
    }
    count = static_cast<std::size_t>(got);
    return block;
}

// Shrinks a block; keeps the larger one when that fails.
template <typename T> T* shrink(T* block, std::size_t size)
{
    void* fitted = std::realloc(block, size);
    return (fitted != nullptr) ? static_cast<T*>(fitted) : block;
}

// The kind settles two things: whether the text is parsed as signed, and how many bytes are
// written through the caller's pointer.
enum class NumberKind
{
    U8,
    U16,
    U32,
    ULong32, // "long" as on the target: 32 bits in both widths
    U64,
    I32,
    I64,
};

struct NumberFormat
{
    const char* format;
    int base;
    NumberKind kind;
};

// The formats _get_sysfs_numeric accepts. They are compared as text and not passed to scanf, so
// "%08x" is refused.
constexpr NumberFormat kNumberFormats[] = {
    {"%llx", 16, NumberKind::U64}, {"%lx", 16, NumberKind::ULong32}, {"%x", 16, NumberKind::U32},
    {"%hx", 16, NumberKind::U16},  {"%hhx", 16, NumberKind::U8},     {"%u", 10, NumberKind::U32},
    {"%llu", 10, NumberKind::U64}, {"%d", 10, NumberKind::I32},      {"%lld", 10, NumberKind::I64},
};

const NumberFormat* findFormat(const char* format)
{
    for (const NumberFormat& known : kNumberFormats)
    {
        if (std::strcmp(known.format, format) == 0)
        {
            return &known;
        }
    }
    return nullptr;
}

bool isSigned(NumberKind kind)
{
    return kind == NumberKind::I32 || kind == NumberKind::I64;
}

// Converts the number at the start of `text` (white space and a sign
// allowed, as scanf takes them) in 64 bits; false when there is none.
bool convert(const char* text, const NumberFormat& format, unsigned long long& bits)
{
    char* end = nullptr;
    if (isSigned(format.kind))
    {
        bits = static_cast<unsigned long long>(std::strtoll(text, &end, format.base));
    }
    else
    {
        // A minus sign wraps as in unsigned arithmetic: "-1" gives all ones, of which store keeps
        // 0xFFFFFFFF for "%u". In base 16 a leading "0x" is accepted.
        bits = std::strtoull(text, &end, format.base);
    }
    // An unmoved end means no digits were found. Text after the number is ignored, so "12 kB"
    // gives 12.
    return end != text;
}

// Stores the low bits of `bits` that the format's type holds.
void store(unsigned long long bits, NumberKind kind, void* value)
{
    switch (kind)
    {
    // Wider input is cut, not refused: 0x1FF becomes 0xFF.
    case NumberKind::U8:
        *static_cast<std::uint8_t*>(value) = static_cast<std::uint8_t>(bits);
        break;
    case NumberKind::U16:
        *static_cast<std::uint16_t*>(value) = static_cast<std::uint16_t>(bits);
        break;
    case NumberKind::U32:
        *static_cast<unsigned int*>(value) = static_cast<std::uint32_t>(bits);
        break;
    // Writes a whole unsigned long. Where that has 64 bits the upper half becomes 0, so
    // 0x123456789 gives 0x23456789 in both widths.
    case NumberKind::ULong32:
        *static_cast<unsigned long*>(value) = static_cast<std::uint32_t>(bits);
        break;
    case NumberKind::U64:
        *static_cast<unsigned long long*>(value) = bits;
        break;
    case NumberKind::I32:
        *static_cast<int*>(value) = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        break;
    case NumberKind::I64:
        *static_cast<long long*>(value) = static_cast<long long>(bits);
        break;
    }
}

// T must be the type the format stores, because the address passes as void* and the compiler
// cannot check it. The error value is also a possible reading: "ff" and a missing file both give
// 0xFF from get_sysfs_chex.
template <typename T> T readNumber(const char* path, const char* format, T errorValue)
{
    T value{};
    return (_get_sysfs_numeric(path, format, &value) == 0) ? value : errorValue;
}

bool isDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

std::string netPath(const char* name, const char* below)
{
    return std::string("/sys/class/net/") + name + below;
}

// Time since the record's reference in units of 1/perSecond seconds; the
// reading becomes the next reference.
long long elapsed(etime& record, long long perSecond)
{
    gettimeofday(&record.current, nullptr);
    long long seconds = static_cast<long long>(record.current.tv_sec) - static_cast<long long>(record.previous.tv_sec);
    long long microseconds =
        static_cast<long long>(record.current.tv_usec) - static_cast<long long>(record.previous.tv_usec);
    // Borrows a second when the microseconds went down. From 10.9 s to 12.1 s the differences are
    // 2 and -800000, which become 1 and 200000; at 1000 units per second the result is 1200.
    if (microseconds < 0)
    {
        seconds -= 1;
        microseconds += 1000000;
    }
    record.previous = record.current;
    // perSecond must divide 1000000, as 1000 and 1000000 do; a value above 1000000 would make the
    // inner quotient, and so the divisor, 0.
    return seconds * perSecond + microseconds / (1000000 / perSecond);
}
} // namespace

void kyvFreeDirEntries(dirent** entries, int count)
{
    for (int i = 0; i < count; ++i)
    {
        std::free(entries[i]);
    }
    std::free(entries);
}

extern "C"
{
    char* get_sysfs_str(const char* path)
    {
        std::size_t count = 0;
        unsigned char* block = readOnce(path, count);
        if (block == nullptr)
        {
            return nullptr;
        }
        auto* text = shrink(reinterpret_cast<char*>(block), count + 1);
        text[count] = '\0';
        if (text[0] == '\0')
        {
            std::free(text);
            return nullptr;
        }
        // Keeps the first line: "1500" and a line feed become "1500". A file that starts with a
        // line feed gives an empty string, not null.
        if (char* lineFeed = static_cast<char*>(std::memchr(text, '\n', count)))
        {
            *lineFeed = '\0';
        }
        return text;
    }

    unsigned char* get_sysfs_buf(const char* path, unsigned* count)
    {
        std::size_t got = 0;
        unsigned char* block = readOnce(path, got);
        if (block == nullptr)
        {
            return nullptr;
        }
        block = shrink(block, got);
        if (count != nullptr)
        {
            *count = static_cast<unsigned>(got);
        }
        return block;
    }

    // On failure *value stays untouched. Just the first line is converted, since get_sysfs_str
    // cuts the text there.
    int _get_sysfs_numeric(const char* path, const char* format, void* value)
    {
        const NumberFormat* known = (format != nullptr) ? findFormat(format) : nullptr;
        if (known == nullptr || value == nullptr)
        {
            return -1;
        }
        char* text = get_sysfs_str(path);
        if (text == nullptr)
        {
            return -1;
        }
        unsigned long long bits = 0;
        bool converted = convert(text, *known, bits);
        std::free(text);
        if (!converted)
        {
            return -1;
        }
        store(bits, known->kind, value);
        return 0;
    }

    unsigned long long get_sysfs_llhex(const char* path)
    {
        return readNumber<unsigned long long>(path, "%llx", ULLONG_MAX);
    }

    unsigned long get_sysfs_lhex(const char* path)
    {
        return readNumber<unsigned long>(path, "%lx", 0xFFFFFFFFUL);
    }

    unsigned int get_sysfs_ihex(const char* path)
    {
        return readNumber<unsigned int>(path, "%x", 0xFFFFFFFFU);
    }

    std::uint16_t get_sysfs_shex(const char* path)
    {
        return readNumber<std::uint16_t>(path, "%hx", 0xFFFF);
    }

    std::uint8_t get_sysfs_chex(const char* path)
    {
        return readNumber<std::uint8_t>(path, "%hhx", 0xFF);
    }

    unsigned int get_sysfs_uint(const char* path)
    {
        return readNumber<unsigned int>(path, "%u", 0xFFFFFFFFU);
    }

    unsigned long long get_sysfs_ullong(const char* path)
    {
        return readNumber<unsigned long long>(path, "%llu", ULLONG_MAX);
    }

    int get_sysfs_int(const char* path)
    {
        return readNumber<int>(path, "%d", -1);
    }

    long long get_sysfs_llong(const char* path)
    {
        return readNumber<long long>(path, "%lld", -1LL);
    }

    int file_select(const struct dirent* entry)
    {
        return !isDotEntry(entry->d_name);
    }

    // Accepts names such as "0000:03:00.1". All four fields must convert, but their values are
    // dropped; the widths keep each number within its variable.
    int pci_select(const struct dirent* entry)
    {
        unsigned short segment = 0;
        unsigned char bus = 0;
        unsigned char device = 0;
        unsigned char function = 0;
        return std::sscanf(entry->d_name, "%4hx:%2hhx:%2hhx.%1hhx", &segment, &bus, &device, &function) == 4;
    }

    int proc_select(const struct dirent* entry)
    {
        return entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
    }

    // Keeps interfaces whose hardware address has 6 bytes, the length of a MAC address. An
    // unreadable addr_len gives -1 and so drops the entry.
    int enet_select(const struct dirent* entry)
    {
        if (isDotEntry(entry->d_name))
        {
            return 0;
        }
        std::string name(entry->d_name, strnlen(entry->d_name, 255));
        return get_sysfs_int(netPath(name.c_str(), "/addr_len").c_str()) == 6;
    }

    KYV_FILE_BLOCK* ReadFile(const char* path)
    {
        if (path == nullptr)
        {
            return nullptr;
        }
        int fd = openHost(path);
        if (fd < 0)
        {
            return nullptr;
        }
        constexpr std::size_t kChunk = kSysfsReadLimit;
        constexpr std::size_t kFrame = sizeof(KYV_FILE_BLOCK) + 2; // length field and terminator
        std::size_t capacity = kChunk;
        auto* block = static_cast<KYV_FILE_BLOCK*>(std::calloc(1, kFrame + capacity));
        std::size_t length = 0;
        while (block != nullptr)
        {
            // There is room for a full chunk behind length, because the buffer grows before the
            // loop comes back here.
            ssize_t got = read(fd, block->data + length, kChunk);
            if (got > 0)
            {
                length += static_cast<std::size_t>(got);
            }
            // A partial chunk, 0 or an error ends the loop and keeps what was read, so an empty
            // file gives a block of length 0, not null.
            if (got < static_cast<ssize_t>(kChunk))
            {
                break;
            }
            if (length + kChunk > UINT32_MAX)
            {
                // The length field could not say how much there is.
                std::free(block);
                block = nullptr;
                break;
            }
            if (capacity < length + kChunk)
            {
                auto* grown = static_cast<KYV_FILE_BLOCK*>(std::realloc(block, kFrame + capacity + kChunk));
                if (grown == nullptr)
                {
                    std::free(block);
                }
                else
                {
                    // realloc leaves the added bytes undefined. The clearing starts at the old
                    // capacity and covers the new chunk and both terminator bytes.
                    std::memset(grown->data + capacity, 0, kChunk + 2);
                    capacity += kChunk;
                }
                block = grown;
            }
        }
        close(fd);
        if (block == nullptr)
        {
            return nullptr;
        }
        block = shrink(block, kFrame + length);
        // Two NULs close the data and are not counted in length.
        block->data[length] = '\0';
        block->data[length + 1] = '\0';
        block->length = static_cast<std::uint32_t>(length);
        return block;
    }

    KYV_FILE_LINES* ReadFileLines(const char* path)
    {
        KYV_FILE_BLOCK* file = ReadFile(path);
        if (file == nullptr)
        {
            return nullptr;
        }
        std::size_t count = 0;
        for (std::uint32_t i = 0; i < file->length; ++i)
        {
            count += (file->data[i] == '\n') ? 1 : 0;
        }
        KYV_FILE_LINES* table = nullptr;
        if (count <= (SIZE_MAX - sizeof(KYV_FILE_LINES)) / sizeof(char*))
        {
            table = static_cast<KYV_FILE_LINES*>(std::calloc(1, sizeof(KYV_FILE_LINES) + count * sizeof(char*)));
        }
        if (table == nullptr)
        {
            std::free(file);
            return nullptr;
        }
        table->count = static_cast<std::uint32_t>(count);
        // The line pointers point into this block, so it has to live as long as the table is used.
        table->file = file;
        // Each line ends at its line feed, even where the text holds a NUL.
        std::size_t line = 0;
        if (count > 0)
        {
            table->line[line++] = file->data;
        }
        for (std::uint32_t i = 0; i < file->length; ++i)
        {
            if (file->data[i] == '\n')
            {
                file->data[i] = '\0';
                // The last line feed starts no new entry. For two lines "a" and "b", entry 0 is
                // set before the loop and entry 1 at the first line feed; the second finds the
                // table full.
                if (line < count)
                {
                    table->line[line++] = file->data + i + 1;
                }
            }
        }
        return table;
    }

    unsigned long long uptime(void)
    {
        std::FILE* file = std::fopen(kyvHostPath("/proc/uptime").c_str(), "r");
        if (file == nullptr)
        {
            return 0;
        }
        long seconds = 0;
        long hundredths = 0;
        // Two whole numbers are read in place of a fraction: "350735.47" gives 350735 * 100 + 47 =
        // 35073547 hundredths of a second. Failure gives 0.
        int converted = std::fscanf(file, "%ld.%ld", &seconds, &hundredths);
        std::fclose(file);
        if (converted != 2 || seconds < 0 || hundredths < 0)
        {
            return 0;
        }
        // In 64 bits: a 32-bit long would overflow after 248 days.
        return static_cast<unsigned long long>(seconds) * 100ULL + static_cast<unsigned long long>(hundredths);
    }

    // Sets the reference the first get_etime or get_uetime measures from, so it has to run before
    // them.
    int init_etime(struct etime* record)
    {
        return (record != nullptr) ? gettimeofday(&record->previous, nullptr) : -1;
    }

    // Milliseconds since the reference, which then moves to now. get_uetime moves the same
    // reference, so mixing the two gives the time since whichever ran last.
    std::int32_t get_etime(struct etime* record)
    {
        return (record != nullptr) ? static_cast<std::int32_t>(elapsed(*record, 1000)) : 0;
    }

    std::int32_t get_uetime(struct etime* record)
    {
        return (record != nullptr) ? static_cast<std::int32_t>(elapsed(*record, 1000000)) : 0;
    }

    int get_nic_port(const char* name)
    {
        if (name == nullptr)
        {
            return -1;
        }
        std::string interface(name, strnlen(name, 255));
        dirent** entries = nullptr;
        // alphasort gives a fixed order, so an interface's place in the list can serve as its port
        // number.
        int count =
            scandir(kyvHostPath(netPath(interface.c_str(), "/device/net")).c_str(), &entries, file_select, alphasort);
        if (count < 0)
        {
            return -1;
        }
        int position = 0;
        for (int i = 0; i < count && position == 0; ++i)
        {
            if (interface == entries[i]->d_name)
            {
                position = i + 1;
            }
        }
        kyvFreeDirEntries(entries, count);
        if (position != 1)
        {
            return (position == 0) ? -1 : position;
        }
        // The first interface of a device: its port follows from the PCI
        // function digit at the end of the device link.
        char target[1024];
        ssize_t got = readlink(kyvHostPath(netPath(interface.c_str(), "/device")).c_str(), target, sizeof(target));
        if (got <= 0)
        {
            return 1;
        }
        // readlink adds no NUL, so the last character is found by length. A target ending in
        // "0000:03:00.1" gives port 2; one that does not end in a digit gives 1.
        char last = target[got - 1];
        return ((last >= '0' && last <= '9') ? last - '0' : 0) + 1;
    }
}
