// The NVMe manager inside kyvExecutive on the demo host: its adapters end
// the storage lists of the inventory the RMC receives.
#include "daemon/kyvDaemonFixture.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>

namespace
{
using Words = std::vector<std::string>;

class DaemonNvme : public kyvtest::DaemonFixture
{
};

TEST_F(DaemonNvme, StorageListsEndWithTheDemoAdapters)
{
    generate();
    start();
    // firstInventory() below needs a document, so the test waits until a push has been attempted.
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    const Json::Value demo = kyvtest::parsedJson(kyvtest::readFile(kyvtest::sourceDir() + "/sim/hosts/demo.json"));
    const Json::Value collection = firstInventory()["HostDataCollection"];
    const Json::Value& controllers = collection["StorageControllers"];
    const Json::Value& drives = collection["Drives"];
    // The indexes below are formed as size() - 2 + i in unsigned arithmetic, which would wrap
    // around with fewer than two entries, so these checks have to stop the test.
    ASSERT_GE(controllers.size(), 2u) << collection;
    ASSERT_GE(drives.size(), 2u) << collection;
    // The NVMe entries come last and in the order of the host description. With five controllers
    // in the list, i = 0 and i = 1 read indexes 3 and 4.
    for (Json::ArrayIndex i = 0; i < 2; ++i)
    {
        const Json::Value& adapter = demo["nvme"][i];
        const Json::Value& controller = controllers[controllers.size() - 2 + i];
        const Json::Value& drive = drives[drives.size() - 2 + i];
        SCOPED_TRACE(adapter["name"].asString());
        // getMemberNames() gives the names sorted, so this comparison fails on an extra member as
        // well as on an absent one.
        EXPECT_EQ(controller.getMemberNames(), (Words{"FirmwareVersion", "Manufacturer", "Model", "Oem", "PartNumber",
                                                      "Protocol", "SerialNumber", "Status"}));
        EXPECT_EQ(controller["SerialNumber"], adapter["serialNumber"]);
        EXPECT_EQ(controller["FirmwareVersion"], adapter["firmwareRevision"]);
        EXPECT_EQ(controller["Status"]["Health"], "OK");
        EXPECT_EQ(drive["SerialNumber"], adapter["serialNumber"]);
        EXPECT_EQ(drive["Model"], adapter["modelNumber"]);
        EXPECT_EQ(drive["Oem"].getMemberNames(), (Words{"CapacityBytesDetected", "PhysicalLocation", "Slot"}));
        EXPECT_EQ(drive["Oem"]["Slot"], -1);
        // The expected capacity is the sum over the namespaces. Two of them with 1000 blocks of
        // 512 bytes and 100 blocks of 4096 bytes would give 512000 + 409600 = 921600.
        std::uint64_t bytes = 0;
        for (const Json::Value& space : adapter["namespaces"])
        {
            bytes += space["blockSize"].asUInt64() * space["blockCount"].asUInt64();
        }
        EXPECT_EQ(drive["Oem"]["CapacityBytesDetected"].asUInt64(), bytes);
        // Equality alone would also hold if both records carried the all-F text, so the next check
        // rules that out.
        EXPECT_EQ(drive["Oem"]["PhysicalLocation"], controller["Oem"]["PhysicalLocation"]);
        EXPECT_NE(drive["Oem"]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
    }
    // The exit code means something only for a process that ended by itself, so WIFEXITED is
    // asserted before WEXITSTATUS is read.
    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
} // namespace
