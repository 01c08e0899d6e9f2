#pragma once

#include "kyvsimHost.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>

// SCSI devices behind one SCSI host of a simulated host, written with the
// host generator's storage section into the test's root.
namespace scsitest
{
// A PCI function that no storage factory of the product claims.
constexpr const char kPciAddress[] = "0000:3b:00.0";

inline Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder reader;
    std::string error;
    std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
    EXPECT_TRUE(parser->parse(text.data(), text.data() + text.size(), &value, &error)) << error << ": " << text;
    return value;
}

// The description of a host whose SCSI host 2 (near layout, or `layout`)
// has the given devices (a JSON array).
inline Json::Value hostWithDevices(const std::string& devices, const std::string& layout = "near")
{
    return parse(std::string(R"({"pci": {"devices": [{"address": ")") + kPciAddress +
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
} // namespace scsitest
