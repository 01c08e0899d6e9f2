// The readers of a SCSI device's sysfs attributes over device trees of the
// host generator, and the INQUIRY field parsers.
#include "platform/sysfsTestCases.h"
#include "resources/storage/scsi_info.h"
#include "scsiTestHost.h"
#include "support/kyvTestSupport.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

using kyvtest::CaseName;
using sysfstest::Owned;

namespace
{
// Tests that write a tree describe one device on SCSI host 2, the number hostWithDevices gives, so
// the readers are asked for an address that starts with 2.
const char kDevice[] = "2:0:0:0";

// ---- SCSI generic node ---------------------------------------------------------

struct GenericCase
{
    const char* name;
    // Pasted as JSON behind the key, so a text carries its own quotes and a list its brackets.
    std::string generic; // the "generic" member
    const char* expected;
};

// Order is by characters, not by number: "sg12" comes before "sg3" because '1' sorts before '3',
// so it is the expected answer although it is listed second. A null expectation means that the
// reader has to return null.
const GenericCase kGenericCases[] = {
    {"OneNode", R"("sg3")", "sg3"},
    {"FirstInNameOrder", R"(["sg3", "sg12"])", "sg12"},
    {"OlderKernelsEntryName", R"("scsi_generic:sg5")", "sg5"},
    {"NotOnlyDigits", R"("sg5x")", nullptr},
    {"NoDigits", R"("sg")", nullptr},
    {"None", "[]", nullptr},
};

class ScsiGeneric : public ::testing::TestWithParam<GenericCase>
{
};

TEST_P(ScsiGeneric, NamesTheFirstNodeOnlyWhenItIsSgAndDigits)
{
    const GenericCase& c = GetParam();
    scsitest::writeDevices(R"([{"generic": )" + c.generic + "}]");
    Owned<char> node(get_ScsiGeneric(kDevice));
    SYSFS_EXPECT_TEXT(node.get(), c.expected);
}

// The prefix sets these cases apart from the plain tests below: the table runs as
// Trees/ScsiGeneric, the others as ScsiGeneric without a parameter.
INSTANTIATE_TEST_SUITE_P(Trees, ScsiGeneric, ::testing::ValuesIn(kGenericCases), CaseName());

TEST(ScsiGeneric, AnUnknownDeviceHasNone)
{
    EXPECT_EQ(get_ScsiGeneric("9:0:0:0"), nullptr);
    EXPECT_EQ(get_ScsiGeneric(nullptr), nullptr);
}

TEST(ScsiGeneric, ARefusedNameIsLogged)
{
    // The name begins like a good one and fails at its last character, so a check that stops after
    // the first digits would let it through.
    scsitest::writeDevices(R"([{"generic": "sg1a"}])");
    EXPECT_EQ(get_ScsiGeneric(kDevice), nullptr);
    EXPECT_TRUE(kyvtest::logContains("2:0:0:0: [sg1a] names no SCSI generic node."));
}

// ---- Block size ----------------------------------------------------------------

struct BlockCase
{
    const char* name;
    // Members of the device object without its braces; the test adds them.
    std::string members;
    unsigned long long expected;
};

// The attribute comes back unscaled: 1953525168 sectors give 1953525168, not a number of bytes.
// Zero stands for a missing node, a node of another name and a size that is missing or no number.
const BlockCase kBlockCases[] = {
    {"SizeOfTheBlockNode", R"("block": "sda", "sectors": 1953525168)", 1953525168ULL},
    {"OlderLayoutOneLevelDown", R"("block": "sdb", "sectors": 4096, "nestedBlock": true)", 4096},
    {"NoBlockNode", R"("sectors": 4096)", 0},
    {"NodeNotNamedSd", R"("block": "nvme0n1", "sectors": 4096)", 0},
    {"UnreadableSizeIsNoCapacity", R"("block": "sda", "sectors": "unknown")", 0},
    {"MissingSizeIsNoCapacity", R"("block": "sda", "sectors": null)", 0},
};

class BlockSize : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(BlockSize, IsTheSizeAttributeOrZero)
{
    const BlockCase& c = GetParam();
    scsitest::writeDevices("[{" + c.members + "}]");
    EXPECT_EQ(get_BlockSize(kDevice), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, BlockSize, ::testing::ValuesIn(kBlockCases), CaseName());

struct PciBlockCase
{
    const char* name;
    const char* path;
    unsigned long long expected;
};

// "block/sda" taken from /sys and "../block/sda" taken from /sys/devices are the same directory.
// Climbing is refused even where it would come back: from /sys, "block/../../sys/block/sda" ends
// at the real device, yet 0 is expected.
const PciBlockCase kPciBlockCases[] = {
    {"RelativeToSys", "block/sda", 2048},      {"RelativeToDevices", "../block/sda", 2048},
    {"ClimbingFurther", "../../block/sda", 0}, {"ClimbingInside", "block/../../sys/block/sda", 0},
    {"ClimbingAtTheEnd", "block/sda/..", 0},   {"Unreadable", "block/sdz", 0},
};

class PciBlockSize : public ::testing::TestWithParam<PciBlockCase>
{
};

TEST_P(PciBlockSize, ReadsBelowSysOnly)
{
    const PciBlockCase& c = GetParam();
    scsitest::writeDevices(R"([{"block": "sda", "sectors": 2048}])");
    // Where a path climbing one step further would lead.
    kyvtest::writeHostFile("/block/sda/size", "999\n");
    // This is where "block/../../sys/block/sda" leads when it is taken from /sys/devices. Both
    // decoys hold 999 and the real node 2048, so a 999 shows at once that a path left its
    // directory.
    kyvtest::writeHostFile("/sys/sys/block/sda/size", "999\n");
    EXPECT_EQ(get_PciBlockSize(c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, PciBlockSize, ::testing::ValuesIn(kPciBlockCases), CaseName());

// ---- Type and texts ------------------------------------------------------------

struct TypeCase
{
    const char* name;
    std::string type; // the type attribute: a text or null
    // The attribute is decimal text, so "13" gives 13. Since 0 is the type of a disk, failure
    // needs another value: all 32 bits set.
    unsigned diskType;
    bool directAccess;
};

const TypeCase kTypeCases[] = {
    {"Disk", R"("0")", 0, true},
    {"Enclosure", R"("13")", 13, false},
    {"Missing", "null", 0xFFFFFFFFU, false},
    {"Garbage", R"("disk")", 0xFFFFFFFFU, false},
};

class DiskType : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(DiskType, FromTheTypeAttribute)
{
    const TypeCase& c = GetParam();
    scsitest::writeDevices(R"([{"attributes": {"type": )" + c.type + "}}]");
    EXPECT_EQ(get_DiskType(kDevice), c.diskType);
    // Asked on the same tree as the number, so a missing or garbled type cannot pass for a disk:
    // direct access holds for type 0 and not for 0xFFFFFFFF.
    EXPECT_EQ(is_direct_access_block_device(kDevice), c.directAccess);
}

INSTANTIATE_TEST_SUITE_P(Trees, DiskType, ::testing::ValuesIn(kTypeCases), CaseName());

// The expected texts are padded to the widths of the INQUIRY fields, 8, 16 and 4 characters:
// "ACME" comes back with four blanks behind it. These readers keep the padding, while the
// inq_parse functions further down cut it off.
TEST(DeviceTexts, AreTheFirstLineWithItsTrailingSpaces)
{
    scsitest::writeDevices(
        R"([{"vendor": "ACME", "model": "Rocket 9", "revision": "A1", "attributes": {"state": "offline"}}])");
    Owned<char> vendor(get_DiskVendor(kDevice));
    Owned<char> model(get_DiskModel(kDevice));
    Owned<char> revision(get_sas_DiskRev(kDevice));
    Owned<char> state(get_DiskState(kDevice));
    SYSFS_EXPECT_TEXT(vendor.get(), "ACME    ");
    SYSFS_EXPECT_TEXT(model.get(), "Rocket 9        ");
    SYSFS_EXPECT_TEXT(revision.get(), "A1  ");
    SYSFS_EXPECT_TEXT(state.get(), "offline");
    EXPECT_EQ(get_DiskModel("9:9:9:9"), nullptr);
    EXPECT_EQ(get_DiskVendor(nullptr), nullptr);
}

// ---- Serial numbers and durable name from sysfs ---------------------------------

struct SerialFileCase
{
    const char* name;
    std::string attribute; // the file's bytes as {"hex": ...}, or null
    const char* expected;
    // Null skips the look into the log; it does not claim that nothing was logged.
    const char* logLine;
};

// Byte 1 is the page code and bytes 2-3 the length; the text starts at byte 4. The shorter of page
// length and file wins: length 0x40 with three bytes left gives "ABC", length 2 with four bytes
// gives "AB". The log shows the file's size and the byte at offset 4: 8 bytes and 0x41 give (8,
// 65), and a file of 4 bytes has no such byte, hence n/a.
const SerialFileCase kPage80Cases[] = {
    {"SpacesKept", R"({"hex": "00 80 00 08 20 41 42 43 31 32 20 20"})", " ABC12  ", nullptr},
    {"PageLengthBeyondTheFile", R"({"hex": "00 80 00 40 41 42 43"})", "ABC", nullptr},
    {"PageLengthShorterThanTheFile", R"({"hex": "00 80 00 02 41 42 43 44"})", "AB", nullptr},
    {"AnotherPage", R"({"hex": "00 83 00 04 41 42 43 44"})", nullptr,
     "Unable to extract disk serial number from sysfs VPD page 80. (8, 65)"},
    {"FourBytes", R"({"hex": "00 80 00 04"})", nullptr,
     "Unable to extract disk serial number from sysfs VPD page 80. (4, n/a)"},
    {"Missing", "null", nullptr, "Unable to retrieve sysfs VPD page 80."},
};

class SysfsPage80 : public ::testing::TestWithParam<SerialFileCase>
{
};

TEST_P(SysfsPage80, GivesTheSerialNumberUntrimmed)
{
    const SerialFileCase& c = GetParam();
    scsitest::writeDevices(R"([{"attributes": {"vpd_pg80": )" + c.attribute + "}}]");
    Owned<char> serial(get_unit_sn_from_sysfs_vpd_pg80(kDevice));
    SYSFS_EXPECT_TEXT(serial.get(), c.expected);
    if (c.logLine != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContains(c.logLine)) << c.logLine;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, SysfsPage80, ::testing::ValuesIn(kPage80Cases), CaseName());

// The serial number fills bytes 36-55, so the 15 characters of the generated one come back with
// five blanks. The log shows the file's size and byte 4, the additional length: 0x33 with 56 bytes
// gives (56, 51), 0x5b with 10 bytes gives (10, 91). Two bytes hold no byte 4, hence n/a.
const SerialFileCase kInquiryCases[] = {
    {"Generated", "", "SIM-SERIAL-0001     ", nullptr},
    {"AdditionalLengthTooSmall",
     R"({"hex": "00 00 06 02 33 00 00 00 )"
     R"(41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 )"
     R"(30 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39"})",
     nullptr, "Unable to extract disk serial number from sysfs inquiry. (56, 51)"},
    {"ShorterThanTheSerialNumber", R"({"hex": "00 00 06 02 5b 00 00 00 41 41"})", nullptr,
     "Unable to extract disk serial number from sysfs inquiry. (10, 91)"},
    {"TwoBytes", R"({"hex": "00 00"})", nullptr, "Unable to extract disk serial number from sysfs inquiry. (2, n/a)"},
    {"Missing", "null", nullptr, "Unable to retrieve sysfs inquiry."},
};

class SysfsInquiry : public ::testing::TestWithParam<SerialFileCase>
{
};

TEST_P(SysfsInquiry, GivesTheVendorSpecificSerialNumber)
{
    const SerialFileCase& c = GetParam();
    // An empty attribute and "null" differ. Empty leaves the member out, so the generator builds
    // the INQUIRY data from "serial"; "null" is passed on and takes the file away.
    std::string attributes = c.attribute.empty() ? "" : R"(, "attributes": {"inquiry": )" + c.attribute + "}";
    scsitest::writeDevices(R"([{"serial": "SIM-SERIAL-0001")" + attributes + "}]");
    Owned<char> serial(get_unit_sn_from_sysfs_inquiry(kDevice));
    SYSFS_EXPECT_TEXT(serial.get(), c.expected);
    if (c.logLine != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContains(c.logLine)) << c.logLine;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, SysfsInquiry, ::testing::ValuesIn(kInquiryCases), CaseName());

struct DurableNameCase
{
    const char* name;
    std::string members;
    const char* expected;
};

// The name is 16 bytes from offset 8, so the file needs 24 bytes; the short case has 15.
// "AnotherPage" carries the same name bytes under page code 80 and is still refused. Failure gives
// an empty text here, where the serial number readers give null.
const DurableNameCase kDurableNameCases[] = {
    {"FirstDescriptor", R"("durableName": "5000c500a1b2c3d4e5f60718293a4b5c")", "5000C500A1B2C3D4E5F60718293A4B5C"},
    {"AnotherPage",
     R"("attributes": {"vpd_pg83": {"hex": "00 80 00 14 01 03 00 10 50 00 c5 00 a1 b2 c3 d4 e5 f6 07 18 29 3a 4b 5c"}})",
     ""},
    {"TooShortForTheName", R"("attributes": {"vpd_pg83": {"hex": "00 83 00 14 01 03 00 10 50 00 c5 00 a1 b2 c3"}})",
     ""},
    {"FourBytes", R"("attributes": {"vpd_pg83": {"hex": "00 83 00 00"}})", ""},
    {"Missing", "", ""},
};

class DurableName : public ::testing::TestWithParam<DurableNameCase>
{
};

TEST_P(DurableName, IsBytes8To23InHexadecimalOrEmpty)
{
    const DurableNameCase& c = GetParam();
    // The comma goes in just when members follow, as JSON allows none before the closing brace.
    scsitest::writeDevices(R"([{"block": "sda")" + (c.members.empty() ? "" : ", " + c.members) + "}]");
    // This reader is asked by the block node's name, not by the device's address, so the
    // description has to give the device its "block" member.
    Owned<char> name(get_durableName_from_block_vpd_pg83("sda"));
    SYSFS_EXPECT_TEXT(name.get(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, DurableName, ::testing::ValuesIn(kDurableNameCases), CaseName());

// ---- INQUIRY fields -------------------------------------------------------------

struct FieldCase
{
    const char* name;
    std::string vendor;  // bytes 8-15
    std::string product; // bytes 16-31
    std::string revision;
    const char* expectedVendor;
    const char* expectedProduct;
    const char* expectedRevision;
};

// Texts have the exact width of their field. Those with zero bytes are built with an explicit
// length, as a plain literal would end at the first zero and leave the rest of the field unset.
const FieldCase kFieldCases[] = {
    {"TrailingBlanks", "ACME    ", "Rocket 9        ", "A1  ", "ACME", "Rocket 9", "A1"},
    {"AllBlank", "        ", "                ", "    ", "", "", ""},
    {"LeadingBlanksInnerBlankTrailingNul", "  ACME  ", std::string("  AB CD\0         ", 16),
     std::string("\0\0\0\0", 4), "ACME", "AB CD", ""},
    {"FullFields", "ABCDEFGH", "0123456789ABCDEF", "WXYZ", "ABCDEFGH", "0123456789ABCDEF", "WXYZ"},
};

class InquiryFields : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(InquiryFields, AreTrimmedWithinTheField)
{
    const FieldCase& c = GetParam();
    unsigned char inquiry[kyvScsiInfo::INQUIRY_COPY_SIZE] = {0x0d};
    // copy() writes no terminator, so the fields touch: with full fields the vendor's 'H' is
    // followed directly by the product's '0'. The parsers have to stop by width, not by a zero
    // byte.
    c.vendor.copy(reinterpret_cast<char*>(inquiry + 8), 8);
    c.product.copy(reinterpret_cast<char*>(inquiry + 16), 16);
    c.revision.copy(reinterpret_cast<char*>(inquiry + 32), 4);
    // What follows a field is never taken into it.
    inquiry[36] = 'Z';
    Owned<char> vendor(inq_parse_vendor(inquiry));
    Owned<char> product(inq_parse_prodID(inquiry));
    Owned<char> revision(inq_parse_rev(inquiry, 4));
    SYSFS_EXPECT_TEXT(vendor.get(), c.expectedVendor);
    SYSFS_EXPECT_TEXT(product.get(), c.expectedProduct);
    SYSFS_EXPECT_TEXT(revision.get(), c.expectedRevision);
    EXPECT_EQ(inq_parse_type(inquiry), 0x0d);
}

INSTANTIATE_TEST_SUITE_P(Data, InquiryFields, ::testing::ValuesIn(kFieldCases), CaseName());

// A length beyond the data is cut at the end of the copy, so INT_MAX gives INQUIRY_COPY_SIZE - 32
// characters. A negative length gives an empty text, while null data gives null.
TEST(InquiryFields, NullDataAndOutsizedRevisionLengths)
{
    EXPECT_EQ(inq_parse_vendor(nullptr), nullptr);
    EXPECT_EQ(inq_parse_prodID(nullptr), nullptr);
    EXPECT_EQ(inq_parse_rev(nullptr, 4), nullptr);
    EXPECT_EQ(inq_parse_type(nullptr), 0);
    // Always the size of the library's copies, so the sanitizer build sees
    // a read beyond them.
    auto* inquiry = static_cast<unsigned char*>(std::calloc(kyvScsiInfo::INQUIRY_COPY_SIZE, 1));
    // No zero byte is left behind offset 32, so nothing but the length limit can end the revision.
    std::memset(inquiry + 32, 'R', kyvScsiInfo::INQUIRY_COPY_SIZE - 32);
    Owned<char> all(inq_parse_rev(inquiry, INT_MAX));
    Owned<char> none(inq_parse_rev(inquiry, -3));
    const std::string whole(kyvScsiInfo::INQUIRY_COPY_SIZE - 32, 'R');
    SYSFS_EXPECT_TEXT(all.get(), whole.c_str());
    SYSFS_EXPECT_TEXT(none.get(), "");
    std::free(inquiry);
}
} // namespace
