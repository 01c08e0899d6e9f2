/*
 * Checks how two families of hosts turn a PCI address into slot numbers, chassis names and
 * hexadecimal location codes, and what they log on the way. Each parameterised test first starts a
 * host of one family and then takes the encoder from the factory, since the family decides which
 * one is given. The log is shared state and is cleared after that start, so the counts cover only
 * the calls under test. One table covers well-formed addresses, a second feeds malformed ones to
 * the interface's operations, and the last test calls the encoding step of one family directly.
 */
#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvQZPhysLocInterface.h"
#include "support/kyvTestSupport.h"

#include "kyvsimPhysLoc.h"
#include "physLocFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <tuple>
#include <vector>

using namespace physlocfixture;

namespace
{
// Stands for "no location" wherever a code is asked for, and is as long as a real code, eight
// bytes in hexadecimal. Slot, on-board, chassis and same-chassis questions have failure values of
// their own.
constexpr const char kNA[] = "FFFFFFFFFFFFFFFF";

// Selects the interface method a table row exercises. A new value also needs a branch in ask(), or
// its rows end at the "?" there.
enum class Ask
{
    Slot,
    OnBoard,
    Chassis,
    SameChassis,
    IOSlot,
    NetworkAdapter,
    DriveSlot,
    ExternalDrive,
    Backplane,
};

struct EncoderCase
{
    const char* name;
    const char* family;
    Ask ask;
    // Has to be an address the started host was set up with, unless the row is about one that has
    // no GeoID or is not listed.
    const char* address;
    int number;          // the bay or the box; the second address's index for SameChassis
    // Text for every kind of question, so one table can hold them all. A code reads byte by byte:
    // in 07380102010A0502, 38 is type 56, then come rack 1, unit 2, partition 1 and bay 10 as 0A.
    // For a drive the bay takes the slot's place and the slot, 05, moves to the extra byte.
    std::string answer;  // a code or slot, a result number, or "result chassis"
    // May be just a part of the line, such as "Slot #: [05]", where another row already checks the
    // full wording.
    std::string logLine; // the class's one debug line, empty when it logs none
};

// GoogleTest finds this by the namespace of its argument, so it must stay beside the struct.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const EncoderCase& c, std::ostream* out)
{
    *out << c.name;
}

// Rows that ask for SameChassis pick from here by number, 0 to 2, with no range check. Reordering
// the entries would change what those rows mean.
const char* const kSecondAddresses[] = {kSameChassis, kOtherChassis, kNoGeoID};

// Turns each kind of result into text that can be compared with the answer column.
std::string ask(kyvPhysLocInterface& pl, const EncoderCase& c)
{
    switch (c.ask)
    {
    case Ask::Slot:
        return pl.getPCIeSlotForIOSlot(c.address);
    case Ask::OnBoard:
        // Gives 3 for an add-in card, 2 for the system board and -4 when no slot is known. The
        // slot text makes the difference: "00" is the system board, while a bare "0" means that
        // none was found.
        return std::to_string(pl.checkIfPCICardIsOnBoard(c.address));
    case Ask::Chassis: {
        // Shows whether the method wrote to its output: "-2 unset" means it failed and left the
        // string alone, "0 r001u02" that it succeeded and filled it in.
        std::string chassis = "unset";
        int result = pl.getChassisLocationForIOSlot(c.address, chassis);
        return std::to_string(result) + " " + chassis;
    }
    case Ask::SameChassis:
        // The result is 2 for the same chassis, 1 for different ones and -2 when a GeoID is
        // missing, so it cannot be used as a plain true or false.
        return std::to_string(pl.checkPCIDevicesLocatedInSameChassis(c.address, kSecondAddresses[c.number]));
    case Ask::IOSlot:
        return pl.getPhysLocForIOSlot(c.address);
    case Ask::NetworkAdapter:
        // A port on the system board gets a type of its own with the port number in the extra
        // byte. A port of an add-in card gets the same code as the I/O slot the card sits in.
        return pl.getPhysLocForNetworkAdapter(c.address);
    case Ask::DriveSlot:
        // The permitted bays differ: 1 to 10 in the first family, 0 to 3 in the second. The first
        // family tests the bay before it looks at the GeoID, so bay 11 at an address without one
        // is reported as a bad bay.
        return pl.getPhysLocForChassisDriveSlot(c.address, c.number);
    case Ask::ExternalDrive:
        return pl.getPhysLocForExternalDrive(c.address);
    case Ask::Backplane:
        // The first family accepts box 1 or 2 and puts it in the extra byte. The second ignores
        // the box: 7 is accepted and the extra byte stays FF.
        return pl.getPhysLocForChassisStorageBackplane(c.address, c.number);
    }
    // Not reached for the values listed above, and equal to no expected answer. With no default
    // branch, a compiler can still warn about an enumerator that was forgotten.
    return "?";
}

// Codes of the stand-in libraries: family, type, rack, unit, partition, slot,
// extra, init mode; FF where the record kept what physloc_init_data set.
const EncoderCase kCases[] = {
    // First family: GeoIDs r###u##p#i##, library libpl0707.so.
    {"QzSlot", kQz, Ask::Slot, kAddIn, 0, "05", "PCI address: [0000:5e:00.0]; GeoID split size: [4]; Slot #: [05]"},
    {"QzSlotOnSystemBoard", kQz, Ask::Slot, kOnboardPort, 0, "00",
     "PCI address: [0000:3b:00.1]; GeoID split size: [4]; Slot #: [00]"},
    {"QzSlotWithoutGeoID", kQz, Ask::Slot, kNoGeoID, 0, "0",
     "PCI address: [0000:12:00.0]; GeoID split size: [0]; Slot #: [0]"},
    {"QzOnBoardAddInCard", kQz, Ask::OnBoard, kAddIn, 0, "3", "Slot #: [05]"},
    {"QzOnBoardSystemBoard", kQz, Ask::OnBoard, kOnboardPort, 0, "2", "Slot #: [00]"},
    {"QzOnBoardUnlisted", kQz, Ask::OnBoard, kUnlisted, 0, "-4", "Slot #: [0]"},
    {"QzChassis", kQz, Ask::Chassis, kAddIn, 0, "0 r001u02", ""},
    {"QzChassisWithoutGeoID", kQz, Ask::Chassis, kNoGeoID, 0, "-2 unset",
     "Unexpected GeoID split size [0] at PCI address [0000:12:00.0] for chassis location."},
    {"QzSameChassis", kQz, Ask::SameChassis, kAddIn, 0, "2", ""},
    {"QzOtherChassis", kQz, Ask::SameChassis, kAddIn, 1, "1", ""},
    {"QzSameChassisWithoutGeoID", kQz, Ask::SameChassis, kAddIn, 2, "-2",
     "Split size of either or both GeoIDs are invalid [4, 0], at PCI addresses [0000:5e:00.0, 0000:12:00.0], "
     "respectively."},
    {"QzIOSlot", kQz, Ask::IOSlot, kAddIn, 0, "070301020105FF02",
     "PCI address [0000:5e:00.0]: [3] - {001, 02, 1, 05, NA} - PL: [070301020105FF02]"},
    {"QzIOSlotRack300IsByte44", kQz, Ask::IOSlot, kRack300, 0, "07032C020105FF02",
     "PCI address [0000:d8:00.0]: [3] - {300, 02, 1, 05, NA} - PL: [07032C020105FF02]"},
    {"QzIOSlotRefused", kQz, Ask::IOSlot, kRefusedRack, 0, kNA,
     "Failed to encode physical location for PCI address [0000:d9:00.0]. (5) [250, 1, 1, 1, NA]"},
    {"QzIOSlotWithoutGeoID", kQz, Ask::IOSlot, kNoGeoID, 0, kNA,
     "Failed to determine physical location for PCI address [0000:12:00.0]. (0, [])"},
    {"QzIOSlotUnlisted", kQz, Ask::IOSlot, kUnlisted, 0, kNA,
     "Failed to determine physical location for PCI address [0000:99:00.0]. (0, [])"},
    {"QzNetworkPortOnSystemBoard", kQz, Ask::NetworkAdapter, kOnboardPort, 0, "073B010200000102",
     "PCI address [0000:3b:00.1]: [59] - {001, 02, 0, 00, 1} - PL: [073B010200000102]"},
    {"QzNetworkPortOfAddInCard", kQz, Ask::NetworkAdapter, kAddIn, 0, "070301020105FF02",
     "PCI address [0000:5e:00.0]: [3] - {001, 02, 1, 05, NA} - PL: [070301020105FF02]"},
    {"QzNetworkWithoutGeoID", kQz, Ask::NetworkAdapter, kNoGeoID, 0, kNA,
     "Unexpected GeoID split size [0] at PCI address [0000:12:00.0] for network adapter."},
    {"QzBay1", kQz, Ask::DriveSlot, kAddIn, 1, "0738010201010502",
     "PCI address [0000:5e:00.0]: [56] - {001, 02, 1, 1, 05} - PL: [0738010201010502]"},
    {"QzBay10", kQz, Ask::DriveSlot, kAddIn, 10, "07380102010A0502",
     "PCI address [0000:5e:00.0]: [56] - {001, 02, 1, 10, 05} - PL: [07380102010A0502]"},
    {"QzBay0", kQz, Ask::DriveSlot, kAddIn, 0, kNA,
     "Invalid internal drive bay # [0] for physical location encoding at PCI address [0000:5e:00.0]."},
    {"QzBay11", kQz, Ask::DriveSlot, kAddIn, 11, kNA,
     "Invalid internal drive bay # [11] for physical location encoding at PCI address [0000:5e:00.0]."},
    {"QzBayTestedBeforeGeoID", kQz, Ask::DriveSlot, kNoGeoID, 11, kNA,
     "Invalid internal drive bay # [11] for physical location encoding at PCI address [0000:12:00.0]."},
    {"QzBayWithoutGeoID", kQz, Ask::DriveSlot, kNoGeoID, 1, kNA,
     "Unexpected GeoID split size [0] at PCI address [0000:12:00.0] for chassis drive slot."},
    {"QzBayRefused", kQz, Ask::DriveSlot, kRefusedRack, 2, kNA,
     "Failed to encode physical location for PCI address [0000:d9:00.0]. (5) [250, 1, 1, 2, 01]"},
    {"QzExternalDrive", kQz, Ask::ExternalDrive, kAddIn, 0, "074501020105FF02",
     "PCI address [0000:5e:00.0]: [69] - {001, 02, 1, 05, NA} - PL: [074501020105FF02]"},
    {"QzBackplaneBox1", kQz, Ask::Backplane, kAddIn, 1, "0740010201050102",
     "PCI address [0000:5e:00.0]: [64] - {001, 02, 1, 05, 1} - PL: [0740010201050102]"},
    {"QzBackplaneBox2", kQz, Ask::Backplane, kAddIn, 2, "0740010201050202", "PL: [0740010201050202]"},
    {"QzBackplaneBox3", kQz, Ask::Backplane, kAddIn, 3, kNA,
     "Invalid box number [3] for storage backplane connected to PCI address [0000:5e:00.0]."},
    {"QzBackplaneWithoutGeoID", kQz, Ask::Backplane, kNoGeoID, 1, kNA,
     "Unexpected GeoID split size [0] at PCI address [0000:12:00.0] for storage backplane."},

    // Second family: GeoIDs r###i##s##, library libpl0808.so, no partition.
    {"ZelmSlot", kZelm1, Ask::Slot, kAddIn, 0, "03",
     "PCI address: [0000:5e:00.0]; GeoID split size: [3]; Slot #: [03]"},
    {"ZelmOnBoardAddInCard", kZelm1, Ask::OnBoard, kAddIn, 0, "3", "Slot #: [03]"},
    {"ZelmOnBoardSystemBoard", kZelm1, Ask::OnBoard, kOnboardPort, 0, "2", "Slot #: [00]"},
    {"ZelmChassis", kZelm1, Ask::Chassis, kAddIn, 0, "0 r001i05", ""},
    {"ZelmSameChassis", kZelm1, Ask::SameChassis, kAddIn, 0, "2", ""},
    {"ZelmOtherChassis", kZelm1, Ask::SameChassis, kAddIn, 1, "1", ""},
    {"ZelmSameChassisWithoutGeoID", kZelm1, Ask::SameChassis, kAddIn, 2, "-2",
     "Split size of either or both GeoIDs are invalid [3, 0], at PCI addresses [0000:5e:00.0, 0000:12:00.0], "
     "respectively."},
    {"ZelmIOSlot", kZelm1, Ask::IOSlot, kAddIn, 0, "08030105FF03FF02",
     "PCI address [0000:5e:00.0]: [3] - {001, 05, 03, NA} - PL: [08030105FF03FF02]"},
    {"ZelmSecondModelIOSlot", kZelm2, Ask::IOSlot, kAddIn, 0, "08030105FF03FF02", "PL: [08030105FF03FF02]"},
    {"ZelmIOSlotRack300IsByte44", kZelm1, Ask::IOSlot, kRack300, 0, "08032C05FF03FF02", "{300, 05, 03, NA}"},
    {"ZelmIOSlotRefused", kZelm1, Ask::IOSlot, kRefusedRack, 0, kNA,
     "Failed to encode physical location for PCI address [0000:d9:00.0]. (5) [250, 1, 1, NA]"},
    {"ZelmIOSlotWithoutGeoID", kZelm1, Ask::IOSlot, kNoGeoID, 0, kNA,
     "Failed to determine physical location for PCI address [0000:12:00.0]. (0, [])"},
    {"ZelmNetworkPortOnSystemBoard", kZelm1, Ask::NetworkAdapter, kOnboardPort, 0, "08300105FF000102",
     "PCI address [0000:3b:00.1]: [48] - {001, 05, 00, 1} - PL: [08300105FF000102]"},
    {"ZelmNetworkPortOfAddInCard", kZelm1, Ask::NetworkAdapter, kAddIn, 0, "08030105FF03FF02",
     "PCI address [0000:5e:00.0]: [3] - {001, 05, 03, NA} - PL: [08030105FF03FF02]"},
    {"ZelmBay0", kZelm1, Ask::DriveSlot, kAddIn, 0, "082D0105FF000002",
     "PCI address [0000:5e:00.0]: [45] - {001, 05, 0, } - PL: [082D0105FF000002]"},
    {"ZelmBay3", kZelm1, Ask::DriveSlot, kAddIn, 3, "082D0105FF030002", "PL: [082D0105FF030002]"},
    {"ZelmBay4", kZelm1, Ask::DriveSlot, kAddIn, 4, kNA,
     "Invalid internal drive bay # [4] for physical location encoding at PCI address [0000:5e:00.0]."},
    {"ZelmBayMinus1", kZelm1, Ask::DriveSlot, kAddIn, -1, kNA,
     "Invalid internal drive bay # [-1] for physical location encoding at PCI address [0000:5e:00.0]."},
    {"ZelmExternalDrive", kZelm1, Ask::ExternalDrive, kAddIn, 0, "083D0105FF03FF02",
     "PCI address [0000:5e:00.0]: [61] - {001, 05, 03, NA} - PL: [083D0105FF03FF02]"},
    {"ZelmBackplaneAnyBox", kZelm1, Ask::Backplane, kAddIn, 7, "08350105FF03FF02",
     "PCI address [0000:5e:00.0]: [53] - {001, 05, 03, NA} - PL: [08350105FF03FF02]"},
    {"ZelmBackplaneWithoutGeoID", kZelm1, Ask::Backplane, kNoGeoID, 1, kNA,
     "Unexpected GeoID split size [0] at PCI address [0000:12:00.0] for storage backplane."},
};

// Empty, because it only ties the parameter type to the tests; each test starts its own host.
class PhysLocEncoder : public ::testing::TestWithParam<EncoderCase>
{
};
} // namespace

