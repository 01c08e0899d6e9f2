#include "platform/kyvSystemInterfaceFactory.h"
#include "platform/kyvVmwareOSInterface.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
const char kHardwareList[] = "/opt/qel/kyv/data/kyv_hwlist.txt";
const std::vector<std::string> kListCommand = {"localcli", "hardware", "pci", "list"};

std::string hostFixture()
{
    return kyvtest::readFile(kyvtest::sourceDir() + "/tests/fixtures/localcli-hardware-pci-list.txt");
}

kyvOSInterface* osInterface()
{
    return kyvSystemInterfaceFactory::getSystemInterface();
}
} // namespace

TEST(OSInterface, FactoryGivesTheOneInstanceBeforeAndAfterInitialize)
{
    kyvOSInterface* first = osInterface();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, static_cast<kyvOSInterface*>(kyvVmwareOSInterface::getInstance()));
    first->Initialize();
    EXPECT_EQ(osInterface(), first);
}

// What the list file holds after populateHardwarePCIDetails, whatever the
// tool did: its standard output, unchanged, and 0 in every case.
TEST(OSInterface, ListFileIsTheToolsOutput)
{
    struct Case
    {
        const char* name;
        bool answer; // false: no fixture, the stand-in reports an unknown command
        int exitStatus;
        const char* errorText;
        bool expectFixture;
    };
    const Case cases[] = {
        {"tool answers", true, 0, "", true},
        {"tool fails", true, 1, "Error: device layer unavailable\n", false},
        {"tool unknown", false, 0, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A list left over from an earlier run is replaced, never appended to.
        kyvtest::writeHostFile(kHardwareList, "stale list of an earlier run\n");
        if (c.answer)
        {
            kyvtest::setToolAnswer(kListCommand, c.exitStatus == 0 ? hostFixture() : "", c.exitStatus, c.errorText);
        }
        else
        {
            kyvtest::removeToolAnswer(kListCommand);
        }
        int before = kyvtest::countToolCalls("localcli hardware pci list");
        EXPECT_EQ(osInterface()->populateHardwarePCIDetails(), 0);
        EXPECT_EQ(kyvtest::countToolCalls("localcli hardware pci list"), before + 1);
        ASSERT_TRUE(kyvtest::hostFileExists(kHardwareList));
        EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(kHardwareList)), c.expectFixture ? hostFixture() : "");
    }
}

TEST(OSInterface, NoShellMeansMinusOneAndNoFile)
{
    kyvtest::setToolAnswer(kListCommand, hostFixture());
    // The sanitizer build checks an object's type with a pipe when it first
    // meets it: the interface is called once while descriptors are free.
    osInterface()->Initialize();
    int result = 0;
    {
        kyvtest::NoFreeDescriptors noDescriptors;
        result = osInterface()->populateHardwarePCIDetails();
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));
}

// The list's path lies under the root prefix, which may hold any character:
// it reaches the shell quoted.
TEST(OSInterface, RootWithShellCharactersIsQuoted)
{
    std::string odd = kyvtest::root() + "/it's a $(root)";
    std::string outer = kyvtest::root();
    ASSERT_EQ(setenv("KYV_ROOT", odd.c_str(), 1), 0);
    kyvtest::writeHostFile("/opt/qel/kyv/data/.keep", "");
    kyvtest::setToolAnswer(kListCommand, hostFixture());
    EXPECT_EQ(osInterface()->populateHardwarePCIDetails(), 0);
    EXPECT_EQ(kyvtest::readFile(odd + kHardwareList), hostFixture());
    osInterface()->UnInitialize();
    EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));
    ASSERT_EQ(setenv("KYV_ROOT", outer.c_str(), 1), 0);
}

TEST(OSInterface, UnInitializeRemovesTheListWhenThere)
{
    osInterface()->UnInitialize(); // nothing there: nothing happens
    EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));

    kyvtest::setToolAnswer(kListCommand, hostFixture());
    ASSERT_EQ(osInterface()->populateHardwarePCIDetails(), 0);
    ASSERT_TRUE(kyvtest::hostFileExists(kHardwareList));
    osInterface()->UnInitialize();
    EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));
    EXPECT_TRUE(kyvtest::hostFileExists("/opt/qel/kyv/data")); // only the file goes
}

TEST(OSInterface, UnusedOperationsAnswerEmpty)
{
    std::vector<std::string> output = {"kept"};
    for (const char* argument : {"", "0000:3b:00.0", "garbage\n'\""})
    {
        SCOPED_TRACE(argument);
        EXPECT_TRUE(osInterface()->getPciIdInfo(argument).empty());
        EXPECT_EQ(osInterface()->executeCommandAndFetchOutput(argument, output), 0);
    }
    EXPECT_EQ(output, std::vector<std::string>{"kept"});
    for (int status : {-1, 0, 1, 255})
    {
        EXPECT_EQ(osInterface()->isExecuteCommandSuccessful(status), 0);
    }
}
