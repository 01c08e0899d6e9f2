/*
 * Lays out event records byte by byte and checks what the decoder makes of them. RawEvent holds
 * the inputs, bytesOf places them at fixed offsets, and decode hands the buffer and its length to
 * kyvDecodeEventDetail. The parameterized test covers the argument layouts, and the others cover
 * category, severity, description, and records that are short or absent. Because the input is
 * nothing but bytes, values they do not contain, such as a drive's serial number, must come back
 * as placeholders or empty.
 */
#include "resources/megaraid/kyvSASEventDetail.h"
#include "support/kyvEventArgs.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// The library's event detail read into kyv's event record from its bytes
// alone: category, severity, the drive and volume argument tables, the
// description, and what a record leaves unset.
namespace
{
// Marks an id that the event does not carry. Zero cannot serve for this, since 0 is a usable
// enclosure index, as DriveByCode shows.
constexpr std::uint32_t kNone = KYV_SAS_EVENT_DETAIL::kNoId;

struct RawEvent
{
    std::uint16_t status = 0;
    std::uint32_t ctrlId = 3;
    std::uint32_t code = 0;
    std::uint16_t locale = 0;
    // Signed, because classes below zero are valid: -2 is the lowest and gives severity 0.
    std::int8_t eventClass = 0;
    std::uint8_t argType = 0;
    kyvtest::EventArgs args;
    std::string description = "An event";
};

// The firmware event starts at byte 12, and the second number in each sum is an offset within it.
// The description therefore begins at byte 140 and its 128 bytes end at 268. Numbers are copied in
// the byte order of the host.
std::array<unsigned char, kSlEventDetailSize> bytesOf(const RawEvent& event)
{
    // Zeroed first, so that bytes not written below read as 0 and a description shorter than its
    // field is followed by a NUL.
    std::array<unsigned char, kSlEventDetailSize> raw{};
    std::memcpy(&raw[0], &event.status, 2);
    std::memcpy(&raw[4], &event.ctrlId, 4);
    std::memcpy(&raw[12 + 8], &event.code, 4);
    std::memcpy(&raw[12 + 12], &event.locale, 2);
    std::memcpy(&raw[12 + 15], &event.eventClass, 1);
    raw[12 + 16] = event.argType;
    std::memcpy(&raw[12 + 32], event.args.bytes.data(), 96);
    // Copying by size keeps an embedded NUL and whatever follows it. A text of 128 characters
    // fills the field and leaves no terminator.
    std::memcpy(&raw[12 + 128], event.description.data(), std::min<std::size_t>(event.description.size(), 128));
    return raw;
}

kyvSASEventFields decode(const RawEvent& event)
{
    auto raw = bytesOf(event);
    return kyvDecodeEventDetail(raw.data(), raw.size());
}

struct ArgsCase
{
    const char* name;
    std::uint16_t locale;
    std::uint32_t code;
    std::uint8_t argType;
    kyvtest::EventArgs args;
    const char* category;
    // False when the argument type has no known layout. The ids then stay kNone although the
    // argument bytes are filled.
    bool known;
    std::uint32_t deviceId;
    std::uint32_t enclIndex;
    std::uint32_t slot;
    // Unlike the ids, this is 0 when the event gives no state.
    std::uint32_t newState;
    std::uint32_t target;
};

// Every case fills the argument bytes it does not name with 0xEE, so a
// read outside the table's offsets shows.
kyvtest::EventArgs filled()
{
    // A 16-bit read at a wrong offset would give 0xEEEE, which no case expects.
    return kyvtest::EventArgs().fill(0xEE);
}

void PrintTo(const ArgsCase& c, std::ostream* out)
{
    *out << c.name;
}

class EventArguments : public ::testing::TestWithParam<ArgsCase>
{
};

TEST_P(EventArguments, ReadAtTheTablesOffsets)
{
    const ArgsCase& c = GetParam();
    RawEvent event;
    event.locale = c.locale;
    event.code = c.code;
    event.argType = c.argType;
    event.args = c.args;
    kyvSASEventFields fields = decode(event);
    EXPECT_EQ(fields.detail.eventLocale, c.category);
    EXPECT_EQ(fields.argTypeKnown, c.known);
    EXPECT_EQ(fields.deviceId, c.deviceId);
    EXPECT_EQ(fields.detail.enclIndex, c.enclIndex);
    EXPECT_EQ(fields.detail.slotNumber, c.slot);
    EXPECT_EQ(fields.detail.newState, c.newState);
    EXPECT_EQ(fields.detail.ldTargetId, c.target);
    // Drive and volume events alike get this placeholder, as the bytes hold no serial number.
    EXPECT_EQ(fields.detail.pdSerialNumber, "NotAvailable");
}

// The argument type decides where the ids lie. DriveAtEight has the device at 8, the enclosure at
// 10 and the slot at 11. DriveWideEnclosure reads two bytes of enclosure at 2, giving 0x0302, and
// takes the slot from 5, skipping the filler at 4. Only DriveStateChange and VolumeByCodeOfTwoBits
// expect a state, read as 32 bits at 8; the other rows expect 0 even where filler lies there.
// VolumeAtSixteen uses 0x0201 so that a target read as a single byte would fail.
INSTANTIATE_TEST_SUITE_P(
    Tables, EventArguments,
    ::testing::Values(
        ArgsCase{"DriveStateChange", 0x0002, 0x0072, 0x0F, filled().u16(0, 0x0107).u8(2, 4).u8(3, 9).u32(8, 0x18),
                 "PD_EVENT", true, 0x0107, 4, 9, 0x18, kNone},
        ArgsCase{"DriveFirstRow", 0x0002, 0x005B, 0x39, filled().u16(0, 12).u8(2, 1).u8(3, 2), "PD_EVENT", true, 12, 1,
                 2, 0, kNone},
        ArgsCase{"DriveAtEight", 0x0002, 0x0060, 0x0C, filled().u16(8, 40).u8(10, 5).u8(11, 6), "PD_EVENT", true, 40, 5,
                 6, 0, kNone},
        ArgsCase{"DriveAtSixteen", 0x0002, 0x0060, 0x1A, filled().u16(16, 41).u8(18, 7).u8(19, 8), "PD_EVENT", true, 41,
                 7, 8, 0, kNone},
        ArgsCase{"DriveWideEnclosure", 0x0002, 0x0060, 0x1D, filled().u16(0, 42).u16(2, 0x0302).u8(5, 11), "PD_EVENT",
                 true, 42, 0x0302, 11, 0, kNone},
        ArgsCase{"DriveUnknownType", 0x0002, 0x0060, 0x40, filled(), "PD_EVENT", false, kNone, kNone, kNone, 0, kNone},
        ArgsCase{"DriveByCode", 0x0000, 0x0086, 0x01, filled().u16(0, 7).u8(2, 0).u8(3, 1), "PD_EVENT", true, 7, 0, 1,
                 0, kNone},
        ArgsCase{"VolumeByCodeOfTwoBits", 0x0003, 0x008A, 0x08, filled().u16(0, 2).u32(8, 3), "LD_EVENT", true, kNone,
                 kNone, kNone, 3, 2},
        ArgsCase{"VolumeAtEight", 0x0001, 0x0051, 0x04, filled().u16(8, 5), "LD_EVENT", true, kNone, kNone, kNone, 0,
                 5},
        ArgsCase{"VolumeAtTwelve", 0x0001, 0x0051, 0x0D, filled().u16(12, 6), "LD_EVENT", true, kNone, kNone, kNone, 0,
                 6},
        ArgsCase{"VolumeAtSixteen", 0x0001, 0x0051, 0x06, filled().u16(16, 0x0201), "LD_EVENT", true, kNone, kNone,
                 kNone, 0, 0x0201},
        ArgsCase{"VolumeUnknownType", 0x0001, 0x0051, 0x40, filled(), "LD_EVENT", false, kNone, kNone, kNone, 0,
                 kNone}),
    kyvtest::CaseName());

// A locale with one known bit wins over the code: 0x0086 is an enclosure event under 0x0004 but a
// drive event under locale 0. A locale of two bits such as 0x0003 matches no single category, so
// the code decides. Neighbouring codes mark where a range ends, as 0x0146 belongs to the
// controller and 0x0147 to nothing. An empty string means that neither locale nor code was
// recognised.
TEST(EventCategory, ByLocaleThenByCode)
{
    const struct
    {
        std::uint16_t locale;
        std::uint32_t code;
        const char* category;
    } cases[] = {
        {0x0001, 0x0002, "LD_EVENT"},
        {0x0002, 0x0000, "PD_EVENT"},
        {0x0004, 0x0086, "ENCLOSURE_EVENT"},
        {0x0008, 0x0000, "BBU_EVENT"},
        {0x0010, 0x0000, "SAS_EVENT"},
        {0x0020, 0x0000, "CTRL_EVENT"},
        {0x0040, 0x0000, "CONFIG_CHNG_EVENT"},
        {0x0080, 0x0000, "CLUSTER_EVENT"},
        {0xFFFF, 0x0086, "ALL_EVENT"},
        {0x0000, 0x004F, "LD_EVENT"},
        {0x0003, 0x008B, "LD_EVENT"},
        {0x0000, 0x0084, "PD_EVENT"},
        {0x0000, 0x0089, "PD_EVENT"},
        {0x0000, 0x0220, "PD_EVENT"},
        {0x0000, 0x008C, ""},
        {0x0000, 0x000B, "CTRL_EVENT"},
        {0x0000, 0x0146, "CTRL_EVENT"},
        {0x0000, 0x0147, ""},
        {0x0000, 0x0002, "BBU_EVENT"},
        {0x0000, 0x00E8, "CONFIG_CHNG_EVENT"},
        {0x0100, 0x1234, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kyvEventCategory(c.locale, c.code), c.category) << std::hex << c.locale << " " << c.code;
    }
}

// Classes -2 to 4 map to 0 to 6. Below that range the sum is not used: -3 gives 7 and not -1. The
// values -128 and 127 are the limits of the signed byte.
TEST(EventSeverity, ClassPlusTwoWithinItsRangeElseSeven)
{
    const struct
    {
        int eventClass;
        std::uint32_t severity;
    } cases[] = {{-3, 7}, {-2, 0}, {-1, 1}, {0, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {-128, 7}, {127, 7}};
    for (const auto& c : cases)
    {
        RawEvent event;
        event.locale = 0x0020;
        event.eventClass = static_cast<std::int8_t>(c.eventClass);
        EXPECT_EQ(decode(event).detail.severity, c.severity) << c.eventClass;
    }
}

TEST(EventRecord, ControllerAndBatteryEventsAndTheFieldsTheyLeave)
{
    RawEvent event;
    event.status = 0x8001;
    event.ctrlId = 0x00FF0007;
    event.code = 0x01c4;
    event.locale = 0x0020;
    // Filled so that reading arguments for a controller event would show. The ids must still be
    // kNone and the state 0.
    event.args.fill(0x11);
    kyvSASEventFields ctrl = decode(event);
    EXPECT_EQ(ctrl.status, 0x8001);
    EXPECT_EQ(ctrl.detail.ctrlId, 0x00FF0007u);
    EXPECT_EQ(ctrl.detail.eventCode, 0x01c4u);
    EXPECT_EQ(ctrl.detail.eventLocale, "CTRL_EVENT");
    EXPECT_EQ(ctrl.detail.pdSerialNumber, "NotAvailable");
    EXPECT_EQ(ctrl.detail.description, "An event");
    EXPECT_EQ(ctrl.detail.enclIndex, kNone);
    EXPECT_EQ(ctrl.detail.slotNumber, kNone);
    EXPECT_EQ(ctrl.detail.ldTargetId, kNone);
    EXPECT_EQ(ctrl.detail.newState, 0u);
    EXPECT_EQ(ctrl.deviceId, kNone);

    // With no locale bit set, code 0x0002 alone makes this a battery event. Its drive serial is
    // empty, where the controller event above has the placeholder.
    event.locale = 0x0000;
    event.code = 0x0002;
    kyvSASEventFields battery = decode(event);
    EXPECT_EQ(battery.detail.eventLocale, "BBU_EVENT");
    EXPECT_EQ(battery.detail.pdSerialNumber, "");
    EXPECT_TRUE(battery.detail.ctrlSerialNumber.empty());
}

TEST(EventRecord, DescriptionUpToItsNulWithinItsField)
{
    RawEvent event;
    event.locale = 0x0020;
    // With no NUL in the field, the decoder has to stop at the field's end.
    event.description = std::string(128, 'D');
    EXPECT_EQ(decode(event).detail.description, std::string(128, 'D'));

    // Appending the NUL as a character keeps it in the string, so "after" really reaches the
    // buffer and has to be ignored.
    event.description = std::string("Before") + '\0' + "after";
    EXPECT_EQ(decode(event).detail.description, "Before");

    event.description = "";
    EXPECT_EQ(decode(event).detail.description, "");
}

TEST(EventRecord, ShortOrMissingRecordReadsAsZeros)
{
    RawEvent event;
    event.locale = 0x0002;
    event.argType = 0x01;
    event.args.u16(0, 9).u8(2, 1).u8(3, 4);
    auto raw = bytesOf(event);

    // Cut inside the arguments: the slot byte (firmware event 32 + 3) is gone.
    kyvSASEventFields cut = kyvDecodeEventDetail(raw.data(), 12 + 32 + 3);
    // The length of 47 covers bytes 0 to 46: the device at 44 and 45 and the enclosure at 46. The
    // buffer still holds the slot value 4 at byte 47, so the expected 0 proves that the given
    // length is respected. A field that was cut off reads as 0, not as kNone.
    EXPECT_EQ(cut.deviceId, 9u);
    EXPECT_EQ(cut.detail.enclIndex, 1u);
    EXPECT_EQ(cut.detail.slotNumber, 0u);
    EXPECT_EQ(cut.detail.description, "");

    // A null pointer counts as no data even with a full length. Severity is 2 because class 0
    // still has 2 added to it.
    kyvSASEventFields none = kyvDecodeEventDetail(nullptr, 268);
    EXPECT_EQ(none.detail.eventLocale, "");
    EXPECT_EQ(none.detail.severity, 2u);
    EXPECT_EQ(none.detail.ctrlId, 0u);
}
} // namespace
