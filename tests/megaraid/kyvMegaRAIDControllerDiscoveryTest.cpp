/*
 * Checks how a MegaRAID controller turns the library's cache entries into drive and volume
 * records, first on single entries, then on a host with one or two cards, and last on a generated
 * demo host. Most tests discover once, alter the live records or what the library lists, and
 * discover again, to see what carries over. The controller's own list and the result handed to the
 * caller differ: a device that vanished stays in the former as a missing placeholder but is left
 * out of the latter. Reads from another thread must see such a list whole.
 */
#include "kyvMegaRAIDDiscoveryHost.h"

#include "kyvsimHost.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"

#include <atomic>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

// MegaRAID drive and volume discovery over the stand-in storage library.
using namespace kyvmrtest;

// One drive record from one cache entry: the state by its name in any
// letter case, the health by its code, the slot from enclosure and slot.
TEST(MegaRAIDDriveAttributes, StateHealthAndSlotFromTheEntry)
{
    struct Case
    {
        const char* stateText;
        std::uint32_t healthCode;
        std::uint32_t enclosure;
        std::uint32_t slot;
        KYV_RESOURCE_STATE state;
        KYV_RESOURCE_HEALTH health;
        const char* slotText;
    };
    // State and health are translated independently of each other. The state text must match in
    // full apart from letter case: "UNCONFIGURED BAD" is known, while "Online " with its trailing
    // space becomes KYV_STATE_UNKNOWN. Codes 1, 2 and 4 give OK, warning and critical; 0, 3, 5 and
    // 0xFFFFFFFF give unknown. The last row pins the slot text as unsigned: the largest value
    // prints as 4294967295, not as -1.
    const Case cases[] = {
        {"online", 1, 252, 0, KYV_STATE_ONLINE, KYV_HEALTH_OK, "252:0"},
        {"UNCONFIGURED BAD", 4, 252, 1, KYV_STATE_UNCONFIGURED_BAD, KYV_HEALTH_CRITICAL, "252:1"},
        {"Failed", 2, 64, 7, KYV_STATE_FAILED, KYV_HEALTH_WARNING, "64:7"},
        {"Spun down", 3, 0, 0, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN, "0:0"},
        {"Online ", 0, 1, 2, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN, "1:2"},
        {"Rebuild", 5, 1, 2, KYV_STATE_REBUILD, KYV_HEALTH_UNKNOWN, "1:2"},
        {"", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN, "4294967295:4294967295"},
    };
    Controller controller(0);
    for (const Case& c : cases)
    {
        kyvStoreLibInterface::PD_INFO entry;
        entry.serialNumber = "WFK0AB12";
        entry.model = "ST1200MM0009";
        entry.capacityBytes = 1200243695616ULL;
        entry.protocol = "SAS";
        entry.mediaType = "HDD";
        entry.firmwareVersion = "C003";
        entry.vendor = "SEAGATE";
        entry.stateText = c.stateText;
        entry.healthCode = c.healthCode;
        entry.enclDeviceId = c.enclosure;
        entry.slotNumber = c.slot;
        // A new record for each row, so that a value left from the row before cannot satisfy a
        // check.
        kyvDiskInfo drive;
        controller.discoverPhysicalDiskAttributes(drive, entry);
        EXPECT_EQ(drive.getState(), c.state) << c.stateText;
        EXPECT_EQ(drive.getHealth(), c.health) << c.healthCode;
        EXPECT_EQ(drive.getSlot(), c.slotText);
        // The event status is discovery's to set.
        EXPECT_EQ(drive.getEventState(), KYV_STATE_UNKNOWN);
        EXPECT_EQ(drive.getSerialNumber(), "WFK0AB12");
        EXPECT_EQ(drive.getModel(), "ST1200MM0009");
        EXPECT_EQ(drive.getCapacityBytes(), 1200243695616ULL);
        EXPECT_EQ(drive.getProtocol(), "SAS");
        EXPECT_EQ(drive.getMediaType(), "HDD");
        EXPECT_EQ(drive.getRevision(), "C003");
        EXPECT_EQ(drive.getManufacturer(), "SEAGATE");
        // A controller the library does not list has no model with bays.
        EXPECT_EQ(drive.getPhysicalLocation(), kNoLocation);
    }
}

