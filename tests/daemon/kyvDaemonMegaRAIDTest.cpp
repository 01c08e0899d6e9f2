// The MegaRAID controllers of the demo host inside kyvExecutive: found
// through the factory registered at load, over the stand-in storage
// library, and reported in the pushed inventory.
#include "kyvDaemonFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Runs the daemon with StorageControllers as its enabled resource, compares the first pushed
// inventory with a table of two expected controllers, then waits for the debug line on event
// registration. The fixture adds nothing to its base but a suite name.
class DaemonMegaRAID : public kyvtest::DaemonFixture
{
};

TEST_F(DaemonMegaRAID, ReportsBothControllersRunningAndOK)
{
    generate({R"(EnableResources=["StorageControllers"])"});
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));

    Json::Value document = firstInventory();
    const Json::Value& controllers = document["HostDataCollection"]["StorageControllers"];
    // A missing list reads as null, whose size is 0, so it fails here before the loop indexes
    // entries 0 and 1.
    ASSERT_EQ(controllers.size(), 2u) << controllers;
    struct Expected
    {
        const char* serial;
        const char* firmware;
        const char* model;
        const char* partNumber;
        const char* protocol;
        const char* description;
    };
    // Compared by position, so the order of the rows matters. The second row's empty part number
    // must be present as an empty string: a missing member is null and not equal to it.
    const Expected expected[] = {
        {"SKD8000123", "52.20.0-4341", "Example MegaRAID 9560 8-port adapter (placeholder)", "EXAMPLE-HBA-P05",
         "SAS/SATA/NVMe", "PCI 0000:d8:00.0 r001u05p1i03"},
        {"SK86000456", "24.21.0-0151", "Example MegaRAID 12Gb SAS controller (placeholder)", "", "SAS/SATA",
         "PCI 0001:86:00.0 r001u06p2i01"},
    };
    for (Json::ArrayIndex i = 0; i < 2; ++i)
    {
        const Json::Value& controller = controllers[i];
        EXPECT_EQ(controller["SerialNumber"], expected[i].serial);
        EXPECT_EQ(controller["FirmwareVersion"], expected[i].firmware);
        EXPECT_EQ(controller["Model"], expected[i].model);
        EXPECT_EQ(controller["PartNumber"], expected[i].partNumber);
        EXPECT_EQ(controller["Protocol"], expected[i].protocol);
        EXPECT_EQ(controller["Manufacturer"], "Broadcom / LSI");
        EXPECT_EQ(controller["Oem"]["Description"], expected[i].description);
        EXPECT_EQ(controller["Oem"]["PhysicalLocation"].asString().size(), 16u);
        // This value also has 16 characters, so the length check alone would accept it.
        EXPECT_NE(controller["Oem"]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(controller["Status"]["State"], "Running");
        EXPECT_EQ(controller["Status"]["Health"], "OK");
    }
    // Waited for, since the registration may be logged after the push.
    EXPECT_TRUE(eventually([this] { return debugHas("AEN Registration successful for [2] LSI MR controllers."); }));
}
} // namespace
