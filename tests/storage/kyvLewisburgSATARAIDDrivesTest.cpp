// The chipset SATA RAID controller's drives: bays from ATA port numbers per
// platform family, and its drive synchronisation (matching by SCSI link,
// fields carried over, pushes for changed attributes, no placeholders) with
// the drive events at the simulated RMC; and end to end, the generated
// chipset host through the generic factory and the storage manager to the
// simulated RMC.
#include "core/kyvJsonAggregator.h"
#include "core/kyvResourceManager.h"
#include "core/kyvRmcFixture.h"
#include "kyvChipsetRaidHost.h"
#include "kyvFakeStorage.h"
#include "platform/physLocFixtures.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvLewisburgSATARAIDController.h"
#include "resources/storage/kyvStorageControllerFactory.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <syslog.h>
#include <vector>

namespace
{
// Each inventory push is counted by its log line, so tests clear the log before the step they
// measure.
const char kPush[] = "Signalling for inventory push to RMC on cache build.";
const char kUnknownFamily[] = "3A7EPID09090001";
const char kUnable[] = "Unable to determine disk slot # from ATA device numbers.";
const char kLocation1[] = "0A01050200010001";
const char kLocation2[] = "0A01050200010002";
// Marks a drive whose place is unknown; the cases pair it with slot "-1".
const char kNoLocation[] = "FFFFFFFFFFFFFFFF";

// A chipset controller whose port records, drive lists and drive status a
// test sets.
class Probe : public kyvLewisburgSATARAIDController
{
public:
    // Adds one port record per number, in the order given, because the base number depends on that
    // order when a -1 is among them.
    explicit Probe(const std::vector<int>& ataNumbers = {})
    {
        for (int number : ataNumbers)
        {
            kyvStorageControllerPortInfo port;
            port.setATADeviceNumber(number);
            controllerInventory.addControllerPort(port);
        }
    }
    int discoverPhysicalDiskStatus(kyvDiskInfo& disk) override
    {
        // Replaces the query to the device. The serial is noted before the script is consulted, so
        // the list shows each refresh in order, repeats included.
        refreshed.push_back(disk.getSerialNumber());
        auto found = script.find(disk.getSerialNumber());
        // A drive without a scripted state keeps the one it already has.
        if (found != script.end())
        {
            disk.setState(found->second);
        }
        return 0;
    }
    // One discovery cycle as the drive discovery runs it: the current list
    // becomes the last-evented one, the fresh drives the current one.
    std::vector<kyvDiskInfo> cycle(const std::vector<kyvDiskInfo>& fresh)
    {
        // Must come before the assignment below, or the previous list would be lost and the
        // synchronisation would compare the fresh drives with themselves.
        lastEventedPhysicalDrives = physicalDrives;
        physicalDrives = fresh;
        // Works on the two lists in place, so the drives returned are the fresh ones after
        // refilling and refreshing.
        synchronizePhysicalDrivesInventory();
        return physicalDrives;
    }

