// The demo host's MegaRAID controllers inside kyvExecutive while the storage
// library stand-in changes its controller list and fails single commands
// after the start: each controller stays named by its own answers, and
// monitoring comes back with the controllers.
#include "kyvDaemonMegaRAIDHost.h"
#include "resources/megaraid/kyvStoreLibRecords.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace
{
using kyvtest::findIn;

constexpr const char kSecond[] = "SK86000456";
constexpr const char kSecondDescription[] = "PCI 0001:86:00.0 r001u06p2i01";
constexpr const char k9560Description[] = "PCI 0000:d8:00.0 r001u05p1i03";
const std::vector<std::string> kSecondDrives = {"08G2ZKXA", "W46069BT", "08G2ZKXB"};
constexpr const char kRaid5[] = "600605b00e2f41d02a77c9b15c3d8e42"; // the second card's RAID5 over its three drives

class DaemonMegaRAIDListChanges : public kyvtest::DaemonMegaRAIDHost
{
protected:
    // The demo host's storage alone, its cache rebuilt every 10 (scaled)
    // seconds, so the storage manager sees each change, and its door bell
    // looked at every (scaled) second.
    void generateHost()
    {
        generate({R"(EnableResources=["StorageControllers"])", "CacheRefreshInSeconds={\"StorageControllers\": 10}",
                  "IPMIDoorBellMonitorInterval=1"});
    }
    void startHost()
    {
        generateHost();
        start();
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
        ASSERT_EQ(firstInventory()["HostDataCollection"]["StorageControllers"].size(), 2u);
    }

    static int listReads(bool failed)
    {
        return kyvtest::countStoreLibCalls([failed](const kyvtest::StoreLibCall& call) {
            return call.type == kSlCmdTypeLibrary && call.cmd == kSlCmdGetCtrlList && (call.status != 0) == failed;
        });
    }

    // No command from the `from`-th on, after the second list read since,
    // went to a controller the library does not list.
    static void expectOnlyListedAddressed(const std::vector<std::uint32_t>& listed, std::size_t from)
    {
        long settled = kyvtest::storeLibCallsAfterListReads(from, 2);
        ASSERT_GE(settled, 0) << "two list reads after the change";
        std::vector<kyvtest::StoreLibCall> unlisted =
            kyvtest::storeLibCallsToUnlisted(listed, static_cast<std::size_t>(settled));
        EXPECT_TRUE(unlisted.empty()) << kyvtest::storeLibCallsText(unlisted);
    }
};

// What a document gets wrong about the second card: "" when it names it
// whole (serial, place, three drives, its RAID5 over them) and names no
// controller without a serial.
std::string wrongAboutTheSecond(const Json::Value& document)
{
    for (const Json::Value& controller : document["StorageControllers"])
    {
        if (controller["SerialNumber"].asString().empty())
        {
            return "a controller without serial: " + controller.toStyledString();
        }
    }
    const Json::Value* second = findIn(document["StorageControllers"], "SerialNumber", kSecond);
    if (second == nullptr || (*second)["Oem"]["Description"] != kSecondDescription)
    {
        return "the second card not whole: " + document["StorageControllers"].toStyledString();
    }
    for (const std::string& serial : kSecondDrives)
    {
        if (findIn(document["Drives"], "SerialNumber", serial) == nullptr)
        {
            return "drive " + serial + " missing";
        }
    }
    const Json::Value* volume = findIn(document["Volumes"], "DurableName", kRaid5);
    if (volume == nullptr || (*volume)["Drives"].size() != kSecondDrives.size() ||
        (*volume)["Oem"]["HostControllerPhysicalLocation"] != (*second)["Oem"]["PhysicalLocation"])
    {
        return "the RAID5 volume not whole: " + document["Volumes"].toStyledString();
    }
    return "";
}

// Whether a document holds both controllers with all their drives and
// volumes.
bool holdsBoth(const Json::Value& document)
{
    return document["StorageControllers"].size() == 2 && document["Drives"].size() == 7 &&
           document["Volumes"].size() == 2 && wrongAboutTheSecond(document).empty();
}

// The 9560 removed: every document after names the second card whole and
// no controller without a serial, and no command goes to the 9560's id.
TEST_F(DaemonMegaRAIDListChanges, TheFirstCardRemovedLeavesTheSecondWhole)
{
    startHost();
    changeFixture([](Json::Value& fixture) {
        Json::Value kept(Json::arrayValue);
        kept.append(fixture["controllers"][1]);
        fixture["controllers"] = kept;
    });
    // Counted from the change: a build under way meanwhile still addressed
    // the 9560 while the library listed it.
    std::size_t mark = kyvtest::storeLibCalls().size();
    std::string wrong;
    ASSERT_TRUE(eventually([&] {
        Json::Value document = nextInventory();
        if (wrong.empty())
        {
            wrong = wrongAboutTheSecond(document);
        }
        return findIn(document["StorageControllers"], "SerialNumber", k9560) == nullptr;
    }));
    EXPECT_EQ(wrong, "");
    expectOnlyListedAddressed({1}, mark);
}

// Both listed in the other order (and the second card's firmware updated,
// to tell the documents after the change): each stays in its place with
// its own location, drives and volumes, and an event of the library's
// controller 0 is the 9560's.
TEST_F(DaemonMegaRAIDListChanges, BothListedInTheOtherOrderKeepTheirOwn)
{
    startHost();
    const Json::Value first = firstInventory()["HostDataCollection"];
    changeFixture([](Json::Value& fixture) {
        Json::Value swapped(Json::arrayValue);
        swapped.append(fixture["controllers"][1]);
        swapped.append(fixture["controllers"][0]);
        swapped[0]["firmware"] = "24.21.0-0152";
        fixture["controllers"] = swapped;
    });
    Json::Value document;
    ASSERT_TRUE(eventually([&] {
        document = nextInventory();
        return findIn(document["StorageControllers"], "FirmwareVersion", "24.21.0-0152") != nullptr;
    }));
    const Json::Value& controllers = document["StorageControllers"];
    ASSERT_EQ(controllers.size(), 2u) << controllers;
    EXPECT_EQ(controllers[0]["SerialNumber"], k9560);
    EXPECT_EQ(controllers[0]["Oem"]["Description"], k9560Description);
    EXPECT_EQ(controllers[0]["FirmwareVersion"], first["StorageControllers"][0]["FirmwareVersion"]);
    EXPECT_EQ(controllers[1]["SerialNumber"], kSecond);
    EXPECT_EQ(controllers[1]["FirmwareVersion"], "24.21.0-0152");
    EXPECT_EQ(wrongAboutTheSecond(document), "");
    EXPECT_EQ(document["Drives"], first["Drives"]);
    const Json::Value* mirror = findIn(document["Volumes"], "DurableName", kMirror);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ((*mirror)["Oem"]["HostControllerPhysicalLocation"], controllers[0]["Oem"]["PhysicalLocation"]);

    injectControllerEvent(0x0198, 2, "Controller encountered a fatal error");
    ASSERT_TRUE(eventually([this] { return !eventsOf(398).empty(); }));
    EXPECT_EQ(eventsOf(398)[0]["VariableData"]["Data"]["SerialNumber"], k9560);
    EXPECT_EQ(eventsOf(398)[0]["PhysicalLocation"], controllers[0]["Oem"]["PhysicalLocation"]);
}

// Failed list commands keep both (two in a row: one of them is the
// rebuild that the next factory pass reads); a library that lists none for
// a while (a controller reset) loses them until it lists them again, when
// both are back, registered for their events again: a drive pulled then
// raises 538.
TEST_F(DaemonMegaRAIDListChanges, FailedListsThenNoControllersForAWhileThenBothAgain)
{
    startHost();
    const Json::Value original = kyvtest::parsedJson(kyvtest::readFile(kyvtest::hostPath(kLibraryFixture)));
    changeFixture([](Json::Value& fixture) {
        fixture["faults"] = kyvtest::parsedJson(R"([{"type": 0, "cmd": 3, "times": 2, "status": 32770}])");
    });
    ASSERT_TRUE(eventually([] { return listReads(true) >= 1; }));
    // Some factory passes later: nothing was swept.
    const char kPass[] = "kyvMegaRAIDControllerFactory::discoverControllers";
    int passes = debugCount(kPass);
    ASSERT_TRUE(eventually([&] { return debugCount(kPass) >= passes + 3; }));
    EXPECT_FALSE(debugHas("No more LSI MegaRAID controllers remaining."));
    EXPECT_EQ(listReads(true), 2);
    EXPECT_TRUE(holdsBoth(nextInventory()));

    changeFixture([](Json::Value& fixture) { fixture["controllers"] = Json::Value(Json::arrayValue); });
    ASSERT_TRUE(eventually([this] { return debugHas("No more LSI MegaRAID controllers remaining."); }));
    changeFixture([&](Json::Value& fixture) { fixture = original; });
    ASSERT_TRUE(eventually([this] { return holdsBoth(nextInventory()); }));
    ASSERT_TRUE(
        eventually([this] { return debugCount("AEN Registration successful for [2] LSI MR controllers.") == 2; }));

    pullFirstDrive();
    ASSERT_TRUE(eventually([this] { return !eventsOf(538).empty(); }));
    EXPECT_EQ(eventsOf(538)[0]["VariableData"]["Data"]["SerialNumber"], kPulled);
}

// The library refuses its initialisation once at the start: the
// controllers appear at the next pass.
TEST_F(DaemonMegaRAIDListChanges, ARefusedInitialisationAtTheStart)
{
    generateHost();
    changeFixture([](Json::Value& fixture) {
        fixture["faults"] = kyvtest::parsedJson(R"([{"type": 0, "cmd": 0, "times": 1, "status": 32811}])");
    });
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    ASSERT_TRUE(eventually([this] { return holdsBoth(nextInventory()); }));
    EXPECT_TRUE(logHas("InitLib failed for MegaRAID SAS Controller!!"));
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdInitLib), 2);
}

