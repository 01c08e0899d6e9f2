// MegaRAID drive and volume events inside kyvExecutive on the demo host: a
// drive of the 9560 pulled and another put in its slot, and its volume gone
// offline, each as the storage library stand-in reports it (its fixture)
// and announces it (a line of its event file), after the first push.
#include "kyvDaemonMegaRAIDHost.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace
{
using kyvtest::findIn;

constexpr const char kGuide[] = ". Please refer to MegaRAID Software User Guide for further details.";
// The 9560's second drive (its volume's other member) and the drive put
// in the first one's slot.
constexpr const char kMember[] = "WFK0AB13";
constexpr const char kNewDrive[] = "WFK0AB77";

class DaemonMegaRAIDDriveVolumeEvents : public kyvtest::DaemonMegaRAIDHost
{
protected:
    // The demo host, its door bell looked at every (scaled) second. A push
    // asked for during a storage build goes out at that build's end, with
    // what it had found, so the drive events run with the storage cache
    // rebuilt only on request.
    void startHost(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> settings = {"IPMIDoorBellMonitorInterval=1"};
        settings.insert(settings.end(), more.begin(), more.end());
        generate(settings);
        start();
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
        const Json::Value first = firstInventory();
        ASSERT_NE(findIn(first["HostDataCollection"]["Drives"], "SerialNumber", kPulled), nullptr);
    }
};

TEST_F(DaemonMegaRAIDDriveVolumeEvents, APulledDriveThenANewOneInItsSlot)
{
    startHost();
    const Json::Value first = firstInventory();
    const Json::Value* listed = findIn(first["HostDataCollection"]["Drives"], "SerialNumber", kPulled);
    ASSERT_NE(listed, nullptr);
    const Json::Value location = (*listed)["Oem"]["PhysicalLocation"];

    std::size_t documents = inventories().size();
    pullFirstDrive();
    ASSERT_TRUE(eventually([this] { return !eventsOf(538).empty(); }));
    Json::Value removal = eventsOf(538)[0];
    EXPECT_EQ(removal["PhysicalLocation"], location);
    EXPECT_EQ(removal["VariableData"]["Type"], "Drive");
    EXPECT_EQ(removal["VariableData"]["Data"]["SerialNumber"], kPulled);
    EXPECT_EQ(removal["VariableData"]["EventInfo"], std::string("[Msg # 0x0070] Removed: PD 08(e0xfc/s1)") + kGuide);
    // The removal asks for the push itself.
    EXPECT_TRUE(eventually([&] {
        return pushedSince(documents, [](const Json::Value& document) {
            const Json::Value* drive = findIn(document["Drives"], "SerialNumber", kPulled);
            return drive != nullptr && (*drive)["Status"]["State"] == "Offline" &&
                   (*drive)["Status"]["Health"] == "Critical";
        });
    }));

    // Another drive in the slot: 540, and a push with the new drive.
    documents = inventories().size();
    changeLibrary([](Json::Value& drives, Json::Value&) {
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& drive : drives)
        {
            if (drive["deviceId"] != 8)
            {
                kept.append(drive);
            }
        }
        Json::Value fresh = drives[0];
        fresh["deviceId"] = 30;
        fresh["fwState"] = 0x18;
        fresh["vpd80"]["serial"] = kNewDrive;
        kept.append(fresh);
        drives = kept;
    });
    injectDriveEvent(0x005b, 30, 1, "Inserted: PD 1e(e0xfc/s1)");
    ASSERT_TRUE(eventually([this] { return !eventsOf(540).empty(); }));
    Json::Value insertion = eventsOf(540)[0];
    EXPECT_EQ(insertion["VariableData"]["Data"]["SerialNumber"], kNewDrive);
    EXPECT_EQ(insertion["VariableData"]["Data"]["Oem"]["Slot"], "252:1");
    EXPECT_EQ(insertion["VariableData"]["EventInfo"], "");
    EXPECT_TRUE(eventually([&] {
        return pushedSince(documents, [](const Json::Value& document) {
            const Json::Value* drive = findIn(document["Drives"], "SerialNumber", kNewDrive);
            return drive != nullptr && (*drive)["Status"]["Health"] == "OK" &&
                   findIn(document["Drives"], "SerialNumber", kPulled) == nullptr;
        });
    }));

    // Each event reached the RMC once.
    EXPECT_EQ(eventsOf(538).size(), 1u);
    EXPECT_EQ(eventsOf(540).size(), 1u);
}

TEST_F(DaemonMegaRAIDDriveVolumeEvents, AVolumeGoneOffline)
{
    // Rebuilt every 10 (scaled) seconds: 0x00fc asks for no rebuild.
    startHost({"CacheRefreshInSeconds={\"StorageControllers\": 10}"});
    changeLibrary([](Json::Value&, Json::Value& volumes) { volumes[0]["state"] = 0; });
    injectVolumeEvent(0x00fc, 2, 0, "State change on VD 00/0 from OPTIMAL(3) to OFFLINE(0)");
    ASSERT_TRUE(eventually([this] { return !eventsOf(681).empty(); }));
    Json::Value offline = eventsOf(681)[0];
    EXPECT_EQ(offline["VariableData"]["Type"], "Volume");
    EXPECT_EQ(offline["VariableData"]["Data"]["DurableName"], kMirror);
    EXPECT_EQ(offline["VariableData"]["EventInfo"],
              std::string("[Msg # 0x00fc] State change on VD 00/0 from OPTIMAL(3) to OFFLINE(0)") + kGuide);
    // The member drives in full.
    const Json::Value& members = offline["VariableData"]["Data"]["Drives"];
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]["SerialNumber"], kPulled);
    EXPECT_EQ(members[1]["SerialNumber"], kMember);
    EXPECT_EQ(members[0]["Oem"]["Slot"], "252:1");

    // The next inventory, after the manager's rebuild, shows it.
    EXPECT_TRUE(eventually([&] {
        Json::Value document = nextInventory();
        const Json::Value* volume = findIn(document["Volumes"], "DurableName", kMirror);
        return volume != nullptr && (*volume)["Status"]["State"] == "Offline" &&
               (*volume)["Status"]["Health"] == "Critical";
    }));
    EXPECT_EQ(eventsOf(681).size(), 1u);
}
} // namespace