    std::map<std::string, KYV_RESOURCE_STATE> script;
    std::vector<std::string> refreshed;
    using kyvLewisburgSATARAIDController::eventFlags;
    using kyvLewisburgSATARAIDController::lastEventedPhysicalDrives;
    using kyvLewisburgSATARAIDController::physicalDrives;
};

// ---- Bays from ATA port numbers ----------------------------------------------

struct SlotCase
{
    const char* name;
    const char* family;
    // In record order; -1 stands for a port without an ATA number.
    std::vector<int> ports;
    // The ATA number of the drive whose bay is looked up.
    int drive;
    const char* slot;
    const char* line; // a debug line the lookup writes
    bool unable;      // whether it writes the "Unable to determine" line
};

void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<int> kPorts1To8 = {1, 2, 3, 4, 5, 6, 7, 8};

// The slot is the drive's number less the base, plus one on the first family. Ports 8, 6, 7, 5
// have base 5, so drive 7 is at offset 2 and in slot 3. A leading -1 is replaced by the next port:
// with -1, 2, 3 the base is 2 and drive 3 gets slot 2. A later -1 becomes the base and leaves no
// slot, as an empty list does. On an unlisted platform the offset is found but cannot be turned
// into a bay.
const SlotCase kSlotCases[] = {
    {"FirstFamilyCountsFromOne", physlocfixture::kQz, kPorts1To8, 3, "3",
     "Disk EXSA0001 found @ Offset [2]; (ATA device number: [3]; ATA device base: [1])", false},
    {"SecondFamilyFirstModelCountsFromZero", physlocfixture::kZelm1, kPorts1To8, 3, "2", "found @ Offset [2]", false},
    {"SecondFamilySecondModelCountsFromZero", physlocfixture::kZelm2, kPorts1To8, 3, "2", "found @ Offset [2]", false},
    {"PortsInAnyOrder", physlocfixture::kQz, {8, 6, 7, 5}, 7, "3", "ATA device base: [5]", false},
    {"LeadingMinusOneGivesWayToTheNextPort",
     physlocfixture::kQz,
     {-1, 2, 3},
     3,
     "2",
     "(ATA device number: [3]; ATA device base: [2])",
     false},
    {"LaterMinusOneIsTheBase",
     physlocfixture::kQz,
     {2, 3, -1},
     3,
     "-1",
     "Unable to determine disk slot # from ATA device numbers. (EXSA0001, EXSATA480, 0:0:0:0, 3, -1)",
     true},
    {"NumberNoPortCarries", physlocfixture::kQz, {1, 2, 3, 4}, 6, "-1", "(EXSA0001, EXSATA480, 0:0:0:0, 6, 1)", true},
    {"NoPorts", physlocfixture::kZelm1, {}, 3, "-1", "(EXSA0001, EXSATA480, 0:0:0:0, 3, -1)", true},
    {"UnlistedPlatform", kUnknownFamily, kPorts1To8, 3, "-1", "Disk EXSA0001 found @ Offset [2]", false},
};

class Slot : public ::testing::TestWithParam<SlotCase>
{
};

TEST_P(Slot, IsTheOffsetFromTheLowestPortByFamily)
{
    const SlotCase& c = GetParam();
    physlocfixture::startHost(c.family);
    Probe controller(c.ports);
    kyvDiskInfo disk;
    // The serial, model and link are set because the debug lines quote them.
    disk.setSerialNumber("EXSA0001");
    disk.setModel("EXSATA480");
    disk.setOSSCSILink("0:0:0:0");
    disk.setATADeviceNumber(c.drive);
    // The return value and the slot must agree: -1 goes with slot "-1", and 0 with a usable bay.
    EXPECT_EQ(controller.discoverPhysicalDiskSlotNumber(disk), std::string(c.slot) == "-1" ? -1 : 0);
    EXPECT_EQ(disk.getSlot(), c.slot);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, c.line)) << c.line;
    // Checked in both directions, so the unlisted platform, which also ends at "-1", must not
    // write this line.
    EXPECT_EQ(kyvtest::logContains(kUnable), c.unable);
}

INSTANTIATE_TEST_SUITE_P(Families, Slot, ::testing::ValuesIn(kSlotCases), kyvtest::CaseName());

// ---- Drive synchronisation ----------------------------------------------------

// A drive of the chipset host with every field a discovery can fill.
kyvDiskInfo full(const std::string& serial, const std::string& location = kLocation1, const std::string& slot = "1",
                 const std::string& link = "0:0:0:0")
{
    // The defaults describe one drive in bay 1, so cases name only what differs from it.
    kyvDiskInfo disk;
    disk.setSerialNumber(serial);
    disk.setPhysicalLocation(location);
    disk.setSlot(slot);
    disk.setOSSCSILink(link);
    disk.setPartNumber("EXPN-480");
    disk.setModel("EXSATA480-ENTERPRISE");
    disk.setCapacityBytes(480103981056ULL);
    disk.setProtocol("SATA");
    disk.setMediaType("SSD");
    disk.setRevision("SA10");
    disk.setOSDeviceName("/dev/sg0");
    disk.setIfSSDWearPageSupported(true);
    disk.setIfTempPageSupported(true);
    disk.setState(KYV_STATE_RUNNING);
    disk.setHealth(KYV_HEALTH_OK);
    return disk;
}

// Takes the drive by value and returns it, which lets a table entry alter a copy inside its
// initializer.
template <class Change> kyvDiskInfo with(kyvDiskInfo disk, Change change)
{
    change(disk);
    return disk;
}

