/*
 * Builds the same failed drive's event through both forms of SASResourceManager::buildEvent, with
 * a location and without. Both events are checked for their fixed fields and the drive's own
 * variable data, then turned into JSON and parsed back to see whether the location member is
 * there.
 */
#include "core/kyvEventHandler.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvDiskInfo.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sstream>

namespace
{
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    std::istringstream stream(text);
    Json::CharReaderBuilder reader;
    std::string errors;
    // ASSERT_TRUE needs a void function, so a failed parse is reported here and the caller goes on
    // with the value as it stands.
    EXPECT_TRUE(Json::parseFromStream(reader, stream, &value, &errors)) << errors;
    return value;
}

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
        // The drive record holds a location in both cases, yet the second event's stays empty: it
        // comes from the argument, not from the record.
        EXPECT_EQ(item.event.getPhyLoc(), item.location);
        EXPECT_EQ(item.event.getPartNum(), item.partNumber);
        EXPECT_FALSE(item.event.getEventTime().empty());
        EXPECT_EQ(item.event.getVariableData(), drive.getVariableData());
        Json::Value json = parsed(kyvEventHandler::createEventJsonString(item.event, "host", "7.0.3", 104, "10.0.0.1"));
        EXPECT_EQ(json.isMember("PhysicalLocation"), item.location[0] != '\0');
    }
    EXPECT_TRUE(cases[0].event.getisServiceEvent());
    EXPECT_FALSE(cases[1].event.getisServiceEvent());
}
} // namespace
