/*
 * Checks the storage record types: the JSON they give, the values they start with, how they are
 * copied, and how the controller's port list behaves. Builder functions fill a port, a controller
 * and a drive with known values. A table then wraps records in callables, and one parameterised
 * test compares the compact text of each result with an exact string. The other tests mostly read
 * the records through their getters, which also reach the fields that the payload leaves out.
 */
#include "core/kyvJsonText.h"
#include "resources/storage/kyvDiskInfo.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"
#include "resources/storage/kyvStorageEnclosureInfo.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace
{
// One row of the JSON table. The json member is a callable, not a finished value: the record is
// copied into it when the table is initialised, but its payload is built when the test body runs,
// so a failure there belongs to a named test.
struct JsonCase
{
    const char* name;
    std::function<Json::Value()> json;
    // Compared as a whole, so key order, spacing and the form of numbers count as well as the
    // values.
    const char* text;
};

// Callers choose the host and the state; driver and health are fixed. The host ends up in the
// instance name, so port("host1", ...) reads back as "/sys/class/scsi_host/host1", which is how
// the list tests tell ports apart. The ATA device number and the recovery timestamp keep their
// defaults.
kyvStorageControllerPortInfo port(const std::string& host, KYV_RESOURCE_STATE state)
{
    kyvStorageControllerPortInfo p;
    p.setOSInstanceName("/sys/class/scsi_host/" + host);
    p.setDriverName("exsas");
    p.setState(state);
    p.setHealth(KYV_HEALTH_OK);
    return p;
}

// The text fields all get different values, so two fields swapped in the payload would change the
// expected string.
kyvStorageControllerInfo filledController()
{
    kyvStorageControllerInfo c;
    c.setState(KYV_STATE_DEGRADED);
    c.setHealth(KYV_HEALTH_WARNING);
    c.setPhysicalLocation("0703010501010002");
    c.setDescription("PCI 0000:d8:00.0 GeoID");
    c.setDeviceName("vmhba3");
    c.setModel("Example MegaRAID");
    c.setSerialNumber("SN-1");
    c.setPartNumber("PN-1");
    c.setFirmwareVersion("5.1");
    c.setManufacturer("Example");
    c.setProtocol("SAS/SATA");
    c.setChipsetID(0x10e21000);
    c.setBoardID(0x40101000);
    // This port sits at index 0. A test that needs known indices has to clear the list before it
    // adds ports of its own.
    c.addControllerPort(port("host3", KYV_STATE_ONLINE));
    c.setEventInfoString("Controller degraded");
    return c;
}

// Capacity is a parameter because the cases need it at the edges of integer widths. The other
// fields get values that differ from their defaults, such as handle 7 against -1 and slot "4"
// against "-1", so a field lost in a copy can be seen.
kyvDiskInfo filledDrive(unsigned long long capacity)
{
    kyvDiskInfo d;
    d.setState(KYV_STATE_FAILED);
    d.setHealth(KYV_HEALTH_CRITICAL);
    d.setSlot("4");
    d.setPhysicalLocation("0703010501040002");
    d.setATADeviceNumber(2);
    d.setSerialNumber("DRV-1");
    d.setPartNumber("EXAMPLE-DRV-Q000");
    d.setModel("EXDRV-H300S-000");
    d.setCapacityBytes(capacity);
    d.setProtocol("SAS");
    d.setManufacturer("Example");
    d.setMediaType("HDD");
    d.setRevision("A1");
    d.setOSDeviceName("/dev/sg2");
    d.setOSSCSILink("3:0:4:0");
    d.setOSSGHandle(7);
    d.setDeviceMissing(true);
    d.setEventInfoString("Drive failed");
    return d;
}

// Takes the record by value and captures a copy, so the case stays valid after the temporary it
// was made from is gone. The cast to the root makes the call go through the base, as it does for
// code that knows a record only as kyvInventoryBase. Record is deduced from the argument's static
// type: passing a reference to one part of a record copies that part alone.
template <class Record> std::function<Json::Value()> variable(Record record)
{
    return [record]() { return static_cast<const kyvInventoryBase&>(record).getVariableData(); };
}
// The counterpart of variable() for getInventoryData(). In the table the plain status answers both
// calls with the same object, while disk status, controller, port and drive answer this one with
// null.
template <class Record> std::function<Json::Value()> inventory(Record record)
{
    return [record]() { return static_cast<const kyvInventoryBase&>(record).getInventoryData(); };
}
// Takes plain numbers, not enumerators, so that a case can ask for values beyond the last name. It
// changes and returns its own copy, which keeps the full record type for variable() and
// inventory().
template <class Record> Record withStatus(Record record, unsigned state, unsigned health)
{
    record.setState(static_cast<KYV_RESOURCE_STATE>(state));
    record.setHealth(static_cast<KYV_RESOURCE_HEALTH>(health));
    return record;
}

// Unset strings appear as empty values and are not left out, so a reader of the payload finds the
// same keys in a default record as in a filled one. The keys stand in alphabetical order because
// jsoncpp keeps object members sorted.
const char kDefaultController[] =
    R"({"Data":{"FirmwareVersion":"","Manufacturer":"","Model":"","Oem":{"Description":"","PhysicalLocation":""},)"
    R"("PartNumber":"","Protocol":"","SerialNumber":""},"EventInfo":"","Type":"Controller"})";
// An unset capacity is the number 0, while an unset slot is the string "-1", quotes included.
const char kDefaultDrive[] =
    R"({"Data":{"CapacityBytes":0,"Manufacturer":"","MediaType":"","Model":"","Oem":{"PhysicalLocation":"",)"
    R"("Slot":"-1"},"PartNumber":"","Protocol":"","Revision":"","SerialNumber":""},"EventInfo":"","Type":"Drive"})";

// The status rows step over the end of the name tables: state 24 and health 3 still have names, 25
// and 4 already read "Unknown". The capacity rows guard the integer width: 0x100000001 is
// 4294967297 and would come out as 1 if cut to 32 bits, and ~0ULL would come out as -1 if treated
// as signed. The two location rows cast to one part first, so the copied part answers with just
// its own two keys.
const JsonCase kJsonCases[] = {
    {"DefaultStatus", variable(kyvStatusInfo()), R"({"Health":"Unknown","State":"Unknown"})"},
    {"DefaultStatusInventory", inventory(kyvStatusInfo()), R"({"Health":"Unknown","State":"Unknown"})"},
    {"PredictiveFailureWarning", variable(withStatus(kyvStatusInfo(), 19, 3)),
     R"({"Health":"Warning","State":"Predictive failure"})"},
    {"LastNames", variable(withStatus(kyvStatusInfo(), 24, 3)), R"({"Health":"Warning","State":"Unconfigured bad"})"},
    {"JustBeyondTheTables", variable(withStatus(kyvStatusInfo(), 25, 4)), R"({"Health":"Unknown","State":"Unknown"})"},
    {"FarBeyondTheTables", inventory(withStatus(kyvStatusInfo(), 255, 200)),
     R"({"Health":"Unknown","State":"Unknown"})"},
    {"DiskStatus", variable(withStatus(kyvDiskStatusInfo(), 15, 2)), R"({"Health":"OK","State":"Online"})"},
    {"DiskStatusInventory", inventory(withStatus(kyvDiskStatusInfo(), 15, 2)), "null"},
    {"DefaultController", variable(kyvStorageControllerInfo()), kDefaultController},
    // Neither state, health, ports, device name nor ids are in the payload.
    {"FilledController", variable(filledController()),
     R"({"Data":{"FirmwareVersion":"5.1","Manufacturer":"Example","Model":"Example MegaRAID",)"
     R"("Oem":{"Description":"PCI 0000:d8:00.0 GeoID","PhysicalLocation":"0703010501010002"},)"
     R"("PartNumber":"PN-1","Protocol":"SAS/SATA","SerialNumber":"SN-1"},"EventInfo":"Controller degraded",)"
     R"("Type":"Controller"})"},
    {"ControllerInventory", inventory(filledController()), "null"},
    {"ControllerLocation", variable(static_cast<const kyvIOControllerPhyLoc&>(filledController())),
     R"({"Description":"PCI 0000:d8:00.0 GeoID","PhysicalLocation":"0703010501010002"})"},
    {"Port", variable(port("host0", KYV_STATE_ONLINE)), "null"},
    {"PortInventory", inventory(port("host0", KYV_STATE_ONLINE)), "null"},
    {"DefaultDrive", variable(kyvDiskInfo()), kDefaultDrive},
    // Neither status, ATA port, OS names, descriptor nor flags.
    {"FilledDrive", variable(filledDrive(300000000000ULL)),
     R"({"Data":{"CapacityBytes":300000000000,"Manufacturer":"Example","MediaType":"HDD",)"
     R"("Model":"EXDRV-H300S-000","Oem":{"PhysicalLocation":"0703010501040002","Slot":"4"},)"
     R"("PartNumber":"EXAMPLE-DRV-Q000","Protocol":"SAS","Revision":"A1","SerialNumber":"DRV-1"},)"
     R"("EventInfo":"Drive failed","Type":"Drive"})"},
    {"LargestCapacity", [] { return filledDrive(~0ULL).getVariableData()["Data"]["CapacityBytes"]; },
     "18446744073709551615"},
    {"CapacityJustAbove32Bits", [] { return filledDrive(0x100000001ULL).getVariableData()["Data"]["CapacityBytes"]; },
     "4294967297"},
    {"DriveInventory", inventory(filledDrive(1)), "null"},
    {"DriveLocation", variable(static_cast<const kyvDiskPhyLoc&>(kyvDiskInfo())),
     R"({"PhysicalLocation":"","Slot":"-1"})"},
};

class StorageRecordJson : public ::testing::TestWithParam<JsonCase>
{
};

TEST_P(StorageRecordJson, SerialisesExactly)
{
    EXPECT_EQ(kyvCompactJsonText(GetParam().json()), GetParam().text);
}

// GoogleTest demands suffixes that are unique and made of letters, digits and underscores; the
// name fields of the table keep to that, and new rows have to as well.
INSTANTIATE_TEST_SUITE_P(Records, StorageRecordJson, ::testing::ValuesIn(kJsonCases), kyvtest::CaseName());

// The mark for "not set" differs by field: the string "-1" for the slot, the number -1 for the ATA
// device number and the SG handle, and 0 for the timestamp, the ATA revision and the ids.
TEST(StorageRecordDefaults, AreThoseOfAnUndiscoveredComponent)
{
    kyvStorageControllerPortInfo p;
    EXPECT_EQ(p.getATADeviceNumber(), -1);
    EXPECT_EQ(p.getLastRecoveryTimestamp(), 0);
    EXPECT_EQ(p.getState(), KYV_STATE_UNKNOWN);
    EXPECT_EQ(p.getHealth(), KYV_HEALTH_UNKNOWN);

    kyvDiskInfo d;
    EXPECT_EQ(d.getSlot(), "-1");
    EXPECT_EQ(d.getATADeviceNumber(), -1);
    EXPECT_EQ(d.getOSSGHandle(), -1);
    EXPECT_EQ(d.getATAMajorRevision(), 0);
    // Both page flags start as true, so a reader sees the pages as supported until something sets
    // the flag to false.
    EXPECT_TRUE(d.getIfTempPageSupported());
    EXPECT_TRUE(d.getIfSSDWearPageSupported());
    EXPECT_FALSE(d.getDeviceMissing());
    EXPECT_EQ(d.getPreferSCModelNumber(), TRISTATE_NOT_SET);
    // Fixes the number itself. As -1 is not zero, a plain truth test cannot tell "not set" from
    // true; compare with the enumerators.
    EXPECT_EQ(static_cast<int>(TRISTATE_NOT_SET), -1);

    kyvStorageControllerInfo c;
    EXPECT_EQ(c.getChipsetID(), 0u);
    EXPECT_EQ(c.getBoardID(), 0u);
    EXPECT_EQ(c.getControllerPortListSize(), 0u);
}

// A record joins several parts, and each derives from the root: every path
// to the root must reach the same object, or an event would send the
// payload of one part.
TEST(StorageRecordRoot, OnePerObject)
{
    kyvStorageControllerInfo controller;
    // Each double cast climbs to the root by a different branch. Equal addresses mean that the
    // branches share one root object, as virtual inheritance gives. With two separate roots the
    // addresses would differ, and a direct conversion from record to root, as used further down
    // and in variable(), would be ambiguous and not compile.
    EXPECT_EQ(static_cast<kyvInventoryBase*>(static_cast<kyvStatusInfo*>(&controller)),
              static_cast<kyvInventoryBase*>(static_cast<kyvIOControllerPhyLoc*>(&controller)));
    kyvDiskInfo drive;
    EXPECT_EQ(static_cast<kyvInventoryBase*>(static_cast<kyvDiskStatusInfo*>(&drive)),
              static_cast<kyvInventoryBase*>(static_cast<kyvDiskPhyLoc*>(&drive)));
    kyvStorageEnclosureInfo enclosure;
    EXPECT_EQ(static_cast<kyvInventoryBase*>(static_cast<kyvStatusInfo*>(&enclosure)),
              static_cast<kyvInventoryBase*>(static_cast<kyvStorageEnclosureOEMInfo*>(&enclosure)));
    kyvLogicalDiskInfo volume;
    EXPECT_EQ(static_cast<kyvInventoryBase*>(static_cast<kyvStatusInfo*>(&volume)),
              static_cast<kyvInventoryBase*>(static_cast<kyvLogicalDiskOEMInfo*>(&volume)));

    // Through the root, each record answers with its own payload.
    const kyvInventoryBase& asDrive = drive;
    EXPECT_EQ(asDrive.getVariableData()["Type"], "Drive");
    const kyvInventoryBase& asController = controller;
    EXPECT_EQ(asController.getVariableData()["Type"], "Controller");
}

// The event pair differs from the current pair, so a copy that mixed up the two, or left one at
// its default, would fail.
TEST(StorageRecordCopy, StatusCopiesAllFourBytes)
{
    kyvStatusInfo source;
    source.setState(KYV_STATE_REBUILD);
    source.setHealth(KYV_HEALTH_WARNING);
    source.setEventState(KYV_STATE_OFFLINE);
    source.setEventHealth(KYV_HEALTH_CRITICAL);
    // The first element is copy-constructed; the second is a fresh object after an assignment,
    // copied into the list. The list lives until the loop ends, so the reference stays valid.
    for (const kyvStatusInfo& copy : {kyvStatusInfo(source), kyvStatusInfo() = source})
    {
        EXPECT_EQ(copy.getState(), KYV_STATE_REBUILD);
        EXPECT_EQ(copy.getHealth(), KYV_HEALTH_WARNING);
        EXPECT_EQ(copy.getEventState(), KYV_STATE_OFFLINE);
        EXPECT_EQ(copy.getEventHealth(), KYV_HEALTH_CRITICAL);
    }
}

// The port list is copied element by element: a port changed in the copy
// stays unchanged in the source, by copy construction and by assignment.
TEST(StorageRecordCopy, ControllerPortsAreIndependent)
{
    kyvStorageControllerInfo source = filledController();
    // Removes the port that filledController() added, so that host0, host1 and host2 get the
    // indices 0, 1 and 2.
    source.clearControllerPortList();
    for (const char* host : {"host0", "host1", "host2"})
    {
        source.addControllerPort(port(host, KYV_STATE_ONLINE));
    }
    kyvStorageControllerInfo constructed(source);
    kyvStorageControllerInfo assigned;
    assigned = source;
    for (kyvStorageControllerInfo* copy : {&constructed, &assigned})
    {
        ASSERT_EQ(copy->getControllerPortListSize(), 3u);
        // Ports, device name and ids are not in the payload, so equal text proves nothing about
        // them; the getters check those.
        EXPECT_EQ(kyvCompactJsonText(copy->getVariableData()), kyvCompactJsonText(source.getVariableData()));
        EXPECT_EQ(copy->getChipsetID(), source.getChipsetID());
        EXPECT_EQ(copy->getDeviceName(), "vmhba3");
        // Differs from the port it replaces in name, state, timestamp and device number, so a port
        // list shared with the source would show up in the checks after the loop.
        kyvStorageControllerPortInfo changed = port("host9", KYV_STATE_RECOVERING);
        changed.setLastRecoveryTimestamp(1700000000L);
        changed.setATADeviceNumber(5);
        copy->setControllerPort(1, changed);
        EXPECT_EQ(copy->getControllerPort(1).getOSInstanceName(), "/sys/class/scsi_host/host9");
        EXPECT_EQ(copy->getControllerPort(1).getLastRecoveryTimestamp(), 1700000000L);
        EXPECT_EQ(copy->getControllerPort(1).getATADeviceNumber(), 5);
        EXPECT_EQ(copy->getControllerPort(1).getState(), KYV_STATE_RECOVERING);
    }
    // Read after both copies have changed their port 1: host1, online and timestamp 0 show that
    // neither change reached the source.
    EXPECT_EQ(source.getControllerPort(1).getOSInstanceName(), "/sys/class/scsi_host/host1");
    EXPECT_EQ(source.getControllerPort(1).getState(), KYV_STATE_ONLINE);
    EXPECT_EQ(source.getControllerPort(1).getLastRecoveryTimestamp(), 0);
}

TEST(StorageRecordCopy, DriveCopiesEveryField)
{
    kyvDiskInfo source = filledDrive(42);
    // Together with the next three setters this moves fields that filledDrive() leaves alone off
    // their defaults. The SSD wear flag stays true while the temperature flag becomes false, so a
    // copy that swapped the two would be noticed.
    source.setEventState(KYV_STATE_ONLINE);
    source.setATAMajorRevision(0x7f0);
    source.setIfTempPageSupported(false);
    source.setPreferSCModelNumber(TRISTATE_TRUE);
    kyvDiskInfo copy;
    // Assigning over a default record means that a field the assignment skipped would still show
    // its default, for example -1 for the handle instead of 7.
    copy = source;
    EXPECT_EQ(kyvCompactJsonText(copy.getVariableData()), kyvCompactJsonText(source.getVariableData()));
    EXPECT_EQ(copy.getState(), KYV_STATE_FAILED);
    EXPECT_EQ(copy.getEventState(), KYV_STATE_ONLINE);
    EXPECT_EQ(copy.getATADeviceNumber(), 2);
    EXPECT_EQ(copy.getOSDeviceName(), "/dev/sg2");
    EXPECT_EQ(copy.getOSSCSILink(), "3:0:4:0");
    EXPECT_EQ(copy.getOSSGHandle(), 7);
    EXPECT_EQ(copy.getATAMajorRevision(), 0x7f0);
    EXPECT_FALSE(copy.getIfTempPageSupported());
    EXPECT_TRUE(copy.getIfSSDWearPageSupported());
    EXPECT_TRUE(copy.getDeviceMissing());
    EXPECT_EQ(copy.getPreferSCModelNumber(), TRISTATE_TRUE);
}

// Indices are positions, not identities: once port 0 is deleted, host1 answers to 0 and host2 to
// 1. Code that deletes several ports by index should therefore start from the highest.
TEST(ControllerPortList, DeleteMovesTheLaterPortsDown)
{
    kyvStorageControllerInfo controller;
    for (const char* host : {"host0", "host1", "host2"})
    {
        controller.addControllerPort(port(host, KYV_STATE_ONLINE));
    }
    controller.deleteControllerPort(0);
    std::vector<kyvStorageControllerPortInfo> ports = controller.getControllerPortVector();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].getOSInstanceName(), "/sys/class/scsi_host/host1");
    EXPECT_EQ(ports[1].getOSInstanceName(), "/sys/class/scsi_host/host2");
}