// The same drive as a discovery that read little of it finds it.
kyvDiskInfo sparse(const std::string& serial, const std::string& location, const std::string& slot,
                   const std::string& link)
{
    // Part number, model, capacity, media type, revision and device name stay unset, so finding
    // them in a result proves they were carried over from the remembered record. The protocol is
    // the coarser "ATA" for the same reason.
    kyvDiskInfo disk;
    disk.setSerialNumber(serial);
    disk.setPhysicalLocation(location);
    disk.setSlot(slot);
    disk.setOSSCSILink(link);
    disk.setProtocol("ATA");
    disk.setState(KYV_STATE_RUNNING);
    disk.setHealth(KYV_HEALTH_OK);
    return disk;
}

struct SyncCase
{
    const char* name;
    // The controller's drives before the cycle.
    std::vector<kyvDiskInfo> remembered;
    std::vector<kyvDiskInfo> fresh;
    // States the status refresh reports, keyed by serial number.
    std::map<std::string, KYV_RESOURCE_STATE> script;
    bool eventsOn;
    int pushes;
    // Event ids in the order they must arrive.
    std::vector<int> events;
    const char* firstEventText; // null: not looked at
    // Serials in the order their status was refreshed; one drive may appear twice.
    std::vector<std::string> refreshed;
    // The drives after the cycle. One that has gone is absent here, with no placeholder left for
    // it.
    std::vector<kyvDiskInfo> result;
};

void PrintTo(const SyncCase& c, std::ostream* out)
{
    *out << c.name;
}

// Values that are missing, coarser or shortened are refilled from the remembered record without a
// push, whereas a really different model or capacity is kept and pushed once, even with events
// off. With an empty fresh serial, S1 is restored and the change is still reported. In the last
// case the single fresh drive shares its location and link with S1 and its slot with S2, so it is
// refreshed twice but listed once.
const SyncCase kSyncCases[] = {
    {"FirstDiscovery",
     {},
     {full("S1"), full("S2", kNoLocation, "-1", "0:0:1:0")},
     {},
     true,
     1,
     {540},
     "",
     {"S1"},
     {full("S1"), full("S2", kNoLocation, "-1", "0:0:1:0")}},
    {"MatchedBySCSILinkAndRefilled",
     {full("S1", "", "-1", "0:0:1:0")},
     {with(sparse("S1", kNoLocation, "-1", "0:0:1:0"),
           [](kyvDiskInfo& d) {
               // Both flags are cleared here and expected to be true in the result: support seen
               // once is not lost when a later discovery fails to see it.
               d.setIfSSDWearPageSupported(false);
               d.setIfTempPageSupported(false);
           })},
     {},
     true,
     0,
     {},
     nullptr,
     {"S1"},
     {full("S1", "", "-1", "0:0:1:0")}},
    // Known by its link only: the fresh record's place makes it no new drive.
    {"MatchedBySCSILinkIsHandledOnce",
     {full("S1", "", "-1", "0:0:1:0")},
     {sparse("S1", kLocation1, "1", "0:0:1:0")},
     {{"S1", KYV_STATE_PREDICTIVE_FAILURE}},
     true,
     0,
     {539},
     nullptr,
     {"S1"},
     {with(full("S1", kLocation1, "1", "0:0:1:0"), [](kyvDiskInfo& d) { d.setState(KYV_STATE_PREDICTIVE_FAILURE); })}},
    {"RefilledPlaceOfAFreshRecordWithout",
     {full("S1")},
     {sparse("S1", kNoLocation, "-1", "0:0:0:0")},
     {},
     true,
     0,
     {},
     nullptr,
     {"S1"},
     {full("S1")}},
    {"AtaNextToARememberedSata",
     {full("S1")},
     {with(full("S1"), [](kyvDiskInfo& d) { d.setProtocol("ATA"); })},
     {},
     true,
     0,
     {},
     nullptr,
     {"S1"},
     {full("S1")}},
    {"UnrefinedProtocolText",
     {full("S1")},
     {with(full("S1"), [](kyvDiskInfo& d) { d.setProtocol("0xf"); })},
     {},
     true,
     0,
     {},
     nullptr,
     {"S1"},
     {full("S1")}},
    {"TruncatedModelAndRevision",
     {full("S1")},
     {with(full("S1"),
           [](kyvDiskInfo& d) {
               // "EXSATA480" is the beginning of the remembered "EXSATA480-ENTERPRISE", and "SA"
               // of "SA10". Such shortened texts count as the same value, so the longer ones stay
               // and nothing is pushed.
               d.setModel("EXSATA480");
               d.setRevision("SA");
           })},
     {},
     true,
     0,
     {},
     nullptr,
     {"S1"},
     {full("S1")}},
    {"DifferentModelsPush",
     {full("S1")},
     {with(full("S1"), [](kyvDiskInfo& d) { d.setModel("EXSATA960"); })},
     {},
     true,
     1,
     {},
     nullptr,
     {"S1"},
     {with(full("S1"), [](kyvDiskInfo& d) { d.setModel("EXSATA960"); })}},
    {"ChangedCapacityPushes",
     {full("S1")},
     {with(full("S1"), [](kyvDiskInfo& d) { d.setCapacityBytes(960197124096ULL); })},
     {},
     false,
     1,
     {},
     nullptr,
     {"S1"},
     {with(full("S1"), [](kyvDiskInfo& d) { d.setCapacityBytes(960197124096ULL); })}},
    {"EmptyFreshSerial",
     {with(full("S1"), [](kyvDiskInfo& d) { d.setState(KYV_STATE_PREDICTIVE_FAILURE); })},
     {full("")},
     {{"S1", KYV_STATE_RUNNING}},
     true,
     0,
     {539, 540},
     "Detected change in disk serial number (Current serial number: ; Last known serial number: S1).",
     {"S1"},
     {full("S1")}},
    {"AnotherDriveInThePlace", {full("S1")}, {full("S2")}, {}, true, 1, {540, 540}, "", {"S2"}, {full("S2")}},
    {"AnotherDriveInThePlaceEventsOff", {full("S1")}, {full("S2")}, {}, false, 1, {}, nullptr, {"S2"}, {full("S2")}},
    {"ADriveThatDisappears",
     {full("S1")},
     {},
     {},
     true,
     1,
     {538},
     "Disk (SCSI link: 0:0:0:0) detected to be offline in the current discovery cycle.",
     {},
     {}},
    {"ADriveWithoutPlaceOrLinkIsPassedOver", {full("S1", kNoLocation, "-1", "")}, {}, {}, true, 0, {}, nullptr, {}, {}},
    {"ANewDriveAtAnEmptyPlace",
     {full("S1")},
     {full("S1"), full("S2", kLocation2, "2", "0:0:1:0")},
     {{"S2", KYV_STATE_PREDICTIVE_FAILURE}},
     true,
     1,
     {539},
     nullptr,
     {"S1", "S2"},
     {full("S1"),
      with(full("S2", kLocation2, "2", "0:0:1:0"), [](kyvDiskInfo& d) { d.setState(KYV_STATE_PREDICTIVE_FAILURE); })}},
    {"TwoRememberedRecordsForOneFresh",
     {full("S1"), full("S2", kLocation2, "2", "0:0:1:0")},
     {full("S1", kLocation1, "2")},
     {},
     true,
     1,
     {540, 540},
     nullptr,
     {"S1", "S1"},
     {full("S1", kLocation1, "2")}},
};

