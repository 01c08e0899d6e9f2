/*
 * Checks how the host's data is gathered and turned into the inventory document. The memory
 * counters are first parsed from plain text, then read through a simulated esxtop whose output
 * passes through a scratch file. The inventory tests go through cacheBuild, which collects the
 * tool answers and interface addresses into one host record and its JSON, and then read both back
 * from the manager. Tool answers and fake interfaces must therefore be in place before a build,
 * and a change to them shows only after the next one.
 */
#include "common/kyvCommonDefs.h"
#include "common/kyvUtils.h"
#include "resources/host/HostResourceManager.h"
#include "support/kyvTestSupport.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <thread>

namespace
{
// The answer is registered under the whole argument list, so it has to match the daemon's call
// word for word. The path is the daemon's own; the recorded call shows it below the simulated
// host's root.
const std::vector<std::string> kEsxtop = {"esxtop", "-c", "/opt/qel/kyv/data/esxtopconf", "-b", "-n", "1"};
const std::vector<std::string> kVersionGet = {"localcli", "system", "version", "get"};
const char kScratch[] = "/opt/qel/kyv/data/kyv-mem.txt";

// ---- The memory counters in esxtop batch output ------------------------------

struct MemoryCase
{
    const char* name;
    const char* output;
    double total;
    double free;
};

// Failure messages show the case by its name.
void PrintTo(const MemoryCase& item, std::ostream* out)
{
    *out << item.name;
}

// Counters are in MB and are divided by 1024 with the fraction dropped: 1025 gives 1, 1023 gives 0
// and 1048575 gives 1023. A number too large for 32 bits is held at 2147483647, which gives
// 2097151. Parsing stops at the first character that is no digit, so "-2048x" gives -2. A counter
// that is missing or unreadable gives 0 and does not disturb the other one.
const MemoryCase kMemoryCases[] = {
    {"BothCounters",
     "\"Time\",\"\\\\h\\Memory\\Machine MBytes\",\"\\\\h\\Memory\\Free MBytes\",\n\"t\",\"524288\",\"131072\",\n",
     512.0, 128.0},
    {"QuotientTruncated", "\"T\",\"Machine MBytes\",\"\\Memory\\Free MBytes\",\n\"t\",\"1025\",\"1023\",\n", 1.0, 0.0},
    {"LargestBelowAWholeGiB", "\"T\",\"Machine MBytes\",\n\"t\",\"1048575\",\n", 1023.0, 0.0},
    {"LessThanOneGiB", "\"T\",\"Machine MBytes\",\n\"t\",\"1000\"", 0.0, 0.0},
    {"HeaderWithoutTrailingCommaNeverReachesTheValues",
     "\"T\",\"Machine MBytes\",\"\\Memory\\Free MBytes\"\n\"t\",\"524288\",\"131072\"\n", 0.0, 0.0},
    {"TheLaterOfTwoMatchingHeadersCounts",
     "\"T\",\"Machine MBytes\",\"NUMA Machine MBytes\",\n\"t\",\"2048\",\"4096\",\n", 4.0, 0.0},
    {"CountersMissing", "\"T\",\"Kernel MBytes\",\n\"t\",\"2048\",\n", 0.0, 0.0},
    {"ValueWithoutQuote", "\"T\",\"Machine MBytes\",\n\"t\",2048,\n", 0.0, 0.0},
    {"ValueNotANumber", "\"T\",\"Machine MBytes\",\n\"t\",\"n/a\",\n", 0.0, 0.0},
    {"ValueWithBlanksAndSign", "\"T\",\"Machine MBytes\",\"\\Memory\\Free MBytes\",\n\"t\",\" +3072\",\"-2048x\",\n",
     3.0, -2.0},
    {"ValueBeyond32BitsIsClamped", "\"T\",\"Machine MBytes\",\n\"t\",\"99999999999\",\n", 2097151.0, 0.0},
    // The data row's first field ends the header and is not looked at.
    {"CounterInTheFirstColumnIsNotRead", "\"Machine MBytes\",\"T\",\n\"2048\",\"t\",\n", 0.0, 0.0},
    {"Empty", "", 0.0, 0.0},
};

class EsxtopMemory : public ::testing::TestWithParam<MemoryCase>
{
};

TEST_P(EsxtopMemory, GivesTotalAndFreeInWholeGiB)
{
    std::istringstream output(GetParam().output);
    std::vector<double> memory = HostResourceManager::memoryFromEsxtopOutput(output);
    // Stops here on a wrong size, since the next lines index both elements.
    ASSERT_EQ(memory.size(), 2u);
    // Exact comparison is fine for doubles here, because whole numbers of this size are
    // represented exactly.
    EXPECT_EQ(memory[0], GetParam().total);
    EXPECT_EQ(memory[1], GetParam().free);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EsxtopMemory, ::testing::ValuesIn(kMemoryCases), kyvtest::CaseName());

TEST(HostMemory, OneFreshSampleOfTheToolIsReadAndItsScratchFileRemoved)
{
    kyvtest::setToolAnswer(kEsxtop, kyvtest::fixtureText("esxtop-batch-memory.csv"));
    // What an interrupted reading left behind is not read.
    kyvtest::writeHostFile(kScratch, "\"T\",\"Machine MBytes\",\n\"t\",\"8192\",\n");
    // The leftover of 8192 MB would read as 8 GiB, so 512 and 128 can come only from the new
    // sample.
    EXPECT_EQ(HostResourceManager().getTotalPhysicalMemory(), (std::vector<double>{512.0, 128.0}));
    EXPECT_FALSE(kyvtest::hostFileExists(kScratch));
    std::vector<std::string> calls = kyvtest::toolCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The size check above and this line together show that one reading runs the tool once, with
    // the configuration file found under the host root.
    EXPECT_EQ(calls[0], "esxtop -c " + kyvtest::hostPath("/opt/qel/kyv/data/esxtopconf") + " -b -n 1");
}

// The log count must stay at one across repeated failures, a success in between and a second
// manager, so the memory of having logged cannot belong to one object or be reset by a good
// reading.
TEST(HostMemory, AFailingToolIsLoggedOncePerProcess)
{
    const char kFailure[] = "Error occurred in fetching physical memory information : ";
    HostResourceManager manager;
    // The output itself is well formed and would give 2 GiB; the last argument makes the run count
    // as failed, and the output must then be ignored.
    kyvtest::setToolAnswer(kEsxtop, "\"T\",\"Machine MBytes\",\n\"t\",\"2048\",\n", 1);
    EXPECT_TRUE(manager.getTotalPhysicalMemory().empty());
    EXPECT_FALSE(kyvtest::hostFileExists(kScratch));
    EXPECT_TRUE(manager.getTotalPhysicalMemory().empty());
    EXPECT_EQ(kyvtest::logCount(kFailure), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, kFailure));

