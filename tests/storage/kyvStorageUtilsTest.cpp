/*
 * Checks the storage lookups against the shipped controller and drive tables, then the string and
 * byte helpers declared beside them. Most lookup cases name a row index instead of a text, so the
 * expected value comes from the same table the lookup searches, and RequiredRows pins the first
 * seven rows. Output buffers and variables get a marker value beforehand, which tells a result
 * that was written from one left alone. The drive part number cases depend on a platform family
 * that a process keeps once read, so cases of different families cannot share a process.
 */
#include "common/kyvModelTable.h"
#include "common/kyvUtils.h"
#include "resources/storage/storage_utils.h"
#include "support/kyvTestSupport.h"

#include "common/smbiosFixtures.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
// Rows of the shipped tables that the cases name.
constexpr int kChipsetSataRaidRow = 0;
// Chipset 0x10e21000 takes rows 4 to 6, two boards and then the any-board row, so this is its
// second board. Reordering the table means renumbering these constants too.
constexpr int kMegaRaid9560Board4010Row = 5;
constexpr int kMegaRaid9560AnyBoardRow = 6;
constexpr int kSmartRaidFifthBoardRow = 11;
constexpr int kSmartRaidAnyBoardRow = 12;
constexpr int kNoRow = -1;

struct ModelCase
{
    const char* name;
    unsigned long pciId;
    // In a table row 0 stands for any board. As an input, 0 equals no listed board and so ends at
    // that any-board row.
    unsigned long subsysId;
    // Limits the search to a family: with a family flag, a row of another family is passed over
    // even when its ids match. In these cases both 0 and 0xFF leave the search unlimited.
    unsigned char mask;
    int row;
};

// Board rows must stand before their chipset's any-board row, because the first match wins. With
// chipset 0x10e21000, board 0x40101000 stops at row 5, while 0x40201000 matches no board row and
// stops at row 6.
const ModelCase kModelCases[] = {
    {"ListedBoard", 0x10e21000, 0x40101000, 0xFF, kMegaRaid9560Board4010Row},
    {"ListedBoardOfItsFamily", 0x10e21000, 0x40101000, KYV_STORAGE_FAMILY_MEGARAID, kMegaRaid9560Board4010Row},
    {"UnlistedBoardFallsBackToTheChipset", 0x10e21000, 0x40201000, 0xFF, kMegaRaid9560AnyBoardRow},
    {"NoBoardFallsBackToTheChipset", 0x10e21000, 0, 0, kMegaRaid9560AnyBoardRow},
    {"LastBoardBeforeTheAnyBoardRow", 0x0a01d5a0, 0x0a05d55a, 0, kSmartRaidFifthBoardRow},
    {"SmartRaidAnyBoard", 0x0a01d5a0, 0x0a06d55a, KYV_STORAGE_FAMILY_SMARTRAID, kSmartRaidAnyBoardRow},
    {"SmartRaidNotAMegaRaid", 0x0a01d5a0, 0x0a01d55a, KYV_STORAGE_FAMILY_MEGARAID, kNoRow},
    {"UnlistedChipset", 0x10e31000, 0x40101000, 0xFF, kNoRow},
    {"ChipsetIdsSwapped", 0x100010e2, 0x40101000, 0xFF, kNoRow},
    {"ChipsetSataRaidMask2", 0x28268086, 0x12345678, KYV_STORAGE_FAMILY_MEGARAID, kNoRow},
    {"ChipsetSataRaidMask0", 0x28268086, 0x12345678, 0, kChipsetSataRaidRow},
    {"ChipsetSataRaidMaskFF", 0x28268086, 0x12345678, 0xFF, kChipsetSataRaidRow},
    {"ChipsetSataRaidItsOwnMask", 0x28268086, 0, KYV_STORAGE_FAMILY_CHIPSET_SATA_RAID, kChipsetSataRaidRow},
};

class StorageControllerModel : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(StorageControllerModel, FirstMatchingRow)
{
    const ModelCase& c = GetParam();
    // Neither 0 nor a family of the table, so a miss passes only if the lookup really writes 0
    // here.
    unsigned char family = 0xAA;
    const char* model = getStorageControllerModel(c.pciId, c.subsysId, c.mask, &family);
    if (c.row == kNoRow)
    {
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(family, 0);
    }
    else
    {
        // Both sides are character pointers, so this compares addresses: the result must be this
        // row's own text, not an equal text held elsewhere.
        EXPECT_EQ(model, gStorageHbaList[c.row].description);
        EXPECT_EQ(family, gStorageHbaList[c.row].familyFlags);
    }
    // The family output is optional, and leaving it out must not change which row is found.
    EXPECT_EQ(getStorageControllerModel(c.pciId, c.subsysId, c.mask, nullptr), model);
}

