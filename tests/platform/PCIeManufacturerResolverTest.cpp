/*
 * Checks how the manufacturer of a PCI device is chosen: the system's maker for a device on the
 * board, a name looked up by subsystem vendor id for an add-in card, and no change for anything
 * else. Each case in the table starts a simulated host, calls fetchManufacturer() once and
 * compares both in-out arguments and the debug line. A separate test covers a hardware list that
 * exists but cannot be opened. The physical location interface is set up before the call and
 * before the log is cleared.
 */
#include "platform/PCIeManufacturerResolver.h"
#include "platform/kyvPhysLocFactory.h"
#include "support/kyvTestSupport.h"

#include "physLocFixtures.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>

using namespace physlocfixture;

namespace
{
constexpr const char kHardwareList[] = "/opt/qel/kyv/data/kyv_hwlist.txt";
// A value the resolver would not produce itself, so finding it afterwards means that the
// manufacturer was not written.
constexpr const char kUnchanged[] = "unchanged";

// One call of the resolver. Both the id and the manufacturer are in-out arguments, so each has a
// value before and one after.
struct ManufacturerCase
{
    const char* name;
    std::string family;
    const char* address;
    std::string subVendorId;             // in
    std::string expectedId;              // out
    std::string manufacturerIn;          // what the caller passes
    std::string manufacturer;            // out
    std::string logLine;                 // the resolver's one debug line, empty for none
    bool listPresent = true;             // the hardware list fixture is in place
    bool smbiosGoneBeforeAsking = false; // the SMBIOS device is unreadable when the maker is first asked for
};

// GoogleTest finds this by its name and argument type, and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const ManufacturerCase& c, std::ostream* out)
{
    *out << c.name;
}

// The argument is the id as the log shows it. The resolver puts "0x" before an id without looking
// for one, so "0x1000" is shown as "0x0x1000". An empty id is shown as "(none)".
std::string noMapping(const std::string& shown)
{
    return "Unable to fetch manufacturer name for PCI Subsystem Vendor ID : " + shown +
           " as there is no mapping vendor information.";
}

std::string neither(const std::string& address)
{
    return "Unable to fetch manufacturer name for PCI device : " + address +
           " as it is neither OnBoard nor Add-in device";
}

// An id without a name in the table empties the manufacturer, whereas an add-in card with no id at
// all leaves it alone. The line with "(none)" appears only if the manufacturer is then empty,
// which is why the same spare slot is listed twice. The lookup heeds letter case: "10df" has a
// name, "10DF" has none.
const ManufacturerCase kCases[] = {
    // On the system board: the server's maker, whatever the id says.
    {"OnBoardGetsSmbiosMaker", kQz, kOnboardPort, "1000", "1000", kUnchanged, "QEL", ""},
    {"OnBoardWithoutId", kQz, kOnboardPort, "", "", kUnchanged, "QEL", ""},
    {"OnBoardWithoutSmbiosMaker", kQz, kOnboardPort, "", "", kUnchanged, "",
     "Unable to fetch manufacturer name for OnBoard cards", true, true},
    {"OnBoardSecondFamily", kZelm1, kOnboardPort, "", "", kUnchanged, "QEL", ""},
    // An add-in card with the caller's id: the list is not read.
    {"AddInGivenId", kQz, kAddIn, "1000", "1000", kUnchanged, "Broadcom / LSI", ""},
    {"AddInGivenIdWithoutList", kQz, kAddIn, "10df", "10df", kUnchanged, "Emulex Corporation", "", false},
    {"AddInGivenIdNotInTable", kQz, kAddIn, "fff0", "fff0", kUnchanged, "", noMapping("0xfff0")},
    {"AddInGivenIdUpperCase", kQz, kAddIn, "10DF", "10DF", kUnchanged, "", noMapping("0x10DF")},
    {"AddInGivenIdPrefixedIsNotStripped", kQz, kAddIn, "0x1000", "0x1000", kUnchanged, "", noMapping("0x0x1000")},
    // An add-in card without an id: from its block in the hardware list.
    {"AddInIdFromList", kQz, kAddIn, "", "15d9", kUnchanged, "Super Micro Computer Inc", ""},
    {"AddInIdFromListSecondFamily", kZelm2, kAddIn, "", "15d9", kUnchanged, "Super Micro Computer Inc", ""},
    {"AddInIdFromListUpperCase", kQz, kSameChassis, "", "10DF", kUnchanged, "", noMapping("0x10DF")},
    {"AddInIdFromListSevenCharacters", kQz, kOtherChassis, "", "0x10770", kUnchanged, "", noMapping("0x0x10770")},
    {"AddInListedTwiceLastWins", kQz, kRefusedRack, "", "14e4", kUnchanged, "Broadcom Inc. and subsidiaries", ""},
    // No id found: the manufacturer stays as it was, which callers pass empty.
    {"AddInNotInListKeepsManufacturer", kQz, kSpareSlot, "", "", kUnchanged, kUnchanged, ""},
    {"AddInNotInList", kQz, kSpareSlot, "", "", "", "", noMapping("(none)")},
    {"AddInBlockWithoutAddressColon", kQz, kRack300, "", "", "", "", noMapping("(none)")},
    {"AddInListAbsent", kQz, kAddIn, "", "", "", "", noMapping("(none)"), false},
    // Neither: nothing changes.
    {"SlotNotDetermined", kQz, kNoGeoID, "", "", kUnchanged, kUnchanged, neither(kNoGeoID)},
    {"NotInSmbios", kQz, kUnlisted, "1000", "1000", kUnchanged, kUnchanged, neither(kUnlisted)},
    {"MockInterface", "", kAddIn, "1000", "1000", kUnchanged, kUnchanged, neither(kAddIn)},
    {"MockInterfaceWithoutId", "", kOnboardPort, "", "", kUnchanged, kUnchanged, neither(kOnboardPort)},
    // An address that is not one is looked up nowhere.
    {"AddressTooShort", kQz, "0000:5e:00", "", "", kUnchanged, kUnchanged,
     "PCI address [0000:5e:00] is invalid; no manufacturer looked up."},
    {"AddressWithShellText", kQz, "0000:5e:00.0' /", "", "", kUnchanged, kUnchanged,
     "PCI address [0000:5e:00.0' /] is invalid; no manufacturer looked up."},
    {"AddressAsPattern", kQz, "0000.5e.00.0", "", "", kUnchanged, kUnchanged,
     "PCI address [0000.5e.00.0] is invalid; no manufacturer looked up."},
};

class ManufacturerResolution : public ::testing::TestWithParam<ManufacturerCase>
{
};
} // namespace

