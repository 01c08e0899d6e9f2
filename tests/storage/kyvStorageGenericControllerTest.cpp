// The generic SCSI-host controller over a generated sysfs tree: port status
// from the host's state attribute, the port numbers, the controller record,
// and the poll, removal and addition with their events at the simulated RMC.
#include "core/kyvJsonAggregator.h"
#include "core/kyvRefreshLoop.h"
#include "core/kyvRmcFixture.h"
#include "kyvsimHost.h"
#include "platform/physLocFixtures.h"
#include "resources/storage/kyvScsiHostLink.h"
#include "resources/storage/kyvStorageController.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace
{
const char kHost2[] = "/sys/class/scsi_host/host2";
const char kHost12[] = "/sys/class/scsi_host/host12";
const char kAddress[] = "0000:5e:00.0";
// A SmartRAID chipset with a board that only the any-board row lists.
const unsigned kChipset = 0x0a01d5a0;
// Sub-device 0x0a09 in the upper half and sub-vendor 0xd55a in the lower, matching the card in
// kDescription; kChipset is packed the same way from device and vendor.
const unsigned kBoard = 0x0a09d55a;
const char kAnyBoardModel[] = "Example SmartRAID 24G controller (placeholder)";
const char kPush[] = "Signalling for inventory push to RMC on cache build.";
const char kRebuild[] = "Invalidating inventory cache.";
const char kRemovedDrive[] = "Unable to determine the transport protocol of the disk drive.";

// The loops' clock, frozen where a test puts it.
std::atomic<long> gNow{1800000000};
// Has the signature of clock_gettime and reports success with 0. The time moves when a test
// changes gNow, and no test puts it back, so tests take their start from gNow instead of assuming
// its first value.
int frozenClock(clockid_t, timespec* now)
{
    now->tv_sec = gNow.load();
    now->tv_nsec = 0;
    return 0;
}

const char kDescription[] = R"({
  "pci": {"devices": [
    {"address": "0000:5e:00.0", "vendorId": "0xd5a0", "deviceId": "0x0a01", "subVendorId": "0xd55a",
     "subDeviceId": "0x0a09", "vendorName": "Example", "deviceName": "RAID", "classId": "0x0104"}]},
  "storage": {"hosts": [
    {"number": 2, "pci": "0000:5e:00.0", "layout": "far", "ata": 3,
     "attributes": {"firmware_revision": "FW-1", "board_tracer": "BT0001"}},
    {"number": 12, "pci": "0000:5e:00.0", "layout": "near"}]}
})";

// Sets the identity and the ports directly, without a factory, and opens the protected records so
// that tests can compare what was found with what was last reported.
class Probe : public kyvStorageController
{
public:
    Probe(unsigned chipset, unsigned board, std::vector<std::string> ports, std::atomic<bool>* gone = nullptr,
          const char* address = kAddress)
        : destroyed(gone)
    {
        chipsetID = chipset;
        boardID = board;
        pciLocation = address;
        portList = std::move(ports);
        foundOnFirstDiscoveryPass = true;
    }
    // Lets a test see the moment the last reference goes. The flag must outlive the controller.
    ~Probe() override
    {
        if (destroyed != nullptr)
        {
            destroyed->store(true);
        }
    }
    // Replaces the real drive query with a lookup by serial number. A drive that is not in the
    // script keeps its state and health; a scripted state other than Running also turns the health
    // Critical.
    int discoverPhysicalDiskStatus(kyvDiskInfo& disk) override
    {
        ++statusCalls;
        auto found = script.find(disk.getSerialNumber());
        if (found != script.end())
        {
            disk.setState(found->second);
            disk.setHealth(found->second == KYV_STATE_RUNNING ? KYV_HEALTH_OK : KYV_HEALTH_CRITICAL);
        }
        return 0;
    }
    // Fills the current and the last reported list alike, so a poll sees no difference until the
    // script changes a drive. Setting just one list would raise an event by itself.
    void setDrives(const std::vector<kyvDiskInfo>& drives)
    {
        physicalDrives = drives;
        lastEventedPhysicalDrives = drives;
    }