class Sync : public kyvtest::RmcFixture, public ::testing::WithParamInterface<SyncCase>
{
protected:
    void SetUp() override
    {
        kyvtest::RmcFixture::SetUp();
        physlocfixture::startHost(physlocfixture::kQz);
        // Set by hand because these tests drive the synchronisation directly and make no first
        // inventory push.
        kyvJsonAggregator::firstInventoryPushComplete = true;
    }
    // Parses the events received since the test began, in order of arrival. The list keeps
    // growing, so later checks compare its size with an earlier one.
    std::vector<Json::Value> events() const
    {
        std::vector<Json::Value> seen;
        for (const std::string& text : payloads("MPEventGen"))
        {
            seen.push_back(kyvtest::parsedJson(text));
        }
        return seen;
    }
};

void expectSameDrive(const kyvDiskInfo& actual, const kyvDiskInfo& expected, std::size_t index)
{
    // Adds the index to each failure below, since the same lines serve each drive of a result.
    SCOPED_TRACE("drive " + std::to_string(index));
    EXPECT_EQ(actual.getSerialNumber(), expected.getSerialNumber());
    EXPECT_EQ(actual.getPhysicalLocation(), expected.getPhysicalLocation());
    EXPECT_EQ(actual.getSlot(), expected.getSlot());
    EXPECT_EQ(actual.getOSSCSILink(), expected.getOSSCSILink());
    EXPECT_EQ(actual.getPartNumber(), expected.getPartNumber());
    EXPECT_EQ(actual.getModel(), expected.getModel());
    EXPECT_EQ(actual.getCapacityBytes(), expected.getCapacityBytes());
    EXPECT_EQ(actual.getProtocol(), expected.getProtocol());
    EXPECT_EQ(actual.getMediaType(), expected.getMediaType());
    EXPECT_EQ(actual.getRevision(), expected.getRevision());
    EXPECT_EQ(actual.getOSDeviceName(), expected.getOSDeviceName());
    EXPECT_EQ(actual.getIfSSDWearPageSupported(), expected.getIfSSDWearPageSupported());
    EXPECT_EQ(actual.getIfTempPageSupported(), expected.getIfTempPageSupported());
    EXPECT_EQ(actual.getState(), expected.getState());
    // A drive that was found must not be flagged as missing, whichever record its fields came
    // from.
    EXPECT_FALSE(actual.getDeviceMissing());
}

