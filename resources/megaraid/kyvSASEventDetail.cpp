// The storage library's event detail read into kyv's event record: bytes
// in, record out, nothing read outside the record or a field.
#include "resources/megaraid/kyvSASEventDetail.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace
{
// Offsets in the event detail; the firmware event starts at 12.
constexpr std::size_t kStatusAt = 0;
constexpr std::size_t kCtrlIdAt = 4;
// The offsets below build on this one: code at 20, locale at 24, class at 27, argument type at 28,
// arguments from 44 and description from 140.
constexpr std::size_t kFirmwareEventAt = 12;
constexpr std::size_t kCodeAt = kFirmwareEventAt + 8;
constexpr std::size_t kLocaleAt = kFirmwareEventAt + 12;
constexpr std::size_t kClassAt = kFirmwareEventAt + 15;
constexpr std::size_t kArgTypeAt = kFirmwareEventAt + 16;
constexpr std::size_t kArgsAt = kFirmwareEventAt + 32;
constexpr std::size_t kArgsSize = 96;
constexpr std::size_t kDescriptionAt = kFirmwareEventAt + 128;
constexpr std::size_t kDescriptionSize = 128;
// Both checks stop the build if a size or offset is changed alone: 44 + 96 = 140 and 140 + 128 =
// 268, which must be the size of the whole detail.
static_assert(kDescriptionAt + kDescriptionSize == kSlEventDetailSize, "the description ends the detail");
static_assert(kArgsAt + kArgsSize == kDescriptionAt, "the arguments precede the description");

using Record = std::array<unsigned char, kSlEventDetailSize>;

// Copies the bytes instead of casting the pointer, as a field need not be aligned for its type.
// The value is taken in the host's byte order, and the caller must make sure that the whole field
// lies within the buffer.
template <typename T> T readAt(const unsigned char* from, std::size_t at)
{
    T value;
    std::memcpy(&value, from + at, sizeof(value));
    return value;
}

// Where a drive event's argument type puts its fields within the arguments.
struct DriveLayout
{
    // Offsets count from the start of the arguments, not of the record.
    std::size_t deviceIdAt;
    std::size_t enclIndexAt;
    bool enclIndexWide; // u16 instead of u8
    std::size_t slotAt;
    bool hasNewState; // u32 at 8
};

// Returns false for an unlisted type and leaves layout untouched. Some types, such as 0x0D, are
// also in the volume table with other offsets, so the event's category has to choose the table.
bool findDriveLayout(std::uint8_t argType, DriveLayout& layout)
{
    for (int type : {0x01, 0x0A, 0x0B, 0x0E, 0x16, 0x17, 0x1C, 0x21, 0x22, 0x2C, 0x2D, 0x30, 0x31, 0x33, 0x35, 0x39})
    {
        if (argType == type)
        {
            layout = {0, 2, false, 3, false};
            return true;
        }
    }
    switch (argType)
    {
    case 0x0F:
    case 0x23:
        layout = {0, 2, false, 3, true};
        return true;
    case 0x0C:
    case 0x0D:
        layout = {8, 10, false, 11, false};
        return true;
    case 0x1A:
        layout = {16, 18, false, 19, false};
        return true;
    case 0x1D:
        // The wide enclosure index takes bytes 2 and 3, which is why the slot is read at 5 and not
        // at 3.
        layout = {0, 2, true, 5, false};
        return true;
    default:
        return false;
    }
}

// Where a volume event's argument type puts its target id.
struct VolumeLayout
{
    std::size_t targetIdAt;
    bool hasNewState; // u32 at 8
};

// Works like findDriveLayout, but a volume needs just its target id. For type 0x0D that id is at
// 12, behind the drive fields that findDriveLayout places at 8 to 11.
bool findVolumeLayout(std::uint8_t argType, VolumeLayout& layout)
{
    for (int type : {0x02, 0x03, 0x05, 0x07, 0x15, 0x27, 0x28, 0x29, 0x2B, 0x2F, 0x31, 0x37})
    {
        if (argType == type)
        {
            layout = {0, false};
            return true;
        }
    }
    switch (argType)
    {
    case 0x08:
        layout = {0, true};
        return true;
    case 0x04:
    case 0x09:
        layout = {8, false};
        return true;
    case 0x0D:
        layout = {12, false};
        return true;
    case 0x06:
        layout = {16, false};
        return true;
    default:
        return false;
    }
}

// Shared by both decoders and read only if the layout has a new state; elsewhere these bytes can
// hold other fields, such as the device id of type 0x0C.
constexpr std::size_t kNewStateAt = 8;

void decodeDriveArgs(const unsigned char* args, kyvSASEventFields& fields)
{
    DriveLayout layout{};
    fields.argTypeKnown = findDriveLayout(fields.argType, layout);
    if (!fields.argTypeKnown)
    {
        // With an unknown type the fields keep their initial values, and argTypeKnown tells the
        // caller not to rely on them.
        return;
    }
    fields.deviceId = readAt<std::uint16_t>(args, layout.deviceIdAt);
    fields.detail.enclIndex = layout.enclIndexWide ? readAt<std::uint16_t>(args, layout.enclIndexAt)
                                                   : readAt<std::uint8_t>(args, layout.enclIndexAt);
    fields.detail.slotNumber = readAt<std::uint8_t>(args, layout.slotAt);
    if (layout.hasNewState)
    {
        fields.detail.newState = readAt<std::uint32_t>(args, kNewStateAt);
    }
}

void decodeVolumeArgs(const unsigned char* args, kyvSASEventFields& fields)
{
    VolumeLayout layout{};
    fields.argTypeKnown = findVolumeLayout(fields.argType, layout);
    if (!fields.argTypeKnown)
    {
        return;
    }
    fields.detail.ldTargetId = readAt<std::uint16_t>(args, layout.targetIdAt);
    if (layout.hasNewState)
    {
        fields.detail.newState = readAt<std::uint32_t>(args, kNewStateAt);
    }
}
} // namespace

