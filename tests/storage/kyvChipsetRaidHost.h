#pragma once

// The chipset SATA RAID host of tests/fixtures, written as the daemon's
// start-up finds it.

#include "common/kyvUtils.h"
#include "kyvsimHost.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>

namespace chipsettest
{
// The description, for a test to change before writing it.
inline Json::Value chipsetHost()
{
    return kyvtest::parsedJson(kyvtest::fixtureText("chipset-sata-raid-host.json"));
}

inline void writeHost(const Json::Value& description)
{
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
}

// Writes the host, then the daemon's start-up steps: SMBIOS, platform
// family, GeoID map.
inline void startHost(const Json::Value& description)
{
    writeHost(description);
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
}
} // namespace chipsettest