// The second card listed only after the start: registered for its events
// too, so its volume going offline raises 681.
TEST_F(DaemonMegaRAIDListChanges, AControllerAddedAfterTheStart)
{
    generateHost();
    const Json::Value original = kyvtest::parsedJson(kyvtest::readFile(kyvtest::hostPath(kLibraryFixture)));
    changeFixture([](Json::Value& fixture) { fixture["controllers"].resize(1); });
    start();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    ASSERT_EQ(firstInventory()["HostDataCollection"]["StorageControllers"].size(), 1u);

    changeFixture([&](Json::Value& fixture) { fixture = original; });
    ASSERT_TRUE(eventually([this] { return holdsBoth(nextInventory()); }));
    ASSERT_TRUE(eventually([this] { return debugHas("AEN Registration successful for [2] LSI MR controllers."); }));

    changeLibrary([](Json::Value&, Json::Value& volumes) { volumes[0]["state"] = 0; }, 1);
    injectVolumeEvent(0x00fc, 2, 0, "State change on VD 00/0 from OPTIMAL(3) to OFFLINE(0)", 1);
    ASSERT_TRUE(eventually([this] { return !eventsOf(681).empty(); }));
    EXPECT_EQ(eventsOf(681)[0]["VariableData"]["Data"]["DurableName"], kRaid5);
}

