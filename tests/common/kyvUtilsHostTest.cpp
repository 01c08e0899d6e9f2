/*
 * Checks what kyvUtils reports about its host: IPv4 addresses, operating-system version and name,
 * and the texts taken from uname. Interface lists and the version command are replaced by fakes,
 * so a test can change the answer between two calls and count the reads. Addresses and system
 * facts are cached in process-wide state shared by all kyvUtils objects, and many tests count on
 * finding it empty at their start. Much of what is checked is when a cached value is kept,
 * replaced or asked for again.
 */
#include "common/Logger.h"
#include "common/kyvInterfaceAddresses.h"
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <thread>

namespace
{
// The fake tool is registered by its separate words, while countToolCalls takes the same command
// as one text.
const std::vector<std::string> kVersionGet = {"localcli", "system", "version", "get"};
const char kVersionOutput[] = "   Product: VMware ESXi\n"
                              "   Version: 7.0.3\n"
                              "   Build: Releasebuild-20036589\n"
                              "   Update: 3\n"
                              "   Patch: 55\n";

using Interface = kyvtest::FakeInterface;

// Installs the fake interface list for each test and takes it away again, so no address of the
// real machine gets in.
class HostAddresses : public ::testing::Test
{
protected:
    void SetUp() override { kyvtest::installFakeInterfaces(); }
    void TearDown() override { kyvtest::uninstallFakeInterfaces(); }

    static std::string aux()
    {
        // The address is a static that other threads may change, so it is copied out under the
        // lock. mutex_lock is the mutex itself, despite its name.
        std::lock_guard<std::mutex> lock(kyvUtils::mutex_lock);
        return kyvUtils::auxIPv4Address;
    }

