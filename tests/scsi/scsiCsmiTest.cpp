// The CSMI queries of a controller node, against a simulated node.
#include "common/kyvHostPath.h"
#include "kyvsimScsi.h"
#include "platform/sysfsTestCases.h"
#include "resources/storage/scsi_info.h"
#include "scsiTestHost.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestSupport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using kyvtest::CaseName;
using sysfstest::Owned;

namespace
{
const char kNode[] = "/dev/csmi0";

// Copies the field out with memcpy, because a block of bytes promises no alignment for a 32-bit
// read. The value is in host byte order. The caller makes sure that four bytes exist at this
// offset.
std::uint32_t headerField(const unsigned char* block, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, block + at, sizeof(value));
    return value;
}

// The node answers every query with ABh over the whole data area that its
// length names, with this return code and these faults.
void describeNode(unsigned returnCode = 0, const std::string& faults = "[]")
{
    Json::Value description;
    description["csmi"]["returnCode"] = returnCode;
    // The answers are keyed by the ioctl code in lower-case hexadecimal without a prefix.
    for (const char* code : {"cc770002", "cc770021", "cc770024", "cc770025"})
    {
        // 24488 is the length of the longest query, SasGetLocation, so the shorter ones are filled
        // to their end too.
        description["csmi"]["answers"][code] = kyvsim::hexText(std::vector<std::uint8_t>(24488, 0xAB));
    }
    description["faults"] = kyvtest::parsedJson(faults);
    kyvtest::writeHostFile(kNode, "");
    // The description carries the node's name, csmi0. It has to change together with kNode.
    kyvtest::writeHostFile("/sim/scsi/csmi0.json", Json::writeString(Json::StreamWriterBuilder(), description));
}

struct QueryCase
{
    const char* name;
    // Takes only the controller number, so one test can vary it while the other arguments stay
    // fixed for each row.
    std::function<unsigned char*(unsigned controller)> query;
    unsigned long code;
    // The data area alone, without the 20 header bytes in front of it.
    std::uint32_t length;
    std::string requestBytes; // bytes 20-35 as sent
};

// The SAS address is sent as 8 bytes, two digits each, and upper and lower case are both accepted:
// "abCD" becomes ab cd. The four trailing arguments of SasGetLocation go into bytes 20-23 in their
// order.
const QueryCase kQueryCases[] = {
    {"HbaConfig", [](unsigned n) { return SasGetHbaConfig(n, kNode); }, 0xCC770002UL, 180,
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ScsiAddress", [](unsigned n) { return SasGetScsiAddress(n, kNode, "5000c5001234abCD"); }, 0xCC770021UL, 20,
     "50 00 c5 00 12 34 ab cd 00 00 00 00 00 00 00 00"},
    {"HbaConnector", [](unsigned n) { return SasGetHbaConnector(n, kNode); }, 0xCC770024UL, 1152,
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"Location", [](unsigned n) { return SasGetLocation(n, kNode, 1, 2, 3, 4); }, 0xCC770025UL, 24488,
     "01 02 03 04 00 00 60 00 00 00 00 00 00 00 00 00"},
};

class CsmiQuery : public ::testing::TestWithParam<QueryCase>
{
};

