/*
 * Drives the SMBIOS reader through its public calls and checks the records it returns. A table is
 * built in memory and written to the simulated device, SmBiosInit opens it, and
 * getSmbiosRecordsByType hands out an array for one structure type, which a small owning wrapper
 * frees. The open table is state shared by the whole process and a second init does not reread the
 * device, so code that loads another table must call SmBiosDeinit first. The cases run from plain
 * decoding through short layouts and odd strings to damaged images.
 */
#include "common/smbiosFixtures.h"
#include "platform/smbios.h"
#include "support/kyvTestSupport.h"

#include "kyvsimSmbios.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using kyvsim::SmbiosDamage;
using kyvsim::SmbiosPciRecord;
using kyvsim::SmbiosSystem;
using kyvsim::SmbiosTable;
using smbiosfixture::pci;

namespace
{
// The reader hands over arrays that are released with std::free, so the default deleter of
// unique_ptr, delete[], would be a mismatch.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

// The records of one type, or none, as the caller of the reader sees them.
template <typename Record> struct Records
{
    // Both start at -1 so that an output the reader leaves untouched shows up: a refusal must set
    // the count to 0, not merely leave it alone.
    int result = -1;
    int count = -1;
    std::unique_ptr<Record[], FreeDeleter> array;
    // No bounds check, and after a refusal the array is null, so assert the count before indexing.
    const Record& operator[](int i) const { return array[static_cast<std::size_t>(i)]; }
};

// The cast is unchecked: Record has to be the struct that belongs to the type number, as
// DmiSystemInfo for 1, DmiSystemSlot for 9 and DmiOnboardDevicesEx for 41.
template <typename Record> Records<Record> fetch(unsigned type)
{
    Records<Record> records;
    // A non-null start value proves that the reader clears the pointer on refusal. If it did not,
    // the owner below would try to free address 1.
    void* raw = reinterpret_cast<void*>(1);
    records.result = getSmbiosRecordsByType(type, &raw, &records.count);
    records.array.reset(static_cast<Record*>(raw));
    return records;
}

// A system record, slots and on-board devices interleaved; the last
// structure before the end of the table is an on-board device.
SmbiosTable hostTable()
{
    SmbiosSystem system;
    system.family = "3A7EPID07070001";
    SmbiosTable table;
    // Slots and devices alternate so that collecting one type has to step over the other. Keep an
    // on-board device last: the damage cases harm the end of the table and expect to lose a device
    // while both slots survive.
    table.system(system)
        .slot(pci("PCIe Slot 1 r001u05p1i01", "0000:5e:00.0"))
        .onboard(pci("Onboard LAN r001u05p0i01", "0000:3b:00.1"))
        .slot(pci("PCIe Slot 2 r001u05p1i02", "0001:af:1f.7"))
        .onboard(pci("Onboard SAS r001u05p0i02", "0000:18:00.0"));
    return table;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test runs on.
void writeDevice(const SmbiosTable& table, SmbiosDamage damage = SmbiosDamage::None)
{
    ASSERT_TRUE(table.write(SmbiosTable::devicePath(), damage));
}

// Opens the new table only if none is open, since SmBiosInit returns 0 without reading when one
// already is. Loops therefore call SmBiosDeinit before each load.
void loadTable(const SmbiosTable& table)
{
    writeDevice(table);
    ASSERT_EQ(SmBiosInit(), 0);
}

// Loads a table whose only content is this system record, so the expected count is 1 whatever the
// record's length.
Records<DmiSystemInfo> systemRecordOf(const SmbiosSystem& system)
{
    SmbiosTable table;
    table.system(system);
    loadTable(table);
    return fetch<DmiSystemInfo>(1);
}
} // namespace

TEST(SmbiosReader, DecodesEachTypeInTableOrder)
{
    loadTable(hostTable());

    auto system = fetch<DmiSystemInfo>(1);
    ASSERT_EQ(system.result, 0);
    ASSERT_EQ(system.count, 1);
    EXPECT_EQ(system[0].type, 1);
    // 27 bytes is the shortest layout that reaches the family string, whose number is the last
    // byte, at offset 26.
    EXPECT_EQ(system[0].length, 27);
    EXPECT_EQ(system[0].handle, 0x0100);
    EXPECT_STREQ(system[0].manufacturer, "QEL");
    EXPECT_STREQ(system[0].productName, "Scale-up Server");
    EXPECT_STREQ(system[0].version, "1.0");
    EXPECT_STREQ(system[0].serialNumber, "SN0001");
    EXPECT_EQ(system[0].wakeUpType, 6);
    EXPECT_STREQ(system[0].skuNumber, "SKU-1");
    EXPECT_STREQ(system[0].family, "3A7EPID07070001");

    auto slots = fetch<DmiSystemSlot>(9);
    ASSERT_EQ(slots.result, 0);
    ASSERT_EQ(slots.count, 2);
    EXPECT_STREQ(slots[0].designation, "PCIe Slot 1 r001u05p1i01");
    EXPECT_EQ(slots[0].handle, 0x0101);
    EXPECT_EQ(slots[0].slotType, 0xB6);
    EXPECT_EQ(slots[0].busDataWidth, 0x0D);
    EXPECT_EQ(slots[0].currentUsage, 0x04);
    EXPECT_EQ(slots[0].slotLength, 0x04);
    EXPECT_EQ(slots[0].characteristics1, 0x04);
    EXPECT_EQ(slots[0].characteristics2, 0x01);
    EXPECT_EQ(slots[0].segmentGroupNum, 0);
    EXPECT_EQ(slots[0].busNum, 0x5E);
    EXPECT_EQ(slots[0].devFuncNum, 0x00);
    EXPECT_STREQ(slots[1].designation, "PCIe Slot 2 r001u05p1i02");
    EXPECT_EQ(slots[1].segmentGroupNum, 1);
    EXPECT_EQ(slots[1].busNum, 0xAF);
    // Device and function share one byte, the device in the upper five bits: 1f.7 gives 0x1F * 8 +
    // 7 = 0xFF, the largest value the byte can hold.
    EXPECT_EQ(slots[1].devFuncNum, (0x1F << 3) | 7);

    auto devices = fetch<DmiOnboardDevicesEx>(41);
    ASSERT_EQ(devices.result, 0);
    ASSERT_EQ(devices.count, 2);
    EXPECT_STREQ(devices[0].designation, "Onboard LAN r001u05p0i01");
    EXPECT_EQ(devices[0].deviceType, 0x05) << "the enabled bit is not part of the type";
    EXPECT_EQ(devices[0].deviceTypeInstance, 1);
    EXPECT_EQ(devices[0].busNum, 0x3B);
    EXPECT_EQ(devices[0].devFuncNum, 0x01);
    // The split fields must agree with the packed byte above: 0x01 has function 1 in its low three
    // bits and device 0 in the rest.
    EXPECT_EQ(devices[0].devFunc.function, 1);
    EXPECT_EQ(devices[0].devFunc.device, 0);
    EXPECT_STREQ(devices[1].designation, "Onboard SAS r001u05p0i02");
    EXPECT_EQ(devices[1].busNum, 0x18);
}

TEST(SmbiosReader, AnchorIsFoundAtAnyMultipleOfFour)
{
    SmbiosTable table = hostTable();
    // Moves the anchor away from offset 0, so the reader has to search for it. The misaligned
    // damage case is the counterpart that must fail.
    table.leadingBytes(64);
    loadTable(table);
    EXPECT_EQ(fetch<DmiSystemSlot>(9).count, 2);
}

TEST(SmbiosReader, OtherTypesAndClosedTablesAreRefused)
{
    // Both outputs start with junk, so the null and the 0 expected below can only have been
    // written by the refusing call.
    void* records = reinterpret_cast<void*>(1);
    int count = 7;
    EXPECT_EQ(getSmbiosRecordsByType(1, &records, &count), -1) << "not initialised";
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0);

