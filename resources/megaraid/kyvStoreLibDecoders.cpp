/*
 * Translates raw reply bytes into entries, texts and codes; nothing here sends a command or keeps
 * state between calls, so the functions may be called in any order. Most of them copy the reply
 * into a zeroed record and pick fields from that, while the drive list, the pass-through data and
 * the VPD page are read in place with explicit bounds. Firmware states and interface nibbles go
 * through constant tables with a fallback for unlisted values. A decoded pass-through reply points
 * into the caller's buffer, so that buffer must outlive it.
 */
#include "resources/megaraid/kyvStoreLibDecoders.h"

#include "common/kyvLog.h"
#include "common/kyvModelTable.h"
#include "resources/storage/scsi_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
constexpr const char kTag[] = "LSI_INTERF";
constexpr std::size_t kVpdSerialMax = 99;
constexpr std::size_t kVpdHeader = 4;
constexpr std::size_t kLogD0TagAt = 24;
constexpr char kMakerTag[] = "QVD0";

// A record of type T holding the first `size` bytes, zeros after them.
template <typename T> T recordOf(const void* bytes, std::size_t size)
{
    // The zeroed start makes a short answer readable: fields past the copied bytes read as 0, and
    // bytes beyond sizeof(T) are dropped. Copying also frees the source from T's alignment.
    T record = {};
    if (bytes != nullptr)
    {
        std::memcpy(&record, bytes, std::min(size, sizeof(T)));
    }
    return record;
}

struct StateRow
{
    unsigned short state;
    const char* text;
    std::uint32_t health;
};

constexpr StateRow kStateRows[] = {
    {0x00, "Online", 1},  {0x01, "Unconfigured bad", 4}, {0x02, "Online", 1}, {0x10, "Offline", 4}, {0x11, "Failed", 4},
    {0x14, "Rebuild", 1}, {0x18, "Online", 1},           {0x20, "Online", 1}, {0x40, "Online", 1},
};
// Its state value is never compared, because the search covers only kStateRows.
constexpr StateRow kUnknownState = {0xFFFF, "Unknown", 3};

// The reference stays valid because both tables are static constants. State 0x14 gives "Rebuild"
// with health 1; 0x03 is not listed and gives "Unknown" with health 3.
const StateRow& stateRow(unsigned short state)
{
    for (const StateRow& row : kStateRows)
    {
        if (row.state == state)
        {
            return row;
        }
    }
    return kUnknownState;
}

// Indexed by the interface nibble, so the order of the entries is the mapping itself.
constexpr const char* kProtocols[] = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe"};
} // namespace

std::string kyvTextWithoutBlanks(const char* text, std::size_t length)
{
    std::string result;
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i)
    {
        // The cast is needed because isspace is undefined for negative values other than EOF,
        // which a plain char above 0x7F can be. Inner blanks go too: "AB 12 " becomes "AB12".
        if (std::isspace(static_cast<unsigned char>(text[i])) == 0)
        {
            result += text[i];
        }
    }
    return result;
}

kyvStoreLibInterface::CTRL_INFO kyvDecodeCtrlInfo(const void* bytes, std::size_t size, std::uint16_t& vendorId)
{
    auto info = recordOf<_MR_CTRL_INFO>(bytes, size);
    kyvStoreLibInterface::CTRL_INFO entry;
    vendorId = info.vendorId;
    entry.firmwareVersion = kyvFieldText(info.packageVersion);
    // The device id fills the upper half: device 0x005D with vendor 0x1000 gives 0x005D1000. The
    // cast comes before the shift so that a high bit is not shifted into the sign of an int.
    entry.chipsetId = static_cast<std::uint32_t>(info.deviceId) << 16 | info.vendorId;
    entry.boardId = static_cast<std::uint32_t>(info.subDeviceId) << 16 | info.subVendorId;
    return entry;
}

std::string kyvDecodeCtrlPciAddress(const void* bytes, std::size_t size)
{
    auto pci = recordOf<_MR_CTRL_PCI_INFO>(bytes, size);
    char text[20];
    // Segment 0, bus 0x3B, device 0, function 1 reads as "0000:3b:00.1".
    std::snprintf(text, sizeof(text), "%.04x:%.02x:%.02x.%.01x", pci.segment, pci.bus, pci.device, pci.function);
    return text;
}

std::string kyvDecodeBoardSerial(const void* bytes, std::size_t size)
{
    auto mfg = recordOf<_MR_MFC_MFG>(bytes, size);
    return kyvFieldText(mfg.boardSerial);
}

