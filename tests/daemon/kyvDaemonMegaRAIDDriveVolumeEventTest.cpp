// MegaRAID drive and volume events inside kyvExecutive on the demo host: a
// drive of the 9560 pulled and another put in its slot, and its volume gone
// offline, each as the storage library stand-in reports it (its fixture)
// and announces it (a line of its event file), after the first push.
#include "kyvDaemonFixture.h"
#include "support/kyvEventArgs.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestJson.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace
{
constexpr const char kGuide[] = ". Please refer to MegaRAID Software User Guide for further details.";
constexpr const char kFixture[] = "/sim/storelib/fixture.json";
// The 9560's first drive (device id 8, enclosure 252, slot 1) and its RAID1
// volume (target 0) over it and the second.
constexpr const char kPulled[] = "WFK0AB12";
constexpr const char kMember[] = "WFK0AB13";
constexpr const char kNewDrive[] = "WFK0AB77";
constexpr const char kVolume[] = "600605b00d8a7c2029c1f3e40b6a5a11";

// The entry of `list` whose `key` member is `value`; null when none is.
const Json::Value* findIn(const Json::Value& list, const char* key, const std::string& value)
{
    for (const Json::Value& entry : list)
    {
        if (entry[key] == value)
        {
            return &entry;
        }
    }
    return nullptr;
}

class DaemonMegaRAIDDriveVolumeEvents : public kyvtest::DaemonFixture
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

    // The library's answers, changed in one step.
    void changeLibrary(const std::function<void(Json::Value& drives, Json::Value& volumes)>& change)
    {
        Json::Value fixture = kyvtest::parsedJson(kyvtest::readFile(kyvtest::hostPath(kFixture)));
        Json::Value& controller = fixture["controllers"][0];
        change(controller["drives"], controller["volumes"]);
        kyvtest::replaceHostFile(kFixture, Json::writeString(Json::StreamWriterBuilder(), fixture));
    }

    // A drive event of the 9560 (argument type 0x01: device id, enclosure
    // and slot) or a volume event (0x02: target id).
    static void injectDriveEvent(std::uint32_t code, unsigned deviceId, unsigned slot, const std::string& text)
    {
        kyvtest::StoreLibEvent event;
        event.code = code;
        event.locale = 0x0002;
        event.argType = 0x01;
        event.args = kyvtest::EventArgs()
                         .u16(0, static_cast<std::uint16_t>(deviceId))
                         .u8(2, 252)
                         .u8(3, static_cast<std::uint8_t>(slot))
                         .hex();
        event.description = text;
        kyvtest::appendStoreLibEvent(event);
    }
    static void injectVolumeEvent(std::uint32_t code, int eventClass, unsigned target, const std::string& text)
    {
        kyvtest::StoreLibEvent event;
        event.code = code;
        event.locale = 0x0001;
        event.eventClass = eventClass;
        event.argType = 0x02;
        event.args = kyvtest::EventArgs().u16(0, static_cast<std::uint16_t>(target)).hex();
        event.description = text;
        kyvtest::appendStoreLibEvent(event);
    }

    std::vector<Json::Value> eventsOf(int id) const
    {
        std::vector<Json::Value> found;
        for (const Json::Value& event : events())
        {
            if (event["ID"] == id)
            {
                found.push_back(event);
            }
        }
        return found;
    }
    std::vector<Json::Value> inventories() const
    {
        std::vector<Json::Value> documents;
        for (const kyvsimRmcCommand& command : commands())
        {
            if (command.command.name == "WriteInventory")
            {
                documents.push_back(kyvtest::parsedJson(command.command.payload)["HostDataCollection"]);
            }
        }
        return documents;
    }
    // Whether a document pushed after the first `after` ones satisfies `test`.
    bool pushedSince(std::size_t after, const std::function<bool(const Json::Value&)>& test) const
    {
        std::vector<Json::Value> documents = inventories();
        for (std::size_t i = after; i < documents.size(); ++i)
        {
            if (test(documents[i]))
            {
                return true;
            }
        }
        return false;
    }
    // Asks for a document through the door bell and waits for it.
    Json::Value nextInventory()
    {
        std::size_t before = inventories().size();
        kyvtest::writeHostFile(paths.doorBell.substr(kyvtest::root().size()), "WriteInventory");
        bool pushed = eventually([&] { return inventories().size() > before; });
        kyvtest::writeHostFile(paths.doorBell.substr(kyvtest::root().size()), "");
        if (!pushed)
        {
            ADD_FAILURE() << "no inventory after the door bell";
            return Json::Value();
        }
        return inventories().back();
    }
};

TEST_F(DaemonMegaRAIDDriveVolumeEvents, APulledDriveThenANewOneInItsSlot)
{
    startHost();
    const Json::Value first = firstInventory();
    const Json::Value* listed = findIn(first["HostDataCollection"]["Drives"], "SerialNumber", kPulled);
    ASSERT_NE(listed, nullptr);
    const Json::Value location = (*listed)["Oem"]["PhysicalLocation"];

    // The library reports the pulled drive offline (0x10) and announces it.
    std::size_t documents = inventories().size();
    changeLibrary([](Json::Value& drives, Json::Value&) {
        for (Json::Value& drive : drives)
        {
            if (drive["deviceId"] == 8)
            {
                drive["fwState"] = 0x10;
            }
        }
    });
    injectDriveEvent(0x0070, 8, 1, "Removed: PD 08(e0xfc/s1)");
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
    EXPECT_EQ(offline["VariableData"]["Data"]["DurableName"], kVolume);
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
        const Json::Value* volume = findIn(document["Volumes"], "DurableName", kVolume);
        return volume != nullptr && (*volume)["Status"]["State"] == "Offline" &&
               (*volume)["Status"]["Health"] == "Critical";
    }));
    EXPECT_EQ(eventsOf(681).size(), 1u);
}
} // namespace