    loadTable(hostTable());
    // Type 1 was refused above only for want of an open table; these are refused with one open.
    // 127 is the end-of-table type, and 300 does not fit the one-byte type field of a structure.
    for (unsigned type : {0u, 2u, 4u, 127u, 300u})
    {
        records = reinterpret_cast<void*>(1);
        count = 7;
        EXPECT_EQ(getSmbiosRecordsByType(type, &records, &count), -1) << type;
        EXPECT_EQ(records, nullptr) << type;
        EXPECT_EQ(count, 0) << type;
    }
    EXPECT_EQ(getSmbiosRecordsByType(9, &records, nullptr), 0) << "the count is optional";
    std::free(records);

    // Fetched before the table is closed and read after it, which shows that the records hold
    // their own text instead of pointing into the table.
    auto kept = fetch<DmiSystemSlot>(9);
    SmBiosDeinit();
    EXPECT_EQ(fetch<DmiSystemSlot>(9).result, -1);
    EXPECT_EQ(fetch<DmiSystemInfo>(1).result, -1);
    EXPECT_STREQ(kept[1].designation, "PCIe Slot 2 r001u05p1i02") << "records outlive the table";
    // Closing when nothing is open has to be harmless, because the loops in this suite also do it
    // before their first load.
    SmBiosDeinit();
}