// The 9560's drive information fails a few times in a row: a document
// without the drive is pushed, and then, unasked, one with it back.
TEST_F(DaemonMegaRAIDListChanges, AFailedDriveCommandAndTheDrivesReturnArePushed)
{
    startHost();
    std::size_t documents = inventories().size();
    // The drive's information is read twice a library rebuild (its list and
    // its volume's block size), and each controller's discovery rebuilds:
    // five failures in a row reach the 9560's own.
    changeFixture([](Json::Value& fixture) {
        fixture["faults"] =
            kyvtest::parsedJson(R"([{"type": 2, "cmd": 0, "ctrl": 0, "device": 8, "times": 5, "status": 32770}])");
    });
    long lost = -1;
    ASSERT_TRUE(eventually([&] {
        lost = pushedAt(documents, [](const Json::Value& document) {
            return findIn(document["Drives"], "SerialNumber", kPulled) == nullptr;
        });
        return lost >= 0;
    }));
    EXPECT_TRUE(eventually([&] {
        return pushedSince(static_cast<std::size_t>(lost) + 1, [](const Json::Value& document) {
            const Json::Value* mirror = findIn(document["Volumes"], "DurableName", kMirror);
            return findIn(document["Drives"], "SerialNumber", kPulled) != nullptr && mirror != nullptr &&
                   (*mirror)["Drives"].size() == 2;
        });
    }));
}
} // namespace
