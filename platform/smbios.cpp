/*
 * Loads an SMBIOS image once, from the device or from a caller's bytes, and turns its type 1, 9
 * and 41 structures into arrays of fixed records. Both loaders hand their buffer to adoptImage,
 * which finds the "_SM_" anchor and measures how much of the table can be walked. A request then
 * walks that part twice, first to count matches and size the array, then to decode into it.
 * Loading, requests and release take smbiosMutex because they share one image; the allocator,
 * decoders and printer do not lock. Records are copies and outlive the table.
 */
#include "platform/smbios.h"

#include "common/kyvHostPath.h"
#include "common/kyvSyslog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace
{
constexpr const char kDevicePath[] = "/vmfs/devices/char/mem/smbios";
constexpr std::size_t kImageSize = 65536;
// The entry point up to and including its table length field (0x16-0x17).
constexpr std::size_t kEntryPointFixedPart = 0x18;
constexpr const char kUndefined[] = "Undefined";

// One table copy per process, guarded by smbiosMutex. The mutex lives as long
// as the process, so a reader never meets a destroyed one.
int smbiosInitialized = 0;
// Start of the allocated image and the pointer to free; psmbiosTable points inside the same block
// and is not freed by itself.
std::uint8_t* psmbiosTableEP = nullptr;
std::uint8_t* psmbiosTable = nullptr;
// The length the entry point states, which may exceed the bytes present. It serves to reject an
// empty table, not to limit a walk.
unsigned smbiosTableLength = 0;
// The leading part of the table that holds whole structures inside the bytes
// read; every walk stays inside it.
unsigned smbiosUsableLength = 0;
std::mutex smbiosMutex;

// The caller holds smbiosMutex. One free covers image and table, and clearing the flag lets a
// later init load again instead of returning early.
void releaseTable()
{
    std::free(psmbiosTableEP);
    psmbiosTableEP = nullptr;
    psmbiosTable = nullptr;
    smbiosTableLength = 0;
    smbiosUsableLength = 0;
    smbiosInitialized = 0;
}

// Where the structure after the one at `p` starts, or nullptr when the one at
// `p` is not whole before `end`: shorter than its header, or its formatted
// area or its string set (ended by two NULs) running past `end`.
std::uint8_t* nextStructure(std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p < 4)
    {
        return nullptr;
    }
    std::uint8_t length = p[1];
    if (length < 4 || length > end - p)
    {
        return nullptr;
    }
    // A structure without strings still needs its two NULs here. With length 27 and strings "A"
    // and "B" the bytes from 27 on are A 0 B 0 0: the pair is found at 30 and the next structure
    // starts at 32.
    for (std::uint8_t* q = p + length; end - q >= 2; ++q)
    {
        if (q[0] == 0 && q[1] == 0)
        {
            return q + 2;
        }
    }
    return nullptr;
}

// Stops at the first structure that is not whole and leaves out what lies behind it as well, since
// nothing marks where a later one would begin. An empty table gives 0.
unsigned wholeStructuresLength(std::uint8_t* table, unsigned length)
{
    std::uint8_t* end = table + length;
    std::uint8_t* p = table;
    while (p < end)
    {
        std::uint8_t* next = nextStructure(p, end);
        if (next == nullptr)
        {
            break;
        }
        p = next;
    }
    return static_cast<unsigned>(p - table);
}

