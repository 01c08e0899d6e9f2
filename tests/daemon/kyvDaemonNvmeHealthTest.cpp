// The NVMe health poll inside kyvExecutive on the demo host while the NVMe
// tool stand-in's answers change between builds and polls: a drive swapped
// under another's name, a SMART log unreadable across a rebuild, a drive
// missing from one listing, adapters removed. Observed at the RMC and in the
// daemon's log.
#include "kyvDaemonFixture.h"
#include "support/kyvTestJson.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using Words = std::vector<std::string>;

constexpr const char kVmhba4[] = "EXS4NV0A0001";
constexpr const char kVmhba6[] = "EXS4NV0B0002";
constexpr const char kSwapped[] = "EXS4NV0A0099";
constexpr const char kListing[] = "esxcli nvme device list";
const char kReadOnly[] = "   Read Only Mode: true\n";
const char kTemperature[] = "   Temperature Warning: true\n";

Words esxcli(const std::string& name, const Words& command)
{
    Words words = {"esxcli", "nvme", "device"};
    words.insert(words.end(), command.begin(), command.end());
    words.push_back("-A");
    words.push_back(name);
    return words;
}

Words smartOf(const std::string& name)
{
    return esxcli(name, {"log", "smart", "get"});
}

std::string fixturePath(const Words& words)
{
    return "/sim/cmd/" + kyvtest::toolFixtureName(words);
}

void setSmart(const std::string& name, const std::string& flagLine)
{
    kyvtest::replaceHostFile(fixturePath(smartOf(name)), "   Health Information:\n" + flagLine +
                                                             "   Percentage Used: 2\n   Power On Hours: 8760\n");
}

// The document's entry with this serial number in its list `member`; null
// when it has none.
Json::Value entryOf(const Json::Value& document, const char* member, const std::string& serialNumber)
{
    for (const Json::Value& entry : document["HostDataCollection"][member])
    {
        if (entry["SerialNumber"] == serialNumber)
        {
            return entry;
        }
    }
    return Json::Value();
}

bool lists(const Json::Value& document, const char* member, const std::string& serialNumber)
{
    return !entryOf(document, member, serialNumber).isNull();
}

Json::Value statusIn(const Json::Value& document, const char* member, const std::string& serialNumber)
{
    return entryOf(document, member, serialNumber)["Status"];
}

class DaemonNvmeHealth : public kyvtest::DaemonFixture
{
protected:
    // The demo host with its NVMe cache rebuilt every 30 (scaled) seconds,
    // three polls apart, and its door bell looked at every (scaled) second.
    void SetUp() override
    {
        DaemonFixture::SetUp();
        generate({"CacheRefreshInSeconds={\"NVMeControllers\": 30}", "IPMIDoorBellMonitorInterval=1"});
        start();
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
        const Json::Value first = firstInventory();
        ASSERT_TRUE(lists(first, "Drives", kVmhba4));
        ASSERT_TRUE(lists(first, "Drives", kVmhba6));
    }

    // Waits until the NVMe manager has listed its adapters `count` more times.
    bool builds(int count)
    {
        int until = kyvtest::countToolCalls(kListing) + count;
        return eventually([until] { return kyvtest::countToolCalls(kListing) >= until; });
    }

    // The NVMe health events the RMC received, as "ID:serial number".
    std::vector<std::string> nvmeEvents() const
    {
        std::vector<std::string> found;
        for (const Json::Value& event : events())
        {
            std::string serialNumber = event["VariableData"]["Data"]["SerialNumber"].asString();
            if (serialNumber == kVmhba4 || serialNumber == kVmhba6 || serialNumber == kSwapped)
            {
                found.push_back(event["ID"].asString() + ":" + serialNumber);
            }
        }
        return found;
    }
    bool receivedAll(const std::vector<std::string>& wanted) const
    {
        std::vector<std::string> got = nvmeEvents();
        for (const std::string& event : wanted)
        {
            if (std::find(got.begin(), got.end(), event) == got.end())
            {
                return false;
            }
        }
        return true;
    }
    // How often each event came.
    std::map<std::string, int> eventCounts() const
    {
        std::map<std::string, int> counts;
        for (const std::string& event : nvmeEvents())
        {
            ++counts[event];
        }
        return counts;
    }

    // The daemon's warnings that name one of the demo's adapters.
    int adapterWarnings() const { return warningCount("vmhba4") + warningCount("vmhba6"); }
};

TEST_F(DaemonNvmeHealth, ADriveSwappedUnderTheNameOfAnotherIsTakenOverByTheRebuild)
{
    // Another drive, a failing one, answers as vmhba4.
    const std::string getPath = fixturePath(esxcli("vmhba4", {"get"}));
    std::string answer = kyvtest::readFile(kyvtest::hostPath(getPath));
    std::size_t at = answer.find(kVmhba4);
    ASSERT_NE(at, std::string::npos) << answer;
    answer.replace(at, std::string(kVmhba4).size(), kSwapped);
    kyvtest::replaceHostFile(getPath, answer);
    setSmart("vmhba4", kReadOnly);
    ASSERT_TRUE(builds(3));

    const Json::Value document = inventoryOnDoorBell();
    for (const char* member : {"StorageControllers", "Drives"})
    {
        SCOPED_TRACE(member);
        EXPECT_FALSE(lists(document, member, kVmhba4));
        EXPECT_EQ(statusIn(document, member, kSwapped)["Health"], "Critical");
    }
    // No event speaks of the drive that left, none comes twice.
    for (const auto& counted : eventCounts())
    {
        EXPECT_EQ(counted.first.find(kVmhba4), std::string::npos) << counted.first;
        EXPECT_EQ(counted.second, 1) << counted.first;
    }
    // One line says why vmhba4 was not compared.
    const std::string said = std::string("NVMe device vmhba4 answers with serial number \"") + kSwapped +
                             "\" where its record has \"" + kVmhba4 + "\"";
    const std::vector<std::string> log = logLines();
    EXPECT_EQ(kyvtest::lineCount(log, "answers with serial number"), 1);
    EXPECT_EQ(kyvtest::lineCount(log, said), 1);
}

