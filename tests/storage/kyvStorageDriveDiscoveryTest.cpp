// The generic controller's drive walk over generated sysfs trees: order,
// hosting, ATA numbers, the filters, the hooks, placeholders, the removed
// controller, and the descriptors: after every call none is left open and
// every record's OSSGHandle is -1.
#include "kyvDriveTestHost.h"
#include "scsi/scsiTestHost.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace
{
using drivetest::commands;
using drivetest::openDescriptors;

// The generic controller with a bay per target number and a validation
// that refuses the entries named.
class Slotted : public drivetest::Controller
{
public:
    // Takes the slot from the third field of the link, so "2:0:10:0" gives slot "10". The fourth
    // field is not read. Giving each drive a slot is what makes the discovery read its status,
    // which the plain controller in the first test does not do.
    int discoverPhysicalDiskSlotNumber(kyvDiskInfo& disk) override
    {
        unsigned host = 0;
        unsigned channel = 0;
        unsigned target = 0;
        // All three numbers must convert. An empty or malformed link yields fewer, and the disk
        // then keeps the slot it had.
        if (std::sscanf(disk.getOSSCSILink().c_str(), "%u:%u:%u", &host, &channel, &target) != 3)
        {
            return -1;
        }
        disk.setSlot(std::to_string(target));
        return 0;
    }
    // Compares the whole link, so an entry must be spelled as in sysfs. With the set left empty
    // every drive passes.
    bool validatePhysicalDisk(kyvDiskInfo& disk) override { return refused.count(disk.getOSSCSILink()) == 0; }

    // Links such as "2:0:2:0". Fill it before the discovery that should refuse them.
    std::set<std::string> refused;
};

// Keeps the order of the list, so comparing the result checks order and duplicates as well as
// membership.
std::vector<std::string> names(const std::vector<kyvDiskInfo>& drives)
{
    std::vector<std::string> out;
    for (const kyvDiskInfo& disk : drives)
    {
        out.push_back(disk.getOSSCSILink());
    }
    return out;
}

// One discovery, checked for what every call must leave behind.
std::vector<kyvDiskInfo> discover(drivetest::Controller& controller)
{
    // A difference is compared and not a fixed number, because the test process holds descriptors
    // of its own.
    const int before = openDescriptors();
    // Starts with one default record so that a call which appends, or leaves the vector alone,
    // shows up as an extra empty name in the caller's comparison.
    std::vector<kyvDiskInfo> out = {kyvDiskInfo()};
    EXPECT_EQ(controller.discoverPhysicalDiskInventory(out), 0);
    EXPECT_EQ(openDescriptors(), before);
    // Both lists are checked because they can differ: a placeholder for a missing drive stays in
    // physicalDrives but is not in the returned list.
    for (const kyvDiskInfo& disk : controller.physicalDrives)
    {
        EXPECT_EQ(disk.getOSSGHandle(), -1) << disk.getOSSCSILink();
    }
    for (const kyvDiskInfo& disk : out)
    {
        EXPECT_EQ(disk.getOSSGHandle(), -1) << disk.getOSSCSILink();
    }
    return out;
}

// unlink suits the generated entries because they are links. A failed ASSERT leaves only this
// helper, and the calling test carries on.
void removeDeviceEntry(const std::string& name)
{
    ASSERT_EQ(unlink(kyvtest::hostPath("/sys/class/scsi_device/" + name).c_str()), 0) << name;
}

// Targets 10 and 2 tell byte order from numeric order, and the sg numbers run the other way round,
// so sorting by generic device would also be noticed.
const char kNearDrives[] = R"([
  {"target": 10, "generic": "sg1", "model": "SASDISK", "rotationRate": 7200, "block": "sdb", "sectors": 2},
  {"target": 2, "generic": "sg0", "vendor": "ATA", "model": "SATADISK", "serial": "SATA01", "sata": {}}])";
const char kFarDrives[] = R"([{"target": 0, "generic": "sg2", "vendor": "ATA", "sata": {}}])";

