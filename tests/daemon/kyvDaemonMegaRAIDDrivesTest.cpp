// The drives and volumes of the demo host's MegaRAID controllers in the
// inventory that kyvExecutive pushes: in the storage library's order, with
// their slots, the drive-bay locations the 9560's position gives, and the
// volumes' member drives.
#include "kyvDaemonFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
class DaemonMegaRAIDDrives : public kyvtest::DaemonFixture
{
};

TEST_F(DaemonMegaRAIDDrives, DrivesWithSlotsAndBaysAndVolumesWithTheirMembers)
{
    generate({R"(EnableResources=["StorageControllers"])"});
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));

    const Json::Value document = firstInventory();
    const Json::Value& host = document["HostDataCollection"];
    const Json::Value& drives = host["Drives"];
    // Internal drive bays 1 to 4 (kind 0x38) of chassis r001u05, behind the
    // card in PCIe slot 03; the second controller's model has no such bays.
    const struct
    {
        const char* serial;
        const char* slot;
        const char* location;
    } expectedDrives[] = {
        {"WFK0AB12", "252:1", "0738010501010302"},       {"WFK0AB13", "252:2", "0738010501020302"},
        {"S45NNE0M100001", "252:3", "0738010501030302"}, {"S45NNE0M100002", "252:4", "0738010501040302"},
        {"08G2ZKXA", "64:0", "FFFFFFFFFFFFFFFF"},        {"W46069BT", "64:1", "FFFFFFFFFFFFFFFF"},
        {"08G2ZKXB", "64:2", "FFFFFFFFFFFFFFFF"},
    };
    ASSERT_EQ(drives.size(), 7u) << drives;
    for (Json::ArrayIndex i = 0; i < drives.size(); ++i)
    {
        SCOPED_TRACE(expectedDrives[i].serial);
        EXPECT_EQ(drives[i]["SerialNumber"], expectedDrives[i].serial);
        EXPECT_EQ(drives[i]["Oem"]["Slot"], expectedDrives[i].slot);
        EXPECT_EQ(drives[i]["Oem"]["PhysicalLocation"], expectedDrives[i].location);
        EXPECT_EQ(drives[i]["Status"]["State"], "Online");
        EXPECT_EQ(drives[i]["Status"]["Health"], "OK");
    }

    const Json::Value& volumes = host["Volumes"];
    const Json::Value& controllers = host["StorageControllers"];
    ASSERT_EQ(volumes.size(), 2u) << volumes;
    ASSERT_EQ(controllers.size(), 2u);
    const struct
    {
        const char* durableName;
        const char* level;
        std::vector<std::string> members;
    } expectedVolumes[] = {
        {"600605b00d8a7c2029c1f3e40b6a5a11", "RAID1", {"WFK0AB12", "WFK0AB13"}},
        {"600605b00e2f41d02a77c9b15c3d8e42", "RAID5", {"08G2ZKXA", "W46069BT", "08G2ZKXB"}},
    };
    for (Json::ArrayIndex i = 0; i < volumes.size(); ++i)
    {
        SCOPED_TRACE(expectedVolumes[i].durableName);
        EXPECT_EQ(volumes[i]["DurableName"], expectedVolumes[i].durableName);
        EXPECT_EQ(volumes[i]["VolumeType"], expectedVolumes[i].level);
        std::vector<std::string> members;
        for (const Json::Value& member : volumes[i]["Drives"])
        {
            members.push_back(member.asString());
        }
        EXPECT_EQ(members, expectedVolumes[i].members);
        EXPECT_EQ(volumes[i]["Status"]["State"], "Optimal");
        // The volume is placed by the slot of the controller that hosts it.
        EXPECT_EQ(volumes[i]["Oem"]["HostControllerPhysicalLocation"], controllers[i]["Oem"]["PhysicalLocation"]);
    }
}
} // namespace