    // The same text without the failure is accepted, so an earlier failure does not block later
    // readings.
    kyvtest::setToolAnswer(kEsxtop, "\"T\",\"Machine MBytes\",\n\"t\",\"2048\",\n");
    EXPECT_EQ(manager.getTotalPhysicalMemory(), (std::vector<double>{2.0, 0.0}));
    // A tool that cannot be run at all is treated like one that fails: an empty list, not zeros.
    kyvtest::removeToolAnswer(kEsxtop);
    EXPECT_TRUE(HostResourceManager().getTotalPhysicalMemory().empty());
    EXPECT_EQ(kyvtest::logCount(kFailure), 1);
    EXPECT_FALSE(kyvtest::hostFileExists(kScratch));
}

// Does nothing; its address is what the test recognises.
void onInterrupt(int) {}

// esxtop runs while the daemon's signal handlers stay in place: a stop
// signal that comes meanwhile is neither ignored nor undone.
TEST(HostMemory, TheToolRunsWithTheStopSignalsStillHandled)
{
    // Zeroed first, so that no flags are set by chance.
    struct sigaction handler = {};
    handler.sa_handler = onInterrupt;
    sigemptyset(&handler.sa_mask);
    // Signal handlers belong to the whole process, so this must be installed before the reading
    // thread starts, and the main thread can then query it while that thread is busy. A call such
    // as system() would set SIGINT to ignored in the caller for as long as the command runs, and
    // the query would show that.
    ASSERT_EQ(sigaction(SIGINT, &handler, nullptr), 0);
    kyvtest::setToolAnswer(kEsxtop, "");
    // Keeps the tool running long enough for the handler to be read in the middle of the call.
    kyvtest::setToolDelay(kEsxtop, 0.3);
    std::thread reading([] { HostResourceManager().getTotalPhysicalMemory(); });
    // The stand-in writes its call down before it waits.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The time limit turns a tool that never starts into a failed check further down and not an
    // endless loop.
    while (kyvtest::toolCalls().empty() && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct sigaction during = {};
    sigaction(SIGINT, nullptr, &during);
    // Joined before the first ASSERT that can follow: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    reading.join();
    struct sigaction after = {};
    sigaction(SIGINT, nullptr, &after);
    ASSERT_FALSE(kyvtest::toolCalls().empty());
    EXPECT_EQ(during.sa_handler, &onInterrupt);
    EXPECT_EQ(after.sa_handler, &onInterrupt);
}

// ---- The host record and its JSON ----------------------------------------------

class HostInventory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The loopback entry is there to be left out; the expected document lists vmk0 alone.
        kyvtest::installFakeInterfaces({{"lo", AF_INET, "127.0.0.1"}, {"vmk0", AF_INET, "10.20.30.40"}});
        kyvtest::setToolAnswer(kEsxtop, kyvtest::fixtureText("esxtop-batch-memory.csv"));
        kyvtest::setToolAnswer(kVersionGet, kyvtest::fixtureText("localcli-system-version-get.txt"));
    }
    void TearDown() override { kyvtest::uninstallFakeInterfaces(); }

    // The document of one build.
    Json::Value build()
    {
        // The getter only hands out what the last build stored, so the build has to come first.
        manager.cacheBuild();
        std::vector<Json::Value> list;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(manager.getInventoryJsonObject(list), 0);
        EXPECT_EQ(list.size(), 1u);
        // An empty list has already failed the check above; the null value keeps front() from
        // being called on it.
        return list.empty() ? Json::Value() : list.front();
    }

    // JsonCpp gives the names in sorted order, so expected lists are alphabetical, and comparing
    // whole lists also catches extra members.
    static std::vector<std::string> members(const Json::Value& value) { return value.getMemberNames(); }

    HostResourceManager manager;
};