namespace
{
// A drive expected in the result of one card, where card is the index into the case's cards. Rows
// for the same card stand in the order in which discovery must return them, and eventStatusCarried
// means that the status set between the two discoveries survived the second.
struct ExpectedDrive
{
    std::size_t card;
    std::string serial;
    std::string slot;
    int bay; // -1: no location
    bool eventStatusCarried = false;
};

// One host and what its discoveries must give. An empty after means a single discovery, so the
// expectations then describe the first result; otherwise they describe the second. The
// manufacturer stands last with a default so that rows may leave it out.
struct DriveCase
{
    const char* name;
    const char* family;
    std::vector<Card> cards;
    // What the library lists at the second discovery, when there is one.
    std::vector<Card> after;
    std::vector<ExpectedDrive> expected;
    // Records of the first card's list, missing placeholders included.
    std::size_t listed;
    std::vector<std::string> debugLines;
    const char* manufacturer = "QEL";
};

void PrintTo(const DriveCase& c, std::ostream* os)
{
    *os << c.name;
}

class MegaRAIDDriveDiscovery : public ::testing::TestWithParam<DriveCase>
{
};

// Discovers every card, and where the case has a second listing, marks the live drives, swaps the
// listing and discovers again. The results are then checked by order, by field and against the
// controller's own list with its placeholders.
TEST_P(MegaRAIDDriveDiscovery, DrivesOfTheCacheWithSlotsBaysAndCarriedStatus)
{
    const DriveCase& c = GetParam();
    Host host(c.family, c.manufacturer, c.cards);
    std::vector<std::vector<kyvDiskInfo>> found;
    for (std::size_t card = 0; card < c.cards.size(); ++card)
    {
        found.push_back(host.drives(card));
    }
    if (!c.after.empty())
    {
        // The event analysis leaves its last reported status on every drive.
        for (std::size_t card = 0; card < c.cards.size(); ++card)
        {
            for (kyvDiskInfo& drive : host[card].physicalDrives)
            {
                // Degraded and warning differ from the online and OK a newly found drive starts
                // with, so the later checks can tell a carried status from a fresh one. The marks
                // go on the controller's own records, since those are what the next discovery
                // compares with.
                drive.setEventState(KYV_STATE_DEGRADED);
                drive.setEventHealth(KYV_HEALTH_WARNING);
            }
        }
        host.change(c.after);
        for (std::size_t card = 0; card < c.cards.size(); ++card)
        {
            found[card] = host.drives(card);
        }
    }

    // Splits the expected rows by card. A card without rows keeps an empty list, so drives found
    // there unexpectedly fail as well.
    std::vector<std::vector<std::string>> expectedSerials(c.cards.size());
    for (const ExpectedDrive& expected : c.expected)
    {
        expectedSerials[expected.card].push_back(expected.serial);
    }
    for (std::size_t card = 0; card < c.cards.size(); ++card)
    {
        // This also guards the field checks below: they look drives up by serial number and would
        // check nothing for a drive that was not found.
        EXPECT_EQ(serialsOf(found[card]), expectedSerials[card]) << "card " << card;
    }
    for (const ExpectedDrive& expected : c.expected)
    {
        // The search stays within one card because a serial number can appear on both: kC is on
        // each card of second_box_starts_at_bay_8, with bay 3 on one and no location on the other.
        for (const kyvDiskInfo& drive : found[expected.card])
        {
            if (drive.getSerialNumber() != expected.serial)
            {
                continue;
            }
            SCOPED_TRACE(expected.serial);
            EXPECT_EQ(drive.getSlot(), expected.slot);
            EXPECT_EQ(drive.getState(), KYV_STATE_ONLINE);
            EXPECT_EQ(drive.getHealth(), KYV_HEALTH_OK);
            if (expected.bay < 0)
            {
                EXPECT_EQ(drive.getPhysicalLocation(), kNoLocation);
            }
            else
            {
                // Checked on its own so that the comparison below cannot succeed with both sides
                // being kNoLocation.
                EXPECT_NE(drive.getPhysicalLocation(), kNoLocation);
                EXPECT_EQ(drive.getPhysicalLocation(), bayLocation(c.cards[expected.card].pci, expected.bay));
            }
            EXPECT_EQ(drive.getEventState(), expected.eventStatusCarried ? KYV_STATE_DEGRADED : KYV_STATE_ONLINE);
            EXPECT_EQ(drive.getEventHealth(), expected.eventStatusCarried ? KYV_HEALTH_WARNING : KYV_HEALTH_OK);
            EXPECT_FALSE(drive.getDeviceMissing());
        }
    }
    const std::vector<kyvDiskInfo> listed = host[0].getPhysicalDrivesInventory();
    EXPECT_EQ(listed.size(), c.listed);
    // Placeholders come after the drives that are present. In moved_drive two drives are found and
    // three records listed, so the record at index 2 must be the missing one.
    for (std::size_t i = found[0].size(); i < listed.size(); ++i)
    {
        EXPECT_TRUE(listed[i].getDeviceMissing()) << listed[i].getSerialNumber();
    }
    for (const std::string& line : c.debugLines)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, line)) << line;
    }
}