TEST(SmbiosReader, InitReadsOnceUntilDeinit)
{
    loadTable(hostTable());
    SmbiosTable other;
    other.slot(pci("Other", "0000:01:00.0"));
    // The device now holds one slot while the open table holds two, so the count tells which of
    // them was read.
    writeDevice(other);
    EXPECT_EQ(SmBiosInit(), 0);
    EXPECT_EQ(fetch<DmiSystemSlot>(9).count, 2) << "an open table is not read again";

    SmBiosDeinit();
    ASSERT_EQ(SmBiosInit(), 0);
    auto slots = fetch<DmiSystemSlot>(9);
    ASSERT_EQ(slots.count, 1);
    EXPECT_STREQ(slots[0].designation, "Other");
}

TEST(SmbiosReader, MissingDeviceFailsWithItsErrno)
{
    // Cleared so that ENOENT must come from the call below. The test needs a start with no device
    // written and no table open.
    errno = 0;
    EXPECT_EQ(SmBiosInit(), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fetch<DmiSystemInfo>(1).result, -1);

    loadTable(hostTable()); // a failed start holds nothing and may be retried
    EXPECT_EQ(fetch<DmiSystemInfo>(1).count, 1);
}

TEST(SmbiosReader, SystemRecordFieldsFollowTheStructureLength)
{
    struct Case
    {
        std::uint8_t length;
        const char* manufacturer;
        bool uuid;
        std::uint8_t wakeUpType;
        const char* skuNumber;
        const char* family;
    };
    // The lengths sit on both sides of each boundary. Four string numbers fill offsets 4 to 7, so
    // 7 yields none of them and 8 yields the manufacturer. The UUID ends at offset 23, yet it
    // appears only together with the wake-up type at 25. SKU and family also come as a pair: at 26
    // the SKU number is inside the record but still reads as ".", and 27 gives both. A length of
    // 40 must change nothing more.
    const Case cases[] = {
        {4, "", false, 0, "", ""},
        {7, "", false, 0, "", ""},
        {8, "QEL", false, 0, "", ""},
        {24, "QEL", false, 0, "", ""},
        {25, "QEL", true, 6, ".", ""},
        {26, "QEL", true, 6, ".", ""},
        {27, "QEL", true, 6, "SKU-1", "3A7EPID08080101"},
        {40, "QEL", true, 6, "SKU-1", "3A7EPID08080101"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.length));
        SmBiosDeinit();
        SmbiosSystem system;
        system.family = "3A7EPID08080101";
        system.length = c.length;
        auto records = systemRecordOf(system);
        ASSERT_EQ(records.count, 1);
        EXPECT_EQ(records[0].length, c.length);
        EXPECT_EQ(records[0].handle, 0x0100);
        EXPECT_STREQ(records[0].manufacturer, c.manufacturer);
        // An absent UUID is an empty string, so its first character is enough to tell.
        EXPECT_EQ(records[0].uuid[0] != '\0', c.uuid);
        EXPECT_EQ(records[0].wakeUpType, c.wakeUpType);
        EXPECT_STREQ(records[0].skuNumber, c.skuNumber);
        EXPECT_STREQ(records[0].family, c.family);
    }
}

TEST(SmbiosReader, UuidIsPrintedInTheOrderItsVersionFieldShows)
{
    struct Case
    {
        std::array<std::uint8_t, 16> bytes;
        const char* text;
    };
    // Only the first three fields depend on byte order; the last eight bytes are printed as stored
    // in every row. Read as little-endian, 33 22 11 00 is 00112233 and D0 11 is 11d0, a version 1
    // field. The first two rows hold one UUID in both orders and must print the same text.
    const Case cases[] = {
        // Stored little-endian with the version in place: printed as read.
        {{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0xD0, 0x11, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         "00112233-4455-11d0-8899-aabbccddeeff"},
        // Stored big-endian: the version bits land under 0xD011, swapped back.
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x11, 0xD0, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         "00112233-4455-11d0-8899-aabbccddeeff"},
        // No version field at all: printed as read.
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10},
         "04030201-0605-0000-090a-0b0c0d0e0f10"},
        // Version 4, little-endian: not a swap pattern.
        {{0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0x4A, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         "12345678-abcd-4aef-8000-000000000001"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        SmBiosDeinit();
        SmbiosSystem system;
        system.uuid = c.bytes;
        auto records = systemRecordOf(system);
        ASSERT_EQ(records.count, 1);
        EXPECT_STREQ(records[0].uuid, c.text);
    }
}