TEST_P(Sync, PairsTheCycleWithTheLastOne)
{
    const SyncCase& c = GetParam();
    Probe controller;
    // Written directly instead of through enableEvents(), so nothing else about the controller
    // changes with it.
    controller.eventFlags = c.eventsOn ? kyvStorageController::EVENT_FLAG_ENABLED : 0;
    controller.script = c.script;
    controller.physicalDrives = c.remembered;
    // Drops what start-up wrote, so the push count below belongs to this cycle.
    kyvtest::clearLog();

    const std::vector<kyvDiskInfo> result = controller.cycle(c.fresh);
    EXPECT_EQ(kyvtest::logCount(kPush), c.pushes);
    std::vector<int> ids;
    for (const Json::Value& event : events())
    {
        ids.push_back(event["ID"].asInt());
    }
    EXPECT_EQ(ids, c.events);
    // The emptiness test avoids reading a first event that did not arrive; the id comparison above
    // has already reported that.
    if (c.firstEventText != nullptr && !ids.empty())
    {
        EXPECT_EQ(events()[0]["VariableData"]["EventInfo"].asString(), c.firstEventText);
    }
    EXPECT_EQ(controller.refreshed, c.refreshed);
    // Fatal, because the loop indexes both lists.
    ASSERT_EQ(result.size(), c.result.size());
    for (std::size_t i = 0; i < result.size(); ++i)
    {
        expectSameDrive(result[i], c.result[i], i);
    }
    // The remembered list must end as long as the current one. When S1 disappears both are empty,
    // so its loss is not reported again.
    EXPECT_EQ(controller.lastEventedPhysicalDrives.size(), result.size());

    // The next cycle finds the drives as this one left them: nothing more.
    kyvtest::clearLog();
    // Feeds the result back in as the fresh drives. Clearing the log did not clear the received
    // events, so their number must equal the first cycle's instead of being zero.
    controller.cycle(result);
    EXPECT_EQ(kyvtest::logCount(kPush), 0);
    EXPECT_EQ(events().size(), c.events.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Sync, ::testing::ValuesIn(kSyncCases), kyvtest::CaseName());

// ---- End to end -----------------------------------------------------------------

class ChipsetEndToEnd : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        kyvtest::RmcFixture::SetUp();
        // Emptied first and then given this one factory, so the chipset controller is the only one
        // the manager can list.
        kyvtest::clearStorageFactories();
        kyvtest::registerStorageFactory(kyvStorageControllerFactory::getInstance());
        description = chipsettest::chipsetHost();
        // The host must be in place before the simulated drives are created and before the manager
        // discovers anything.
        chipsettest::startHost(description);
        drives = std::make_unique<kyvtest::SimulatedDrives>();
    }
    void TearDown() override
    {
        // Controllers go first, then the simulated drives, then the base fixture, the reverse of
        // the set-up.
        kyvStorageControllerFactory::getInstance()->shutdownFactory();
        drives.reset();
        kyvtest::RmcFixture::TearDown();
    }
    // Writes the description to the running host again, so a test can change it between two polls.
    void write() { chipsettest::writeHost(description); }
    // The drive on SCSI host `hostIndex` of the description.
    Json::Value& device(int hostIndex) { return description["storage"]["hosts"][hostIndex]["devices"][0]; }
    static std::vector<Json::Value> list(int type)
    {
        std::vector<Json::Value> entries;
        SASResourceManager::getInstance()->getInventoryJsonObject2(type, entries);
        return entries;
    }

    Json::Value description;
    std::unique_ptr<kyvtest::SimulatedDrives> drives;
};