    std::map<std::string, KYV_RESOURCE_STATE> script;
    int statusCalls = 0;
    std::atomic<bool>* destroyed;
    using kyvStorageController::eventFlags;
    using kyvStorageController::lastEventedControllerInventory;
    using kyvStorageController::lastEventedPhysicalDrives;
    using kyvStorageController::physicalDrives;
};

kyvDiskInfo drive(const std::string& serial, bool missing = false)
{
    kyvDiskInfo disk;
    disk.setSerialNumber(serial);
    disk.setPhysicalLocation("00A1B2C3D4E5F601");
    disk.setState(KYV_STATE_RUNNING);
    disk.setHealth(KYV_HEALTH_OK);
    disk.setDeviceMissing(missing);
    return disk;
}

struct Seen
{
    int id;
    std::string text;
};

// Runs the controller against a generated sysfs tree and a frozen clock, while the events it sends
// are collected by the simulated RMC of the base fixture.
class GenericController : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the steps below write into the test's root
        // directory.
        kyvtest::RmcFixture::SetUp();
        kyvRefreshLoop::setClockReader(&frozenClock);
        kyvsim::HostRoot host;
        std::string error;
        ASSERT_TRUE(kyvsim::hostFromJson(kyvtest::parsedJson(kDescription), host, error)) << error;
        ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
        // The controller's card sits in an add-in slot with a GeoID.
        physlocfixture::startHost(physlocfixture::kQz);
        kyvJsonAggregator::firstInventoryPushComplete = true;
        // Cleared last, so that lines logged during the setup do not count in a test.
        kyvtest::clearLog();
    }
    void TearDown() override
    {
        kyvRefreshLoop::setClockReader(nullptr);
        kyvtest::RmcFixture::TearDown();
    }

    static void setState(const std::string& port, const std::string& text)
    {
        kyvtest::writeHostFile(port + "/state", text);
    }
    // The host directory stays and the state attribute alone disappears, which the controller
    // reads as Offline.
    static void removeState(const std::string& port) { unlink(kyvtest::hostPath(port + "/state").c_str()); }

    // Gives all events since the test began, oldest first. The list is never emptied between
    // polls, so an unchanged list after a poll means that nothing new was sent.
    std::vector<Seen> events() const
    {
        std::vector<Seen> seen;
        for (const std::string& text : payloads("MPEventGen"))
        {
            Json::Value event = kyvtest::parsedJson(text);
            seen.push_back({event["ID"].asInt(), event["VariableData"]["EventInfo"].asString()});
        }
        return seen;
    }
    std::vector<int> eventIds() const
    {
        std::vector<int> ids;
        for (const Seen& one : events())
        {
            ids.push_back(one.id);
        }
        return ids;
    }
};

// ---- Port status ------------------------------------------------------------

struct PortCase
{
    const char* name;
    const char* stateText; // null: no state file
    long stampAgo;         // -1: a stamp of 0
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
    long expectedStampAgo; // -1: 0
    const char* debugLine;
};

void PrintTo(const PortCase& c, std::ostream* out)
{
    *out << c.name;
}

