#pragma once

#include "core/kyvJsonAggregator.h"
#include "kyvFcTestHost.h"
#include "kyvRmcFixture.h"
#include "resources/fc/FCResourceManager.h"

#include <string>
#include <vector>

namespace fctest
{
// The Fibre Channel manager's singleton against the simulated host of
// tests/fixtures/fc-host.json, after the daemon's start-up steps, with the
// simulated RMC listening.
class FcHostFixture : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        description = hostDescription();
        writeHost(description);
        startUp();
    }

    static FCResourceManager* manager() { return FCResourceManager::getInstance(); }

    Json::Value& adapter(Json::ArrayIndex library, Json::ArrayIndex index)
    {
        return fctest::adapter(description, library, index);
    }

    void setPortState(Json::ArrayIndex library, Json::ArrayIndex index, const std::string& state)
    {
        adapter(library, index)["ports"][0]["state"] = state;
        writeHost(description);
    }

    // Events pass only once the first push was attempted.
    static void firstPush() { kyvJsonAggregator::getInstance()->createInventoryJsonString(); }

    std::vector<Json::Value> events() const
    {
        std::vector<Json::Value> parsed;
        for (const std::string& text : payloads("MPEventGen"))
        {
            parsed.push_back(kyvtest::parsedJson(text));
        }
        return parsed;
    }

    std::vector<int> eventIds() const
    {
        std::vector<int> ids;
        for (const Json::Value& event : events())
        {
            ids.push_back(event["ID"].asInt());
        }
        return ids;
    }

    // The Fibre Channel list of the last inventory the RMC received.
    Json::Value pushedAdapters() const
    {
        std::vector<std::string> pushed = payloads("WriteInventory");
        if (pushed.empty())
        {
            return Json::Value();
        }
        return kyvtest::parsedJson(pushed.back())["HostDataCollection"]["FibreChannelDevices"];
    }

    static std::vector<Json::Value> currentList()
    {
        std::vector<Json::Value> list;
        EXPECT_EQ(manager()->getInventoryJsonObject(list), 0);
        return list;
    }

    Json::Value description;
};
} // namespace fctest
