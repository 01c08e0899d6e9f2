/*
 * Runs extractFRUDataFromIPMIProductInfoArea over byte arrays and checks the return value, the
 * output string and the log of each walk. image() builds one readable 24-byte image, and with()
 * and cut() derive the damaged ones, so a row of kFruCases changes it in one place at most. The
 * plain tests add very short images, a null pointer and a field number above seven. The last test
 * checks that operational state bytes come back unchanged, reserved ones with a debug line.
 */
#include "resources/megaraid/kyvUBMUtils.h"
#include "support/kyvTestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <syslog.h>
#include <vector>

// The Product Info Area walk over small hand-built FRU images, and the UBM
// operational state.
namespace
{
using Bytes = std::vector<unsigned char>;

// A common header pointing at an area at offset 8 of `areaUnits` times 8
// bytes: fields AB and X1 (type/length 0xC2), then 0xC1 and zeros.
Bytes image(unsigned char areaUnits = 2)
{
    Bytes bytes = {1, 0, 0, 0, 1, 0, 0, 0xFE};
    // Offsets in the whole image: version 8, length 9, language 10, field 1 length byte 11 and
    // data 12 to 13, field 2 length byte 14 and data 15 to 16, 0xC1 at 17. The positions and log
    // lines in kFruCases depend on this layout.
    Bytes area = {1, areaUnits, 25, 0xC2, 'A', 'B', 0xC2, 'X', '1', 0xC1};
    // The area fills 16 bytes whatever areaUnits claims. Its last byte stays 0 and is no valid
    // checksum, so the rows that find a field rely on the walk not checking it.
    area.resize(16, 0);
    bytes.insert(bytes.end(), area.begin(), area.end());
    return bytes;
}

Bytes with(Bytes bytes, std::size_t at, unsigned char value)
{
    bytes.at(at) = value;
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

struct FruCase
{
    const char* name;
    Bytes fru;
    unsigned int field;
    bool found;
    // Read only when found is true, so rows that find nothing can leave it null.
    const char* value;
    std::vector<std::string> debugLines;
    // Null still checks the log: no "not found in PIA" line may appear then.
    const char* warning;
};

const char kNotFound2[] = "Pre-defined field #2 not found in PIA.";

// The low six bits of a length byte are the size, so 0x02 and 0xC2 both mean two bytes. With one
// area unit the area ends at 8, but field 2 needs 7 + 2 = 9. Field 0 matches nothing, so the walk
// passes all seven: 0xC1 at 17 counts as a one-byte field 3, the zeros at 19 to 21 are empty
// fields 4 to 6, and field 7 has its length byte at 22 and its data offset at 23.
const FruCase kFruCases[] = {
    {"FieldOne", image(), 1, true, "AB", {"Reached PIA field #1 @ offset 12 of size 2."}, nullptr},
    {"FieldTwoAfterTheFirst",
     image(),
     2,
     true,
     "X1",
     {"Product Info Area present in the IPMI FRU Common Header @ offset 8",
      "Ready to walk Product Info Area. (Size=16)", "Reached PIA field #2 @ offset 15 of size 2.",
      "Found field #2 in Product Info Area: [X1]"},
     nullptr},
    {"TypeBitsIgnored", with(image(), 14, 0x02), 2, true, "X1", {}, nullptr},
    {"EmptyField", with(image(), 11, 0xC0), 1, true, "", {"Reached PIA field #1 @ offset 12 of size 0."}, nullptr},
    {"FourBytes", cut(image(), 4), 2, false, nullptr, {}, kNotFound2},
    {"HeaderVersionTwo", with(image(), 0, 2), 2, false, nullptr, {}, kNotFound2},
    {"AreaStartZero", with(image(), 4, 0), 2, false, nullptr, {}, kNotFound2},
    {"AreaHeaderCut", cut(image(), 10), 2, false, nullptr, {}, kNotFound2},
    {"AreaVersionTwo", with(image(), 8, 2), 2, false, nullptr, {}, kNotFound2},
    {"LanguageZero", with(image(), 10, 0), 2, false, nullptr, {}, kNotFound2},
    {"AreaLengthZero",
     image(0),
     2,
     false,
     nullptr,
     {"Insufficient data bytes for length of field #1. (Total size=[24], piaAddr=[8], piaSize=[0], offset=[3])"},
     kNotFound2},
    {"DataPastTheArea",
     image(1),
     2,
     false,
     nullptr,
     {"Insufficient data bytes for field #2. (Total size=[24], piaAddr=[8], piaSize=[8], offset=[7], "
      "fieldLength=[2])"},
     kNotFound2},
    {"AreaClaimsMoreThanTheImage",
     cut(image(), 17),
     3,
     false,
     nullptr,
     {"Insufficient data bytes for length of field #3. (Total size=[17], piaAddr=[8], piaSize=[16], offset=[9])"},
     "Pre-defined field #3 not found in PIA."},
    {"DataPastTheImage",
     cut(image(), 16),
     2,
     false,
     nullptr,
     {"Insufficient data bytes for field #2. (Total size=[16], piaAddr=[8], piaSize=[16], offset=[7], "
      "fieldLength=[2])"},
     kNotFound2},
    {"FieldZeroWalksAllSeven",
     image(),
     0,
     false,
     nullptr,
     {"Reached PIA field #7 @ offset 23 of size 0."},
     "Pre-defined field #0 not found in PIA."},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FruCase.
void PrintTo(const FruCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProductInfoArea : public ::testing::TestWithParam<FruCase>
{
};
} // namespace

TEST_P(ProductInfoArea, ReadsOnlyWhatTheImageHolds)
{
    const FruCase& c = GetParam();
    // Tells an untouched output from an empty field: EmptyField must replace this text with an
    // empty string, a failed walk must leave it.
    std::string value = "unchanged";
    bool found = kyvUBMUtils::extractFRUDataFromIPMIProductInfoArea(
        c.fru.data(), static_cast<unsigned int>(c.fru.size()), c.field, value);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(value, c.found ? c.value : "unchanged");
    for (const std::string& line : c.debugLines)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, line)) << line;
    }
    if (c.warning != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, c.warning));
    }
    else
    {
        EXPECT_FALSE(kyvtest::logContains("not found in PIA"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fru, ProductInfoArea, ::testing::ValuesIn(kFruCases),
                         [](const ::testing::TestParamInfo<FruCase>& row) { return std::string(row.param.name); });

TEST(ProductInfoAreaLimits, ShortImagesAndNoImageFindNothing)
{
    // Each short image is a copy of its own size, so a read past it is a
    // sanitizer error rather than a read of the rest of the image.
    const Bytes whole = image();
    // Byte 4 holds the area's offset, so four bytes is the longest image that ends before it.
    for (std::size_t size = 0; size <= 4; ++size)
    {
        Bytes shortImage(whole.begin(), whole.begin() + static_cast<long>(size));
        std::string value = "unchanged";
        EXPECT_FALSE(kyvUBMUtils::extractFRUDataFromIPMIProductInfoArea(shortImage.data(),
                                                                        static_cast<unsigned int>(size), 1, value))
            << size;
        EXPECT_EQ(value, "unchanged");
    }
    std::string value;
    EXPECT_FALSE(kyvUBMUtils::extractFRUDataFromIPMIProductInfoArea(nullptr, 24, 1, value));
}

TEST(ProductInfoAreaLimits, CustomFieldsAreRefusedWithoutLookingForThem)
{
    std::string value = "unchanged";
    const Bytes fru = image();
    // Field 7 is the last predefined one, so 8 is the first number refused.
    EXPECT_FALSE(kyvUBMUtils::extractFRUDataFromIPMIProductInfoArea(fru.data(), static_cast<unsigned int>(fru.size()),
                                                                    8, value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Extracting custom field #8 from PIA not supported."));
    EXPECT_FALSE(kyvtest::logContains("not found in PIA"));
    EXPECT_FALSE(kyvtest::logContains("Ready to walk"));
}

TEST(UBMOperationState, DefinedStatesQuietlyAndOthersWithTheirLine)
{
    const char kReserved[] = "Mapping reserved or vendor-specific UBM operational state:";
    for (unsigned int state = 0; state <= 4; ++state)
    {
        EXPECT_EQ(kyvUBMUtils::mapUBMControllerOperationState(static_cast<std::uint8_t>(state)), state);
    }
    EXPECT_FALSE(kyvtest::logContains(kReserved));
    const std::pair<std::uint8_t, const char*> reserved[] = {{5, "[0x05]"}, {0x80, "[0x80]"}, {0xFF, "[0xff]"}};
    for (const auto& row : reserved)
    {
        // Cleared for each row, so that the line of the previous value can't satisfy this check.
        kyvtest::clearLog();
        EXPECT_EQ(kyvUBMUtils::mapUBMControllerOperationState(row.first), row.first);
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, std::string(kReserved) + " " + row.second)) << row.second;
    }
}