TEST_F(HostInventory, DocumentHoldsExactlyTheCollectionAndTheHost)
{
    Json::Value document = build();
    EXPECT_EQ(members(document), (std::vector<std::string>{"CollectionInfo", "HostOSInfo"}));

    const Json::Value& collection = document["CollectionInfo"];
    EXPECT_EQ(members(collection),
              (std::vector<std::string>{"CollectionFrequencyMin", "CollectionType", "LastCollection"}));
    EXPECT_EQ(collection["CollectionType"], "RemoteSupport");
    EXPECT_TRUE(collection["CollectionFrequencyMin"].isInt());
    EXPECT_EQ(collection["CollectionFrequencyMin"], 1440);
    // A date such as "Mar 7 09:05:00" matches: no year and no leading zero on the day.
    EXPECT_TRUE(std::regex_match(collection["LastCollection"].asString(),
                                 std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9][0-9]? "
                                            "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << collection["LastCollection"];

    const Json::Value& host = document["HostOSInfo"];
    EXPECT_EQ(members(host), (std::vector<std::string>{"HostName", "IPv4Addresses", "OSDescription", "OSMemorySummary",
                                                       "OSName", "OSSoftwareSummary", "OSType", "OSVersion"}));
    utsname names{};
    // The expected names come from the machine the test runs on, so the test is not tied to one
    // host.
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(host["HostName"], names.nodename);
    EXPECT_EQ(host["OSDescription"], std::string(names.sysname) + " " + names.nodename + " " + names.release + " " +
                                         names.version + " " + names.machine);
    EXPECT_EQ(host["OSName"], "VMwareESXi");
    EXPECT_EQ(host["OSVersion"], "7.0.3");
    EXPECT_TRUE(host["OSType"].isInt());
    EXPECT_EQ(host["OSType"], 104);
    EXPECT_EQ(members(host["OSSoftwareSummary"]), std::vector<std::string>{"KyvSwVersion"});
    // Written out here, while the record is compared with KYV_VERSION further down; a new version
    // has to be entered here by hand.
    EXPECT_EQ(host["OSSoftwareSummary"]["KyvSwVersion"], "3.5.1.2");
    const Json::Value& memory = host["OSMemorySummary"];
    EXPECT_EQ(members(memory), (std::vector<std::string>{"TotalFreeSystemMemoryGiB", "TotalSystemMemoryGiB"}));
    EXPECT_TRUE(memory["TotalSystemMemoryGiB"].isDouble());
    EXPECT_EQ(memory["TotalSystemMemoryGiB"].asDouble(), 512.0);
    EXPECT_EQ(memory["TotalFreeSystemMemoryGiB"].asDouble(), 128.0);
    Json::Value address(Json::objectValue);
    address["Address"] = "10.20.30.40";
    Json::Value addresses(Json::arrayValue);
    addresses.append(address);
    // Compares the whole array, so a second address or an extra member in the entry fails.
    EXPECT_EQ(host["IPv4Addresses"], addresses);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, " Populating host information."));
}

TEST_F(HostInventory, EveryBuildReplacesTheOneRecordAndDocument)
{
    // Fills the record and document with the first answers, so that there is something to replace.
    build();
    kyvtest::setToolAnswer(kEsxtop, "\"T\",\"Machine MBytes\",\n\"t\",\"2048\",\n");
    kyvtest::setFakeInterfaces({{"vmk1", AF_INET, "10.0.0.9"}});
    Json::Value document = build();
    EXPECT_EQ(members(document), (std::vector<std::string>{"CollectionInfo", "HostOSInfo"}));
    EXPECT_EQ(document["HostOSInfo"]["OSMemorySummary"]["TotalSystemMemoryGiB"].asDouble(), 2.0);
    EXPECT_EQ(document["HostOSInfo"]["IPv4Addresses"][0]["Address"], "10.0.0.9");
    std::vector<kyvHostOSInfo> records = manager.getHostInventory();
    // A build that appended would leave two records here, the first still holding 10.20.30.40.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].getIPv4Addresses().getIPv4Address(), std::vector<std::string>{"10.0.0.9"});
    EXPECT_EQ(records[0].getKyvSwVersion(), KYV_VERSION);
    // One sample for each of the two builds; the memory values are not reused.
    EXPECT_EQ(kyvtest::countToolCalls("esxtop"), 2);
}

