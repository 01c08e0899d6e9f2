/*
 * Runs NVMe discovery against simulated esxcli answers and checks the records it builds. The name
 * listing comes first; its names go to the controller pass, which creates a device object for each
 * name, and then to the drive pass, which builds drive records from those objects and lets them
 * go. The passes share these objects inside one kyvNvmeController, so a drive pass has nothing to
 * report for a name that no controller pass has handled. A stop request also stays in the object
 * and makes a pass return -1 before its next name.
 */
#include "kyvNvmeHost.h"
#include "resources/nvme/kyvNvmeController.h"
#include "support/kyvTestJson.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using Words = std::vector<std::string>;

// The words of the SMART query for one adapter. They serve both to hold the simulated answer and
// to ask whether the query was made, so they must match the command that discovery issues.
Words smartOf(const std::string& name)
{
    return {"esxcli", "nvme", "device", "log", "smart", "get", "-A", name};
}

// The adapter is returned by value because the parsed document is a temporary that ends with this
// statement; a reference into it would dangle.
Json::Value demoAdapter(std::size_t index)
{
    return kyvtest::parsedJson(
        kyvtest::readFile(kyvtest::sourceDir() + "/sim/hosts/demo.json"))["nvme"][static_cast<Json::ArrayIndex>(index)];
}
} // namespace

TEST(NvmeDiscovery, NoDeviceGivesEmptyListsAndPassesThatSucceed)
{
    kyvtest::writeNvmeHost();
    // The tool answers with its two heading lines and no rows, which stands for a host without
    // NVMe devices and not for a failed command.
    kyvtest::setToolAnswer({"esxcli", "nvme", "device", "list"}, "HBA Name  Status  Signature\n--------  ------\n");
    kyvNvmeController discovery;
    std::vector<std::string> names;
    discovery.discoverNvmeControllers(names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(kyvtest::logContains("The number of NVMe cards is 0"));
    std::vector<kyvStorageControllerInfo> controllers;
    std::vector<kyvNVMeDiskInfo> drives;
    // An empty name list is a success: both passes return 0 and add no record.
    EXPECT_EQ(discovery.discoverControllerInventory(controllers, names), 0);
    EXPECT_EQ(discovery.discoverPhysicalDiskInventory(drives, names), 0);
    EXPECT_TRUE(controllers.empty());
    EXPECT_TRUE(drives.empty());
}

TEST(NvmeDiscovery, EachNameGivesAControllerAndADriveOfOneSerial)
{
    kyvtest::writeNvmeHost();
    kyvNvmeController discovery;
    std::vector<std::string> names;
    discovery.discoverNvmeControllers(names);
    // The loop below matches names[i] with the i-th adapter of the description, so the names must
    // come in that order, and the test ends here if they do not.
    ASSERT_EQ(names, kyvtest::demoAdapters());
    EXPECT_TRUE(kyvtest::logContains("The number of NVMe cards is 2"));
    std::vector<kyvStorageControllerInfo> controllers;
    std::vector<kyvNVMeDiskInfo> drives;
    ASSERT_EQ(discovery.discoverControllerInventory(controllers, names), 0);
    ASSERT_EQ(discovery.discoverPhysicalDiskInventory(drives, names), 0);
    ASSERT_EQ(controllers.size(), 2u);
    ASSERT_EQ(drives.size(), 2u);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        const Json::Value adapter = demoAdapter(i);
        const kyvStorageControllerInfo& c = controllers[i];
        const kyvNVMeDiskInfo& d = drives[i];
        EXPECT_EQ(c.getDeviceName(), names[i]);
        EXPECT_EQ(d.getDeviceName(), names[i]);
        EXPECT_EQ(c.getSerialNumber(), adapter["serialNumber"].asString());
        EXPECT_EQ(d.getSerialNumber(), c.getSerialNumber());
        // The drive is named by the device, the controller by the model table.
        EXPECT_EQ(d.getModel(), adapter["modelNumber"].asString());
        EXPECT_NE(c.getModel(), d.getModel());
        EXPECT_FALSE(c.getModel().empty());
        EXPECT_EQ(c.getPartNumber(), d.getPartNumber());
        EXPECT_FALSE(c.getPartNumber().empty());
        EXPECT_EQ(c.getFirmwareVersion(), adapter["firmwareRevision"].asString());
        EXPECT_EQ(d.getRevision(), c.getFirmwareVersion());
        EXPECT_EQ(c.getProtocol(), "NVMe");
        EXPECT_EQ(d.getProtocol(), "NVMe");
        EXPECT_EQ(d.getMediaType(), "SSD");
        EXPECT_EQ(c.getManufacturer(), d.getManufacturer());
        EXPECT_EQ(c.getPhysicalLocation(), d.getPhysicalLocation());
        EXPECT_NE(c.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // description begins with "PCI ".
        EXPECT_EQ(c.getDescription().rfind("PCI ", 0), 0u) << c.getDescription();
        EXPECT_EQ(d.getSlot(), -1);
        EXPECT_GT(d.getCapacityBytes(), 0);
        EXPECT_GT(d.getCapacityBytesDetected(), 0u);
        EXPECT_EQ(c.getState(), KYV_STATE_RUNNING);
        EXPECT_EQ(c.getHealth(), KYV_HEALTH_OK);
        EXPECT_EQ(d.getState(), c.getState());
        EXPECT_EQ(d.getHealth(), c.getHealth());
        EXPECT_EQ(c.getChipsetID(), 0u);
        EXPECT_EQ(c.getControllerPortListSize(), 0u);
        EXPECT_EQ(c.getEventInfoString(), "");
        EXPECT_EQ(d.getEventInfoString(), "");
    }
    // The SMART log is read once in each pass.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba4"), 2);
    // The drive pass let the device objects go: another one finds none.
    std::vector<kyvNVMeDiskInfo> again;
    EXPECT_EQ(discovery.discoverPhysicalDiskInventory(again, names), 0);
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(kyvtest::logContains("No device object for vmhba4: no drive record for it"));
}

TEST(NvmeDiscovery, ADrivePassSkipsANameTheControllerPassDidNotSee)
{
    kyvtest::writeNvmeHost();
    kyvNvmeController discovery;
    std::vector<kyvStorageControllerInfo> controllers;
    // Only vmhba6 goes through the controller pass, so it is the only name with a device object
    // when the drive pass asks for both.
    ASSERT_EQ(discovery.discoverControllerInventory(controllers, {"vmhba6"}), 0);
    std::vector<kyvNVMeDiskInfo> drives;
    // A name without a device object is skipped and does not count as a failure: the pass still
    // returns 0 and goes on to vmhba6.
    ASSERT_EQ(discovery.discoverPhysicalDiskInventory(drives, {"vmhba4", "vmhba6"}), 0);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].getDeviceName(), "vmhba6");
    EXPECT_TRUE(kyvtest::logContains("No device object for vmhba4: no drive record for it"));
    // The skip comes before the SMART query, so the tool is not asked about vmhba4 at all.
    EXPECT_EQ(kyvtest::countToolCalls("esxcli nvme device log smart get -A vmhba4"), 0);
}