TEST_P(PhysLocEncoder, AnswersFromTheGeoIDThroughTheLibrary)
{
    const EncoderCase& c = GetParam();
    startHost(c.family);
    kyvPhysLocInterface* pl = kyvPhysLocFactory::getPhysLocInterface();
    // Makes sure a real encoder was chosen, so a failed selection shows up here and not as a table
    // full of wrong codes.
    ASSERT_NE(pl->getPhysLocLibraryName(), "Mock-PL library");
    // Has to follow the start and the factory call, because anything they log under the same tag
    // would upset the count of 0 or 1 below.
    kyvtest::clearLog();

    EXPECT_EQ(ask(*pl, c), c.answer);
    std::string tag = encoderTag(c.family) + ": ";
    // Counting by tag also catches a second line that no row mentions, and proves silence for rows
    // with an empty logLine, such as QzChassis.
    EXPECT_EQ(kyvtest::logCount(tag), c.logLine.empty() ? 0 : 1);
    if (!c.logLine.empty())
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, tag)) << "at debug level";
        EXPECT_EQ(kyvtest::logCount(c.logLine), 1) << c.logLine;
    }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PhysLocEncoder, ::testing::ValuesIn(kCases), kyvtest::CaseName());

namespace
{
struct InvalidAddress
{
    const char* name;
    const char* address;
};

// Each row breaks one rule of the form 0000:3b:00.0. Several keep the right length of 12, so a
// length check alone would let them pass. The blank and the sign are there because common number
// parsers accept both in front of digits, and the shell text because a valid beginning must not be
// enough.
const InvalidAddress kInvalidAddresses[] = {
    {"TenCharacters", "0000:3b:00"},      {"ThirteenCharacters", "00000:3b:00.0"},
    {"OtherSeparators", "0000-3b-00.0"},  {"Empty", ""},
    {"BlankInField", "0000:3b: 0.0"},     {"SignInField", "+000:3b:00.0"},
    {"ShellText", "0000:3b:00.0;reboot"}, {"NotHexadecimal", "0000:3g:00.0"},
};

// Pairs a family with a bad address; two families and eight addresses make sixteen tests.
class PhysLocInvalidAddress : public ::testing::TestWithParam<std::tuple<const char*, InvalidAddress>>
{
};
} // namespace

