// The generic factory registered over a generated host with SATA drives
// behind ATA ports and SAS drives: the storage manager's build gives the
// controllers and drives, its polls read each drive's status with the
// commands counted, and a drive whose device entry goes makes the factory's
// next poll ask for a rebuild, after which the drive is gone.
#include "common/kyvUtils.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvResourceManager.h"
#include "core/kyvRmcFixture.h"
#include "kyvDriveTestHost.h"
#include "kyvFakeStorage.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvStorageControllerFactory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <vector>

namespace
{
const char kFactoryChange[] = "Detected change in SCSI hosts/devices.";

class DriveEndToEnd : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        kyvtest::RmcFixture::SetUp();
        kyvtest::clearStorageFactories();
        kyvtest::registerStorageFactory(kyvStorageControllerFactory::getInstance());
        kyvsim::HostRoot host;
        std::string error;
        ASSERT_TRUE(
            kyvsim::hostFromJson(kyvtest::parsedJson(kyvtest::fixtureText("generic-drives-host.json")), host, error))
            << error;
        ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
        // As the daemon does at start: the platform family picks the drive
        // part numbers, the GeoIDs name the slots.
        kyvUtils().initializeSMBIOS();
        kyvUtils::getPlatformFamily();
        kyvUtils::initGeoIDMap();
        drives = std::make_unique<kyvtest::SimulatedDrives>();
    }
    void TearDown() override
    {
        kyvStorageControllerFactory::getInstance()->shutdownFactory();
        drives.reset();
        kyvtest::RmcFixture::TearDown();
    }

    static std::vector<Json::Value> list(int type)
    {
        std::vector<Json::Value> entries;
        SASResourceManager::getInstance()->getInventoryJsonObject2(type, entries);
        return entries;
    }

    std::unique_ptr<kyvtest::SimulatedDrives> drives;
};

// What the inventory document shows of a drive, in short.
std::string shown(const Json::Value& drive)
{
    return drive["SerialNumber"].asString() + " " + drive["Model"].asString() + " " + drive["PartNumber"].asString() +
           " " + drive["Protocol"].asString() + " " + drive["MediaType"].asString() + " " +
           drive["Revision"].asString() + " " + drive["Manufacturer"].asString() + " " +
           std::to_string(drive["CapacityBytes"].asUInt64()) + " " + drive["Oem"]["Slot"].asString() + " " +
           drive["Oem"]["PhysicalLocation"].asString();
}

std::vector<std::string> shownDrives(const std::vector<Json::Value>& drives)
{
    std::vector<std::string> out;
    for (const Json::Value& drive : drives)
    {
        out.push_back(shown(drive));
    }
    return out;
}

const std::vector<std::string> kAllDrives = {
    "SATAHDD0001 EXDRV-H600A-001 EXAMPLE-DRV-Q001 SATA HDD SA01 QEL 1000204886016 -1 FFFFFFFFFFFFFFFF",
    "SATASSD0002 EXDRV-S960A-007 EXAMPLE-DRV-Q007 SATA SSD SS02 ATA 480103981056 -1 FFFFFFFFFFFFFFFF",
    "SASHDD0003 EXDRV-H300S-000 EXAMPLE-DRV-Q000 SAS HDD S300 SIMVEND 300000000000 -1 FFFFFFFFFFFFFFFF",
    "SASSSD0004 EXDRV-S900S-002 EXAMPLE-DRV-Q002 SAS SSD S900 SIMVEND 960197124096 -1 FFFFFFFFFFFFFFFF",
};

TEST_F(DriveEndToEnd, TheBuildListsTheDrivesAndARemovedEntryIsGoneAfterTheRebuildItAsksFor)
{
    SASResourceManager* manager = SASResourceManager::getInstance();
    manager->cacheBuild();

    std::vector<Json::Value> controllers = list(KYV_INVENTORY_CONTROLLERS);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]["Model"].asString(), "Example SmartRAID 24G on-board controller (placeholder)");
    EXPECT_EQ(controllers[0]["FirmwareVersion"].asString(), "AHCI-1.0");
    EXPECT_EQ(controllers[1]["Model"].asString(), "Example SmartRAID 24G 8-port adapter (placeholder)");
    EXPECT_EQ(controllers[1]["SerialNumber"].asString(), "BT0007");
    EXPECT_EQ(controllers[1]["Oem"]["Description"].asString(), "PCI 0000:af:00.0 r001u05p1i02");
    EXPECT_EQ(shownDrives(list(KYV_INVENTORY_DRIVES)), kAllDrives);
    // At the build: IDENTIFY and the vendor log for an ATA drive, the port
    // mode page and the rotation rate for a SAS drive.
    EXPECT_EQ(drivetest::commands(true),
              std::vector<std::string>({"sg0 ATA IDENTIFY", "sg0 ATA D0", "sg1 ATA IDENTIFY", "sg1 ATA D0",
                                        "sg2 MODE 19", "sg2 VPD B1", "sg3 MODE 19", "sg3 VPD B1"}));

    // Each poll reads every drive: wear when solid-state, temperature, health.
    kyvJsonAggregator::firstInventoryPushComplete = true;
    manager->pollDevices();
    kyvsim::clearScsiCalls();
    manager->pollDevices();
    EXPECT_EQ(drivetest::commands(true),
              std::vector<std::string>({"sg0 ATA 04/05", "sg0 ATA 03", "sg1 ATA 04/07", "sg1 ATA 04/05", "sg1 ATA 03",
                                        "sg2 LOG 0D", "sg2 LOG 2F", "sg3 LOG 11", "sg3 LOG 0D", "sg3 LOG 2F"}));
    EXPECT_EQ(kyvtest::logCount(kFactoryChange), 0);

    // The test's own step: the SSD's device entry goes, and the directory's
    // time moves as the kernel would move it.
    const std::string directory = kyvtest::hostPath("/sys/class/scsi_device");
    ASSERT_EQ(unlink((directory + "/4:0:1:0").c_str()), 0);
    struct stat now
    {
    };
    ASSERT_EQ(lstat(directory.c_str(), &now), 0);
    timespec times[2] = {now.st_atim, now.st_mtim};
    times[1].tv_sec -= 100;
    ASSERT_EQ(utimensat(AT_FDCWD, directory.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    kyvtest::clearLog();
    manager->pollDevices();
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, kFactoryChange));
    EXPECT_TRUE(kyvtest::logContains("Invalidating inventory cache."));
    EXPECT_TRUE(kyvtest::logContains("4:0:1:0: Unable to find scsi generic device. Marking disk as offline."));

    manager->cacheBuild();
    EXPECT_EQ(shownDrives(list(KYV_INVENTORY_DRIVES)),
              std::vector<std::string>(kAllDrives.begin(), kAllDrives.begin() + 3));
}

} // namespace