TEST(DriveWalk, TakesThisControllersDevicesInByteOrder)
{
    drivetest::writeHost(kNearDrives, kFarDrives);
    kyvtest::SimulatedDrives drives;
    kyvtest::clearLog();
    drivetest::Controller controller;

    std::vector<kyvDiskInfo> found = discover(controller);

    // "2:0:10:0" and "2:0:2:0" first differ at the third field, where '1' sorts before '2', so
    // target 10 comes first.
    ASSERT_EQ(names(found), std::vector<std::string>({"2:0:10:0", "2:0:2:0"}));
    EXPECT_EQ(names(controller.physicalDrives), names(found));
    // Both controllers' drives sit in the same scsi_device directory, so the walk meets the far
    // drive too and must drop it by its host.
    EXPECT_TRUE(kyvtest::logContainsAt(
        LOG_DEBUG, "5:0:0:0: Skipping device since it is not hosted by controller at 0000:3b:00.0."));
    // Identity: two commands for the SAS drive, IDENTIFY and the vendor log
    // for the ATA one; no status reading, as no drive has a place.
    EXPECT_EQ(commands(true),
              std::vector<std::string>({"sg1 MODE 19", "sg1 VPD B1", "sg0 ATA IDENTIFY", "sg0 ATA D0"}));
    const kyvDiskInfo& sas = found[0];
    EXPECT_EQ(sas.getOSDeviceName(), "/dev/sg1");
    EXPECT_EQ(sas.getProtocol(), "SAS");
    EXPECT_EQ(sas.getMediaType(), "HDD");
    // The host description gives 2 sectors: 2 * 512 = 1024 bytes.
    EXPECT_EQ(sas.getCapacityBytes(), 1024u);
    EXPECT_EQ(sas.getManufacturer(), "SIMVEND");
    EXPECT_EQ(sas.getATADeviceNumber(), -1);
    // This controller assigns no slot, so slot and location keep their unplaced values and the
    // state stays that of a default record.
    EXPECT_EQ(sas.getSlot(), "-1");
    EXPECT_EQ(sas.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(sas.getState(), kyvDiskInfo().getState());
    const kyvDiskInfo& sata = found[1];
    EXPECT_EQ(sata.getProtocol(), "SATA");
    EXPECT_EQ(sata.getSerialNumber(), "SATA01");
    EXPECT_EQ(sata.getModel(), "SATADISK");
    EXPECT_EQ(sata.getManufacturer(), "ATA");

    drivetest::Controller far(drivetest::kFar);
    std::vector<kyvDiskInfo> behindAta = discover(far);
    ASSERT_EQ(names(behindAta), std::vector<std::string>({"5:0:0:0"}));
    // The ATA number is neither the SCSI host number, 5, nor the target, 0, so a value copied from
    // the link would fail here.
    EXPECT_EQ(behindAta[0].getATADeviceNumber(), 3);
}

// Each target but 3 trips a different filter or a variant of one, so a single surviving drive
// shows that all of them work.
TEST(DriveWalk, SkipsWhatIsNoUsablePhysicalDriveAndClosesWhatItOpened)
{
    // The two logical volumes differ in case and in the position of the words, so the model match
    // must ignore both. A type that does not parse counts as no direct-access device.
    drivetest::writeHost(R"([
      {"target": 0, "generic": "sg0", "attributes": {"model": "Logical Volume"}},
      {"target": 1, "generic": "sg1", "attributes": {"model": "RAID 5 LOGICAL volume"}},
      {"target": 2, "generic": "sg2", "type": 13},
      {"target": 3, "generic": "sg3"},
      {"target": 4},
      {"target": 5, "generic": "sg5"},
      {"target": 6, "generic": "sg6", "attributes": {"type": "not a number"}}])");
    // The sysfs entry still names sg5 but its node is gone, so the drive passes the earlier checks
    // and fails only at the open, with errno 2 (ENOENT).
    unlink(kyvtest::hostPath("/dev/sg5").c_str());
    // An entry that is no link.
    kyvtest::makeHostDirectory("/sys/class/scsi_device/9:0:0:0");
    kyvtest::SimulatedDrives drives;
    kyvtest::clearLog();
    drivetest::Controller controller;

    EXPECT_EQ(names(discover(controller)), std::vector<std::string>({"2:0:3:0"}));

    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "2:0:0:0: Skipping logical drive /dev/sg0"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "2:0:1:0: Skipping logical drive /dev/sg1"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "2:0:2:0: Skipping since it is not a direct-access block device"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "2:0:6:0: Skipping since it is not a direct-access block device"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "2:0:4:0: Failed to get generic device."));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "2:0:5:0: Unable to open /dev/sg5: (-1 2). Skipping device."));
    // 22 is EINVAL, which readlink gives for a directory.
    EXPECT_TRUE(kyvtest::logContainsAt(
        LOG_DEBUG, "9:0:0:0: readlink failed! (22) Skipping device /sys/class/scsi_device/9:0:0:0."));
    // Nothing was asked of the skipped drives.
    EXPECT_EQ(commands(true), std::vector<std::string>({"sg3 MODE 19", "sg3 VPD B1"}));
}