TEST_P(PhysLocInvalidAddress, EveryOperationRefusesWithItsLine)
{
    const std::string family = std::get<0>(GetParam());
    const std::string address = std::get<1>(GetParam()).address;
    startHost(family);
    kyvPhysLocInterface* pl = kyvPhysLocFactory::getPhysLocInterface();
    kyvtest::clearLog();

    EXPECT_EQ(pl->getPCIeSlotForIOSlot(address), "0");
    // The same -4 as for a well-formed address that is not listed; only the log tells the two
    // apart.
    EXPECT_EQ(pl->checkIfPCICardIsOnBoard(address), -4);
    std::string chassis = "kept";
    // A malformed address gives -1, a well-formed one without a GeoID gives -2, and neither
    // touches the output string.
    EXPECT_EQ(pl->getChassisLocationForIOSlot(address, chassis), -1);
    EXPECT_EQ(chassis, "kept");
    EXPECT_EQ(pl->getPhysLocForIOSlot(address), kNA);
    EXPECT_EQ(pl->getPhysLocForNetworkAdapter(address), kNA);
    // Bay 1, like box 1 below, is permitted in both families, so the refusal can only come from
    // the address.
    EXPECT_EQ(pl->getPhysLocForChassisDriveSlot(address, 1), kNA);
    EXPECT_EQ(pl->getPhysLocForExternalDrive(address), kNA);
    EXPECT_EQ(pl->getPhysLocForChassisStorageBackplane(address, 1), kNA);
    // The bad address is tried in both positions, because checking just the first argument would
    // satisfy one of these calls. The messages keep the order of the arguments.
    EXPECT_EQ(pl->checkPCIDevicesLocatedInSameChassis(address, kAddIn), -1);
    EXPECT_EQ(pl->checkPCIDevicesLocatedInSameChassis(kAddIn, address), -1);

    std::string tag = encoderTag(family) + ": ";
    // Four lines for the slot, on-board, chassis and I/O slot questions; with one for the network
    // adapter, three for storage and two for the pairs, that makes the ten counted at the end.
    EXPECT_EQ(kyvtest::logCount(tag + "I/O controller PCI address is invalid. ([" + address + "])"), 4);
    EXPECT_EQ(kyvtest::logCount(tag + "Network controller PCI address is invalid. ([" + address + "])"), 1);
    EXPECT_EQ(kyvtest::logCount(tag + "Storage controller PCI address is invalid. ([" + address + "])"), 3);
    EXPECT_EQ(kyvtest::logCount(tag + "Either or both PCI addresses specified are not valid. ([" + address +
                                "], [0000:5e:00.0])"),
              1);
    EXPECT_EQ(kyvtest::logCount(tag + "Either or both PCI addresses specified are not valid. ([0000:5e:00.0], [" +
                                address + "])"),
              1);
    // Nothing else: the GeoID map is not even asked.
    EXPECT_EQ(kyvtest::logLines().size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PhysLocInvalidAddress,
                         ::testing::Combine(::testing::Values(kQz, kZelm1), ::testing::ValuesIn(kInvalidAddresses)),
                         [](const ::testing::TestParamInfo<PhysLocInvalidAddress::ParamType>& param) {
                             // Test names must be unique within the suite and free of punctuation.
                             // The address names occur once for each family, so the prefix keeps
                             // them apart, as in QzEmpty and ZelmEmpty.
                             return std::string(isZelm(std::get<0>(param.param)) ? "Zelm" : "Qz") +
                                    std::get<1>(param.param).name;
                         });

TEST(PhysLocEncode, ResultAndUnusableElements)
{
    startHost(kQz);
    // Proves that the direct calls below act on the very object the factory hands out for this
    // host; physlocEncode is called on the concrete class.
    ASSERT_EQ(kyvPhysLocFactory::getPhysLocInterface(), kyvQZPhysLocInterface::getInstance());
    kyvQZPhysLocInterface* qz = kyvQZPhysLocInterface::getInstance();
    kyvtest::clearLog();

    // No call here is expected to give -100, so it would show a result that was never written. It
    // is set again before each call that checks the result, lest an earlier value pass for a new
    // one.
    physloc_rtn_t result = -100;
    // This family needs four elements: rack, unit, partition and slot. With three there is no code
    // and the result is 1, and the log shows how many came and what they were.
    EXPECT_EQ(qz->physlocEncode(kAddIn, {"001", "02", "05"}, 3, &result, "NA"), kNA);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(kyvtest::logCount("QZPL_INTF: Failed to determine physical location for PCI address [0000:5e:00.0]. "
                                "(3, [001 02 05])"),
              1);

    result = -100;
    // Type 3 and the four elements fill the bytes 03, 01, 02, 01 and 05 after the family's 07.
    // "NA" leaves the extra byte at the FF it was initialised with, and 02 closes the code.
    EXPECT_EQ(qz->physlocEncode(kAddIn, {"001", "02", "1", "05"}, 3, &result, "NA"), "070301020105FF02");
    EXPECT_EQ(result, 0);

    result = -100;
    // The element count is right and 250 fits in a byte, so the refusal comes from the library.
    // Its own return value is passed on to the caller, and the code is replaced by the "no
    // location" text.
    EXPECT_EQ(qz->physlocEncode(kAddIn, {"250", "02", "1", "05"}, 3, &result, "NA"), kNA);
    EXPECT_EQ(result, kyvsim::kPhysLocRefused);

    // The extra byte takes any decimal text's low 8 bits, an empty one 0.
    EXPECT_EQ(qz->physlocEncode(kAddIn, {"001", "02", "1", "05"}, 3, nullptr, "257"), "0703010201050102");
    // Empty text is not the same as "NA": it writes 00 where "NA" keeps FF. The second family's
    // drive bays show the same, with an empty last element in the log and 00 in the code. The null
    // pointer shows that a caller may do without the result.
    EXPECT_EQ(qz->physlocEncode(kAddIn, {"001", "02", "1", "05"}, 3, nullptr, ""), "0703010201050002");
}