// Names match in any letter case, with or without a line end. Recovery is held back for 60
// seconds: a stamp 59 seconds old still gives Running and OK, one of 60 gives Recovery and
// Warning. Running, Created, Recovering and unknown texts reset the stamp to 0, while a vanished
// file leaves it alone.
const PortCase kPortCases[] = {
    {"RunningLowerCase", "running\n", 30, KYV_STATE_RUNNING, KYV_HEALTH_OK, -1, nullptr},
    {"Created", "Created\n", -1, KYV_STATE_CREATED, KYV_HEALTH_OK, -1, nullptr},
    {"RecoveringIsNoGrace", "Recovering", 10, KYV_STATE_RECOVERING, KYV_HEALTH_CRITICAL, -1, nullptr},
    {"RecoveryFirstSeen", "Recovery\n", -1, KYV_STATE_RUNNING, KYV_HEALTH_OK, 0,
     "Controller port [/sys/class/scsi_host/host2] went into recovery mode."},
    {"Recovery59", "RECOVERY\n", 59, KYV_STATE_RUNNING, KYV_HEALTH_OK, 59, nullptr},
    {"Recovery60", "recovery\n", 60, KYV_STATE_RECOVERY, KYV_HEALTH_WARNING, 60,
     "Controller port [/sys/class/scsi_host/host2] in recovery mode for atleast 60 seconds."},
    {"HostStateOutsideTheTable", "blocked\n", 10, KYV_STATE_UNKNOWN, KYV_HEALTH_CRITICAL, -1, nullptr},
    {"StateFileVanished", nullptr, 10, KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL, 10, nullptr},
};

class PortStatus : public GenericController, public ::testing::WithParamInterface<PortCase>
{
};

TEST_P(PortStatus, FollowsTheHostStateWithTheRecoveryGrace)
{
    const PortCase& c = GetParam();
    if (c.stateText == nullptr)
    {
        removeState(kHost2);
    }
    else
    {
        setState(kHost2, c.stateText);
    }
    const long now = gNow.load();
    kyvStorageControllerPortInfo port;
    port.setOSInstanceName(kHost2);
    // A stamp of 0 means that no recovery is under way. In the first-seen case the call must then
    // put in the present time, an age of 0.
    port.setLastRecoveryTimestamp(c.stampAgo < 0 ? 0 : now - c.stampAgo);
    Probe controller(kChipset, kBoard, {kHost2});

    EXPECT_EQ(controller.discoverControllerPortStatus(port), 0);
    // Compares names instead of numbers, so a failure shows readable states. The std::string on
    // one side makes this a comparison of text and not of pointers.
    EXPECT_EQ(kyvResourceStateName(port.getState()), std::string(kyvResourceStateName(c.state)));
    EXPECT_EQ(port.getHealth(), c.health);
    EXPECT_EQ(port.getLastRecoveryTimestamp(), c.expectedStampAgo < 0 ? 0 : now - c.expectedStampAgo);
    if (c.debugLine != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, c.debugLine));
    }
}

INSTANTIATE_TEST_SUITE_P(States, PortStatus, ::testing::ValuesIn(kPortCases), kyvtest::CaseName());

TEST_F(GenericController, PortNumbersComeFromTheLinkAndThePath)
{
    Probe controller(kChipset, kBoard, {kHost2, kHost12, "/sys/class/scsi_host/", "/sys/class/scsi_host/host99"});
    // The far layout puts an ata3 part into host2's link, as kDescription asks. The near layout of
    // host12 has none, which gives -1.
    EXPECT_EQ(controller.getATADeviceNumberForControllerPort(0), 3);
    EXPECT_EQ(controller.getATADeviceNumberForControllerPort(1), -1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "No ATA device number found for /sys/class/scsi_host/host12 ("));
    EXPECT_EQ(controller.getATADeviceNumberForControllerPort(3), -1);
    // The 2 is ENOENT: host99 was never created. A missing link and a link without an ATA part
    // both give -1, but they log different lines.
    EXPECT_TRUE(kyvtest::logContainsAt(
        LOG_DEBUG, "Unable to determine ATA port number for /sys/class/scsi_host/host99. readlink failed! (2)"));

    EXPECT_EQ(controller.getHostNumberForControllerPort(1), 12);
    // The path contains the word host in scsi_host, but no digits follow it, so it gives no
    // number.
    EXPECT_EQ(controller.getHostNumberForControllerPort(2), -1);
    // A path longer than any fixed buffer still gives its number.
    std::string longPath = "/sys/class/scsi_host/" + std::string(300, 'x') + "/host77";
    // The path is 328 characters long: 21 for the class directory, 300 of filler and 7 for
    // /host77. Cutting it at 256 would lose the number.
    Probe longOne(kChipset, kBoard, {longPath});
    EXPECT_EQ(longOne.getHostNumberForControllerPort(0), 77);
    // The number may also stand in front, with a long part after it that has nothing to add.
    Probe hostFirst(kChipset, kBoard, {"/host5/" + std::string(300, 'y')});
    EXPECT_EQ(hostFirst.getHostNumberForControllerPort(0), 5);
}