TEST_P(CsmiQuery, SendsItsCodeAndCountsControllersFromTheFirstItSees)
{
    const QueryCase& c = GetParam();
    describeNode();
    kyvtest::SimulatedDrives drives;

    // The first number a query sees becomes its base and is sent as 0. After 3, a 5 is sent as 5 -
    // 3 = 2, and a 2 lies below the base and gives null. The order of these three calls is
    // therefore part of the test.
    Owned<unsigned char> first(c.query(3));
    Owned<unsigned char> later(c.query(5));
    Owned<unsigned char> below(c.query(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(below, nullptr);

    std::vector<kyvsim::ScsiCall> calls = kyvsim::scsiCalls();
    // Two calls for three queries: the number below the base is turned away before any ioctl.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].controllerNumber, 0u);
    EXPECT_EQ(calls[1].controllerNumber, 2u);
    for (const kyvsim::ScsiCall& call : calls)
    {
        EXPECT_EQ(call.node, "csmi0");
        EXPECT_EQ(call.request, c.code);
        EXPECT_EQ(call.length, c.length);
        EXPECT_EQ(kyvsim::hexText(call.requestBytes), c.requestBytes);
    }
    // The block carries the number that was sent, 2, not the 5 the caller gave.
    EXPECT_EQ(headerField(later.get(), 0), 2u);
    EXPECT_EQ(headerField(later.get(), 4), c.length);
    EXPECT_EQ(headerField(later.get(), 12), 60u);
    // The block holds the whole answer (the sanitizer build sees any overrun).
    EXPECT_EQ(later.get()[20], 0xAB);
    // The last byte of the data area. For a length of 180 it is byte 20 + 180 - 1 = 199.
    EXPECT_EQ(later.get()[20 + c.length - 1], 0xAB);
}

INSTANTIATE_TEST_SUITE_P(Queries, CsmiQuery, ::testing::ValuesIn(kQueryCases), CaseName());

TEST(CsmiQuery, EachQueryKeepsItsOwnBase)
{
    describeNode();
    kyvtest::SimulatedDrives drives;
    Owned<unsigned char> config(SasGetHbaConfig(3, kNode));
    // With a base shared between the queries, this 7 would be sent as 7 - 3 = 4. It is sent as 0,
    // and the 7 of the next call as 4, because that query began at 3.
    Owned<unsigned char> location(SasGetLocation(7, kNode, 0, 0, 0, 0));
    Owned<unsigned char> configAgain(SasGetHbaConfig(7, kNode));
    std::vector<kyvsim::ScsiCall> calls = kyvsim::scsiCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].controllerNumber, 0u);
    EXPECT_EQ(calls[1].controllerNumber, 0u);
    EXPECT_EQ(calls[2].controllerNumber, 4u);
}

// The CSMI return code is the caller's to read: a block comes back whatever it is.
TEST(CsmiQuery, AFailingReturnCodeStillGivesTheBlock)
{
    describeNode(3);
    kyvtest::SimulatedDrives drives;
    Owned<unsigned char> block(SasGetHbaConnector(0, kNode));
    ASSERT_NE(block, nullptr);
    // The return code stands at offset 8 of the header.
    EXPECT_EQ(headerField(block.get(), 8), 3u);
}

TEST(CsmiQuery, AnAddressOfOtherThanSixteenDigitsIsNotSent)
{
    describeNode();
    kyvtest::SimulatedDrives drives;
    // Too few digits, the right length with letters that are no hexadecimal digits, and no digits
    // at all.
    for (const char* address : {"5000c500", "5000c5001234abzz", ""})
    {
        EXPECT_EQ(SasGetScsiAddress(0, kNode, address), nullptr) << address;
    }
    EXPECT_EQ(SasGetScsiAddress(0, kNode, nullptr), nullptr);
    // The address is checked before anything goes to the node.
    EXPECT_TRUE(kyvsim::scsiCalls().empty());
    EXPECT_TRUE(kyvtest::logContains("SasGetScsiAddress: [5000c500] is no SAS address of 16 hexadecimal digits."));
}

TEST(CsmiQuery, AFailedIoctlGivesNull)
{
    // Faults of a CSMI node are chosen by the ioctl code, not by a CDB prefix. 22 is EINVAL.
    describeNode(0, R"([{"request": "cc770025", "ioctlErrno": 22}])");
    kyvtest::SimulatedDrives drives;
    EXPECT_EQ(SasGetLocation(0, kNode, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(kyvtest::logContains("SasGetLocation: IOCTL 0xcc770025 on /dev/csmi0 failed. (-1, 22)"));
}

TEST(CsmiQuery, ANodeThatCannotBeOpenedGivesNull)
{
    // No node is described here, so the path does not exist and the open fails with 2, ENOENT.
    kyvtest::SimulatedDrives drives;
    EXPECT_EQ(SasGetHbaConfig(0, "/dev/missing"), nullptr);
    EXPECT_TRUE(kyvtest::logContains("SasGetHbaConfig: unable to open /dev/missing. (2)"));

    // A Unix socket where the node should be.
    kyvtest::makeHostDirectory("/dev");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = kyvHostPath("/dev/csmi1");
    // Strictly less leaves room for the terminating zero. A host directory with a long path stops
    // the test here instead of binding a shortened name.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // bind creates the socket file. Opening such a file fails with 6, ENXIO, so this is an open
    // failure on a path that does exist.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(SasGetHbaConfig(0, "/dev/csmi1"), nullptr);
    EXPECT_TRUE(kyvtest::logContains("SasGetHbaConfig: unable to open /dev/csmi1. (6)"));
    close(listener);
    // Neither failed open is followed by an ioctl.
    EXPECT_TRUE(kyvsim::scsiCalls().empty());
}
} // namespace