INSTANTIATE_TEST_SUITE_P(Table, StorageControllerModel, ::testing::ValuesIn(kModelCases), kyvtest::CaseName());

// The rows the controller code expects by their ids: the chipset SATA RAID
// controller for any board, and each MegaRAID chipset with two boards and
// then its any-board row; any-board rows carry no part number.
TEST(StorageHbaTable, RequiredRows)
{
    struct Row
    {
        unsigned pciId;
        bool anyBoard;
        unsigned char family;
    };
    const Row required[] = {
        {0x28268086, true, 1},  {0x005d1000, false, 2}, {0x005d1000, false, 2}, {0x005d1000, true, 2},
        {0x10e21000, false, 2}, {0x10e21000, false, 2}, {0x10e21000, true, 2},
    };
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(gStorageHbaList[i].pciId, required[i].pciId);
        EXPECT_EQ(gStorageHbaList[i].subsysId == 0, required[i].anyBoard);
        EXPECT_EQ(gStorageHbaList[i].familyFlags, required[i].family);
    }
    for (int i = 0; i < MAX_STORAGE_HBA_LIST; ++i)
    {
        SCOPED_TRACE(i);
        // The two ASSERTs end the test on a null pointer, before the check below reads the first
        // character of the part number.
        ASSERT_NE(gStorageHbaList[i].description, nullptr);
        ASSERT_NE(gStorageHbaList[i].partNumber, nullptr);
        // Holds in both directions: an any-board row has an empty part number, and a row for a
        // listed board must have one.
        EXPECT_EQ(gStorageHbaList[i].subsysId == 0, gStorageHbaList[i].partNumber[0] == '\0');
    }
}

TEST(HbaPartNumber, ExactIdsOnly)
{
    struct Case
    {
        unsigned pciId, subsysId;
        const char* partNumber;
    };
    const Case cases[] = {
        {0x10e21000, 0x40101000, "EXAMPLE-HBA-P05"},
        {0x0a01d5a0, 0x0a05d55a, "EXAMPLE-HBA-P11"},
        // No fallback to the chipset's any-board row.
        {0x10e21000, 0x40201000, ""},
        {0x10e21000, 0, ""},
        {0x28268086, 0x12345678, ""},
        {0x10e31000, 0x40101000, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.partNumber);
        EXPECT_EQ(getHBAPartNumber(c.pciId, c.subsysId), c.partNumber);
        char out[33];
        // A marker that shows whether the call wrote to the buffer, since an empty return value
        // alone cannot tell an any-board row from a miss.
        std::strcpy(out, "before");
        EXPECT_EQ(getHBAPartNumber(c.pciId, c.subsysId, out, sizeof(out)), c.partNumber);
        // An any-board row's empty part number is copied; a miss leaves `out`.
        bool found = c.partNumber[0] != '\0' || c.subsysId == 0;
        // Ids 0x10e21000 and 0 equal the any-board row exactly, so `out` becomes empty. Ids
        // 0x28268086 and 0x12345678 equal no row, so `out` still reads "before".
        EXPECT_STREQ(out, found ? c.partNumber : "before");
    }
}

// A buffer too small for the part number and its NUL is not written at all.
TEST(HbaPartNumber, OutputNeverBeyondItsSize)
{
    const std::string partNumber = "EXAMPLE-HBA-P05";
    // The part number has 15 characters, so the sizes are 0, 15 and 16: no room at all, room for
    // the text without its NUL, and an exact fit.
    for (std::size_t size : {std::size_t{0}, partNumber.size(), partNumber.size() + 1})
    {
        SCOPED_TRACE(size);
        char out[24];
        std::memset(out, '#', sizeof(out));
        // The returned string is complete even when the buffer is too small to be written.
        EXPECT_EQ(getHBAPartNumber(0x10e21000, 0x40101000, out, size), partNumber);
        bool fits = size > partNumber.size();
        // Compares 16 bytes including the NUL, which is why a NUL character is appended to the
        // expected text. A partly copied text would fail for sizes 0 and 15.
        EXPECT_EQ(std::string(out, partNumber.size() + 1), fits ? partNumber + '\0' : std::string(16, '#'));
        // Byte 16 lies past the largest size passed, so it must keep its marker even when the text
        // fits.
        EXPECT_EQ(out[partNumber.size() + 1], '#');
    }
}

