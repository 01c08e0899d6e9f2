#pragma once

#include "common/kyvCommonDefs.h"
#include "common/kyvUtils.h"
#include "kyvsimHost.h"
#include "platform/kyvSystemInterfaceFactory.h"
#include "resources/fc/kyvFCDeviceInfo.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <string>

// A simulated host with Fibre Channel adapters (tests/fixtures/fc-host.json,
// see sim/hosts/README.md), which tests change and write again between the
// manager's passes.
namespace fctest
{
constexpr const char kConfPath[] = "/etc/config/qel/kyv/kyv.conf";

inline Json::Value hostDescription()
{
    return kyvtest::parsedJson(kyvtest::readFile(kyvtest::sourceDir() + "/tests/fixtures/fc-host.json"));
}

// The adapter `index` of library `library` in the description.
inline Json::Value& adapter(Json::Value& description, Json::ArrayIndex library, Json::ArrayIndex index)
{
    return description["fibreChannel"]["libraries"][library]["adapters"][index];
}

// Writes the host into the test's root. The test's own kyv.conf stays: the
// manager and the logger read theirs.
inline void writeHost(const Json::Value& description)
{
    std::string conf = kyvtest::readFile(kyvtest::hostPath(kConfPath));
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
    kyvtest::writeHostFile(kConfPath, conf);
}

// What the daemon does before its managers start (SMBIOS, the hardware list,
// the GeoID map), then the Fibre Channel manager's adapter maps.
inline void startUp()
{
    kyvUtils utils;
    utils.initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvSystemInterfaceFactory::getSystemInterface()->Initialize();
    kyvSystemInterfaceFactory::getSystemInterface()->populateHardwarePCIDetails();
    kyvUtils::initGeoIDMap();
    utils.initFcInfoMap();
    utils.initFcNameMap();
}

// Saves the hardware list again after the host was rewritten.
inline void refreshHardwareList()
{
    kyvSystemInterfaceFactory::getSystemInterface()->populateHardwarePCIDetails();
}

// Every field of a record the inventory shows, by name.
inline std::map<std::string, std::string> fields(const kyvFCDeviceInfo& record)
{
    kyvFCDeviceStatusInfo status = record.getkyvFCStatus();
    return {
        {"model", record.getkyvFCModel()},
        {"serialNumber", record.getkyvFCSerialNumber()},
        {"partNumber", record.getkyvFCPartNumber()},
        {"firmwareVersion", record.getkyvFCFirmwareVersion()},
        {"romVersion", record.getkyvFCRomVersion()},
        {"wwpn", record.getkyvFCWWPN()},
        {"wwnn", record.getkyvFCWWNN()},
        {"description", record.getkyvFCDescription()},
        {"manufacturer", record.getkyvFCManufacturer()},
        {"location", record.getkyvFCOemPhyLoc()},
        {"state", kyvResourceStateMap[status.getFCDeviceState()]},
        {"health", kyvResourceHealthMap[status.getFCDeviceHealth()]},
    };
}
} // namespace fctest