TEST_P(ManufacturerResolution, OutArgumentsAndLogLine)
{
    const ManufacturerCase& c = GetParam();
    startHost(c.family);
    if (c.listPresent)
    {
        kyvtest::writeHostFile(kHardwareList,
                               kyvtest::readFile(kyvtest::sourceDir() + "/tests/fixtures/kyv_hwlist-subvendors.txt"));
    }
    // Set up while the SMBIOS device is still readable. Removing the device first would take away
    // the location data too, and the case is about the maker alone.
    kyvPhysLocFactory::getPhysLocInterface();
    if (c.smbiosGoneBeforeAsking)
    {
        std::remove(kyvsim::SmbiosTable::devicePath().c_str());
    }
    kyvtest::clearLog();

    std::string subVendorId = c.subVendorId;
    std::string manufacturer = c.manufacturerIn;
    PCIeManufacturerResolver().fetchManufacturer(c.address, subVendorId, manufacturer);
    EXPECT_EQ(manufacturer, c.manufacturer);
    EXPECT_EQ(subVendorId, c.expectedId);
    // Counts all lines with the resolver's prefix, so a second message or an unexpected one fails
    // the case even if the expected text is there.
    EXPECT_EQ(kyvtest::logCount("MFR: "), c.logLine.empty() ? 0 : 1);
    if (!c.logLine.empty())
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "MFR: " + c.logLine)) << c.logLine;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManufacturerResolution, ::testing::ValuesIn(kCases), kyvtest::CaseName());

// The table's cases run under the prefix "Cases/", so this plain test can share the suite name.
TEST(ManufacturerResolution, UnreadableListIsReported)
{
    startHost(kQz);
    kyvtest::writeHostFile(kHardwareList,
                           kyvtest::readFile(kyvtest::sourceDir() + "/tests/fixtures/kyv_hwlist-subvendors.txt"));
    kyvPhysLocFactory::getPhysLocInterface();
    kyvtest::clearLog();

    std::string subVendorId;
    std::string manufacturer = kUnchanged;
    {
        // The list is in place but no descriptor is left to open it. The block ends before the
        // checks, which frees them again.
        kyvtest::NoFreeDescriptors full;
        PCIeManufacturerResolver().fetchManufacturer(kAddIn, subVendorId, manufacturer);
    }
    // A failed read counts as no id found: both arguments stay as passed, and the reason is logged
    // at info level.
    EXPECT_EQ(manufacturer, kUnchanged);
    EXPECT_EQ(subVendorId, "");
    EXPECT_TRUE(kyvtest::logContainsAt(
        LOG_INFO, "MFR: Error(Too many open files) occurred in identifying SubVendor id for 0000:5e:00.0"));
}