// The vendor is the low 16 bits of the id: 0x123400a5 gives 00a5, printed as "a5", and 0xffff0000
// gives a single "0", not an empty text.
TEST(ControllerVendorId, LowerCaseHexWithoutLeadingZeros)
{
    const std::pair<unsigned, const char*> cases[] = {
        {0x028d9005, "9005"}, {0x123400a5, "a5"}, {0x10e21000, "1000"}, {0xffff0000, "0"}, {0x0000ffff, "ffff"},
    };
    for (const auto& c : cases)
    {
        // Old content shows that the result replaces the string and is not appended to it.
        std::string vendor = "old";
        getControllerVendorID(c.first, vendor);
        EXPECT_EQ(vendor, c.second);
    }
}

// Far longer than a model field, with a listed model at its start.
const std::string kLongModel = std::string("EXDRV-H300S-000") + std::string(300, 'X') + "  ";

// One platform family per case, each in its own process: the family is read
// once from SMBIOS and kept.
struct FamilyCase
{
    const char* name;
    const char* family;
    kyvPartNumberColumn column;
};

class DiskPartNumber : public ::testing::TestWithParam<FamilyCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().family[0] != '\0')
        {
            // The table has to be in place before initializeSMBIOS runs, because the family is not
            // read again afterwards.
            smbiosfixture::writeDevice(kyvsim::SmbiosTable().system(smbiosfixture::systemRecord(GetParam().family)));
            kyvUtils().initializeSMBIOS();
        }
        // A fatal failure in SetUp keeps the test body from running, so a family left from an
        // earlier case is reported here and not as many wrong part numbers.
        ASSERT_EQ(kyvUtils::getPlatformFamily(), GetParam().family);
    }

    // The row's text in the case's column; "unchanged" where there is none.
    std::string expected(int row) const
    {
        // An empty text in the column is returned as it is. It differs from "unchanged": the row
        // was found and the buffer is overwritten with an empty string.
        switch (GetParam().column)
        {
        case kyvPartNumberColumn::QZ:
            return gStorageDriveList[row].partNumberQZ;
        case kyvPartNumberColumn::ZELM:
            return gStorageDriveList[row].partNumberZELM;
        case kyvPartNumberColumn::None:
            break;
        }
        return "unchanged";
    }
};

TEST_P(DiskPartNumber, ByModelOrSecondModel)
{
    struct Case
    {
        const char* model;
        int row;
    };
    // Row 0 is reached by its model and by its second model, with white space around either. The
    // near misses show that case, length and punctuation must all agree, and the long model shows
    // that a listed prefix is not enough.
    const Case cases[] = {
        {"EXDRV-H300S-000", 0},
        {"  \tEXDRV-H300S-000 \r\n", 0},
        {"EXAMPLE HDD SAS 10K 300G R000", 0},
        {" EXAMPLE HDD SAS 10K 300G R000  ", 0},
        {"EXDRV-S1200A-003", 3}, // a row without a part number on the second family
        {"EXDRV-H600A-001", 1},
        {gStorageDriveList[MAX_STORAGE_DRIVE_LIST - 1].model, MAX_STORAGE_DRIVE_LIST - 1},
        {"exdrv-h300s-000", kNoRow},
        {"EXDRV-H300S-00", kNoRow},
        {"EXDRV-H300S-000X", kNoRow},
        {"EXDRV-H300S 000", kNoRow},
        {"", kNoRow},
        {" \t ", kNoRow},
        {kLongModel.c_str(), kNoRow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.model + '"');
        // A fresh writable copy, because the lookup changes the text it is given.
        std::string model = c.model;
        char out[33];
        std::strcpy(out, "unchanged");
        std::string got = getDiskPartNumber(&model[0], out, sizeof(out));
        std::string want = c.row == kNoRow ? "unchanged" : expected(c.row);
        // The return value is empty both for no match and for an empty column; only `out` tells
        // them apart. For row 3 on a ZELM family `out` becomes "", while an unlisted model leaves
        // "unchanged".
        EXPECT_EQ(got, want == "unchanged" ? "" : want);
        EXPECT_STREQ(out, want.c_str());
        // Trailing white space is cut in the caller's buffer.
        std::string trimmed = c.model;
        // For blank text find_last_not_of returns npos, and npos + 1 wraps to 0, so everything is
        // erased. Leading white space stays in the buffer, although the lookup ignores it.
        trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
        EXPECT_STREQ(model.c_str(), trimmed.c_str());

        // The first call has cut the text, so it is restored to give the overload without a buffer
        // the same input.
        model = c.model;
        EXPECT_EQ(getDiskPartNumber(&model[0]), got);
    }
    EXPECT_EQ(getDiskPartNumber(nullptr), "");
}