TEST_F(DaemonNvmeHealth, ACriticalDriveStaysCriticalAcrossARebuildThatCannotReadItsLog)
{
    setSmart("vmhba4", kReadOnly);
    ASSERT_TRUE(eventually([this] { return receivedAll({"837:EXS4NV0A0001", "538:EXS4NV0A0001"}); }));
    kyvtest::setToolAnswer(smartOf("vmhba4"), "", 1, "Error: the SMART log cannot be read\n");
    ASSERT_TRUE(builds(2));
    const Json::Value document = inventoryOnDoorBell();
    for (const char* member : {"StorageControllers", "Drives"})
    {
        SCOPED_TRACE(member);
        EXPECT_EQ(statusIn(document, member, kVmhba4)["State"], "Failed");
        EXPECT_EQ(statusIn(document, member, kVmhba4)["Health"], "Critical");
    }
    // Readable again, the fault still there: nothing to report.
    setSmart("vmhba4", kReadOnly);
    ASSERT_TRUE(builds(2));
    EXPECT_EQ(nvmeEvents(), (std::vector<std::string>{"837:EXS4NV0A0001", "538:EXS4NV0A0001"}));
}

TEST_F(DaemonNvmeHealth, ARecoveryAfterAMissedListingIsSentOnce)
{
    setSmart("vmhba6", kTemperature);
    ASSERT_TRUE(eventually([this] { return receivedAll({"836:EXS4NV0B0002", "539:EXS4NV0B0002"}); }));

    // vmhba6 leaves the listing until the manager has forgotten it: after a
    // build without it, the poll that follows reads it once more (from the
    // records of the poll before), and a read of vmhba4 after that is of
    // the next poll or build.
    const std::string listingPath = fixturePath({"esxcli", "nvme", "device", "list"});
    const std::string both = kyvtest::readFile(kyvtest::hostPath(listingPath));
    std::string withoutVmhba6 = both;
    std::size_t at = withoutVmhba6.find("vmhba6");
    ASSERT_NE(at, std::string::npos) << both;
    withoutVmhba6.erase(at, withoutVmhba6.find('\n', at) + 1 - at);
    kyvtest::replaceHostFile(listingPath, withoutVmhba6);
    const int listedBefore = kyvtest::countToolCalls(kListing);
    ASSERT_TRUE(eventually([listedBefore] {
        int listings = 0;
        bool lastRead = false;
        for (const std::string& call : kyvtest::toolCalls())
        {
            if (call.rfind(kListing, 0) == 0)
            {
                ++listings;
            }
            else if (listings > listedBefore && call.rfind("esxcli nvme device log smart get -A vmhba6", 0) == 0)
            {
                lastRead = true;
            }
            else if (lastRead && call.rfind("esxcli nvme device log smart get -A vmhba4", 0) == 0)
            {
                return true;
            }
        }
        return false;
    }));

    // It comes back healthy.
    setSmart("vmhba6", "");
    kyvtest::replaceHostFile(listingPath, both);
    ASSERT_TRUE(eventually([this] { return receivedAll({"835:EXS4NV0B0002", "540:EXS4NV0B0002"}); }));
    ASSERT_TRUE(builds(2));
    const std::map<std::string, int> once = {
        {"835:EXS4NV0B0002", 1}, {"836:EXS4NV0B0002", 1}, {"539:EXS4NV0B0002", 1}, {"540:EXS4NV0B0002", 1}};
    EXPECT_EQ(eventCounts(), once);
    EXPECT_EQ(statusIn(inventoryOnDoorBell(), "Drives", kVmhba6)["Health"], "OK");
}

TEST_F(DaemonNvmeHealth, RemovedAdaptersLeaveTheDocumentAndTheLog)
{
    kyvtest::setToolAnswer({"esxcli", "nvme", "device", "list"}, "HBA Name  Status  Signature\n"
                                                                 "--------  ------  ---------\n");
    for (const char* name : {"vmhba4", "vmhba6"})
    {
        for (const Words& command : {Words{"get"}, Words{"log", "smart", "get"}, Words{"namespace", "list"}})
        {
            kyvtest::removeToolAnswer(esxcli(name, command));
        }
    }
    ASSERT_TRUE(builds(2));
    const Json::Value document = inventoryOnDoorBell();
    for (const char* member : {"StorageControllers", "Drives"})
    {
        SCOPED_TRACE(member);
        EXPECT_FALSE(lists(document, member, kVmhba4));
        EXPECT_FALSE(lists(document, member, kVmhba6));
    }
    // The polls that follow have nothing to say of them.
    int warnings = adapterWarnings();
    ASSERT_TRUE(builds(3));
    EXPECT_EQ(adapterWarnings(), warnings);
    EXPECT_FALSE(lists(inventoryOnDoorBell(), "Drives", kVmhba4));
}

} // namespace