TEST(SmbiosReader, SlotBusFieldsNeedTheLongerLayout)
{
    struct Case
    {
        std::uint8_t length;
        std::uint8_t slotType;
        std::uint16_t segment;
        std::uint8_t bus;
        std::uint8_t devFunc;
    };
    // The designation number is at offset 4, so length 5 just covers it. The segment takes offsets
    // 13 and 14 and is complete at 15; bus and device/function follow at 15 and 16 and need 17.
    // For address 01.2 the last byte is 1 * 8 + 2 = 0x0A. Fields beyond the length must read as 0
    // even though the slot was given an address.
    const Case cases[] = {
        {5, 0, 0, 0, 0},          // only the designation
        {13, 0xB6, 0, 0, 0},      // the 2.1 to 2.5 layout
        {15, 0xB6, 0x0002, 0, 0}, // bus fields cut by the formatted length
        {17, 0xB6, 0x0002, 0x5E, 0x0A},
        {30, 0xB6, 0x0002, 0x5E, 0x0A},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.length));
        SmBiosDeinit();
        SmbiosPciRecord slot = pci("Slot r002i01s07", "0002:5e:01.2");
        slot.length = c.length;
        SmbiosTable table;
        table.slot(slot);
        loadTable(table);
        auto slots = fetch<DmiSystemSlot>(9);
        ASSERT_EQ(slots.count, 1);
        EXPECT_EQ(slots[0].length, c.length);
        EXPECT_STREQ(slots[0].designation, "Slot r002i01s07");
        EXPECT_EQ(slots[0].slotType, c.slotType);
        EXPECT_EQ(slots[0].segmentGroupNum, c.segment);
        EXPECT_EQ(slots[0].busNum, c.bus);
        EXPECT_EQ(slots[0].devFuncNum, c.devFunc);
    }
}