INSTANTIATE_TEST_SUITE_P(Families, DiskPartNumber,
                         ::testing::Values(FamilyCase{"QZ", smbiosfixture::kQz, kyvPartNumberColumn::QZ},
                                           FamilyCase{"ZELM1", smbiosfixture::kZelm1, kyvPartNumberColumn::ZELM},
                                           FamilyCase{"ZELM2", smbiosfixture::kZelm2, kyvPartNumberColumn::ZELM},
                                           FamilyCase{"OtherFamily", "3A7EPID07070002", kyvPartNumberColumn::None},
                                           FamilyCase{"NoFamily", "", kyvPartNumberColumn::None}),
                         kyvtest::CaseName());

// The shipped rows hold every text with its NUL; a replaced table may fill a
// column to its last byte, which then reads whole and no further.
TEST(StorageDriveTable, ColumnFilledToItsLastByte)
{
    // The memsets below leave no NUL in either 33-byte column, so a reader that looks for a
    // terminator without a limit would run on into the bytes behind it.
    STORAGE_DRIVE_INFO row = {"M", "", "", ""};
    std::memset(row.partNumberQZ, 'Q', sizeof(row.partNumberQZ));
    std::memset(row.partNumberZELM, 'Z', sizeof(row.partNumberZELM));
    std::string partNumber;
    ASSERT_TRUE(kyvDevListPartNumber(row, smbiosfixture::kQz, partNumber));
    EXPECT_EQ(partNumber, std::string(33, 'Q'));
    ASSERT_TRUE(kyvDevListPartNumber(row, smbiosfixture::kZelm2, partNumber));
    EXPECT_EQ(partNumber, std::string(33, 'Z'));
    // A family without a column returns false and leaves the string alone, so it still holds the
    // 33 Z from the call before.
    EXPECT_FALSE(kyvDevListPartNumber(row, "3A7EPID0707000", partNumber));
    EXPECT_EQ(partNumber, std::string(33, 'Z'));

    for (int i = 0; i < MAX_STORAGE_DRIVE_LIST; ++i)
    {
        const STORAGE_DRIVE_INFO& shipped = gStorageDriveList[i];
        SCOPED_TRACE(shipped.model);
        EXPECT_NE(shipped.model[0], '\0');
        EXPECT_NE(shipped.partNumberQZ[0], '\0');
        // strnlen returns the full field size when it finds no NUL, so a smaller result proves
        // that the text ends inside its field. The second model and the ZELM column may be empty.
        EXPECT_LT(strnlen(shipped.model, sizeof(shipped.model)), sizeof(shipped.model));
        EXPECT_LT(strnlen(shipped.altModel, sizeof(shipped.altModel)), sizeof(shipped.altModel));
        EXPECT_LT(strnlen(shipped.partNumberZELM, sizeof(shipped.partNumberZELM)), sizeof(shipped.partNumberZELM));
        EXPECT_LT(strnlen(shipped.partNumberQZ, sizeof(shipped.partNumberQZ)), sizeof(shipped.partNumberQZ));
    }
}

