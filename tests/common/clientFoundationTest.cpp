// The client's copy of the foundation: the steps that need the SMBIOS table
// are reduced, even with a readable table on the device.
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "support/kyvTestSupport.h"

#include "smbiosFixtures.h"

#include <gtest/gtest.h>

using namespace smbiosfixture;

namespace
{
void writeGoodTable()
{
    // The table is readable and holds a slot for 0000:5e:00.0, so the empty results in these tests
    // cannot be blamed on missing input.
    writeDevice(kyvsim::SmbiosTable().system(systemRecord(kQz, "QEL")).slot(pci("Slot r001u05p1i03", "0000:5e:00.0")));
}
} // namespace

TEST(ClientFoundation, SetDirectoryPathOnlySetsThePaths)
{
    writeGoodTable();
    platformCheck::setDirectoryPath();
    EXPECT_EQ(platformCheck::getDirectoryPath(), "/opt/qel/kyv");
    EXPECT_EQ(platformCheck::getStartupFilePath(), "/var/tmp/qel");
    EXPECT_EQ(platformCheck::getCardManufacturer(), "");
    EXPECT_TRUE(kyvtest::logLines().empty());
}

TEST(ClientFoundation, SystemInformationStaysEmpty)
{
    writeGoodTable();
    kyvUtils().initializeSMBIOS();
    EXPECT_FALSE(kyvUtils::smbiosVmwareInit);
    // Both fields are seeded because the call treats them differently: the family is cleared,
    // while the manufacturer keeps its value. Starting from empty strings could not show either.
    kyvUtils::platformFamily = "left over";
    kyvUtils::systemManufacturer = "kept";
    kyvUtils::setSystemInformation();
    EXPECT_EQ(kyvUtils::platformFamily, "");
    EXPECT_EQ(kyvUtils::systemManufacturer, "kept");
    EXPECT_FALSE(kyvtest::logContains("SMBIOS module could not be initialized"));
}

TEST(ClientFoundation, GeoIDMapOnlyPrintsTheEmptyMap)
{
    writeGoodTable();
    kyvUtils::initGeoIDMap();
    EXPECT_TRUE(kyvtest::logContains("-----Printing GEoID PCIe location map-----"));
    EXPECT_FALSE(kyvtest::logContains("Unable to fetch SMBIOS record"));
    EXPECT_TRUE(kyvUtils::geoIDMap.empty());
    // This is the address of the slot written above. NotAvailable therefore shows that the lookup
    // rests on the empty map and does not fall back to the table.
    EXPECT_EQ(kyvUtils().getGeoIDStr("0000:5e:00.0"), "NotAvailable");
}
