// MegaRAID controller events inside kyvExecutive on the demo host: a
// firmware event of the 9560 appended to the stand-in library's event file
// reaches the RMC after the first push, and the inventories the door bell
// asks for then come to show the status it set.
#include "kyvDaemonMegaRAIDHost.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
constexpr const char kGuide[] = ". Please refer to MegaRAID Software User Guide for further details.";

// The first object in `value` (depth first) whose SerialNumber is `serial`.
const Json::Value* findBySerial(const Json::Value& value, const std::string& serial)
{
    if (value.isObject() && value["SerialNumber"] == serial)
    {
        return &value;
    }
    if (value.isObject() || value.isArray())
    {
        for (const Json::Value& member : value)
        {
            if (const Json::Value* found = findBySerial(member, serial))
            {
                return found;
            }
        }
    }
    return nullptr;
}

class DaemonMegaRAIDEvents : public kyvtest::DaemonMegaRAIDHost
{
protected:
    // The demo host with its storage cache rebuilt every 10 (scaled)
    // seconds and its door bell looked at every (scaled) minute.
    void startHost(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> settings = {"CacheRefreshInSeconds={\"StorageControllers\": 10}",
                                             "IPMIDoorBellMonitorInterval=1"};
        settings.insert(settings.end(), more.begin(), more.end());
        generate(settings);
        start();
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
        Json::Value first = firstInventory();
        ASSERT_NE(findBySerial(first, k9560), nullptr) << "the 9560 in the first inventory";
    }
    // The 9560's status in the first inventory the door bell asks for that
    // shows it `state`. An event's status reaches the lists at the storage
    // cache's next build, which a loaded machine may run after the door
    // bell's first push: the bell rings until the status shows.
    Json::Value statusInTheInventoriesAsked(const std::string& state)
    {
        std::size_t before = inventories().size();
        kyvtest::writeHostFile(paths.doorBell.substr(kyvtest::root().size()), "WriteInventory");
        Json::Value status;
        bool shown = eventually([&] {
            std::vector<Json::Value> asked = inventories();
            for (std::size_t i = before; i < asked.size(); ++i)
            {
                const Json::Value* controller = findBySerial(asked[i], k9560);
                if (controller != nullptr && (*controller)["Status"]["State"] == state)
                {
                    status = (*controller)["Status"];
                    return true;
                }
            }
            return false;
        });
        kyvtest::writeHostFile(paths.doorBell.substr(kyvtest::root().size()), "");
        if (!shown)
        {
            ADD_FAILURE() << "no inventory after the door bell with the 9560 " << state;
        }
        return status;
    }
};

TEST_F(DaemonMegaRAIDEvents, ACriticalEventGives398OnceThenRecoveryGives397)
{
    startHost();
    Json::Value first = firstInventory();
    const Json::Value* listed = findBySerial(first, k9560);
    ASSERT_NE(listed, nullptr);

    injectControllerEvent(0x0198, 2, "Controller encountered a fatal error");
    ASSERT_TRUE(eventually([this] { return !eventsOf(398).empty(); }));
    std::vector<Json::Value> critical = eventsOf(398);
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0]["VariableData"]["Type"], "Controller");
    EXPECT_EQ(critical[0]["VariableData"]["Data"]["SerialNumber"], k9560);
    EXPECT_EQ(critical[0]["VariableData"]["EventInfo"],
              std::string("[Msg # 0x0198] Controller encountered a fatal error") + kGuide);
    EXPECT_EQ(critical[0]["PhysicalLocation"], (*listed)["Oem"]["PhysicalLocation"]);

    injectControllerEvent(0x0198, 3, "Controller encountered a fatal error again");
    ASSERT_TRUE(eventually([this] { return logHas("Dropping the event as Device already in CRITICAL state."); }));
    EXPECT_EQ(eventsOf(398).size(), 1u);

    Json::Value status = statusInTheInventoriesAsked("Failed");
    EXPECT_EQ(status["Health"], "Critical");

    injectControllerEvent(0x01f9, 0, "Controller is back");
    ASSERT_TRUE(eventually([this] { return !eventsOf(397).empty(); }));
    EXPECT_EQ(eventsOf(397)[0]["VariableData"]["EventInfo"], std::string("[Msg # 0x01f9] Controller is back") + kGuide);
    status = statusInTheInventoriesAsked("Running");
    EXPECT_EQ(status["Health"], "OK");
}

TEST_F(DaemonMegaRAIDEvents, WithForwardAllASecondCriticalEventIsSentToo)
{
    startHost({"ForwardAllMegaRAIDCriticalOrHigherEvents=true"});
    injectControllerEvent(0x0198, 2, "First");
    injectControllerEvent(0x0199, 4, "Second");
    ASSERT_TRUE(eventually([this] { return eventsOf(398).size() == 2; }));
    EXPECT_EQ(eventsOf(398)[1]["VariableData"]["EventInfo"], std::string("[Msg # 0x0199] Second") + kGuide);
}
} // namespace