// A match is a slash, four hexadecimal digits of either case and a colon; what follows the colon
// is not checked. In the first path "/pci0000:00" fails at its letters, so the slash at offset 24
// is found.
TEST(PciLocationInPath, SlashBeforeEachAddress)
{
    struct Case
    {
        const char* path;
        int first;  // offset of the slash found, -1 for none
        int second; // searching on after it
    };
    const Case cases[] = {
        {"../../devices/pci0000:00/0000:00:1f.2/ata1/host0/scsi_host/host0", 24, -1},
        {"/sys/devices/pci0000:3a/0000:3a:00.0/0000:3b:00.0/host2", 23, 36},
        {"/abcd:01:00.0", 0, -1},
        {"/ABCD:", 0, -1},
        {"/0000:", 0, -1},
        {"/0000", -1, -1},
        {"/000:00:1f.2", -1, -1},
        {"/0000.00", -1, -1},
        {"/g000:00", -1, -1},
        {"0000:00:1f.2", -1, -1},
        {"", -1, -1},
        {"/", -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        char* found = strstr_pcilocation(&path[0]);
        if (c.first < 0)
        {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - path.data(), c.first);
        // Starts one past the slash just found, otherwise the same address would be found again.
        // In the second path this moves from offset 23 to 36.
        char* next = strstr_pcilocation(found + 1);
        EXPECT_EQ(next == nullptr ? -1 : static_cast<int>(next - path.data()), c.second);
    }
    EXPECT_EQ(strstr_pcilocation(nullptr), nullptr);
}

TEST(TrimSurroundingWhitespace, CutsTheEndAndSkipsTheStart)
{
    struct Case
    {
        const char* text;
        const char* result;
        std::size_t skipped;
    };
    // Blank text skips 0 characters, not 3, because the end is cut first and leaves nothing to
    // skip. Byte 0xa0 does not count as white space, and inner spaces stay.
    const Case cases[] = {
        {"model", "model", 0}, {"  model \t\r\n\v\f", "model", 2},    {"\tin side \n", "in side", 1}, {" \t\n", "", 0},
        {"", "", 0},           {"\xa0model\xa0", "\xa0model\xa0", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // The result points into the caller's buffer, so it lives no longer than `text` and must
        // not be freed.
        char* result = trim_surrounding_whitespace(&text[0]);
        EXPECT_STREQ(result, c.result);
        EXPECT_EQ(static_cast<std::size_t>(result - text.data()), c.skipped);
    }
    EXPECT_EQ(trim_surrounding_whitespace(nullptr), nullptr);
}

TEST(AtaString, HighByteFirstNoTerminator)
{
    unsigned char identify[512] = {};
    const unsigned short words[] = {0x5354, 0x3120, 0x4142};
    for (unsigned i = 0; i < 3; ++i)
    {
        // Each word is stored low byte first: 0x5354 at word 10 puts 0x54 in byte 20 and 0x53 in
        // byte 21. Reading the high byte first gives "ST".
        identify[2 * (10 + i)] = static_cast<unsigned char>(words[i] & 0xFF);
        identify[2 * (10 + i) + 1] = static_cast<unsigned char>(words[i] >> 8);
    }
    char text[8];
    std::memset(text, '#', sizeof(text));
    EXPECT_EQ(get_ata_string(text, identify, 10, 2), 0);
    // The length is passed because no NUL is written; the four markers show that two words fill
    // exactly four bytes.
    EXPECT_EQ(std::string(text, sizeof(text)), "ST1 ####");
    EXPECT_EQ(get_ata_string(text, identify, 11, 2), 0);
    EXPECT_EQ(std::string(text, sizeof(text)), "1 AB####");
    // A count of zero words succeeds and leaves the text of the call before.
    EXPECT_EQ(get_ata_string(text, identify, 10, 0), 0);
    EXPECT_EQ(std::string(text, sizeof(text)), "1 AB####");
}

TEST(StringToInt, StrtolBaseZeroWithEveryOutcome)
{
    struct Case
    {
        const char* text;
        int status;
        int value; // 99 left unchanged
    };
    // Range is judged before trailing text, so the long number ending in "abc" gives -2 and not
    // -7. "0x" gives -7 because strtol reads the 0 and stops at the x. Values beyond long report
    // the same status as values beyond int.
    const Case cases[] = {
        {"12", 0, 12},
        {"0x10", 0, 16},
        {"0X1f", 0, 31},
        {"010", 0, 8},
        {"-1", 0, -1},
        {"  +7", 0, 7},
        {"0", 0, 0},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, -2147483647 - 1},
        {"12abc", -7, 99},
        {"12 ", -7, 99},
        {"abc", -7, 99},
        {"0x", -7, 99},
        {"", -6, 99},
        {"2147483648", -2, 99},
        {"-2147483649", -1, 99},
        {"9223372036854775808", -2, 99},
        {"-9223372036854775809", -1, 99},
        {"99999999999999999999999abc", -2, 99},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int value = 99;
        EXPECT_EQ(string_to_int(c.text, value), c.status);
        EXPECT_EQ(value, c.value);
    }
    int value = 99;
    EXPECT_EQ(string_to_int(nullptr, value), -6);
    EXPECT_EQ(value, 99);
}
} // namespace
