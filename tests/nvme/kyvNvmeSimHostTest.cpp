/*
 * Generates a simulated host from the demo description and reads its NVMe adapters back through
 * the interfaces for tools, PCI slots and models. The description also supplies the expected
 * values, so names, addresses, serial numbers and capacities follow the demo file when it changes.
 * A second test feeds malformed "nvme" members to hostFromJson() and expects each to be refused
 * with its own reason.
 */
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "kyvsimHost.h"
#include "platform/kyvOSInterface.h"
#include "platform/kyvSystemInterfaceFactory.h"
#include "resources/nvme/NVMeDeviceV1.h"
#include "resources/nvme/kyvIOMatrixInterface.h"
#include "resources/nvme/kyvNvmeVmwareInterface.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Reads the stored answer of a tool call from its file under the test root; the tool itself is not
// run.
std::string toolOutput(const std::vector<std::string>& words)
{
    return kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(words)));
}
} // namespace

// The demo host's NVMe adapters as the daemon will meet them: listed,
// placed by both PCI lists alike, and known to the model table.
TEST(NvmeSimHost, DemoAdaptersAreListedPlacedAndInTheModelTable)
{
    const std::string demo = kyvtest::sourceDir() + "/sim/hosts/demo.json";
    std::string error;
    ASSERT_TRUE(kyvsim::generateHost(demo, kyvtest::root(), {}, error)) << error;
    // Both tools have to list the PCI devices in the same text, so an address does not depend on
    // which of the two was asked.
    EXPECT_EQ(toolOutput({"esxcli", "hardware", "pci", "list"}), toolOutput({"localcli", "hardware", "pci", "list"}));
    // Platform, SMBIOS data, system interface and GeoID map are set up before the first adapter is
    // read; the slot check in the loop expects a GeoID.
    platformCheck::setDirectoryPath();
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvSystemInterfaceFactory::getSystemInterface()->Initialize();
    kyvUtils::initGeoIDMap();

    Json::Value description = kyvtest::parsedJson(kyvtest::readFile(demo));
    std::map<std::string, std::string> addresses;
    for (const Json::Value& device : description["pci"]["devices"])
    {
        // Devices without a vmkernelName all land under the empty key and overwrite one another.
        // That does no harm, as the map is only asked for adapter names.
        addresses[device.get("vmkernelName", "").asString()] = device["address"].asString();
    }
    std::vector<std::string> expectedNames;
    for (const Json::Value& adapter : description["nvme"])
    {
        expectedNames.push_back(adapter["name"].asString());
    }
    // Keeps the test from passing on a description without adapters, where the loop below would
    // check nothing.
    ASSERT_EQ(expectedNames.size(), 2u);

    kyvNvmeVmwareInterface* tools = kyvNvmeVmwareInterface::getInstance();
    std::vector<std::string> names;
    tools->populateNvmeInstances(names);
    // The order counts too: the adapters must be listed as the description has them.
    ASSERT_EQ(names, expectedNames);
    for (const Json::Value& adapter : description["nvme"])
    {
        const std::string name = adapter["name"].asString();
        SCOPED_TRACE(name);
        NVMeDeviceV1 device;
        tools->fetchNvmeProperties(name, device);
        // Works on the device that fetchNvmeProperties() has just filled, so it has to come
        // second.
        kyvIOMatrixInterface::getInstance()->supplementAdditionalNvmeProperties(device);
        long long bytes = 0;
        for (const Json::Value& space : adapter["namespaces"])
        {
            // The capacity is the sum over all namespaces. Both factors are read as 64 bits,
            // because the bytes of a drive do not fit into 32.
            bytes += space["blockSize"].asInt64() * space["blockCount"].asInt64();
        }
        EXPECT_EQ(device.getCapacityBytesDetected(), bytes);
        EXPECT_EQ(device.getSerialNumber(), adapter["serialNumber"].asString());
        EXPECT_EQ(device.getPCIAddress(), addresses[name]);
        // A description made of the address and a trailing space alone would mean that nothing was
        // found for the slot.
        EXPECT_NE(device.getPciDescription(), "PCI " + addresses[name] + " ") << "the slot carries a GeoID";
        EXPECT_NE(device.getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
        EXPECT_FALSE(device.getModelName().empty()) << device.getModelNumber();
        EXPECT_FALSE(device.getPartNumber().empty()) << device.getModelNumber();
        kyvNvmeSmartInfo info;
        tools->getNvmeSmartLogInfo(name, info);
        EXPECT_EQ(info.health, KYV_HEALTH_OK);
        EXPECT_EQ(info.powerOnHours, adapter["smart"]["powerOnHours"].asInt64());
    }
}

TEST(NvmeSimHost, UnfitNvmeMembersAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* name;
        const char* description;
        // A part of the expected message, looked up with find(), so the text around it is free to
        // change.
        const char* reason;
    };
    // Each description breaks one rule and keeps what comes before it valid, so that parsing gets
    // as far as the member in question.
    const Case cases[] = {
        {"not an array", R"({"nvme": {}})", "\"nvme\" is an array of adapters"},
        {"no name", R"({"nvme": [{"serialNumber": "S"}]})", "an adapter is an object with a \"name\""},
        {"field no scalar", R"({"nvme": [{"name": "vmhba4", "modelNumber": ["M"]}]})",
         "vmhba4: \"modelNumber\" is a text"},
        {"namespaces no array", R"({"nvme": [{"name": "vmhba4", "namespaces": {}}]})", "\"namespaces\" is an array"},
        {"namespace without device name", R"({"nvme": [{"name": "vmhba4", "namespaces": [{"id": 1}]}]})",
         "a namespace has a \"deviceName\""},
        {"smart no object", R"({"nvme": [{"name": "vmhba4", "smart": true}]})", "\"smart\" is an object"},
        {"smart value no scalar", R"({"nvme": [{"name": "vmhba4", "smart": {"readOnlyMode": {}}}]})",
         "\"readOnlyMode\" is a text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Host and error are new for each case; a message left from the case before could
        // otherwise satisfy the search.
        kyvsim::HostRoot host;
        std::string error;
        EXPECT_FALSE(kyvsim::hostFromJson(kyvtest::parsedJson(c.description), host, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