// An index at or beyond the list: a default port, the list unchanged, and a
// debug line naming the operation.
TEST(ControllerPortList, IndexBeyondTheListChangesNothing)
{
    kyvStorageControllerInfo controller;
    controller.addControllerPort(port("host0", KYV_STATE_ONLINE));
    controller.addControllerPort(port("host1", KYV_STATE_ONLINE));
    // With two ports, 2 is the first index outside the list and 3 is clearly past it. The largest
    // unsigned value catches a bounds check that adds one to the index, since the sum would wrap
    // to 0 and pass.
    for (unsigned index : {2u, 3u, ~0u})
    {
        SCOPED_TRACE(index);
        // Cleared for each index, so the messages looked for below come from this round.
        kyvtest::clearLog();
        kyvStorageControllerPortInfo got = controller.getControllerPort(index);
        EXPECT_EQ(got.getOSInstanceName(), "");
        EXPECT_EQ(got.getATADeviceNumber(), -1);
        // Index 2 equals the size, yet setting it must not append: the size is still 2 afterwards.
        controller.setControllerPort(index, port("host9", KYV_STATE_OFFLINE));
        controller.deleteControllerPort(index);
        ASSERT_EQ(controller.getControllerPortListSize(), 2u);
        EXPECT_EQ(controller.getControllerPort(0).getOSInstanceName(), "/sys/class/scsi_host/host0");
        EXPECT_EQ(controller.getControllerPort(1).getOSInstanceName(), "/sys/class/scsi_host/host1");
        EXPECT_TRUE(kyvtest::logContains("getControllerPort: index " + std::to_string(index)));
        EXPECT_TRUE(kyvtest::logContains("setControllerPort: index " + std::to_string(index)));
        EXPECT_TRUE(kyvtest::logContains("deleteControllerPort: index " + std::to_string(index)));
    }
    // In an empty list even index 0 is out of range. A check against size minus one would fail
    // here, because the unsigned result wraps to the largest value.
    kyvStorageControllerInfo empty;
    empty.deleteControllerPort(0);
    EXPECT_EQ(empty.getControllerPortListSize(), 0u);
}
} // namespace
