#pragma once

#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "kyvsimHost.h"
#include "platform/kyvOSInterface.h"
#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvSystemInterfaceFactory.h"
#include "resources/nic/NICResourceManager.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace kyvtest
{

inline const std::vector<std::string> kNicList = {"localcli", "network", "nic", "list"};

// Writes the interface listing of a host description in one step.
inline void replaceListing(const Json::Value& description)
{
    kyvsim::HostRoot written;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, written, error)) << error;
    for (const kyvsim::HostToolAnswer& answer : written.tools)
    {
        if (answer.command == kNicList)
        {
            replaceHostFile("/sim/cmd/" + toolFixtureName(kNicList), answer.output);
            return;
        }
    }
    ADD_FAILURE() << "the description lists no interfaces";
}

// The demo host (sim/hosts/demo.json) written into the test's root, with the
// daemon's start-up steps that the Ethernet manager relies on (SMBIOS, the
// hardware PCI list, the GeoID map) and the simulated RMC. Its Ethernet
// ports can be changed, added and removed between builds; each change
// rewrites the host's tool answers.
class NICHostFixture : public RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        host = parsedJson(readFile(sourceDir() + "/sim/hosts/demo.json"));
        writeHost();
        platformCheck::setDirectoryPath();
        kyvUtils utils;
        utils.initializeSMBIOS();
        kyvUtils::getPlatformFamily();
        kyvOSInterface* osInterface = kyvSystemInterfaceFactory::getSystemInterface();
        osInterface->Initialize();
        ASSERT_NE(osInterface->populateHardwarePCIDetails(), -1);
        kyvUtils::initGeoIDMap();
    }

    void writeHost()
    {
        kyvsim::HostRoot written;
        std::string error;
        ASSERT_TRUE(kyvsim::hostFromJson(host, written, error)) << error;
        ASSERT_TRUE(kyvsim::writeHost(written, root(), error)) << error;
    }

    Json::Value& port(const std::string& name)
    {
        for (Json::Value& candidate : host["ethernet"])
        {
            if (candidate["name"] == name)
            {
                return candidate;
            }
        }
        ADD_FAILURE() << "no port " << name;
        static Json::Value none;
        return none;
    }
    std::string pciOf(const std::string& name) { return port(name)["pci"].asString(); }

    // Only the interface listing changes, in one step, so a manager that
    // lists the interfaces meanwhile reads the old table or the new one.
    void setLink(const std::string& name, const std::string& adminStatus, const std::string& linkStatus)
    {
        port(name)["adminStatus"] = adminStatus;
        port(name)["linkStatus"] = linkStatus;
        replaceListing(host);
    }
    // A port on the demo's on-board adapter without an SMBIOS record or a
    // hardware list entry of its own.
    void addPort(const std::string& name, const std::string& pci, const std::string& adminStatus,
                 const std::string& linkStatus)
    {
        Json::Value added(Json::objectValue);
        added["name"] = name;
        added["pci"] = pci;
        added["adminStatus"] = adminStatus;
        added["linkStatus"] = linkStatus;
        added["mac"] = "02:00:5e:10:00:99";
        added["speed"] = 0;
        host["ethernet"].append(added);
        writeHost();
    }
    void removePort(const std::string& name)
    {
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& candidate : host["ethernet"])
        {
            if (candidate["name"] != name)
            {
                kept.append(candidate);
            }
        }
        host["ethernet"] = kept;
        writeHost();
    }

    static std::string locationOf(const std::string& pci)
    {
        return kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pci);
    }

    // One cache build on the test's thread.
    void build() { manager->cacheBuild(); }
    // A push of the inventory document; the first lets every event pass.
    static void firstPush() { kyvJsonAggregator::getInstance()->createInventoryJsonString(); }

    // "EthernetDevices" of a fresh push.
    Json::Value pushedEthernetDevices()
    {
        std::size_t before = pushes();
        kyvJsonAggregator::getInstance()->createInventoryJsonString();
        std::vector<std::string> documents = payloads("WriteInventory");
        EXPECT_EQ(documents.size(), before + 1);
        if (documents.size() != before + 1)
        {
            return Json::Value();
        }
        return parsedJson(documents.back())["HostDataCollection"]["EthernetDevices"];
    }

    // The events the RMC received, parsed.
    std::vector<Json::Value> events() const
    {
        std::vector<Json::Value> parsed;
        for (const std::string& text : payloads("MPEventGen"))
        {
            parsed.push_back(parsedJson(text));
        }
        return parsed;
    }

    Json::Value host;
    NICResourceManager* manager = NICResourceManager::getInstance();
};

} // namespace kyvtest