TEST_F(ChipsetEndToEnd, DrivesThatStopAnsweringOrReportErrorsReachTheRmcWithTheirBaysLocation)
{
    SASResourceManager* manager = SASResourceManager::getInstance();
    manager->cacheBuild();
    const std::vector<Json::Value> controllers = list(KYV_INVENTORY_CONTROLLERS);
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0]["Protocol"].asString(), "SATA");
    EXPECT_EQ(controllers[0]["FirmwareVersion"].asString(), "6.1.0.1017");
    const std::vector<Json::Value> listed = list(KYV_INVENTORY_DRIVES);
    // Fatal, since both entries are read by index. The host has four ports but two drives, and
    // empty ports add no entry.
    ASSERT_EQ(listed.size(), 2u);
    // In the walk's order of device entries, 10:0:0:0 before 3:0:0:0. ATA
    // ports 3 and 2 of ports 1 to 4: bays 3 and 2 on the first family.
    EXPECT_EQ(listed[0]["SerialNumber"].asString(), "EXSA0B000002");
    EXPECT_EQ(listed[0]["Oem"]["Slot"].asString(), "3");
    EXPECT_EQ(listed[1]["SerialNumber"].asString(), "EXSA0A000001");
    EXPECT_EQ(listed[1]["Oem"]["Slot"].asString(), "2");
    // The stand-in location library's drive-bay code: family 07, drive bay,
    // rack 1, unit 5, partition 0, the bay, the controller's slot 2.
    EXPECT_EQ(listed[0]["Oem"]["PhysicalLocation"].asString(), "0738010500030202");
    EXPECT_EQ(listed[1]["Oem"]["PhysicalLocation"].asString(), "0738010500020202");
    for (const Json::Value& drive : listed)
    {
        EXPECT_EQ(drive["Protocol"].asString(), "SATA");
    }

    kyvJsonAggregator::firstInventoryPushComplete = true;
    // A poll of unchanged drives must stay silent although events may now be sent, so the events
    // further down come from the injected faults.
    manager->pollDevices();
    EXPECT_TRUE(payloads("MPEventGen").empty());

    // The first drive's SMART error log goes unanswered; the second reports errors.
    device(1)["drive"]["faults"][0]["cdb"] = "85 08 0e 00 00 00 01 00 03";
    // Error 5 is EIO, so the command fails at the ioctl itself rather than returning a status from
    // the drive.
    device(1)["drive"]["faults"][0]["ioctlErrno"] = 5;
    device(2)["sata"]["errorLogIndex"] = 3;
    // Without this the edits above would stay in memory and the next poll would find the old host.
    write();
    manager->pollDevices();
    std::vector<Json::Value> events;
    for (const std::string& text : payloads("MPEventGen"))
    {
        events.push_back(kyvtest::parsedJson(text));
    }
    ASSERT_EQ(events.size(), 2u);
    // Events follow the order of the drive list, not that of the edits. The drive on host 10 comes
    // first with 539 for its reported errors; the one on host 3 follows with 538 for not
    // answering.
    EXPECT_EQ(events[0]["ID"].asInt(), 539);
    // Compared with the inventory entry instead of a literal, so event and inventory must name the
    // same bay.
    EXPECT_EQ(events[0]["PhysicalLocation"], listed[0]["Oem"]["PhysicalLocation"]);
    EXPECT_EQ(events[0]["VariableData"]["Data"]["SerialNumber"].asString(), "EXSA0B000002");
    EXPECT_EQ(events[0]["VariableData"]["Data"]["Oem"]["Slot"].asString(), "3");
    EXPECT_EQ(events[1]["ID"].asInt(), 538);
    EXPECT_EQ(events[1]["PhysicalLocation"], listed[1]["Oem"]["PhysicalLocation"]);
    EXPECT_EQ(events[1]["VariableData"]["Data"]["SerialNumber"].asString(), "EXSA0A000001");
    EXPECT_EQ(events[1]["VariableData"]["Data"]["Oem"]["Slot"].asString(), "2");

    // The next build finds them as the poll left them: no event again.
    manager->cacheBuild();
    // The count covers the whole test, so two means that the rebuild added none, although both
    // faults are still in place.
    EXPECT_EQ(payloads("MPEventGen").size(), 2u);
}

} // namespace
