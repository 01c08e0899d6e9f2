#include "core/kyvEventHandler.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvJsonText.h"
#include "core/kyvRmcFixture.h"
#include "core/kyvScriptedManager.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvDiskInfo.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <optional>

namespace
{
using kyvtest::parsedJson;

kyvDiskInfo failedDrive()
{
    kyvDiskInfo drive;
    drive.setSerialNumber("ZA1B2C3D");
    drive.setSlot("4");
    drive.setPhysicalLocation("0A1B2C3D4E5F6073");
    drive.setState(KYV_STATE_FAILED);
    drive.setEventInfoString("Drive failed");
    return drive;
}

TEST(StorageEvents, TheBuildersFillTheFixedFieldsAndTheRecordsEventData)
{
    kyvDiskInfo drive = failedDrive();
    struct Case
    {
        const char* name;
        kyvEvent event;
        const char* location;
        const char* partNumber;
    };
    const Case cases[] = {
        {"WithLocation", SASResourceManager::buildEvent(540, "0A1B2C3D4E5F6073", true, drive), "0A1B2C3D4E5F6073",
         "NotAvailable"},
        {"WithoutLocation", SASResourceManager::buildEvent(539, false, drive), "", ""},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.event.getModuleName(), "SASHBA");
        EXPECT_EQ(item.event.getSource(), "KYV");
        EXPECT_EQ(item.event.getPhyLoc(), item.location);
        EXPECT_EQ(item.event.getPartNum(), item.partNumber);
        EXPECT_FALSE(item.event.getEventTime().empty());
        EXPECT_EQ(item.event.getVariableData(), drive.getVariableData());
        Json::Value json =
            parsedJson(kyvEventHandler::createEventJsonString(item.event, "host", "7.0.3", 104, "10.0.0.1"));
        EXPECT_EQ(json.isMember("PhysicalLocation"), item.location[0] != '\0');
    }
    EXPECT_TRUE(cases[0].event.getisServiceEvent());
    EXPECT_FALSE(cases[1].event.getisServiceEvent());
}

// The controller samples' description, by platform family; the event is
// built without delivering it.
TEST(StorageTestEvents, TheControllerSamplesDescribeTheirSlotInTheFamilysGeoIdForm)
{
    struct Case
    {
        int id;
        const char* family;
        const char* description;
    };
    const Case cases[] = {
        {397, "3A7EPID07070001", "PCI 0000:00:17.0 r001u01p0i00"},
        {398, "3A7EPID08080101", "PCI 0000:00:17.0 r001i01s00"},
        {1179, "3A7EPID07070001", "PCI 0000:3b:00.0 r001u01p0i03"},
        {1183, "3A7EPID08080102", "PCI 0000:3b:00.0 r001i01s03"},
        {397, "3A7EPID07070002", ""},
        {1181, "", ""},
    };
    for (const Case& item : cases)
    {
        SCOPED_TRACE(::testing::Message() << item.id << " on [" << item.family << "]");
        std::optional<kyvEvent> event =
            SASResourceManager::buildTestEvent(item.id, "0A1B2C3D4E5F6072", false, item.family);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->getModuleName(), "SASHBA");
        EXPECT_EQ(event->getPartNum(), "NotAvailable");
        Json::Value data = event->getVariableData();
        EXPECT_EQ(data["Type"], "Controller");
        EXPECT_EQ(data["EventInfo"], "Injected Event");
        EXPECT_EQ(data["Data"]["Protocol"], "SAS/SATA");
        EXPECT_EQ(data["Data"]["Oem"]["Description"], item.description);
        EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"], "0A1B2C3D4E5F6072");
        EXPECT_EQ(data["Data"]["SerialNumber"].asString().size(), item.id < 1000 ? 0u : 11u);
    }
}