// An empty address and -1 stand for a part that the text does not give.
struct LinkCase
{
    const char* name;
    const char* target;
    const char* address;
    int ata;
    int host;
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

const LinkCase kLinkCases[] = {
    {"Near", "../../devices/pci0000:5e/0000:5e:00.0/host12/scsi_host/host12", "0000:5e:00.0", -1, 12},
    {"FarThroughAta", "../../devices/pci0000:00/0000:00:17.0/ata3/host2/scsi_host/host2", "0000:00:17.0", 3, 2},
    {"BridgeThenCard", "/0000:00:01.0/0000:3c:00.0/host20", "0000:3c:00.0", -1, 20},
    {"CutAtTheEnd", "../../devices/pci0000:00/0000:3d:0", "", -1, -1},
    {"CutLastKeepsTheWholeOne", "/0000:00:01.0/0000:3c", "0000:00:01.0", -1, -1},
    {"LongerGivesItsFirstTwelve", "/0000:3c:00.00/host1", "0000:3c:00.0", -1, 1},
    {"Garbage", "/0000:zz:00.0/ata/hostx", "", -1, -1},
    {"OnlyTheFirstAtaCounts", "/ata_port/ata5/host3", "", -1, 3},
    {"NumberBeyondInt", "/ata99999999999/host-4", "", -1, -4},
    {"Empty", "", "", -1, -1},
};

class LinkTarget : public ::testing::TestWithParam<LinkCase>
{
};

// The three readers take the same text but do not depend on one another: a target without a usable
// address can still give its host number, as /ata_port/ata5/host3 gives 3.
TEST_P(LinkTarget, GivesOnlyWhatTheTextHolds)
{
    const LinkCase& c = GetParam();
    EXPECT_EQ(kyvPciAddressFromLinkTarget(c.target), c.address);
    EXPECT_EQ(kyvAtaNumberFromLinkTarget(c.target), c.ata);
    EXPECT_EQ(kyvHostNumberFromPath(c.target), c.host);
}

INSTANTIATE_TEST_SUITE_P(Texts, LinkTarget, ::testing::ValuesIn(kLinkCases), kyvtest::CaseName());

// ---- The controller record ---------------------------------------------------

TEST_F(GenericController, DiscoveryFillsTheRecordFromTheHosts)
{
    Probe controller(kChipset, kBoard, {kHost2, kHost12});
    kyvStorageControllerInfo record;
    EXPECT_EQ(controller.discoverInventory(record), 0);

    EXPECT_EQ(record.getChipsetID(), kChipset);
    EXPECT_EQ(record.getBoardID(), kBoard);
    // The board matches no row of its own, so the any-board row supplies the model name and the
    // part number stays empty.
    EXPECT_EQ(record.getModel(), kAnyBoardModel);
    EXPECT_EQ(record.getPartNumber(), "");
    // Among the two hosts just host2 has these attributes in kDescription, so the controller's
    // firmware and serial number come from that port.
    EXPECT_EQ(record.getFirmwareVersion(), "FW-1");
    EXPECT_EQ(record.getSerialNumber(), "BT0001");
    EXPECT_EQ(record.getProtocol(), "SAS/SATA");
    EXPECT_TRUE(kyvStorageLocationUsable(record.getPhysicalLocation()));
    EXPECT_EQ(record.getPhysicalLocation().size(), 16u);
    // Made of the word PCI, the card's address and the GeoID of its slot, with a blank between
    // them.
    EXPECT_EQ(record.getDescription(), "PCI 0000:5e:00.0 r001u02p1i05");
    EXPECT_EQ(record.getState(), KYV_STATE_RUNNING);
    EXPECT_EQ(record.getHealth(), KYV_HEALTH_OK);
    // Guards the indexes below. The ports keep the order in which the controller was given them.
    ASSERT_EQ(record.getControllerPortListSize(), 2u);
    EXPECT_EQ(record.getControllerPort(0).getOSInstanceName(), kHost2);
    EXPECT_EQ(record.getControllerPort(0).getDriverName(), "simsas");
    EXPECT_EQ(record.getControllerPort(0).getATADeviceNumber(), 3);
    EXPECT_EQ(record.getControllerPort(1).getOSInstanceName(), kHost12);
    EXPECT_EQ(record.getControllerPort(1).getATADeviceNumber(), -1);
    EXPECT_TRUE(kyvtest::logContains("/sys/class/scsi_host/host2/firmware_revision: SCSI HOST HBA Firmware: FW-1"));
    // A readable firmware version at the first discovery asks for a push.
    EXPECT_EQ(kyvtest::logCount(kPush), 1);
}

TEST_F(GenericController, AnUnlistedModelOrSlotGivesEmptyFields)
{
    // No table row has this chipset. Discovery still succeeds and leaves the fields empty, so
    // callers cannot take 0 as a sign that the model is known.
    Probe unlisted(0x12345678, 0, {kHost12});
    kyvStorageControllerInfo record;
    EXPECT_EQ(unlisted.discoverInventory(record), 0);
    EXPECT_EQ(record.getModel(), "");
    EXPECT_EQ(record.getPartNumber(), "");

    // A GeoID of "NotAvailable" leaves no trailing blank.
    for (const char* address : {physlocfixture::kNoGeoID, physlocfixture::kUnlisted})
    {
        Probe elsewhere(kChipset, kBoard, {kHost12}, nullptr, address);
        elsewhere.discoverInventory(record);
        EXPECT_EQ(record.getDescription(), std::string("PCI ") + address);
    }
}

struct FirmwareCase
{
    const char* name;
    const char* before;
    const char* after; // null: the attribute is gone
    bool push;
};

void PrintTo(const FirmwareCase& c, std::ostream* out)
{
    *out << c.name;
}

// The texts are compared exactly, so a change of letter case counts as new firmware. A missing
// attribute reads as an empty text, which differs from FW-1 and asks for a push as well.
const FirmwareCase kFirmwareCases[] = {
    {"Unchanged", "FW-1", "FW-1", false},
    {"Missing", "FW-1", nullptr, true},
    {"CaseOnly", "fw-1", "FW-1", true},
};

class FirmwareChange : public GenericController, public ::testing::WithParamInterface<FirmwareCase>
{
};

TEST_P(FirmwareChange, AsksForAPushWhenTheTextDiffers)
{
    const FirmwareCase& c = GetParam();
    const std::string attribute = std::string(kHost2) + "/firmware_revision";
    kyvtest::writeHostFile(attribute, std::string(c.before) + "\n");
    Probe controller(kChipset, kBoard, {kHost2});
    kyvStorageControllerInfo record;
    // Gives the second discovery a text to compare with. It asks for a push of its own, as a first
    // readable version does, so the log is cleared before the change.
    controller.discoverInventory(record);
    kyvtest::clearLog();
    if (c.after == nullptr)
    {
        unlink(kyvtest::hostPath(attribute).c_str());
    }
    else
    {
        kyvtest::writeHostFile(attribute, std::string(c.after) + "\n");
    }
    controller.discoverInventory(record);
    EXPECT_EQ(record.getFirmwareVersion(), c.after == nullptr ? "" : c.after);
    EXPECT_EQ(kyvtest::logCount(kPush), c.push ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, FirmwareChange, ::testing::ValuesIn(kFirmwareCases), kyvtest::CaseName());

TEST_F(GenericController, ARemovedControllerReturnsItsLastRecord)
{
    Probe controller(kChipset, kBoard, {kHost12});
    // With events switched off, the empty event list at the end would prove nothing.
    controller.eventFlags = kyvStorageController::EVENT_FLAG_ENABLED;
    kyvStorageControllerInfo first;
    controller.discoverInventory(first);
    controller.markRemoved();
    // After the removal both files change, so a fresh read would show up as an Offline port or as
    // firmware FW-9 instead of the first record.
    removeState(kHost12);
    kyvtest::writeHostFile(std::string(kHost12) + "/firmware_revision", "FW-9\n");

    kyvStorageControllerInfo again;
    EXPECT_EQ(controller.discoverInventory(again), 0);
    EXPECT_EQ(again.getVariableData(), first.getVariableData());
    EXPECT_EQ(again.getControllerPort(0).getState(), KYV_STATE_RUNNING);
    EXPECT_TRUE(kyvtest::logContains("0000:5e:00.0: Return last known inventory for removed controller."));
    EXPECT_TRUE(events().empty());
}

// ---- Poll, removal and addition -----------------------------------------------

// A discovered single-port controller with its events on.
std::unique_ptr<Probe> watchedController(std::atomic<bool>* gone = nullptr)
{
    // The pointer deletes the object directly and ignores the reference count. A test that lets
    // the count decide has to release the pointer first.
    std::unique_ptr<Probe> controller(new Probe(kChipset, kBoard, {kHost12}, gone));
    kyvStorageControllerInfo record;
    // The discovery must come before the events are enabled and polled: it fills the records that
    // a later poll compares with.
    controller->discoverInventory(record);
    controller->enableEvents();
    return controller;
}

TEST_F(GenericController, APortGoingOfflineRaises398AndAsksForARebuild)
{
    std::unique_ptr<Probe> controller = watchedController();
    kyvtest::clearLog();
    // Nothing has changed since the discovery, so this poll must stay silent. It shows that the
    // event below is due to the removed state file.
    controller->poll();
    EXPECT_FALSE(kyvtest::logContains("Detected port status change"));
    EXPECT_FALSE(kyvtest::logContains(kRebuild));
    EXPECT_TRUE(events().empty());

    removeState(kHost12);
    controller->poll();
    // The brackets hold the new state, the old state, the new health and the old health, in that
    // order.
    EXPECT_TRUE(kyvtest::logContainsAt(
        LOG_INFO, "/sys/class/scsi_host/host12: Detected port status change. [Offline, Running, Critical, OK]"));
    EXPECT_EQ(eventIds(), std::vector<int>({398}));
    EXPECT_EQ(kyvtest::logCount(kRebuild), 1);
    EXPECT_EQ(controller->getInventory().getState(), KYV_STATE_OFFLINE);
    // The last reported record has to move along with the current one; otherwise the next poll
    // would find the same difference and raise 398 again.
    EXPECT_EQ(controller->lastEventedControllerInventory.getState(), KYV_STATE_OFFLINE);

    // Compared with what was reported now: nothing more.
    controller->poll();
    EXPECT_EQ(eventIds(), std::vector<int>({398}));
}

TEST_F(GenericController, RecoveryIsJudgedAcrossPolls)
{
    std::unique_ptr<Probe> controller = watchedController();
    const long start = gNow.load();
    setState(kHost12, "Recovery");
    // The first sight of Recovery sets the stamp to the present time but still reports Running, so
    // a short recovery raises nothing.
    controller->poll();
    EXPECT_EQ(controller->getInventory().getControllerPort(0).getLastRecoveryTimestamp(), start);
    EXPECT_EQ(controller->getInventory().getControllerPort(0).getState(), KYV_STATE_RUNNING);
    // Still one second inside the grace period; the next step brings the age to exactly 60, the
    // first value that counts as Recovery.
    gNow += 59;
    controller->poll();
    EXPECT_FALSE(kyvtest::logContains("Detected port status change"));
    gNow += 1;
    controller->poll();
    kyvStorageControllerPortInfo port = controller->getInventory().getControllerPort(0);
    EXPECT_EQ(port.getState(), KYV_STATE_RECOVERY);
    EXPECT_EQ(port.getHealth(), KYV_HEALTH_WARNING);
    // The stamp stays at the first sighting. If a poll renewed it, the age would never reach 60
    // and a stuck recovery would go unnoticed.
    EXPECT_EQ(port.getLastRecoveryTimestamp(), start);
    EXPECT_TRUE(kyvtest::logContains("Detected port status change. [Recovery, Running, Warning, OK]"));
    // The port's own state is Recovery, but the controller as a whole is then reported as
    // Recovering, a different value.
    EXPECT_EQ(controller->getInventory().getState(), KYV_STATE_RECOVERING);

    // A discovery carries the stamp over: still past the grace period.
    kyvStorageControllerInfo record;
    controller->discoverInventory(record);
    EXPECT_EQ(record.getControllerPort(0).getState(), KYV_STATE_RECOVERY);
    EXPECT_EQ(record.getControllerPort(0).getLastRecoveryTimestamp(), start);
}

TEST_F(GenericController, ADriveFailingBetweenPollsRaises538)
{
    std::unique_ptr<Probe> controller = watchedController();
    controller->setDrives({drive("D1"), drive("D2")});
    // Just D1 is scripted. D2 keeps its state, so one event must come out although both drives are
    // asked.
    controller->script["D1"] = KYV_STATE_FAILED;
    controller->poll();
    EXPECT_EQ(eventIds(), std::vector<int>({538}));
    EXPECT_EQ(kyvtest::logCount(kRebuild), 1);
    EXPECT_EQ(controller->lastEventedPhysicalDrives[0].getState(), KYV_STATE_FAILED);
    // One status query per drive in a single poll.
    EXPECT_EQ(controller->statusCalls, 2);
}

TEST_F(GenericController, PollReadsNothingWhenSwitchedOff)
{
    struct Setting
    {
        const char* name;
        bool enable;
        std::uint32_t switches;
        bool removed;
    };
    const Setting settings[] = {
        {"NeverEnabled", false, 0, false},
        {"PortAndDriveWatchOff", true,
         kyvStorageController::EVENT_FLAG_NO_PORT_WATCH | kyvStorageController::EVENT_FLAG_NO_DRIVE_WATCH, false},
        {"Removed", true, 0, true},
    };
    for (const Setting& s : settings)
    {
        SCOPED_TRACE(s.name);
        // The round before removed the state file. Without this line the discovery would start
        // from Offline and the poll would have no change to miss.
        setState(kHost12, "running");
        Probe controller(kChipset, kBoard, {kHost12});
        kyvStorageControllerInfo record;
        controller.discoverInventory(record);
        controller.setDrives({drive("D1")});
        // A failed drive and, further down, a missing state file are both waiting, so a poll that
        // read either would give itself away.
        controller.script["D1"] = KYV_STATE_FAILED;
        if (s.enable)
        {
            controller.enableEvents();
        }
        // Added to what enableEvents has set, so the events stay on and the two watches alone are
        // switched off.
        controller.eventFlags |= s.switches;
        if (s.removed)
        {
            controller.markRemoved();
        }
        removeState(kHost12);
        kyvtest::clearLog();
        controller.poll();
        // No drive was asked, which is stronger than no event being sent: the poll must stop
        // before the reading.
        EXPECT_EQ(controller.statusCalls, 0);
        EXPECT_EQ(controller.getInventory().getState(), KYV_STATE_RUNNING);
        EXPECT_FALSE(kyvtest::logContains(kRebuild));
        // The list covers the earlier rounds too, so one stray event would fail the rounds after
        // it as well.
        EXPECT_TRUE(events().empty());
    }
}

TEST_F(GenericController, RemovalReportsTheControllerAndItsDrivesAndReleasesTheReference)
{
    for (bool eventsOn : {true, false})
    {
        SCOPED_TRACE(eventsOn ? "events on" : "events off");
        std::atomic<bool> gone{false};
        // From here on the reference count owns the object. Left in the unique_ptr, it would be
        // deleted a second time after the last reference is dropped.
        Probe* controller = watchedController(&gone).release();
        if (!eventsOn)
        {
            controller->disableEvents();
        }
        // P1 is already marked missing. The removal must not report it again, nor change its
        // state, so D1 alone leads to a 538.
        controller->setDrives({drive("D1"), drive("P1", true)});
        // Events add up over both rounds, so the second round has to skip those of the first.
        const std::size_t before = events().size();
        // The removal gives up the reference the object was created with. Without this extra one
        // the object would be gone before its records can be checked.
        controller->takeReference();
        controller->processDeviceRemoval();
        EXPECT_FALSE(gone.load());
        EXPECT_TRUE(controller->isRemoved());

        const std::vector<Seen> all = events();
        const std::vector<Seen> seen(all.begin() + static_cast<long>(before), all.end());
        if (eventsOn)
        {
            ASSERT_EQ(seen.size(), 2u);
            // The controller's event comes before those of its drives.
            EXPECT_EQ(seen[0].id, 398);
            EXPECT_EQ(seen[1].id, 538);
            EXPECT_EQ(seen[1].text, kRemovedDrive);
        }
        else
        {
            EXPECT_TRUE(seen.empty());
        }
        // These checks run in both rounds: switching the events off silences the reports, but the
        // records still have to turn Offline.
        kyvStorageControllerInfo record = controller->getInventory();
        EXPECT_EQ(record.getControllerPort(0).getState(), KYV_STATE_OFFLINE);
        EXPECT_EQ(record.getControllerPort(0).getHealth(), KYV_HEALTH_CRITICAL);
        EXPECT_EQ(record.getState(), KYV_STATE_OFFLINE);
        std::vector<kyvDiskInfo> drives = controller->getPhysicalDrivesInventory();
        EXPECT_EQ(drives[0].getState(), KYV_STATE_OFFLINE);
        EXPECT_EQ(drives[0].getEventInfoString(), kRemovedDrive);
        EXPECT_EQ(drives[1].getState(), KYV_STATE_RUNNING);
        // The last reported list follows the removal even when no event was sent.
        EXPECT_EQ(controller->lastEventedPhysicalDrives[0].getState(), KYV_STATE_OFFLINE);
        // Ours was the last reference left.
        controller->dropReference();
        EXPECT_TRUE(gone.load());
    }
}

TEST_F(GenericController, AdditionTakesOverThePreviousObjectsRecords)
{
    std::unique_ptr<Probe> previous = watchedController();
    previous->setDrives({drive("D1")});
    Probe fresh(kChipset, kBoard, {kHost12});
    // A null predecessor is allowed and means there is nothing to take over: the record stays as a
    // default one and no flags are set.
    fresh.processDeviceAddition(nullptr);
    EXPECT_EQ(fresh.getInventory().getVariableData(), kyvStorageControllerInfo().getVariableData());
    EXPECT_EQ(fresh.eventFlags, 0u);

    fresh.processDeviceAddition(previous.get());
    EXPECT_EQ(fresh.getInventory().getVariableData(), previous->getInventory().getVariableData());
    EXPECT_EQ(fresh.getPhysicalDrivesInventory().size(), 1u);
    // The last reported drives come along as well, so a poll of the new object compares with what
    // was already reported and does not repeat old events.
    EXPECT_EQ(fresh.lastEventedPhysicalDrives.size(), 1u);
    // The predecessor had its events on, so the new object continues with them on without a call
    // to enableEvents.
    EXPECT_EQ(fresh.eventFlags, previous->eventFlags);
}

} // namespace