// Takes ownership of `image` (`size` bytes, at least 1) and finds the entry
// point in it. 0 on success; -1 with errno set, the image released.
int adoptImage(std::uint8_t* image, std::size_t size)
{
    for (std::size_t offset = 0; offset + 4 <= size; offset += 4)
    {
        if (std::memcmp(image + offset, "_SM_", 4) != 0 || size - offset < kEntryPointFixedPart)
        {
            continue;
        }
        const std::uint8_t* entryPoint = image + offset;
        // Byte 5 is the entry point's own length and the table follows directly: with the anchor
        // at 0 and a length of 0x1F it starts at 31.
        std::size_t tableStart = offset + entryPoint[5];
        unsigned stated = static_cast<unsigned>(entryPoint[0x16] | (entryPoint[0x17] << 8));
        unsigned present = tableStart < size ? static_cast<unsigned>(size - tableStart) : 0;

        psmbiosTableEP = image;
        // A start beyond the image is pulled back to its end, giving an empty table instead of a
        // pointer outside the block.
        psmbiosTable = image + (tableStart < size ? tableStart : size);
        smbiosTableLength = stated;
        // The smaller length limits the walk. If 3000 bytes are stated and 2500 present, the
        // structures that are whole within 2500 remain usable.
        smbiosUsableLength = wholeStructuresLength(psmbiosTable, stated < present ? stated : present);
        smbiosInitialized = 1;
        if (smbiosUsableLength < stated)
        {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "SMBIOS table damaged: %u of its %u bytes hold whole structures, the rest is not read",
                          smbiosUsableLength, stated);
            kyvSyslog(LOG_WARNING, text);
        }
        return 0;
    }
    // No anchor was accepted. errno is set after the release because free may change it.
    std::free(image);
    errno = ENODATA;
    return -1;
}

// The 1-based string `number` of the structure, or nullptr when the formatted
// area does not reach the field at `offset`.
const char* stringField(std::uint8_t* structure, unsigned offset)
{
    std::uint8_t length = structure[1];
    return offset < length ? _toString(structure, length, structure[offset]) : nullptr;
}

// Offsets at or past the structure's length read 0, so a decoder can ask for fields of a longer
// layout without reading into the string set.
std::uint8_t byteField(const std::uint8_t* structure, unsigned offset)
{
    return offset < structure[1] ? structure[offset] : 0;
}

// Little-endian, with each byte checked on its own: when just the low byte lies inside the
// structure, the high one counts as 0.
std::uint16_t wordField(const std::uint8_t* structure, unsigned offset)
{
    return static_cast<std::uint16_t>(byteField(structure, offset) | (byteField(structure, offset + 1) << 8));
}

// N comes from the array, so a 64-byte field keeps at most 63 characters and the NUL. A null text
// leaves the field as it was. Going through "%s" keeps percent signs in the text from acting as a
// format.
template <std::size_t N> void copyText(char (&field)[N], const char* text)
{
    if (text != nullptr)
    {
        std::snprintf(field, N, "%s", text);
    }
}

template <typename Record> void decodeHeader(Record& record, const std::uint8_t* structure)
{
    record.type = structure[0];
    record.length = structure[1];
    record.handle = wordField(structure, 2);
}

// Reads offsets 0x08 to 0x17 unchecked, so the caller must have seen a length of at least 24. The
// last eight bytes are printed in stored order.
void formatUuid(char* out, std::size_t size, const std::uint8_t* s)
{
    // The top byte is widened before its shift, since 0x80 or more shifted by 24 does not fit a
    // signed int. Bytes 33 22 11 00 give 00112233.
    std::uint32_t timeLow = static_cast<std::uint32_t>(s[0x08] | (s[0x09] << 8) | (s[0x0A] << 16)) |
                            (static_cast<std::uint32_t>(s[0x0B]) << 24);
    std::uint16_t timeMid = static_cast<std::uint16_t>(s[0x0C] | (s[0x0D] << 8));
    std::uint16_t timeHigh = static_cast<std::uint16_t>(s[0x0E] | (s[0x0F] << 8));
    // Firmware that stored the first three fields big-endian is recognised by
    // the version nibble landing in the wrong byte.
    if (timeHigh != 0 && (timeHigh & 0x11D0) != 0x11D0 && (timeHigh & 0xD011) == 0xD011)
    {
        // Bytes 11 D2 in the third field read as 0xD211, which passes the tests and is swapped to
        // 0x11D2. A field that already reads 0x11D2 fails the first mask test and stays.
        timeLow = __builtin_bswap32(timeLow);
        timeMid = __builtin_bswap16(timeMid);
        timeHigh = __builtin_bswap16(timeHigh);
    }
    std::snprintf(out, size, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", timeLow, timeMid, timeHigh, s[0x10],
                  s[0x11], s[0x12], s[0x13], s[0x14], s[0x15], s[0x16], s[0x17]);
}

