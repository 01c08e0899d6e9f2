// Built twice: with debug logging on (the tests' default configuration) and
// off (KYV_TEST_DEBUG_LOG 0), where the collation's counts leave the OEM
// object.
#include "core/kyvJsonText.h"
#include "resources/storage/kyvStorageEnclosureInfo.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
constexpr bool kDebugLog = KYV_TEST_DEBUG_LOG != 0;

kyvStorageEnclosureInfo enclosure(int box)
{
    kyvStorageEnclosureInfo e;
    e.setState(KYV_STATE_ONLINE);
    e.setHealth(KYV_HEALTH_OK);
    e.setBox(box);
    e.setBayCount(8);
    e.setSegmentCount(2);
    e.setPhysicalLocation("0703010501FF0001");
    e.setControllerPCILocation("0000:d8:00.0");
    e.setEnclosureType(KYV_STORAGE_ENCLOSURE_INTERNAL);
    e.setFirmwareVersion("0.2");
    e.setModel("Example backplane");
    e.setType("Backplane");
    e.setPartNumber("EXAMPLE-BP-01");
    e.setSerialNumber("BP-1");
    return e;
}

std::string oem(int box)
{
    return R"({)" + std::string(kDebugLog ? R"("BayCount":8,)" : "") + R"("Box":)" + std::to_string(box) +
           R"(,"PhysicalLocation":"0703010501FF0001")" + (kDebugLog ? R"(,"SegmentCount":2)" : "") + "}";
}

const char kTexts[] = R"("FirmwareVersion":"0.2","Model":"Example backplane",)";
const char kKeys[] = R"("PartNumber":"EXAMPLE-BP-01","SerialNumber":"BP-1")";

TEST(StorageEnclosureJson, OemObjectOnBothSides)
{
    ASSERT_EQ(CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1, kDebugLog);
    for (int box : {2, -1})
    {
        SCOPED_TRACE(box);
        kyvStorageEnclosureOEMInfo part = enclosure(box);
        EXPECT_EQ(kyvCompactJsonText(part.getVariableData()), oem(box));
        EXPECT_EQ(kyvCompactJsonText(part.getInventoryData()), oem(box));
    }
}

// The event side names the kind of record outside and the enclosure's own
// type inside, with an empty "EventInfo"; only the inventory side has the
// status.
TEST(StorageEnclosureJson, EventAndInventorySides)
{
    kyvStorageEnclosureInfo e = enclosure(-1);
    EXPECT_EQ(kyvCompactJsonText(e.getVariableData()), std::string(R"({"Data":{)") + kTexts + R"("Oem":)" + oem(-1) +
                                                           "," + kKeys + R"(,"Type":"Backplane"},"EventInfo":"",)" +
                                                           R"("Type":"StorageEnclosure"})");
    EXPECT_EQ(kyvCompactJsonText(e.getInventoryData()), std::string("{") + kTexts + R"("Oem":)" + oem(-1) + "," +
                                                            kKeys + R"(,"Status":{"Health":"OK","State":"Online"},)" +
                                                            R"("Type":"Backplane"})");
}
} // namespace