// At their field sizes: 32 serial characters, 16 of product, 8 of vendor, 4
// of revision; the enclosure and the slot at the largest numbers the
// library's record holds.
const Drive kWidest{30, "S45NNE0M100001S45NNE0M100001ABCD", 65535, 255, "MZ7LH960HAJR0123", "SAMSUNGX", "HXT7"};

// In the first family the bay follows from the box, the offset and the slot: with offset 0, slot 2
// is bay 2 in box 1 and bay 8 + 2 = 10 in box 2, while slot 3 in box 2 gives 11 and is refused. A
// refused bay costs the drive its location, not its place in the result. A drive keeps its event
// status only when it is found again in the same slot: after kA moves from 252:1 to 252:5 it
// counts as new, and kB keeps its status.
INSTANTIATE_TEST_SUITE_P(
    Cases, MegaRAIDDriveDiscovery,
    ::testing::Values(
        DriveCase{"moved_drive",
                  smbiosfixture::kQz,
                  {{kSlot03, k9560, kLowCost, {kA, kB}, {}}},
                  {{kSlot03, k9560, kLowCost, {at(kA, 5), kB}, {}}},
                  {{0, kA.serial, "252:5", 5, false}, {0, kB.serial, "252:2", 2, true}},
                  // The drive's old place is kept as a missing placeholder.
                  3,
                  {"MegaRAID controller [0x10E21000, 0x40101000] @ [0000:17:00.0]: QZ enclosure box # [1] and "
                   "Drive bay offset [0]."}},
        DriveCase{"second_box_starts_at_bay_8",
                  smbiosfixture::kQz,
                  {{kSlot03, k9560, kHalfWidth, {kC}, {}}, {kSlot08, k9560, kLowCost, {kD, kC}, {}}},
                  {},
                  // Bay 11 lies beyond the first family's ten.
                  {{0, kC.serial, "252:3", 3}, {1, kD.serial, "252:2", 10}, {1, kC.serial, "252:3", -1}},
                  1,
                  {"MegaRAID controller [0x10E21000, 0x40101000] @ [0000:65:00.0]: QZ enclosure box # [2] and "
                   "Drive bay offset [0].",
                   "Invalid internal drive bay # [11] for physical location encoding at PCI address [0000:65:00.0]."}},
        DriveCase{"second_family_bay_is_the_slot",
                  smbiosfixture::kZelm1,
                  {{kSlot07, k9560, kLowCost, {kC}, {}}},
                  {},
                  {{0, kC.serial, "252:3", 3}},
                  1,
                  {},
                  "Other"},
        DriveCase{"board_without_bays",
                  smbiosfixture::kQz,
                  {{kOther, kTriMode, kUnlistedBoard, {kA}, {}}},
                  {},
                  {{0, kA.serial, "252:1", -1}},
                  1,
                  {"Unrecognized or unsupported MegaRAID controller model [005D1000, 0A5D1000] @ [0001:86:00.0].",
                   "Disk on MegaRAID HBA @ pciloc=[0001:86:00.0] at slot=[252:1]: phyloc=[FFFFFFFFFFFFFFFF]"}},
        DriveCase{"missing_drive_stays_listed",
                  smbiosfixture::kQz,
                  {{kSlot03, k9560, kLowCost, {kA, kB}, {}}},
                  {{kSlot03, k9560, kLowCost, {kA}, {}}},
                  {{0, kA.serial, "252:1", 1, true}},
                  2,
                  {}},
        DriveCase{"widest_fields",
                  smbiosfixture::kQz,
                  {{kSlot03, k9560, kHalfWidth, {kWidest}, {}}, {kSlot08, k9560, kLowCost, {kWidest}, {}}},
                  {},
                  // Bays 255 and 263 lie beyond the chassis's bays.
                  {{0, kWidest.serial, "65535:255", -1}, {1, kWidest.serial, "65535:255", -1}},
                  1,
                  {}}),
    [](const ::testing::TestParamInfo<DriveCase>& param) { return std::string(param.param.name); });

} // namespace

