#pragma once

#include "kyvsimHost.h"
#include "kyvsimScsi.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <scsi/sg.h>
#include <string>
#include <vector>

// SCSI devices behind one SCSI host of a simulated host, written with the
// host generator's storage section into the test's root.
namespace scsitest
{
// A PCI function that no storage factory of the product claims.
constexpr const char kPciAddress[] = "0000:3b:00.0";

// The description of a host whose SCSI host 2 (near layout, or `layout`)
// has the given devices (a JSON array).
inline Json::Value hostWithDevices(const std::string& devices, const std::string& layout = "near")
{
    return kyvtest::parsedJson(
        std::string(R"({"pci": {"devices": [{"address": ")") + kPciAddress +
        R"(", "vendorId": "0x1d6a", "deviceId": "0x0101", "subVendorId": "0x1d6a", "subDeviceId": "0x0001"}]},
                 "storage": {"hosts": [{"number": 2, "pci": ")" +
        kPciAddress + R"(", "layout": ")" + layout + R"(", "devices": )" + devices + "}]}}");
}

// Writes it into the test's root; the test fails when the generator refuses it.
inline void writeDevices(const std::string& devices, const std::string& layout = "near")
{
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(hostWithDevices(devices, layout), host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
}

// One command against a simulated drive at sg0: what it makes of the answer,
// and every SG_IO request it sent.
struct CommandCase
{
    const char* name;
    std::string device; // the device's members beside its node sg0
    std::function<std::string(int)> run;
    std::string expected;
    std::vector<std::string> cdbs; // every command sent, in order
    unsigned transferLength;
    std::string logLine; // a line the command writes, or empty
    unsigned timeout = 60000;
};

} // namespace scsitest

// The command table's test; every file of commands instantiates it with its
// own table.
class Command : public ::testing::TestWithParam<scsitest::CommandCase>
{
};

namespace scsitest
{
inline void checkCommand(const CommandCase& c)
{
    std::string members = R"("generic": "sg0")" + (c.device.empty() ? std::string() : ", " + c.device);
    writeDevices("[{" + members + "}]");
    kyvtest::SimulatedDrives drives;
    int fd = drives.open("sg0");
    ASSERT_GE(fd, 0);

    EXPECT_EQ(c.run(fd), c.expected);

    std::vector<kyvsim::ScsiCall> calls = kyvsim::scsiCalls();
    ASSERT_EQ(calls.size(), c.cdbs.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(c.cdbs[i]);
        EXPECT_EQ(calls[i].node, "sg0");
        EXPECT_EQ(calls[i].request, static_cast<unsigned long>(SG_IO));
        EXPECT_EQ(kyvsim::hexText(calls[i].cdb), c.cdbs[i]);
        EXPECT_EQ(calls[i].transferLength, c.transferLength);
        EXPECT_EQ(calls[i].timeout, c.timeout);
        EXPECT_EQ(calls[i].direction, SG_DXFER_FROM_DEV);
        EXPECT_EQ(calls[i].senseLength, 32u);
    }
    if (!c.logLine.empty())
    {
        EXPECT_TRUE(kyvtest::logContains(c.logLine)) << c.logLine;
    }
}

// Faults for every command at once (their empty CDB prefix applies to all):
// short answers at the lengths the commands count on, residual counts that
// cannot be true, each kind of failure, other pages and other bytes.
const char* const kMalformedAnswers[] = {
    R"({"transfer": 0})",
    R"({"transfer": 1})",
    R"({"transfer": 3})",
    R"({"transfer": 5})",
    R"({"transfer": 7})",
    R"({"transfer": 10})",
    R"({"transfer": 15})",
    R"({"transfer": 19})",
    R"({"transfer": 37})",
    R"({"transfer": 53})",
    R"({"transfer": 95})",
    R"({"transfer": 511})",
    R"({"resid": -1})",
    R"({"resid": 2147483647})",
    R"({"resid": -2147483648})",
    R"({"sense": {"format": "fixed", "key": 5}})",
    R"({"sense": {"format": "descriptor", "key": 11}})",
    R"({"sense": {"format": "deferred", "key": 5}})",
    R"({"sense": {"format": "fixed", "key": 5, "length": 1}})",
    R"({"hostStatus": 7})",
    R"({"driverStatus": 6})",
    R"({"ioctlErrno": 5})",
    R"({"page": "00"})",
    R"({"data": ""})",
    R"({"data": "ff"})",
    R"({"data": "00 80 ff ff 20 20"})",
    R"({"data": "00 00 00 00 ff"})",
    R"({"data": "ff ff ff ff ff ff ff ff"})",
    R"({"status": 2, "info": 0})",
};
} // namespace scsitest