// Test and storage events as the RMC receives them, after the first push.
class StorageEventDelivery : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        kyvtest::setToolAnswer({"localcli", "system", "version", "get"},
                               "   Product: VMware ESXi\n   Version: 7.0.3\n   Build: Releasebuild-1\n");
    }
    void firstPush()
    {
        kyvJsonAggregator::getInstance()->createInventoryJsonString();
        ASSERT_TRUE(kyvJsonAggregator::getInstance()->isInventorySent());
    }
    std::vector<Json::Value> received()
    {
        std::vector<Json::Value> events;
        for (const std::string& text : payloads("MPEventGen"))
        {
            events.push_back(parsedJson(text));
        }
        return events;
    }

    kyvtest::ScriptedManagers managers;
};

TEST_F(StorageEventDelivery, TestEventsCarryTheirSampleRecordAndTheLocation)
{
    const std::string location = "0A1B2C3D4E5F6074";
    EXPECT_FALSE(SASResourceManager::generateTestEvent(540, location, false)); // held back before the first push
    firstPush();
    EXPECT_TRUE(SASResourceManager::generateTestEvent(540, location, false));
    EXPECT_TRUE(SASResourceManager::generateTestEvent(1385, location, false));
    EXPECT_FALSE(SASResourceManager::generateTestEvent(399, location, false));
    std::vector<Json::Value> events = received();
    ASSERT_EQ(events.size(), 2u);

    const Json::Value& drive = events[0];
    EXPECT_EQ(drive["ID"], 540);
    EXPECT_EQ(drive["Source"], "KYV-CLI");
    EXPECT_EQ(drive["PhysicalLocation"], location);
    EXPECT_EQ(drive["VariableData"]["Type"], "Drive");
    EXPECT_EQ(drive["VariableData"]["EventInfo"], "Injected Event");
    EXPECT_EQ(drive["VariableData"]["Data"]["Oem"]["PhysicalLocation"], location);
    EXPECT_EQ(drive["VariableData"]["Data"]["Oem"]["Slot"], "2");
    EXPECT_EQ(drive["VariableData"]["Data"]["MediaType"], "HDD");
    EXPECT_EQ(drive["VariableData"]["Data"]["SerialNumber"].asString().size(), 8u);
    EXPECT_TRUE(drive["VariableData"]["Data"]["CapacityBytes"].isUInt64());

    const Json::Value& volume = events[1];
    EXPECT_EQ(volume["ID"], 1385);
    EXPECT_EQ(volume["VariableData"]["Type"], "Volume");
    EXPECT_EQ(volume["VariableData"]["Data"]["VolumeType"], "RAID1");
    ASSERT_EQ(volume["VariableData"]["Data"]["Drives"].size(), 1u);
    EXPECT_EQ(volume["VariableData"]["Data"]["Drives"][0], drive["VariableData"]["Data"]["SerialNumber"]);
    EXPECT_EQ(volume["VariableData"]["Data"]["Oem"]["HostControllerPhysicalLocation"], location);
    EXPECT_EQ(volume["VariableData"]["Data"]["DurableName"].asString().size(), 32u);
}

TEST_F(StorageEventDelivery, AnEventWithoutLocationHasNoPhysicalLocation)
{
    kyvDiskInfo drive = failedDrive();
    EXPECT_FALSE(SASResourceManager::generateEvent(539, false, drive));
    firstPush();
    EXPECT_TRUE(SASResourceManager::generateEvent(539, false, drive));
    EXPECT_TRUE(SASResourceManager::generateEvent(540, "0A1B2C3D4E5F6073", true, drive));
    std::vector<Json::Value> events = received();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].isMember("PhysicalLocation"));
    EXPECT_EQ(events[0]["Source"], "KYV");
    // As text: parsed back, an unsigned zero reads as a signed one.
    EXPECT_EQ(kyvCompactJsonText(events[0]["VariableData"]), kyvCompactJsonText(drive.getVariableData()));
    EXPECT_EQ(events[1]["PhysicalLocation"], "0A1B2C3D4E5F6073");
}
} // namespace