// Both volumes get a running check before the second discovery. The mirror is listed again under
// the same durable name and keeps everything; volume 12 comes back with the same ID but another
// durable name and must start fresh. The durable name, not the ID, thus decides whether a volume
// is the same one.
TEST(MegaRAIDVolumeDiscovery, ARunningCheckKeepsItsStateAndARecreatedVolumeStartsFresh)
{
    const Volume twelve{12, "600605b00d8a7c2029c1f3e40b6a5a12", {10}, 0};
    const Volume recreated{12, "600605b00d8a7c2029c1f3e40b6a5a99", {10}, 0};
    Host host(smbiosfixture::kQz, "QEL", {{kSlot03, k9560, kLowCost, {kA, kB, kC}, {kMirror, twelve}}});
    host.drives(0);
    std::vector<kyvLogicalDiskInfo> first = host.volumes(0);
    ASSERT_EQ(durableNamesOf(first), (std::vector<std::string>{kMirror.id, twelve.id}));
    for (const kyvLogicalDiskInfo& volume : first)
    {
        // Both states are dereferenced further down, so the test stops here if either is missing.
        ASSERT_NE(currentOf(volume), nullptr);
        ASSERT_NE(previousOf(volume), nullptr);
        EXPECT_EQ(volume.getEventState(), KYV_STATE_OPTIMAL);
        EXPECT_EQ(volume.getEventHealth(), KYV_HEALTH_OK);
    }
    EXPECT_EQ(first[0].getLogicalDiskID(), "0");
    EXPECT_EQ(first[1].getLogicalDiskID(), "12");
    EXPECT_EQ(first[0].getRAIDLevel(), "RAID1");
    EXPECT_EQ(first[1].getRAIDLevel(), "RAID0");
    EXPECT_EQ(first[0].getPhysicalDiskVector(), (std::vector<std::string>{kA.serial, kB.serial}));
    EXPECT_EQ(first[0].getDeviceName(), "");
    EXPECT_EQ(first[0].getHostControllerPhysicalLocation(),
              kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(kSlot03));
    // Without this, the comparison above could hold with no location on either side.
    EXPECT_NE(first[0].getHostControllerPhysicalLocation(), kNoLocation);

    // A check running on both volumes, as the event handler records it.
    for (kyvLogicalDiskInfo& volume : host[0].logicalDisks)
    {
        // The values differ from those of a fresh state, so that after the second discovery
        // carried and fresh states can be told apart: counts 3 and 1, previous result 2, and a
        // status other than optimal and OK.
        currentOf(volume)->setCorrectedMediumErrorCount(3);
        currentOf(volume)->setInconsistentParityCount(1);
        previousOf(volume)->setCCResult(2);
        volume.setEventState(KYV_STATE_DEGRADED);
        volume.setEventHealth(KYV_HEALTH_WARNING);
    }
    host.change({{kSlot03, k9560, kLowCost, {kA, kB, kC}, {kMirror, recreated}}});
    const std::vector<kyvLogicalDiskInfo> second = host.volumes(0);
    ASSERT_EQ(durableNamesOf(second), (std::vector<std::string>{kMirror.id, recreated.id}));

    // The info string holds the non-zero counts one after the other, here 3 and 1; for a fresh
    // state it is empty, as checked for the recreated volume below.
    EXPECT_EQ(currentOf(second[0])->getStateInfoString(), "# Corrected medium errors = 3# Inconsistent parity = 1");
    EXPECT_EQ(previousOf(second[0])->getCCResult(), 2);
    EXPECT_EQ(second[0].getEventState(), KYV_STATE_DEGRADED);
    EXPECT_EQ(second[0].getEventHealth(), KYV_HEALTH_WARNING);
    // The controller's own record holds its own copy of the carried state.
    EXPECT_NE(host[0].logicalDisks[0].getCurrentCCState(), second[0].getCurrentCCState());
    // The copy must bring the values along: the controller's record still counts 3, so the next
    // event goes on from there.
    EXPECT_EQ(currentOf(host[0].logicalDisks[0])->getCorrectedMediumErrorCount(), 3u);

    EXPECT_EQ(second[1].getLogicalDiskID(), "12");
    EXPECT_EQ(currentOf(second[1])->getStateInfoString(), "");
    EXPECT_EQ(previousOf(second[1])->getCCResult(), 0);
    EXPECT_EQ(second[1].getEventState(), KYV_STATE_OPTIMAL);
    EXPECT_EQ(second[1].getEventHealth(), KYV_HEALTH_OK);
    // The old volume 12 stays in the controller's list as a placeholder.
    EXPECT_EQ(durableNamesOf(host[0].getLogicalDiskInventory()),
              (std::vector<std::string>{kMirror.id, recreated.id, twelve.id}));
}