TEST(DriveWalk, HooksPlaceAndValidateDrivesAndPlaceholdersStayBehind)
{
    drivetest::writeHost(R"([{"target": 0, "generic": "sg0", "serial": "D0"},
                             {"target": 1, "generic": "sg1", "serial": "D1"},
                             {"target": 2, "generic": "sg2", "serial": "D2"}])");
    kyvtest::SimulatedDrives drives;
    kyvtest::clearLog();
    Slotted controller;
    controller.refused = {"2:0:2:0"};

    std::vector<kyvDiskInfo> first = discover(controller);
    ASSERT_EQ(names(first), std::vector<std::string>({"2:0:0:0", "2:0:1:0"}));
    EXPECT_EQ(first[1].getSlot(), "1");
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "2:0:2:0: Not allowed as physical drive during validation."));
    EXPECT_TRUE(kyvtest::logContains(
        "2:0:1:0: Disk Device [/dev/sg1] @ slot [1] on HBA pciloc=[0000:3b:00.0]: phyloc=[FFFFFFFFFFFFFFFF] "
        "(slot=[1], ret=[0])"));
    // Placed drives are read by the pairing, through the open nodes.
    EXPECT_EQ(first[0].getState(), KYV_STATE_RUNNING);
    // Two readings for three drives: the refused one is turned away before its status is read.
    EXPECT_EQ(kyvtest::logCount("SAS Disk Status: /dev/sg"), 2);

    removeDeviceEntry("2:0:1:0");
    std::vector<kyvDiskInfo> second = discover(controller);
    EXPECT_EQ(names(second), std::vector<std::string>({"2:0:0:0"}));
    ASSERT_EQ(names(controller.physicalDrives), std::vector<std::string>({"2:0:0:0", "2:0:1:0"}));
    // The missing drive keeps its index, so entry 1 is still 2:0:1:0.
    EXPECT_TRUE(controller.physicalDrives[1].getDeviceMissing());
    EXPECT_EQ(controller.physicalDrives[1].getState(), KYV_STATE_OFFLINE);

    // Nothing left to walk: the placeholders remain, none is returned.
    for (const char* name : {"2:0:0:0", "2:0:2:0"})
    {
        removeDeviceEntry(name);
    }
    EXPECT_TRUE(discover(controller).empty());
    // Two and not three, since the refused drive never entered the list and so leaves no
    // placeholder.
    EXPECT_EQ(controller.physicalDrives.size(), 2u);

    // Removed: the last list as it is, placeholders included, and no sysfs.
    const std::vector<kyvDiskInfo> last = controller.physicalDrives;
    controller.markRemoved();
    // rmdir needs an empty directory, which holds only because all three entries were unlinked
    // above.
    ASSERT_EQ(rmdir(kyvtest::hostPath("/sys/class/scsi_device").c_str()), 0);
    // Clearing the calls and the log here lets the checks below speak for the removed controller's
    // discovery alone.
    kyvsim::clearScsiCalls();
    kyvtest::clearLog();
    std::vector<kyvDiskInfo> removed = discover(controller);
    EXPECT_EQ(names(removed), names(last));
    EXPECT_TRUE(removed[1].getDeviceMissing());
    EXPECT_TRUE(kyvtest::logContains("0000:3b:00.0: Return last known PD inventory for removed controller."));
    EXPECT_FALSE(kyvtest::logContains("Scsi Link"));
    EXPECT_TRUE(commands().empty());
}

TEST(DriveWalk, MalformedAnswersAndAttributesCostNoDriveAndNoDescriptor)
{
    for (const char* fault : scsitest::kMalformedAnswers)
    {
        SCOPED_TRACE(fault);
        // Every command of both drives meets the fault.
        const std::string faults = std::string(R"("drive": {"faults": [)") + fault + "]}";
        // The fault is spliced in as JSON text. Rotation rate 1 marks the first drive as
        // solid-state, so its wear reading meets the fault as well. The attributes are cut short,
        // empty or not text.
        drivetest::writeHost(R"([{"target": 0, "generic": "sg0", "wear": 5, "rotationRate": 1, )" + faults +
                             R"(, "attributes": {"vpd_pg80": {"hex": "00 80"}, "inquiry": {"hex": "00"}}},
                               {"target": 1, "generic": "sg1", "vendor": "ATA", "sata": {}, )" +
                             faults + R"(, "attributes": {"model": {"hex": "ff 00 fe"}, "rev": {"hex": ""}}}])");
        kyvtest::SimulatedDrives drives;
        // The slots make discovery read status too, so the faults hit both the identity and the
        // status commands.
        Slotted controller;
        std::vector<kyvDiskInfo> found = discover(controller);
        ASSERT_EQ(names(found), std::vector<std::string>({"2:0:0:0", "2:0:1:0"}));
        // The poll's reading, through descriptors of its own.
        const int before = openDescriptors();
        for (kyvDiskInfo& disk : controller.physicalDrives)
        {
            controller.discoverPhysicalDiskStatus(disk);
            EXPECT_EQ(disk.getOSSGHandle(), -1);
        }
        EXPECT_EQ(openDescriptors(), before);
    }
}

} // namespace