// The casts rest on the array having been allocated for the same type. Type 41 takes the default
// branch; getSmbiosRecordsByType lets no other type reach it.
int decodeAny(unsigned type, void* records, std::uint8_t* structure, int index)
{
    switch (type)
    {
    case 1:
        return DmiSystemInfo_decode(static_cast<DmiSystemInfo*>(records), structure, index);
    case 9:
        return DmiSystemSlot_Decode(static_cast<DmiSystemSlot*>(records), structure, index);
    default:
        return DmiOnboardDevicesEx_decode(static_cast<DmiOnboardDevicesEx*>(records), structure, index);
    }
}

// Calls `visit` for every whole structure of `type`, in table order; returns
// how many there were. The caller holds smbiosMutex.
template <typename Visit> int forEachStructure(unsigned type, Visit visit)
{
    std::uint8_t* end = psmbiosTable + smbiosUsableLength;
    int found = 0;
    for (std::uint8_t* p = psmbiosTable; p < end;)
    {
        std::uint8_t* next = nextStructure(p, end);
        if (next == nullptr)
        {
            break;
        }
        if (p[0] == type)
        {
            // The index counts matches, not structures, so it is directly the position in the
            // record array.
            visit(p, found);
            ++found;
        }
        p = next;
    }
    return found;
}
} // namespace