TEST(SmbiosReader, StringsAreBoundedAndPrintable)
{
    struct Case
    {
        const char* name;
        std::uint8_t number;
        std::vector<std::string> strings;
        std::string expected;
    };
    const std::string longText(300, 'x');
    // String numbers count from 1, and 0 means no string. Each unprintable byte becomes one dot,
    // so tab, 0x7F, 0x80 and 0xFF give "a.b.c..d" with the length kept. The 300-character text is
    // cut to 127, which leaves room for the terminator.
    const Case cases[] = {
        {"number 0", 0, {"first"}, "Undefined"},
        {"first", 1, {"first", "second"}, "first"},
        {"second", 2, {"first", "second"}, "second"},
        {"past the set", 3, {"first", "second"}, "Undefined"},
        {"no strings at all", 1, {}, "Undefined"},
        {"far past the set", 255, {"only"}, "Undefined"},
        {"unprintable",
         1,
         {std::string("a\tb\x7f"
                      "c\x80\xff"
                      "d")},
         "a.b.c..d"},
        {"longer than the field", 1, {longText}, std::string(127, 'x')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SmBiosDeinit();
        // A slot whose designation names string `number`.
        std::vector<std::uint8_t> afterHeader(13, 0);
        // The first byte after the four-byte header is the designation's string number. With 13
        // such bytes the structure is 17 long, the full layout with bus fields.
        afterHeader[0] = c.number;
        SmbiosTable table;
        // A raw structure lets the number and the string set disagree, as with number 255 and a
        // single string.
        table.raw(9, afterHeader, c.strings);
        loadTable(table);
        auto slots = fetch<DmiSystemSlot>(9);
        ASSERT_EQ(slots.count, 1);
        EXPECT_EQ(std::string(slots[0].designation), c.expected);
    }
}

TEST(SmbiosReader, UnprintableBytesStayReplacedForLaterReads)
{
    SmbiosSystem system;
    system.manufacturer = "Q\x01L";
    loadTable(SmbiosTable().system(system));
    // Both reads use the same open table, so the second must cope with whatever the first left
    // there. Each temporary lives to the end of its statement, which keeps the text valid during
    // the comparison.
    EXPECT_STREQ(fetch<DmiSystemInfo>(1)[0].manufacturer, "Q.L");
    EXPECT_STREQ(fetch<DmiSystemInfo>(1)[0].manufacturer, "Q.L");
}

// One way of harming the host table and what must still be readable. In these rows an image that
// opens despite damage is reported to syslog, while one that fails to open is not.
struct DamageCase
{
    // Also becomes the suffix of the test name, so it must be unique and use only letters, digits
    // or underscores.
    const char* name;
    SmbiosDamage damage;
    int initResult;
    // With -1 the test expects a count of 0 and a refused fetch.
    int slots;   // records readable afterwards; -1: none at all
    int devices; // the last structure of the table is a device
    bool warned; // the reader reported the damage to syslog
};

// Names the case in test listings.
void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

class SmbiosDamagedTable : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(SmbiosDamagedTable, ReadsOnlyWhatIsWhole)
{
    const DamageCase& c = GetParam();
    // Calls writeDevice and not loadTable, which asserts a successful init, because several of
    // these images must fail to open.
    writeDevice(hostTable(), c.damage);
    ASSERT_EQ(SmBiosInit(), c.initResult);
    auto slots = fetch<DmiSystemSlot>(9);
    auto devices = fetch<DmiOnboardDevicesEx>(41);
    EXPECT_EQ(slots.count, c.slots < 0 ? 0 : c.slots);
    EXPECT_EQ(slots.result, c.slots > 0 ? 0 : -1);
    EXPECT_EQ(devices.count, c.devices < 0 ? 0 : c.devices);
    for (int i = 0; i < devices.count; ++i)
    {
        // The terminator has to lie inside the field, also for a device next to the damaged end of
        // the table.
        EXPECT_LT(std::strlen(devices[i].designation), sizeof(devices[i].designation));
    }
    // Checked after the init and both fetches, so a warning from any of them counts.
    EXPECT_EQ(kyvtest::logContains("SMBIOS table damaged"), c.warned);
    SmBiosDeinit();
}

// Where devices is 1, the last structure was lost and the one before it kept. A stated length that
// is too long costs no record, whereas an entry point length past the data leaves an open table
// with nothing to read.
INSTANTIATE_TEST_SUITE_P(
    Variants, SmbiosDamagedTable,
    ::testing::Values(DamageCase{"none", SmbiosDamage::None, 0, 2, 2, false},
                      DamageCase{"cut", SmbiosDamage::CutInLastStructure, 0, 2, 1, true},
                      DamageCase{"statedTooLong", SmbiosDamage::StatedLengthTooLong, 0, 2, 2, true},
                      DamageCase{"unterminated", SmbiosDamage::LastStructureUnterminated, 0, 2, 1, true},
                      DamageCase{"shortHeader", SmbiosDamage::StructureShorterThanHeader, 0, 2, 1, true},
                      DamageCase{"lengthPastEnd", SmbiosDamage::LengthPastEnd, 0, 2, 1, true},
                      DamageCase{"entryPointLengthPastData", SmbiosDamage::EntryPointLengthPastData, 0, -1, -1, true},
                      DamageCase{"noAnchor", SmbiosDamage::NoAnchor, -1, -1, -1, false},
                      DamageCase{"version3", SmbiosDamage::Version3AnchorOnly, -1, -1, -1, false},
                      DamageCase{"misaligned", SmbiosDamage::MisalignedAnchor, -1, -1, -1, false},
                      DamageCase{"entryPointCut", SmbiosDamage::EntryPointCut, -1, -1, -1, false},
                      DamageCase{"empty", SmbiosDamage::Empty, -1, -1, -1, false}),
    [](const ::testing::TestParamInfo<DamageCase>& param) { return std::string(param.param.name); });

TEST(SmbiosReader, InMemoryImageIsReadLikeTheDevice)
{
    std::vector<std::uint8_t> image = hostTable().image();
    ASSERT_EQ(SmBiosInitFromBytes(image.data(), image.size()), 0);
    EXPECT_EQ(fetch<DmiOnboardDevicesEx>(41).count, 2);
    // Closed first so that the two calls below are judged on their arguments alone, with no open
    // table in play.
    SmBiosDeinit();
    // A valid pointer with size 0 and a null pointer with a size are each refused by themselves.
    EXPECT_EQ(SmBiosInitFromBytes(image.data(), 0), -1);
    EXPECT_EQ(SmBiosInitFromBytes(nullptr, 10), -1);
}