    kyvUtils utils;
};

using Addresses = std::vector<std::string>;

// One primary value serves for both the auxiliary and the primary address, because after a first
// read of one list the two agree.
struct FilterCase
{
    const char* name;
    std::vector<Interface> interfaces;
    Addresses listed;
    std::string primary;
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

const FilterCase kFilterCases[] = {
    {"OnlyLoopback", {{"lo", AF_INET, "127.0.0.1"}}, {}, "127.0.0.1"},
    {"NothingAtAll", {}, {}, "127.0.0.1"},
    {"LoopbackByNameOrByValue",
     {{"lo", AF_INET, "127.0.0.2"}, {"vmk1", AF_INET, "127.0.0.1"}, {"lo0", AF_INET, "127.0.0.2"}},
     {"127.0.0.2"},
     "127.0.0.2"},
    {"TwoOnOneInterfaceInListOrder",
     {{"vmk0", AF_INET, "10.1.2.3"}, {"vmk0", AF_INET, "192.168.0.7"}},
     {"10.1.2.3", "192.168.0.7"},
     "10.1.2.3"},
    {"OnlyIPv4Counts",
     {{"vmk2", AF_INET6, "fe80::1"}, {"vmk3", AF_UNSPEC, ""}, {"vmk0", AF_INET, "10.0.0.9"}},
     {"10.0.0.9"},
     "10.0.0.9"},
    {"DuplicatesStay",
     {{"vmk0", AF_INET, "10.0.0.5"}, {"vmk1", AF_INET, "10.0.0.5"}},
     {"10.0.0.5", "10.0.0.5"},
     "10.0.0.5"},
};

class AddressFilter : public HostAddresses, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(AddressFilter, ListsTheHostsOwnAddressesAndAPrimaryOne)
{
    kyvtest::setFakeInterfaces(GetParam().interfaces);
    // getIPAddresses comes first because it alone must already set the auxiliary address; the
    // primary is checked after the update.
    EXPECT_EQ(utils.getIPAddresses(), GetParam().listed);
    EXPECT_EQ(aux(), GetParam().primary);
    EXPECT_EQ(utils.updateAndFetchIPAddresses(), GetParam().listed);
    EXPECT_EQ(utils.getPrimaryIPAddress(), GetParam().primary);
    for (const Interface& i : GetParam().interfaces)
    {
        if (i.family == AF_INET)
        {
            // The log names each IPv4 interface, including the loopback ones that the returned
            // list leaves out.
            EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, i.name + " IP Address " + i.address + "\n")) << i.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, AddressFilter, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& param) { return param.param.name; });

TEST_F(HostAddresses, UnreadableListLeavesOnlyLoopbackAsPrimary)
{
    // A failed read must look like a host without addresses: an empty list and the loopback
    // fallback, with no error passed to the caller.
    kyvtest::setFakeInterfacesFail(true);
    EXPECT_TRUE(utils.updateAndFetchIPAddresses().empty());
    EXPECT_EQ(aux(), "127.0.0.1");
    EXPECT_EQ(utils.getPrimaryIPAddress(), "127.0.0.1");
}

TEST_F(HostAddresses, PrimaryFollowsTheListAuxiliaryStaysWhileListed)
{
    kyvtest::setFakeInterfaces({{"vmk0", AF_INET, "10.0.0.1"}, {"vmk1", AF_INET, "10.0.0.2"}});
    EXPECT_EQ(utils.updateAndFetchIPAddresses(), (Addresses{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.1");
    EXPECT_EQ(aux(), "10.0.0.1");

    kyvtest::setFakeInterfaces({{"vmk1", AF_INET, "10.0.0.2"}, {"vmk0", AF_INET, "10.0.0.1"}});
    utils.updateAndFetchIPAddresses();
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.2");
    EXPECT_EQ(aux(), "10.0.0.1");

    // Now neither old address is listed. A plain getIPAddresses moves the auxiliary to 10.0.0.4.
    kyvtest::setFakeInterfaces({{"vmk4", AF_INET, "10.0.0.4"}});
    utils.getIPAddresses();
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.2"); // only an update moves the primary address
    EXPECT_EQ(aux(), "10.0.0.4");
    utils.updateAndFetchIPAddresses();
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.4");
    EXPECT_EQ(aux(), "10.0.0.4");
}

TEST_F(HostAddresses, FirstPrimaryAdoptsTheAuxiliaryWithoutReadingAgain)
{
    kyvtest::setFakeInterfaces({{"vmk0", AF_INET, "10.0.0.1"}});
    utils.getIPAddresses();
    kyvtest::setFakeInterfaces({{"vmk0", AF_INET, "10.9.9.9"}});
    int reads = kyvtest::fakeInterfaceReads();
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.1");
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.1");
    EXPECT_EQ(kyvtest::fakeInterfaceReads(), reads);
    EXPECT_FALSE(kyvtest::logContains("Get aux IPv4 address populated"));
    utils.updateAndFetchIPAddresses();
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.9.9.9");
}

TEST_F(HostAddresses, FirstPrimaryBeforeAnyListReadsItOnce)
{
    kyvtest::setFakeInterfaces({{"lo", AF_INET, "127.0.0.1"}, {"vmk0", AF_INET, "10.0.0.1"}});
    EXPECT_EQ(utils.getPrimaryIPAddress(), "10.0.0.1");
    // Filling the auxiliary address and taking the primary from it must share one read.
    EXPECT_EQ(kyvtest::fakeInterfaceReads(), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Get aux IPv4 address populated"));
    EXPECT_TRUE(
        kyvtest::logContainsAt(LOG_DEBUG, "primaryIPv4Address= 10.0.0.1 auxIPv4Address=10.0.0.1 tempIP=10.0.0.1"));
}

TEST_F(HostAddresses, ConcurrentCallersAlwaysSeeAnAddress)
{
    kyvtest::setFakeInterfaces({{"vmk0", AF_INET, "10.0.0.1"}});
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        threads.emplace_back([&, i] {
            // Each thread has its own object, so the threads meet only in the static state. Odd
            // ones update the list while even ones just ask, and neither may see an empty address
            // in between.
            kyvUtils own;
            if (i % 2 == 1)
            {
                own.updateAndFetchIPAddresses();
            }
            seen[i] = own.getPrimaryIPAddress();
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (const std::string& address : seen)
    {
        EXPECT_EQ(address, "10.0.0.1");
    }
}

TEST(HostAddressText, DottedQuadsOnly)
{
    const std::pair<std::string, bool> cases[] = {
        {"10.1.2.3", true},    {"255.255.255.255", true},
        {"0.0.0.0", false},    {"10.1.2", false},
        {"", false},           {"fe80::1", false},
        {"10.1.2.256", false}, {" 10.1.2.3", false},
        {"10.1.2.3.4", false}, {std::string("10.1.2.3\0junk", 13), false},
    };
    kyvUtils utils;
    for (const auto& c : cases)
    {
        EXPECT_EQ(utils.is_ipv4_address(c.first), c.second) << c.first;
    }
}

// ---- Operating-system facts ---------------------------------------------------

TEST(HostOS, VersionAndNameFromTheVersionCommandReadOnce)
{
    kyvtest::setToolAnswer(kVersionGet, kVersionOutput);
    kyvUtils utils;
    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    EXPECT_EQ(utils.readHostOSName(), "VMwareESXi");
    // Version and name are cached separately and each runs the command once, hence two calls.
    EXPECT_EQ(kyvtest::countToolCalls("localcli system version get"), 2);
    kyvtest::setToolAnswer(kVersionGet, "   Product: Other\n   Version: 8.0.0\n");
    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    // A new object gets the old name too, so the cache belongs to the class and not to the object.
    EXPECT_EQ(kyvUtils().readHostOSName(), "VMwareESXi");
    EXPECT_EQ(kyvtest::countToolCalls("localcli system version get"), 2);
}

TEST(HostOS, NoAnswerLeavesTheCacheEmptySoTheNextCallAsksAgain)
{
    // The command succeeds here but its output has no version line, which counts as no answer.
    kyvtest::setToolAnswer(kVersionGet, "   Build: Releasebuild-1\n");
    kyvUtils utils;
    EXPECT_EQ(utils.readHostOSVersion(), "");
    kyvtest::removeToolAnswer(kVersionGet); // the tool fails: nothing on standard output
    EXPECT_EQ(utils.readHostOSVersion(), "");
    kyvtest::setToolAnswer(kVersionGet, kVersionOutput);
    EXPECT_EQ(utils.readHostOSVersion(), "7.0.3");
    // Each of the three requests ran the command, since an empty result is not kept as a fact.
    EXPECT_EQ(kyvtest::countToolCalls("localcli system version get"), 3);
}

TEST(HostOS, CommandThatCannotStartIsAnErrorAndNoFact)
{
    kyvtest::setToolAnswer(kVersionGet, kVersionOutput);
    CPlusPlusLogging::Logger::getInstance(); // ready before the descriptors run out
    kyvUtils utils;
    std::string name;
    std::string version;
    {
        // The guard ends with this block. The checks come after it because reading the log may
        // itself need a descriptor.
        kyvtest::NoFreeDescriptors noDescriptors;
        name = utils.readHostOSName();
        version = utils.readHostOSVersion();
    }
    EXPECT_EQ(name, "");
    EXPECT_EQ(version, "");
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Error occurred in identifying OS Name."));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Error occurred in identifying OS version."));
    // The failure was not cached, so the next call runs the command and succeeds.
    EXPECT_EQ(utils.readHostOSName(), "VMwareESXi");
}

TEST(HostOS, ConcurrentFirstCallsAgree)
{
    kyvtest::setToolAnswer(kVersionGet, kVersionOutput);
    std::vector<std::thread> threads;
    std::vector<std::string> versions(6);
    std::vector<std::string> names(6);
    for (std::size_t i = 0; i < versions.size(); ++i)
    {
        threads.emplace_back([&, i] {
            kyvUtils own;
            versions[i] = own.readHostOSVersion();
            names[i] = own.readHostOSName();
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    for (std::size_t i = 0; i < versions.size(); ++i)
    {
        EXPECT_EQ(versions[i], "7.0.3");
        EXPECT_EQ(names[i], "VMwareESXi");
    }
    int calls = kyvtest::countToolCalls("localcli system version get");
    // Each of the two facts needs at least one run. First calls may overlap, so up to six threads
    // times two facts, 12 runs, is allowed; what counts is that all get the same answer.
    EXPECT_GE(calls, 2);
    EXPECT_LE(calls, 12);
}

TEST(HostOS, FactIsTheTextAfterTheFirstColonWithoutWhiteSpace)
{
    // Only the first colon separates, so "Version: 7:0" gives "7:0". White space is removed inside
    // the text as well, turning "VMware ESXi" into "VMwareESXi". Without a colon the whole text is
    // taken.
    const std::pair<std::string, std::string> cases[] = {
        {"   Version: 7.0.3\n", "7.0.3"},
        {"   Product: VMware ESXi\n", "VMwareESXi"},
        {"Version:\t8.0 U2\r\n", "8.0U2"},
        {"no colon at all\n", "nocolonatall"},
        {"Version: 7:0\n", "7:0"},
        {"", ""},
        {"Version:\n", ""},
        {" \n\t", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kyvUtils::hostOSFactFromOutput(c.first), c.second) << c.first;
    }
}

TEST(HostOS, NameDescriptionAndTypeFromTheSystem)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    kyvUtils utils;
    EXPECT_EQ(utils.readHostName(), names.nodename);
    // The description is the five uname fields in this order, joined by single spaces.
    std::string expected = std::string(names.sysname) + " " + names.nodename + " " + names.release + " " +
                           names.version + " " + names.machine;
    EXPECT_EQ(utils.readHostOSDescription(), expected);
    int type = 0;
    // The return value, 1, and the type written through the pointer, 104, are separate results.
    EXPECT_EQ(utils.getOSType(&type), 1);
    EXPECT_EQ(type, 104);
}
} // namespace