extern "C"
{
    int SmBiosInit(void)
    {
        std::lock_guard<std::mutex> lock(smbiosMutex);
        if (smbiosInitialized)
        {
            return 0;
        }
        std::string path = kyvHostPath(kDevicePath);
        int fd = open(path.c_str(), O_RDONLY | O_SYNC);
        if (fd < 0)
        {
            return -1;
        }
        auto* image = static_cast<std::uint8_t*>(std::malloc(kImageSize));
        if (image == nullptr)
        {
            close(fd);
            errno = ENOMEM;
            return -1;
        }
        ssize_t got = read(fd, image, kImageSize);
        // close may overwrite errno, so the value left by read is kept first.
        int readError = errno;
        close(fd);
        if (got <= 0)
        {
            std::free(image);
            // Reading 0 bytes is no error and sets no errno, so that case gets ENODATA.
            errno = got < 0 ? readError : ENODATA;
            return -1;
        }
        // Keep exactly the bytes read, so nothing can be read beyond them.
        auto size = static_cast<std::size_t>(got);
        if (size < kImageSize)
        {
            if (auto* fitted = static_cast<std::uint8_t*>(std::realloc(image, size)))
            {
                image = fitted;
            }
        }
        return adoptImage(image, size);
    }

    int SmBiosInitFromBytes(const void* data, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(smbiosMutex);
        if (smbiosInitialized)
        {
            return 0;
        }
        if (data == nullptr || size == 0)
        {
            errno = ENODATA;
            return -1;
        }
        if (size > kImageSize)
        {
            size = kImageSize;
        }
        auto* image = static_cast<std::uint8_t*>(std::malloc(size));
        if (image == nullptr)
        {
            errno = ENOMEM;
            return -1;
        }
        std::memcpy(image, data, size);
        return adoptImage(image, size);
    }

    int getSmbiosRecordsByType(unsigned int type, void** records, int* count)
    {
        if (records == nullptr)
        {
            return -1;
        }
        *records = nullptr;
        if (count != nullptr)
        {
            *count = 0;
        }
        if (type != 1 && type != 9 && type != 41)
        {
            return -1;
        }
        std::lock_guard<std::mutex> lock(smbiosMutex);
        if (!smbiosInitialized || psmbiosTable == nullptr || smbiosTableLength == 0)
        {
            return -1;
        }
        // First pass, for the count alone. The lock stays held until the second pass ends, so both
        // see the same table and no index reaches the array's length.
        int found = forEachStructure(type, [](std::uint8_t*, int) {});
        if (found == 0 || allocMemForRecords(type, records, found) != 0)
        {
            *records = nullptr;
            return -1;
        }
        if (count != nullptr)
        {
            *count = found;
        }
        void* array = *records;
        forEachStructure(type, [&](std::uint8_t* structure, int index) { decodeAny(type, array, structure, index); });
        return 0;
    }

    void SmBiosDeinit(void)
    {
        std::lock_guard<std::mutex> lock(smbiosMutex);
        if (smbiosInitialized)
        {
            releaseTable();
        }
    }

    // The decoders skip fields a structure does not reach instead of clearing them, so they depend
    // on the zero fill. An unknown type returns -1 and leaves *records untouched.
    int allocMemForRecords(unsigned int type, void** records, int count)
    {
        if (records == nullptr || count <= 0)
        {
            return -1;
        }
        std::size_t size = 0;
        const char* failure = nullptr;
        switch (type)
        {
        case 1:
            size = sizeof(DmiSystemInfo);
            failure = "Malloc failed for SystemInfo table with SystemInfo : 0x%x ";
            break;
        case 9:
            size = sizeof(DmiSystemSlot);
            failure = "Malloc failed for SystemSlots table with pSlotTbl : 0x%x ";
            break;
        case 41:
            size = sizeof(DmiOnboardDevicesEx);
            failure = "Malloc failed for Onboard Devices Extended Info table with pDevice : 0x%x";
            break;
        default:
            return -1;
        }
        *records = std::calloc(static_cast<std::size_t>(count), size);
        if (*records == nullptr)
        {
            char text[128];
            std::snprintf(text, sizeof(text), failure, 0);
            kyvSyslog(LOG_WARNING, text);
            return -1;
        }
        return 0;
    }

    int DmiSystemInfo_decode(DmiSystemInfo* records, std::uint8_t* structure, int index)
    {
        if (records == nullptr || structure == nullptr)
        {
            return -1;
        }
        DmiSystemInfo& record = records[index];
        decodeHeader(record, structure);
        // The thresholds follow the growth of the type 1 layout: 8 bytes hold the four strings, 25
        // add the UUID and wake-up type, 27 add SKU number and family.
        if (record.length >= 8)
        {
            copyText(record.manufacturer, stringField(structure, 0x04));
            copyText(record.productName, stringField(structure, 0x05));
            copyText(record.version, stringField(structure, 0x06));
            copyText(record.serialNumber, stringField(structure, 0x07));
        }
        if (record.length >= 25)
        {
            formatUuid(record.uuid, sizeof(record.uuid), structure);
            record.wakeUpType = structure[0x18];
            if (record.length >= 27)
            {
                copyText(record.skuNumber, stringField(structure, 0x19));
                copyText(record.family, stringField(structure, 0x1A));
            }
            else
            {
                // With 25 or 26 bytes the SKU number becomes "." while family stays empty.
                copyText(record.skuNumber, ".");
            }
        }
        return 0;
    }

    int DmiSystemSlot_Decode(DmiSystemSlot* records, std::uint8_t* structure, int index)
    {
        if (records == nullptr || structure == nullptr)
        {
            return -1;
        }
        DmiSystemSlot& record = records[index];
        decodeHeader(record, structure);
        copyText(record.designation, stringField(structure, 0x04));
        record.slotType = byteField(structure, 0x05);
        record.busDataWidth = byteField(structure, 0x06);
        record.currentUsage = byteField(structure, 0x07);
        record.slotLength = byteField(structure, 0x08);
        record.id = wordField(structure, 0x09);
        record.characteristics1 = byteField(structure, 0x0B);
        record.characteristics2 = byteField(structure, 0x0C);
        // Bus information came with the 2.6 layout; the 2.1-2.5 one is 13 bytes.
        if (record.length > 13)
        {
            // The three fields take offsets 0x0D to 0x10 and need 17 bytes; for lengths 14 to 16
            // the field readers give 0 for the missing bytes.
            record.segmentGroupNum = wordField(structure, 0x0D);
            record.busNum = byteField(structure, 0x0F);
            record.devFuncNum = byteField(structure, 0x10);
        }
        return 0;
    }

    int DmiOnboardDevicesEx_decode(DmiOnboardDevicesEx* records, std::uint8_t* structure, int index)
    {
        if (records == nullptr || structure == nullptr)
        {
            return -1;
        }
        DmiOnboardDevicesEx& record = records[index];
        decodeHeader(record, structure);
        copyText(record.designation, stringField(structure, 0x04));
        // A stored 0x83, an enabled device of type 3, becomes 0x03.
        record.deviceType = static_cast<std::uint8_t>(byteField(structure, 0x05) & 0x7F);
        record.deviceTypeInstance = byteField(structure, 0x06);
        record.segmentGroupNum = wordField(structure, 0x07);
        record.busNum = byteField(structure, 0x09);
        record.devFuncNum = byteField(structure, 0x0A);
        return 0;
    }

    // The result points into the table or at a constant: it is not to be freed, and table text
    // must be copied before the table is released. Because of the in-place replacement, calls on
    // the shared table need smbiosMutex.
    const char* _toString(std::uint8_t* structure, std::uint8_t formattedLength, std::uint8_t number)
    {
        if (structure == nullptr || number == 0)
        {
            return kUndefined;
        }
        auto* text = reinterpret_cast<char*>(structure + formattedLength);
        // Steps over number - 1 strings. With A 0 B 0 0, number 2 stops at B and number 3 lands on
        // the closing NUL, giving "Undefined". The check inside the loop keeps larger numbers from
        // running into the next structure.
        for (std::uint8_t i = 1; i < number; ++i)
        {
            if (*text == '\0')
            {
                return kUndefined;
            }
            text += std::strlen(text) + 1;
        }
        if (*text == '\0')
        {
            return kUndefined;
        }
        // No NUL is added or removed, so structure boundaries stay where the walk found them. The
        // unsigned cast makes bytes from 0x80 up compare above 0x7E.
        for (char* c = text; *c != '\0'; ++c)
        {
            auto byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 || byte > 0x7E)
            {
                *c = '.';
            }
        }
        return text;
    }

    void DmiSystemSlot_Print(const DmiSystemSlot* records, int count)
    {
        for (int k = 0; records != nullptr && k < count; ++k)
        {
            const DmiSystemSlot& slot = records[k];
            std::printf("System Slot record #%d  (Type %d)\n", k + 1, 9);
            std::printf("   Handle              : 0x%04X\n", slot.handle);
            std::printf("   Length              : %u\n", slot.length);
            std::printf("   designation         : %s\n", slot.designation);
            std::printf("   type                : %u\n", slot.slotType);
            std::printf("   busDataWidth        : %u\n", slot.busDataWidth);
            std::printf("   currentUsage        : %u\n", slot.currentUsage);
            // The slot length value from offset 0x08, not the structure length printed above.
            std::printf("   length              : %u\n", slot.slotLength);
            std::printf("   id                  : %u\n", slot.id);
            std::printf("   characteristics1    : 0x%x\n", slot.characteristics1);
            std::printf("   characteristics2    : 0x%x\n", slot.characteristics2);
            std::printf("   segmentGroupNum     : 0x%x\n", slot.segmentGroupNum);
            std::printf("   busNum              : 0x%x\n", slot.busNum);
            std::printf("   devFuncNum          : 0x%x\n", slot.devFuncNum);
            std::printf("\n");
        }
    }
}