// The two states are carried as a pair or not at all. With the previous one gone, the current one
// is replaced too, although it was intact, and its count of 4 falls back to 0.
TEST(MegaRAIDVolumeDiscovery, AVolumeWithOneStateMissingGetsAFreshPair)
{
    Host host(smbiosfixture::kQz, "QEL", {{kSlot03, k9560, kLowCost, {kA, kB}, {kMirror}}});
    host.volumes(0);
    // A record cloned from one without a previous state.
    kyvLogicalDiskInfo& live = host[0].logicalDisks.at(0);
    currentOf(live)->setCorrectedMediumErrorCount(4);
    // The test frees the state itself and then clears the pointer, so that copying the record in
    // the next discovery meets a null and not a dangling pointer.
    delete live.getPreviousCCState();
    live.setPreviousCCState(nullptr);

    const std::vector<kyvLogicalDiskInfo> again = host.volumes(0);
    ASSERT_EQ(again.size(), 1u);
    ASSERT_NE(currentOf(again[0]), nullptr);
    ASSERT_NE(previousOf(again[0]), nullptr);
    EXPECT_EQ(currentOf(again[0])->getCorrectedMediumErrorCount(), 0u);
    // Read through the list again and not through live, since the discovery may have replaced the
    // record that live refers to.
    ASSERT_NE(previousOf(host[0].logicalDisks.at(0)), nullptr);
}

// A volume that is no longer listed has two outcomes. Without a deleted event it stays in the
// controller's list marked as missing; with one it leaves the list at the next discovery. Each
// round builds its own host, so no placeholder passes from one to the other.
TEST(MegaRAIDVolumeDiscovery, AVanishedVolumeIsDroppedOnlyAfterItsDeletedEvent)
{
    for (bool deleted : {false, true})
    {
        SCOPED_TRACE(deleted ? "deleted event" : "no deleted event");
        Host host(smbiosfixture::kQz, "QEL", {{kSlot03, k9560, kLowCost, {kA, kB}, {kMirror}}});
        host.volumes(0);
        // Set before the next discovery, because that is where the flag decides between dropping
        // the record and keeping it.
        host[0].logicalDisks.at(0).setDeletedEventReceived(deleted);
        host.change({{kSlot03, k9560, kLowCost, {kA, kB}, {}}});
        EXPECT_TRUE(host.volumes(0).empty());
        const std::vector<kyvLogicalDiskInfo> listed = host[0].getLogicalDiskInventory();
        if (deleted)
        {
            EXPECT_TRUE(listed.empty());
        }
        else
        {
            ASSERT_EQ(durableNamesOf(listed), std::vector<std::string>{kMirror.id});
            EXPECT_TRUE(listed[0].getDeviceMissing());
            // A later discovery keeps it, still out of the result.
            EXPECT_TRUE(host.volumes(0).empty());
            EXPECT_EQ(host[0].getLogicalDiskInventory().size(), 1u);
        }
    }
}