// The locale decides if it equals one of the listed values exactly; the code is consulted only
// otherwise. Locale 0x0003 matches no case, so code 0x008A makes it "LD_EVENT". An event that
// neither one places gets an empty category.
std::string kyvEventCategory(std::uint16_t locale, std::uint32_t code)
{
    switch (locale)
    {
    case 0x0001:
        return "LD_EVENT";
    case 0x0002:
        return "PD_EVENT";
    case 0x0004:
        return "ENCLOSURE_EVENT";
    case 0x0008:
        return "BBU_EVENT";
    case 0x0010:
        return "SAS_EVENT";
    case 0x0020:
        return "CTRL_EVENT";
    case 0x0040:
        return "CONFIG_CHNG_EVENT";
    case 0x0080:
        return "CLUSTER_EVENT";
    case 0xFFFF:
        return "ALL_EVENT";
    default:
        break;
    }
    auto isOneOf = [code](std::initializer_list<std::uint32_t> codes) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    if (isOneOf({0x004F, 0x008A, 0x008B}))
    {
        return "LD_EVENT";
    }
    if (isOneOf(
            {0x0076, 0x00F4, 0x00F5, 0x0106, 0x0120, 0x0121, 0x012A, 0x014D, 0x014E, 0x0188, 0x0189, 0x021F, 0x0220}) ||
        (code >= 0x0084 && code <= 0x0089))
    {
        return "PD_EVENT";
    }
    if (code == 0x000B || (code >= 0x0143 && code <= 0x0146))
    {
        return "CTRL_EVENT";
    }
    if (code == 0x0002)
    {
        return "BBU_EVENT";
    }
    if (isOneOf({0x00E7, 0x00E8}))
    {
        return "CONFIG_CHNG_EVENT";
    }
    return "";
}

// Shifts the signed class so that the lowest, -2, becomes 0: class 0 gives 2 (info), 2 gives 4
// (critical) and 3 gives 5 (fatal), the numbers the event rules compare with. A class outside -2
// to 4 gives 7, which none of those rules matches.
std::uint32_t kyvEventSeverity(std::int8_t eventClass)
{
    if (eventClass >= -2 && eventClass <= 4)
    {
        return static_cast<std::uint32_t>(eventClass + 2);
    }
    return 7;
}

// The names must match the texts of kyvEventCategory exactly; an empty category is not handed on.
bool kyvEventCategoryHandedOn(const std::string& category)
{
    return category == "PD_EVENT" || category == "LD_EVENT" || category == "CTRL_EVENT" || category == "BBU_EVENT";
}

kyvSASEventFields kyvDecodeEventDetail(const void* bytes, std::size_t size)
{
    // Zeroed first, so that short or null input reads as zeros in the fields it lacks. Bytes
    // beyond the record's size are ignored.
    Record record{};
    if (bytes != nullptr)
    {
        std::memcpy(record.data(), bytes, std::min(size, record.size()));
    }
    const unsigned char* raw = record.data();

    kyvSASEventFields fields;
    fields.status = readAt<std::uint16_t>(raw, kStatusAt);
    fields.locale = readAt<std::uint16_t>(raw, kLocaleAt);
    fields.eventClass = readAt<std::int8_t>(raw, kClassAt);
    fields.argType = readAt<std::uint8_t>(raw, kArgTypeAt);

    KYV_SAS_EVENT_DETAIL& detail = fields.detail;
    detail.ctrlId = readAt<std::uint32_t>(raw, kCtrlIdAt);
    detail.eventCode = readAt<std::uint32_t>(raw, kCodeAt);
    // Needs the code read just before, and in turn decides below how the arguments are read.
    detail.eventLocale = kyvEventCategory(fields.locale, detail.eventCode);
    detail.severity = kyvEventSeverity(fields.eventClass);

    const char* description = reinterpret_cast<const char*>(raw + kDescriptionAt);
    // The text may fill all 128 bytes without a terminator, so the search is bounded and the full
    // length is taken if no zero byte is found.
    const void* end = std::memchr(description, '\0', kDescriptionSize);
    detail.description.assign(description, end != nullptr ? static_cast<const char*>(end) - description
                                                          : static_cast<std::ptrdiff_t>(kDescriptionSize));

    const unsigned char* args = raw + kArgsAt;
    if (detail.eventLocale == "PD_EVENT")
    {
        // The arguments decoded here hold no serial number, only a device id, enclosure index and
        // slot, so a placeholder is set.
        detail.pdSerialNumber = "NotAvailable";
        decodeDriveArgs(args, fields);
    }
    else if (detail.eventLocale == "LD_EVENT")
    {
        detail.pdSerialNumber = "NotAvailable";
        decodeVolumeArgs(args, fields);
    }
    else if (detail.eventLocale == "CTRL_EVENT")
    {
        // Controller events have no argument layout here; argType is kept, but their arguments are
        // not decoded.
        detail.pdSerialNumber = "NotAvailable";
    }
    return fields;
}
