// The storage section of the host generator: SCSI hosts in both layouts,
// their devices, relative links that stay inside the root, and nodes that
// open for real.
#include "common/kyvHostPath.h"
#include "kyvsimHost.h"
#include "platform/sysfs.h"
#include "platform/sysfsTestCases.h"
#include "resources/storage/scsi_info.h"
#include "scsiTestHost.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestSupport.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using kyvtest::CaseName;
using sysfstest::Owned;

namespace
{
// Reads the link itself without following it. readlink() writes no terminator, so the string is
// built from the returned length. A failed call returns -1 and gives an empty string, which is
// also what a path that is not a link yields.
std::string linkTarget(const std::string& hostPath)
{
    char target[PATH_MAX];
    ssize_t length = readlink(kyvHostPath(hostPath).c_str(), target, sizeof(target) - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// access() follows symbolic links, so a ".." behind a link steps up from the directory the link
// leads to, not from the one holding the link. The vendor checks of the layout test depend on
// this.
bool readable(const std::string& hostPath)
{
    return access(kyvHostPath(hostPath).c_str(), R_OK) == 0;
}

// The two flags follow from the depth of host2 below its PCI function. In the near layout host2
// sits directly in 0000:3b:00.0, so one ".." from the host directory reaches vendor; in the far
// layout ata3 lies between them and two are needed.
struct LayoutCase
{
    const char* name;
    const char* layout;
    const char* hostLink; // the class link of host2
    bool nearVendor;      // .../device/../vendor
    bool farVendor;       // .../device/../../vendor
};

const LayoutCase kLayoutCases[] = {
    {"Near", "near", "../../devices/pci0000:3b/0000:3b:00.0/host2/scsi_host/host2", true, false},
    {"Far", "far", "../../devices/pci0000:3b/0000:3b:00.0/ata3/host2/scsi_host/host2", false, true},
};

class HostLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(HostLayout, PutsTheHostWhereItsPciAttributesAreFound)
{
    const LayoutCase& c = GetParam();
    scsitest::writeDevices(R"([{"generic": "sg0", "block": "sda"}])", c.layout);
    EXPECT_EQ(linkTarget("/sys/class/scsi_host/host2"), c.hostLink);
    // Both depths are tested in both layouts, so a vendor file that turned up at the wrong level
    // fails too.
    EXPECT_EQ(readable("/sys/class/scsi_host/host2/device/../vendor"), c.nearVendor);
    EXPECT_EQ(readable("/sys/class/scsi_host/host2/device/../../vendor"), c.farVendor);
    const char* vendor =
        c.nearVendor ? "/sys/class/scsi_host/host2/device/../vendor" : "/sys/class/scsi_host/host2/device/../../vendor";
    EXPECT_EQ(get_sysfs_shex(vendor), 0x1d6a);
    Owned<char> state(get_sysfs_str("/sys/class/scsi_host/host2/state"));
    SYSFS_EXPECT_TEXT(state.get(), "running");

    // Every link is relative and leads to a place inside the root.
    char rootPath[PATH_MAX];
    // The root is resolved as well, because the prefix comparison below works on resolved paths
    // and would fail if the root's own path ran through a symbolic link.
    ASSERT_NE(realpath(kyvtest::root().c_str(), rootPath), nullptr);
    for (const char* link : {"/sys/class/scsi_host/host2", "/sys/class/scsi_device/2:0:0:0", "/sys/block/sda",
                             "/sys/block/sda/device", "/sys/class/scsi_device/2:0:0:0/device"})
    {
        SCOPED_TRACE(link);
        std::string target = linkTarget(link);
        // An empty target means the link could not be read. Without this stop it would pass the
        // next check, since its first character is not a slash.
        ASSERT_FALSE(target.empty());
        // An absolute target would be looked up from the machine's real root directory instead of
        // the test root.
        EXPECT_NE(target[0], '/');
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(kyvHostPath(link).c_str(), resolved), nullptr);
        // rfind() with position 0 can match at the very start only, so the result is 0 when the
        // resolved path begins with the root and npos otherwise.
        EXPECT_EQ(std::string(resolved).rfind(rootPath, 0), 0u) << resolved;
    }
    EXPECT_TRUE(readable("/sys/block/sda/device/vpd_pg80"));
    EXPECT_TRUE(readable("/sys/class/scsi_device/2:0:0:0/device/scsi_generic/sg0/dev"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, HostLayout, ::testing::ValuesIn(kLayoutCases), CaseName());

TEST(StorageSection, RefusesAHostOfAnUnlistedPciFunction)
{
    kyvsim::HostRoot host;
    std::string error;
    // An empty device list leaves the replaced PCI address as the one thing changed in the
    // description before it is parsed.
    Json::Value description = scsitest::hostWithDevices("[]");
    description["storage"]["hosts"][0]["pci"] = "0000:99:00.0";
    EXPECT_FALSE(kyvsim::hostFromJson(description, host, error));
    EXPECT_EQ(error, "storage: SCSI host 2: \"pci\" lists no device at \"0000:99:00.0\"");
}

TEST(StorageSection, RefusesNamesThatWouldLeaveTheirDirectory)
{
    // The cases cover a leading "..", one in the middle of a name, one in an attribute's key
    // rather than a value, and a bare ".." that contains no slash.
    for (const char* device : {R"({"block": "../sda"})", R"({"generic": "sg0/../../x"})",
                               R"({"attributes": {"../type": "0"}})", R"({"generic": ".."})"})
    {
        kyvsim::HostRoot host;
        std::string error;
        EXPECT_FALSE(kyvsim::hostFromJson(scsitest::hostWithDevices(std::string("[") + device + "]"), host, error))
            << device;
    }
}

TEST(StorageSection, RefusesHealthFactsOutsideTheirRule)
{
    // Some values lie one past the upper limit (16, 8 and 65536), others have the wrong JSON type,
    // and "5d" has two digits where four are required. The whole message is compared, so a fact
    // nested in "defects" or "sata" must also name its parent.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"temperature": 300})", "storage: host2: \"temperature\" is a number from -128 to 255"},
        {R"({"wear": "worn"})", "storage: host2: \"wear\" is a number from -1 to 255"},
        {R"({"protocolId": 16})", "storage: host2: \"protocolId\" is a number from 0 to 15"},
        {R"({"exception": "5d"})", "storage: host2: \"exception\" is ASC and ASCQ, four hexadecimal digits"},
        {R"({"defects": {"format": 8}})", "storage: host2: \"defects\": \"format\" is a number from 0 to 7"},
        {R"({"defects": 80})", "storage: host2: \"defects\": an object"},
        {R"({"sata": {"word80": 65536}})", "storage: host2: \"sata\": \"word80\" is a number from 0 to 65535"},
        {R"({"sata": true})", "storage: host2: \"sata\": an object"},
    };
    for (const auto& c : cases)
    {
        kyvsim::HostRoot host;
        std::string error;
        EXPECT_FALSE(kyvsim::hostFromJson(scsitest::hostWithDevices(std::string("[") + c.first + "]"), host, error))
            << c.first;
        EXPECT_EQ(error, c.second);
    }
}

// A SAS drive answers the SCSI log and mode pages and refuses ATA
// PASS-THROUGH; a SATA drive the other way round. Both tell the same serial
// number through sysfs and through their own data.
TEST(StorageSection, SasAndSataDrivesAnswerTheirOwnCommands)
{
    scsitest::writeDevices(R"([{"generic": "sg1", "serial": "SAS1", "target": 1},
        {"generic": "sg2", "serial": "SATA2", "target": 2, "vendor": "ATA", "sata": {}}])");
    kyvtest::SimulatedDrives drives;
    int sas = drives.open("sg1");
    int sata = drives.open("sg2");
    // The description gives neither a temperature nor a protocolId for sg1, so 30 and 6 are the
    // values a drive has by default.
    EXPECT_EQ(get_unit_temp(sas), 30);
    EXPECT_EQ(get_scsi_transport_protocol(sas), 6);
    EXPECT_EQ(get_sata_health(sas), kyvScsiInfo::SCSI_RESULT_ILLEGAL_REQUEST);
    EXPECT_EQ(get_unit_temp(sata), kyvScsiInfo::SCSI_RESULT_ILLEGAL_REQUEST);
    EXPECT_EQ(get_sata_health(sata), 0);
    unsigned char identify[512];
    unsigned length = sizeof(identify);
    ASSERT_EQ(get_ata_identify_device_info(sata, identify, &length), 0);
    char serial[21] = {};
    for (std::size_t i = 0; i < 20; ++i)
    {
        // Each 16-bit word has its two characters swapped, and i ^ 1 swaps them back: i = 0 reads
        // byte 21 and i = 1 reads byte 20. The 21st element of serial stays zero and ends the
        // string.
        serial[i] = static_cast<char>(identify[20 + (i ^ 1)]); // words 10-19, high byte first
    }
    // The identify field is padded with spaces to 20 characters, whereas the sysfs text below is
    // expected without padding.
    EXPECT_STREQ(serial, "SATA2               ");
    Owned<char> bySysfs(get_unit_sn_from_sysfs_vpd_pg80("2:0:2:0"));
    SYSFS_EXPECT_TEXT(bySysfs.get(), "SATA2");
}

// The sysfs files and the simulated drive describe the same drive.
TEST(StorageSection, SysfsAndTheDriveAgree)
{
    scsitest::writeDevices(R"([{"generic": "sg4", "vendor": "ACME", "model": "Rocket 9", "serial": "ZX81"}])");
    kyvtest::SimulatedDrives drives;
    Owned<unsigned char> inquiry(get_identify_info(drives.open("sg4")));
    ASSERT_NE(inquiry, nullptr);
    unsigned length = 0;
    Owned<unsigned char> file(get_sysfs_buf("/sys/class/scsi_device/2:0:0:0/device/inquiry", &length));
    ASSERT_NE(file, nullptr);
    // With 96 bytes in the file the additional length is 91, so the copy holds 91 + 4 = 95 bytes.
    // The comparison therefore leaves out the last byte of the file.
    ASSERT_EQ(length, 96u);
    // The copy holds additional length + 4 bytes.
    EXPECT_EQ(std::memcmp(inquiry.get(), file.get(), 95), 0);
    Owned<char> bySysfs(get_unit_sn_from_sysfs_vpd_pg80("2:0:0:0"));
    Owned<char> byCommand(get_unit_sn_from_device_vpd_pg80(drives.open("sg4")));
    SYSFS_EXPECT_TEXT(bySysfs.get(), "ZX81");
    SYSFS_EXPECT_TEXT(byCommand.get(), "ZX81");
}

// ---- Nodes under the root's /dev -------------------------------------------------

struct NodeCase
{
    const char* name;
    const char* kind; // "file", "socket", "directory" or "missing"
    int error;        // 0 when it opens
};

// The error numbers are those open() itself sets. EISDIR arises when a directory is opened for
// writing, so that case also depends on the node being opened with write access.
const NodeCase kNodeCases[] = {
    {"RegularFileOpens", "file", 0},
    {"SocketIsNoDevice", "socket", ENXIO},
    {"DirectoryIsRefused", "directory", EISDIR},
    {"MissingNode", "missing", ENOENT},
};

class Node : public ::testing::TestWithParam<NodeCase>
{
};

TEST_P(Node, OpensForRealUnderTheRoot)
{
    const NodeCase& c = GetParam();
    // The directory has to exist before the node is made: bind() does not create missing parents.
    kyvtest::makeHostDirectory("/dev");
    int listener = -1;
    // The "missing" kind matches none of the branches, so /dev stays without an sg7.
    if (std::strcmp(c.kind, "file") == 0)
    {
        kyvtest::writeHostFile("/dev/sg7", "");
    }
    else if (std::strcmp(c.kind, "directory") == 0)
    {
        kyvtest::makeHostDirectory("/dev/sg7");
    }
    else if (std::strcmp(c.kind, "socket") == 0)
    {
        // bind() alone creates the socket's node in the file system, so no listen() is needed.
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is held back, which keeps the path terminated.
        // The root's path must be short enough for the whole name to fit in sun_path.
        std::strncpy(address.sun_path, kyvHostPath("/dev/sg7").c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    errno = 0;
    int fd = kyvtest::openScsiNode("sg7");
    // errno is saved at once, before the test macros or close() can change it.
    int error = errno;
    // A successful open counts as 0 whatever errno holds, since a call that succeeds need not
    // leave errno untouched.
    EXPECT_EQ(fd >= 0 ? 0 : error, c.error);
    if (fd >= 0)
    {
        close(fd);
    }
    // The listener stays open until the node has been tried, and is -1 for the kinds that have no
    // socket.
    if (listener >= 0)
    {
        close(listener);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Node, ::testing::ValuesIn(kNodeCases), CaseName());
} // namespace