// The volume's member order decides the order of the result, not that of the controller's drive
// list: kB before kA stays so although the controller lists kA first. A member the controller does
// not know, such as GONE0001, is skipped without an entry, and a volume without members adds
// nothing.
TEST(MegaRAIDVolumeDiscovery, MemberDrivesFromTheDriveListInMemberOrder)
{
    Host host(smbiosfixture::kQz, "QEL", {{kSlot03, k9560, kLowCost, {kA, kB}, {}}});
    // Member records are looked up in the controller's drive list, which this discovery fills.
    host.drives(0);
    const struct
    {
        std::vector<std::string> members;
        std::vector<std::string> drives;
    } cases[] = {
        {{kB.serial, kA.serial}, {"kept", kB.serial, kA.serial}},
        {{kA.serial, "GONE0001"}, {"kept", kA.serial}},
        {{}, {"kept"}},
    };
    for (const auto& c : cases)
    {
        kyvLogicalDiskInfo volume;
        for (const std::string& member : c.members)
        {
            volume.addPhysicalDisk(member);
        }
        // What the list held before stays in front.
        std::vector<kyvDiskInfo> drives(1);
        drives[0].setSerialNumber("kept");
        host[0].getPhyDiskListForLD(volume, drives);
        EXPECT_EQ(serialsOf(drives), c.drives);
        if (drives.size() > 1)
        {
            // The slot shows that the whole drive record was taken over from the controller's
            // list, since the volume itself holds just the serial numbers.
            EXPECT_EQ(drives[1].getSlot(), drives[1].getSerialNumber() == kA.serial ? "252:1" : "252:2");
        }
    }
}

// The storage manager's push thread reads the controller's lists while its
// own thread rediscovers them: each read is a whole generation.
TEST(MegaRAIDDiscoveryThreads, InventoryReadsDuringDiscoveryAreWholeLists)
{
    const std::vector<Card> both{{kSlot03, k9560, kLowCost, {kA, kB}, {kMirror}}};
    const std::vector<Card> one{{kSlot03, k9560, kLowCost, {kA}, {}}};
    Host host(smbiosfixture::kQz, "QEL", both);
    // Both lists are filled before the reader starts; its first reads would otherwise find them
    // empty and count as torn.
    host.drives(0);
    host.volumes(0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // The reader counts mismatches instead of asserting, and the test judges the total after the
    // join.
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load())
        {
            // The vanished drive and volume stay as placeholders, so every
            // generation lists two drives and one volume.
            if (host[0].getPhysicalDrivesInventory().size() != 2 || host[0].getLogicalDiskInventory().size() != 1)
            {
                ++torn;
            }
            ++reads;
        }
    });
    // Even rounds take the second drive and the volume away, odd rounds bring them back. A
    // returning drive in its old slot takes up its record again, so the sizes stay at 2 and 1
    // throughout.
    for (int round = 0; round < 20; ++round)
    {
        host.change(round % 2 == 0 ? one : both);
        host.drives(0);
        host.volumes(0);
    }
    // Without at least one finished read, a torn count of 0 would prove nothing.
    ASSERT_TRUE(kyvtest::eventually([&] { return reads.load() > 0; }));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// The demo host end to end: the factory's controllers, then their drives
