#pragma once

#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "core/kyvScriptedManager.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvSASEventDetail.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace kyvtest
{
// MegaRAID events as the RMC receives them, after the first inventory push
// (events before it are held back).
class MegaRAIDEventFixture : public RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        setToolAnswer({"localcli", "system", "version", "get"},
                      "   Product: VMware ESXi\n   Version: 7.0.3\n   Build: Releasebuild-1\n");
    }
    void firstPush()
    {
        kyvJsonAggregator::getInstance()->createInventoryJsonString();
        ASSERT_TRUE(kyvJsonAggregator::getInstance()->isInventorySent());
    }
    std::vector<Json::Value> received() const
    {
        std::vector<Json::Value> events;
        for (const std::string& text : payloads("MPEventGen"))
        {
            events.push_back(parsedJson(text));
        }
        return events;
    }
    // The events received since the last call.
    std::vector<Json::Value> newEvents()
    {
        std::vector<Json::Value> all = received();
        std::vector<Json::Value> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                       all.end());
        seen = all.size();
        return fresh;
    }

    ScriptedManagers managers;
    std::size_t seen = 0;
};

// A MegaRAID controller whose record a test sets: discovery hands the
// record out as it stands (or fails), so the rules and the dispatch can be
// shown without the storage library.
class RecordController : public kyvMegaRAIDController
{
public:
    explicit RecordController(const std::string& serial, const std::string& location = "0A1B2C3D4E5F6071")
    {
        controllerInventory.setSerialNumber(serial);
        controllerInventory.setPhysicalLocation(location);
        controllerInventory.setEventState(KYV_STATE_RUNNING);
        controllerInventory.setState(KYV_STATE_RUNNING);
        controllerInventory.setEventHealth(KYV_HEALTH_OK);
        controllerInventory.setHealth(KYV_HEALTH_OK);
    }
    int discoverInventory(kyvStorageControllerInfo& out) override
    {
        ++probes;
        out = controllerInventory;
        return probeResult;
    }
    kyvStorageControllerInfo& record() { return controllerInventory; }

    int probeResult = 0;
    int probes = 0;
};

inline KYV_SAS_EVENT_DETAIL eventOf(const std::string& category, std::uint32_t severity, std::uint32_t code,
                                    const std::string& serial, const std::string& description = "Event text")
{
    KYV_SAS_EVENT_DETAIL event;
    event.eventLocale = category;
    event.severity = severity;
    event.eventCode = code;
    event.ctrlSerialNumber = serial;
    event.description = description;
    return event;
}
} // namespace kyvtest
