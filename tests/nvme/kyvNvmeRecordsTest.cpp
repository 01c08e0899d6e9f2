/*
 * Checks the JSON payload of a drive record: its defaults, the members it leaves out, the
 * independence of copies and the range of its two capacities. Values go in through the setters and
 * are read back from getVariableData(), either member by member or as compact text. filledDrive()
 * supplies a record whose state and health are not the good ones, so that a lost status would
 * show.
 */
#include "core/kyvJsonText.h"
#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "support/kyvTestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace
{
kyvNVMeDiskInfo filledDrive()
{
    kyvNVMeDiskInfo d;
    d.setDeviceName("vmhba4");
    d.setSerialNumber("EXS4NV0A0001");
    d.setPartNumber("EXNV-Z-P00");
    d.setModel("EXNV1600MU");
    d.setCapacityBytes(1600321314816LL);
    d.setProtocol("NVMe");
    d.setManufacturer("Example");
    d.setMediaType("SSD");
    d.setRevision("1.2.0");
    d.setSlot(-1);
    d.setPhysicalLocation("0703010601010002");
    d.setCapacityBytesDetected(1600321314816ULL);
    d.setState(KYV_STATE_DEGRADED);
    d.setHealth(KYV_HEALTH_WARNING);
    return d;
}
} // namespace

TEST(NvmeDriveRecord, DefaultPayloadIsADriveWithEmptyTextsAndSlotMinusOne)
{
    kyvNVMeDiskInfo record;
    // Comparing the whole text also fails on an added member or a changed number type, which
    // checks of single members would miss.
    EXPECT_EQ(kyvCompactJsonText(record.getVariableData()),
              R"({"Data":{"CapacityBytes":0,"Manufacturer":"","MediaType":"","Model":"",)"
              R"("Oem":{"CapacityBytesDetected":0,"PhysicalLocation":"","Slot":-1},"PartNumber":"",)"
              R"("Protocol":"","Revision":"","SerialNumber":""},"EventInfo":"","Type":"Drive"})");
    // The inventory data is null for an empty record and for a filled one, so the values of a
    // drive travel in the variable data alone.
    EXPECT_TRUE(record.getInventoryData().isNull());
    EXPECT_TRUE(filledDrive().getInventoryData().isNull());
    // The OEM part reached on its own gives the same three members.
    EXPECT_EQ(record.kyvNVMeOemInfo::getVariableData(), record.getVariableData()["Data"]["Oem"]);
}

TEST(NvmeDriveRecord, PayloadCarriesNeitherDeviceNameNorStatus)
{
    Json::Value payload = filledDrive().getVariableData();
    EXPECT_EQ(payload["Data"]["Model"], "EXNV1600MU");
    EXPECT_EQ(payload["Data"]["Revision"], "1.2.0");
    EXPECT_FALSE(payload["Data"].isMember("DeviceName"));
    EXPECT_FALSE(payload["Data"].isMember("Status"));
    EXPECT_FALSE(payload["Data"].isMember("State"));
    // Searches the whole text, so the device name is caught under whatever member it might appear.
    EXPECT_EQ(kyvCompactJsonText(payload).find("vmhba4"), std::string::npos);
}

TEST(NvmeDriveRecord, CopyKeepsStatusAndItsOwnEventText)
{
    kyvNVMeDiskInfo original = filledDrive();
    kyvNVMeDiskInfo copy = original;
    EXPECT_EQ(copy.getState(), KYV_STATE_DEGRADED);
    EXPECT_EQ(copy.getHealth(), KYV_HEALTH_WARNING);
    EXPECT_EQ(copy.getDeviceName(), "vmhba4");
    // Set on the copy after copying. The original's text must stay empty, which shows that the two
    // records do not share it.
    copy.setEventInfoString("The Temperature is above threshold");
    EXPECT_EQ(copy.getVariableData()["EventInfo"], "The Temperature is above threshold");
    EXPECT_EQ(original.getEventInfoString(), "");
    EXPECT_EQ(original.getVariableData()["EventInfo"], "");
}

TEST(NvmeDriveRecord, CapacitiesKeepTheirSignedness)
{
    kyvNVMeDiskInfo record;
    // The largest unsigned value and -1 have the same 64 bits. Handled as signed, the first would
    // print as -1; handled as unsigned, the second would print as 18446744073709551615.
    record.setCapacityBytesDetected(std::numeric_limits<std::uint64_t>::max());
    record.setCapacityBytes(-1);
    const std::string text = kyvCompactJsonText(record.getVariableData());
    EXPECT_NE(text.find(R"("CapacityBytesDetected":18446744073709551615)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("CapacityBytes":-1)"), std::string::npos) << text;
    EXPECT_TRUE(record.getVariableData()["Data"]["Oem"]["CapacityBytesDetected"].isUInt64());
}