// and volumes in cache order.
TEST(MegaRAIDDemoHost, DrivesWithSlotsAndBaysAndVolumesWithTheirMembers)
{
    std::string error;
    // The host's files must exist before the SMBIOS data is read from them, and the platform
    // family checked below comes from that data.
    ASSERT_TRUE(kyvsim::generateHost(kyvtest::sourceDir() + "/sim/hosts/demo.json", kyvtest::root(), {}, error))
        << error;
    kyvUtils().initializeSMBIOS();
    ASSERT_EQ(kyvUtils::getPlatformFamily(), smbiosfixture::kQz);
    kyvUtils::initGeoIDMap();

    std::vector<IkyvStorageController*> controllers;
    ASSERT_EQ(kyvMegaRAIDControllerFactory::getInstance()->discoverControllers(controllers), 0);
    // Must hold before the loop, which uses the controller's index to pick its row in expected.
    ASSERT_EQ(controllers.size(), 2u);
    // What one controller must report. The slots are matched to the drives by position, and bays
    // tells whether the drives get a physical location or must have none.
    struct Expected
    {
        const char* serial;
        std::vector<std::string> drives;
        std::vector<std::string> slots;
        bool bays;
        std::vector<std::string> members;
        const char* raidLevel;
    };
    const Expected expected[] = {
        {"SKD8000123",
         {"WFK0AB12", "WFK0AB13", "S45NNE0M100001", "S45NNE0M100002"},
         {"252:1", "252:2", "252:3", "252:4"},
         true,
         {"WFK0AB12", "WFK0AB13"},
         "RAID1"},
        {"SK86000456",
         {"08G2ZKXA", "W46069BT", "08G2ZKXB"},
         {"64:0", "64:1", "64:2"},
         false,
         {"08G2ZKXA", "W46069BT", "08G2ZKXB"},
         "RAID5"},
    };
    for (std::size_t i = 0; i < controllers.size(); ++i)
    {
        auto* controller = dynamic_cast<kyvMegaRAIDController*>(controllers[i]);
        ASSERT_NE(controller, nullptr);
        kyvStorageControllerInfo record;
        ASSERT_EQ(controller->discoverInventory(record), 0);
        SCOPED_TRACE(record.getSerialNumber());
        ASSERT_EQ(record.getSerialNumber(), expected[i].serial);
        std::vector<kyvDiskInfo> drives;
        std::vector<kyvLogicalDiskInfo> volumes;
        ASSERT_EQ(controller->discoverPhysicalDiskInventory(drives), 0);
        ASSERT_EQ(controller->discoverLogicalDiskInventory(volumes), 0);

        EXPECT_EQ(serialsOf(drives), expected[i].drives);
        // Bounded by both sizes because the serial comparison above does not stop the test when
        // the number of drives is wrong.
        for (std::size_t d = 0; d < drives.size() && d < expected[i].slots.size(); ++d)
        {
            EXPECT_EQ(drives[d].getSlot(), expected[i].slots[d]);
            if (expected[i].bays)
            {
                EXPECT_NE(drives[d].getPhysicalLocation(), kNoLocation);
                // The first controller's drives sit in slots 1 to 4 and take the bay of the same
                // number, so index d stands for bay d + 1: index 0 is slot 252:1 and bay 1.
                EXPECT_EQ(drives[d].getPhysicalLocation(),
                          bayLocation(controller->getPciLocation(), static_cast<int>(d + 1)));
            }
            else
            {
                EXPECT_EQ(drives[d].getPhysicalLocation(), kNoLocation);
            }
        }
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(volumes[0].getPhysicalDiskVector(), expected[i].members);
        EXPECT_EQ(volumes[0].getRAIDLevel(), expected[i].raidLevel);
        std::vector<kyvDiskInfo> members;
        // Uses the drives found by discoverPhysicalDiskInventory above, so the drive discovery has
        // to come first.
        controller->getPhyDiskListForLD(volumes[0], members);
        EXPECT_EQ(serialsOf(members), expected[i].members);
        // Gives back the reference that came with the entry in controllers; the pointer is not
        // used after this.
        controller->dropReference();
    }
    // The list's references go with the controllers' retirement.
    kyvMegaRAIDControllerFactory::getInstance()->shutdownFactory();
}