TEST_F(HostInventory, WithoutMemoryCountersTheBuildGoesOnWithZero)
{
    kyvtest::removeToolAnswer(kEsxtop);
    Json::Value memory = build()["HostOSInfo"]["OSMemorySummary"];
    EXPECT_EQ(memory["TotalSystemMemoryGiB"].asDouble(), 0.0);
    EXPECT_EQ(memory["TotalFreeSystemMemoryGiB"].asDouble(), 0.0);
    // A missing member would read as null, which asDouble also turns into 0.0; this check tells a
    // written zero from an absent one.
    EXPECT_TRUE(memory["TotalSystemMemoryGiB"].isDouble());
}

TEST_F(HostInventory, NothingIsWrittenWithoutARecord)
{
    // Called without a build before it, so there is no host record to convert; the getter still
    // reports 0, with an empty list.
    manager.createJsonStringUsingJsonCpp();
    std::vector<Json::Value> list;
    EXPECT_EQ(manager.getInventoryJsonObject(list), 0);
    EXPECT_TRUE(list.empty());
}

struct AddressCase
{
    const char* name;
    std::vector<kyvtest::FakeInterface> interfaces;
    // The record and the document differ when no address is found: the record's list stays empty,
    // while the document gets 127.0.0.1.
    std::vector<std::string> recorded;
    std::vector<std::string> written;
};

// Failure messages show the case by its name.
void PrintTo(const AddressCase& item, std::ostream* out)
{
    *out << item.name;
}

const AddressCase kAddressCases[] = {
    {"NoneButLoopback", {{"lo", AF_INET, "127.0.0.1"}}, {}, {"127.0.0.1"}},
    {"NoInterfaceAtAll", {}, {}, {"127.0.0.1"}},
    {"ThreeInListOrder",
     {{"vmk2", AF_INET, "192.168.1.3"},
      {"vmk0", AF_INET6, "fe80::1"},
      {"vmk0", AF_INET, "10.0.0.1"},
      {"vmk1", AF_INET, "172.16.0.2"}},
     {"192.168.1.3", "10.0.0.1", "172.16.0.2"},
     {"192.168.1.3", "10.0.0.1", "172.16.0.2"}},
};

class HostAddresses : public HostInventory, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(HostAddresses, AreWrittenInOrderOrAsTheLoopbackAddress)
{
    // Replaces the list from SetUp and so has to come before the build that reads it.
    kyvtest::setFakeInterfaces(GetParam().interfaces);
    Json::Value written = build()["HostOSInfo"]["IPv4Addresses"];
    ASSERT_TRUE(written.isArray());
    // Stops on a wrong length, as the loop indexes the expected list with the same counter.
    ASSERT_EQ(written.size(), GetParam().written.size());
    for (Json::ArrayIndex i = 0; i < written.size(); ++i)
    {
        EXPECT_EQ(written[i].getMemberNames(), std::vector<std::string>{"Address"});
        EXPECT_EQ(written[i]["Address"], GetParam().written[i]);
    }
    std::vector<kyvHostOSInfo> records = manager.getHostInventory();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].getIPv4Addresses().getIPv4Address(), GetParam().recorded);
    // The build also set the process-wide primary address.
    EXPECT_EQ(kyvUtils().getPrimaryIPAddress(), GetParam().written.front());
}

INSTANTIATE_TEST_SUITE_P(Lists, HostAddresses, ::testing::ValuesIn(kAddressCases), kyvtest::CaseName());

TEST_F(HostInventory, InterfaceAddressesLeaveOutOnlyTheInterfaceLo)
{
    kyvtest::setFakeInterfaces({{"lo", AF_INET, "127.0.0.1"},
                                {"vmk0", AF_INET, "10.0.0.5"},
                                {"vmk1", AF_INET6, "fe80::2"},
                                {"vmk2", AF_INET, "127.0.0.2"}});
    EXPECT_EQ(manager.getIPAddress(), (std::vector<std::string>{"10.0.0.5", "127.0.0.2"}));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "lo IP Address 127.0.0.1\n"));
    // A failed listing gives an empty list, the same answer as a host without usable interfaces.
    kyvtest::setFakeInterfacesFail(true);
    EXPECT_TRUE(manager.getIPAddress().empty());
}
} // namespace
