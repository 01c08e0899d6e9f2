/*
 * Checks the JSON that an extended volume record produces from one logical disk and a list of
 * drive records. One test compares the complete text with and without drives. The other reads the
 * record through its base class and shows that a copied volume has its own consistency-check
 * state. Both build their data with the helpers mirror and drive, whose fixed values reappear in
 * the expected text.
 */
#include "resources/megaraid/kyvLogicalDiskExtInfo.h"

#include "core/kyvJsonText.h"
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// A RAID1 volume with two members, WFK0AB12 before WFK0AB13. The first test lists its drive
// records the other way round, so the output order can only come from the vector.
kyvLogicalDiskInfo mirror()
{
    kyvLogicalDiskInfo volume;
    volume.setDurableName("600605b00d8a7c2029c1f3e40b6a5a11");
    volume.setRAIDLevel("RAID1");
    volume.setCapacityBytes(1199990374400ULL);
    volume.addPhysicalDisk("WFK0AB12");
    volume.addPhysicalDisk("WFK0AB13");
    volume.setDeviceName("naa.600605b0");
    volume.setHostControllerPhysicalLocation("0703010501010302");
    volume.setEventInfoString("[Msg # 0x0051] State change on VD 00/0 from OPTIMAL to DEGRADED");
    // Creates the state object that getCurrentCCState returns. The second test needs it to be of
    // this type for its cast.
    volume.initializeConsistencyCheckState<kyvMegaRAIDLogicalDiskConsistencyCheckState>();
    return volume;
}

// The part number is derived from the serial number, so WFK0AB13 gives PN-WFK0AB13 and shows which
// record a JSON entry came from.
kyvDiskInfo drive(const std::string& serial, const std::string& slot, const std::string& location)
{
    kyvDiskInfo disk;
    disk.setSerialNumber(serial);
    disk.setPartNumber("PN-" + serial);
    disk.setModel("ST1200MM0009");
    disk.setCapacityBytes(1200243695616ULL);
    disk.setProtocol("SAS");
    disk.setMediaType("HDD");
    disk.setRevision("C003");
    disk.setManufacturer("SEAGATE");
    disk.setSlot(slot);
    disk.setPhysicalLocation(location);
    return disk;
}

TEST(ExtendedVolumePayload, DescribesEachMemberDriveInVectorOrder)
{
    // The keys are in alphabetical order. "Drives" falls between "CapacityBytes" and
    // "DurableName", so this text serves only the case without drives; the other case spells the
    // volume out again.
    const std::string volumePart =
        R"("CapacityBytes":1199990374400,"DurableName":"600605b00d8a7c2029c1f3e40b6a5a11",)"
        R"("Oem":{"DeviceName":"naa.600605b0","HostControllerPhysicalLocation":"0703010501010302"},)"
        R"("VolumeType":"RAID1")";
    // Follows the closed "Data" object and ends with the brace that closes the whole payload.
    const std::string eventPart =
        R"("EventInfo":"[Msg # 0x0051] State change on VD 00/0 from OPTIMAL to DEGRADED","Type":"Volume"})";
    struct Case
    {
        const char* name;
        std::vector<kyvDiskInfo> drives;
        std::string expected;
    };
    // In the second case the location FFFFFFFFFFFFFFFF is reported as it stands, like an ordinary
    // one.
    const Case cases[] = {
        // Without drive records there is no "Drives" key, even though the
        // volume itself names two members.
        {"no drives", {}, R"({"Data":{)" + volumePart + "}," + eventPart},
        {"two drives",
         {drive("WFK0AB13", "252:1", "0703010501010309"), drive("WFK0AB12", "252:0", "FFFFFFFFFFFFFFFF")},
         R"({"Data":{"CapacityBytes":1199990374400,"Drives":[)"
         R"({"CapacityBytes":1200243695616,"Manufacturer":"SEAGATE","MediaType":"HDD","Model":"ST1200MM0009",)"
         R"("Oem":{"PhysicalLocation":"0703010501010309","Slot":"252:1"},"PartNumber":"PN-WFK0AB13",)"
         R"("Protocol":"SAS","Revision":"C003","SerialNumber":"WFK0AB13"},)"
         R"({"CapacityBytes":1200243695616,"Manufacturer":"SEAGATE","MediaType":"HDD","Model":"ST1200MM0009",)"
         R"("Oem":{"PhysicalLocation":"FFFFFFFFFFFFFFFF","Slot":"252:0"},"PartNumber":"PN-WFK0AB12",)"
         R"("Protocol":"SAS","Revision":"C003","SerialNumber":"WFK0AB12"}],)"
         R"("DurableName":"600605b00d8a7c2029c1f3e40b6a5a11","Oem":{"DeviceName":"naa.600605b0","HostControllerPhysicalLocation":"0703010501010302"},)"
         R"("VolumeType":"RAID1"},)" +
             eventPart},
    };
    // Each case gets a new payload, so no drives carry over from the case before.
    for (const Case& c : cases)
    {
        kyvLogicalDiskExtInfo payload;
        payload.logicalDisk = mirror();
        payload.physicalDisks = c.drives;
        // The payload's own OEM fields stay empty; the volume's are reported.
        EXPECT_EQ(payload.getDeviceName(), "") << c.name;
        // The whole text is compared, so an additional key, a missing key or a changed order fails
        // the test.
        EXPECT_EQ(kyvCompactJsonText(payload.getVariableData()), c.expected) << c.name;
        // All content travels as variable data; the inventory part stays null with or without
        // drives.
        EXPECT_TRUE(payload.getInventoryData().isNull()) << c.name;
    }
}

TEST(ExtendedVolumePayload, SentThroughTheRecordBaseAndHoldsItsOwnStates)
{
    kyvLogicalDiskInfo volume = mirror();
    kyvLogicalDiskExtInfo payload;
    payload.logicalDisk = volume;
    payload.physicalDisks.push_back(drive("WFK0AB12", "252:0", "0703010501010308"));
    // Reading through a base reference shows that the call reaches the extended record's own
    // override, which is what adds "Drives".
    const kyvInventoryBase& record = payload;
    EXPECT_EQ(record.getVariableData()["Data"]["Drives"][0]["SerialNumber"].asString(), "WFK0AB12");

    // The copy's states are its own: changing them leaves the volume's alone.
    ASSERT_NE(payload.logicalDisk.getCurrentCCState(), nullptr);
    // Two different pointers show that copying the volume duplicated its state object and did not
    // share it.
    EXPECT_NE(payload.logicalDisk.getCurrentCCState(), volume.getCurrentCCState());
    static_cast<kyvMegaRAIDLogicalDiskConsistencyCheckState*>(payload.logicalDisk.getCurrentCCState())
        ->setInconsistentParityCount(3);
    // The original volume's state text is still empty after the count of 3 was set on the copy.
    EXPECT_EQ(volume.getCurrentCCState()->getStateInfoString(), "");
}
} // namespace