TEST(NvmeDiscovery, AStopBetweenTwoNamesGivesUpAfterTheFirstRecord)
{
    kyvtest::writeNvmeHost();
    const Words held = smartOf("vmhba4");
    // The regular answer is read before the hold, so that the same text can be handed back on
    // release and vmhba4 yields a normal record.
    const std::string answer = kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(held)));
    kyvtest::holdToolAnswer(held);
    kyvNvmeController discovery;
    std::vector<kyvStorageControllerInfo> controllers;
    // The result starts as 0, so the -1 checked later can only come from the pass. It is read
    // after join(), which makes the thread's write visible here.
    int result = 0;
    std::thread pass([&] { result = discovery.discoverControllerInventory(controllers, kyvtest::demoAdapters()); });
    // The stop must arrive while vmhba4 is being handled. Sent earlier, it could end the pass
    // before the first record.
    ASSERT_TRUE(kyvtest::eventually([&held] { return kyvtest::toolWasAsked(held); }));
    discovery.notifyNvmeRMStop();
    // The stop is already set when the answer is released, so the pass finishes vmhba4 and then
    // meets the stop before it turns to vmhba6.
    kyvtest::releaseToolAnswer(held, answer);
    pass.join();
    EXPECT_EQ(result, -1);
    // Giving up does not clear the output: the caller gets -1 together with the record that was
    // already complete.
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].getDeviceName(), "vmhba4");
    EXPECT_FALSE(kyvtest::toolWasAsked(smartOf("vmhba6")));
    EXPECT_TRUE(kyvtest::logContains("NVMe RM shutdown notification received while fetching controller inventory "
                                     "information of NVMe cards"));
    // The stop stays: the drive pass gives up at its first name, an empty
    // pass still succeeds.
    std::vector<kyvNVMeDiskInfo> drives;
    EXPECT_EQ(discovery.discoverPhysicalDiskInventory(drives, kyvtest::demoAdapters()), -1);
    EXPECT_TRUE(drives.empty());
    EXPECT_EQ(discovery.discoverPhysicalDiskInventory(drives, {}), 0);
}