std::vector<std::uint16_t> kyvDecodePdList(const void* bytes, std::size_t size, std::uint32_t& listedCount)
{
    std::vector<std::uint16_t> ids;
    listedCount = 0;
    constexpr std::size_t kEntriesAt = offsetof(_MR_PD_LIST, addr);
    if (bytes == nullptr || size < kEntriesAt)
    {
        return ids;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::memcpy(&listedCount, data + offsetof(_MR_PD_LIST, count), sizeof(listedCount));
    // The limit is the smaller of the record's capacity and the whole entries present. A count of
    // 300 in a full record gives 256 ids while listedCount stays 300, which lets the caller report
    // the difference.
    std::size_t held = std::min<std::size_t>(kMrMaxPdListEntries, (size - kEntriesAt) / sizeof(_MR_PD_ADDRESS));
    std::size_t read = std::min<std::size_t>(listedCount, held);
    for (std::size_t i = 0; i < read; ++i)
    {
        std::uint16_t id = 0;
        std::memcpy(&id, data + kEntriesAt + i * sizeof(_MR_PD_ADDRESS) + offsetof(_MR_PD_ADDRESS, deviceId),
                    sizeof(id));
        ids.push_back(id);
    }
    return ids;
}

_MR_PD_INFO kyvPdInfoRecord(const void* bytes, std::size_t size)
{
    return recordOf<_MR_PD_INFO>(bytes, size);
}

std::string kyvPdStateText(unsigned short state)
{
    return stateRow(state).text;
}

std::uint32_t kyvPdHealthCode(unsigned short state)
{
    return stateRow(state).health;
}

std::string kyvPdProtocol(std::uint8_t interfaceByte)
{
    // 0x20 gives nibble 2, "SAS"; 0x61 gives 6, past the six entries, and so "Unknown".
    unsigned nibble = interfaceByte >> 4;
    return nibble < sizeof(kProtocols) / sizeof(kProtocols[0]) ? kProtocols[nibble] : "Unknown";
}

kyvPdInfoFields kyvDecodePdInfo(const void* bytes, std::size_t size)
{
    _MR_PD_INFO info = kyvPdInfoRecord(bytes, size);
    kyvPdInfoFields fields;
    // The drive is filled in whatever the type is, so callers must check isDisk before using it.
    fields.isDisk = info.scsiDevType == kMrDeviceTypeDisk;
    kyvStoreLibInterface::PD_INFO& drive = fields.drive;
    drive.mediaType = info.mediaType == 0 ? "HDD" : "SSD";
    drive.slotNumber = info.slotNumber;
    drive.enclDeviceId = info.enclDeviceId;
    std::uint64_t blocks = 0;
    std::memcpy(&blocks, info.rawSize, sizeof(blocks));
    // Unsigned: a product beyond 64 bits wraps, as the library's own would.
    drive.capacityBytes = blocks * info.userDataBlockSize;
    drive.stateText = kyvPdStateText(info.fwState);
    drive.healthCode = kyvPdHealthCode(info.fwState);
    drive.protocol = kyvPdProtocol(info.interfaceType);
    drive.model = kyvTextWithoutBlanks(info.productId, sizeof(info.productId));
    drive.firmwareVersion = kyvFieldText(info.productRevision);
    return fields;
}

kyvPassThroughReply kyvDecodePassThroughReply(const void* buffer, std::size_t size, std::uint32_t requested)
{
    kyvPassThroughReply reply;
    // Such a reply keeps its defaults, with status 0 and null data; the data pointer, not the
    // status, tells it from a successful one.
    if (buffer == nullptr || size < sizeof(_MR_PASSTHRU_HDR))
    {
        return reply;
    }
    auto header = recordOf<_MR_PASSTHRU_HDR>(buffer, size);
    reply.scsiStatus = header.scsiStatus;
    // The subtraction cannot wrap, since a full header was checked for above. With 512 bytes
    // requested and room for them, a reported length of 600 becomes 512, while 100 stays 100.
    std::size_t room = std::min<std::size_t>(requested, size - sizeof(_MR_PASSTHRU_HDR));
    reply.length = header.transferLength;
    if (reply.length > room)
    {
        KYV_LOG_WARNING(kTag,
                        "The pass-through to device %u returned %u bytes, more than the %zu asked for: only %zu "
                        "are read.",
                        static_cast<unsigned>(header.deviceId), reply.length, room, room);
        reply.length = static_cast<std::uint32_t>(room);
    }
    reply.data = static_cast<const unsigned char*>(buffer) + sizeof(_MR_PASSTHRU_HDR);
    return reply;
}

bool kyvDecodeVpdSerial(const unsigned char* page, std::size_t length, std::string& serial)
{
    if (page == nullptr || length <= kVpdHeader || page[1] != kyvScsiInfo::VPD_PAGE_UNIT_SERIAL_NUMBER)
    {
        return false;
    }
    // The length is stored high byte first: 0x01 0x02 gives 258. With 255 bytes received, the
    // smallest of 258, 251 and 99 is taken, so 99.
    std::size_t pageLength = static_cast<std::size_t>(page[2]) * 256 + page[3];
    std::size_t take = std::min({pageLength, length - kVpdHeader, kVpdSerialMax});
    serial = kyvTextWithoutBlanks(reinterpret_cast<const char*>(page + kVpdHeader), take);
    // An empty serial still counts as decoded; on false the caller's string is untouched.
    return true;
}

bool kyvAtaPassThroughDone(std::uint32_t status, std::uint8_t scsiStatus)
{
    return status == kSlStatusOk || ((status == kSlStatusScsiDataOverrun || status == kSlStatusScsiDataUnderrun) &&
                                     scsiStatus == kyvScsiInfo::SCSI_STATUS_SUCCESS);
}

bool kyvAtaLogReplyFits(const kyvPassThroughReply& reply, int logAddress)
{
    return reply.data != nullptr && reply.length > 1 && reply.data[1] == logAddress;
}

bool kyvLogD0NamesMaker(const unsigned char* data, std::size_t length)
{
    // The length test comes first because the comparison reads bytes 24 to 27. Four bytes are
    // compared to leave out the tag's closing NUL.
    return data != nullptr && length >= kLogD0TagAt + 4 && std::memcmp(data + kLogD0TagAt, kMakerTag, 4) == 0;
}
