// The daemon's own test event, under the configurations that enable all
// types or only the host and storage.
#include "kyvServerFixture.h"

namespace
{
struct OwnEventCase
{
    const char* name;
    // The configuration file the row belongs to; the empty name stands for the one with all types
    // enabled. Only rows that fit the running configuration are used.
    const char* configuration;
    // Indexes into the fixture's managers that are to report as running.
    std::vector<int> running;
    std::vector<std::string> enabled;
    std::vector<std::string> operational;
};

void PrintTo(const OwnEventCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnTestEvent : public kyvtest::ServerFixture, public ::testing::WithParamInterface<OwnEventCase>
{
};

// Starts from an explicit array value, so that an empty list compares as [] and not as null, which
// the row with nothing running depends on.
Json::Value names(const std::vector<std::string>& list)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& name : list)
    {
        array.append(name);
    }
    return array;
}

TEST_P(OwnTestEvent, ListsEnabledAndOperationalTypes)
{
    const OwnEventCase& c = GetParam();
    for (int type : c.running)
    {
        // The server is already up; the flags only have to be set before the request is sent.
        managers[type].running = true;
    }
    kyvtest::TestClient client(708708);
    ASSERT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "708"), 0);
    EXPECT_EQ(bytesOf(client.reply()), expectedReply(0));

    std::vector<Json::Value> received = events();
    ASSERT_EQ(received.size(), 1u);
    const Json::Value& event = received[0];
    EXPECT_EQ(event["ID"].asInt(), 708);
    EXPECT_EQ(event["Source"].asString(), "KYV-CLI");
    EXPECT_FALSE(event.isMember("PhysicalLocation"));
    Json::Value variable(Json::objectValue);
    variable["EnabledResourceType"] = names(c.enabled);
    variable["OperationalResourceType"] = names(c.operational);
    variable["EventInfo"] = "KYV Test Event";
    variable["Type"] = "Test Event";
    // Compares the whole object, so a missing, additional or reordered entry fails too.
    EXPECT_EQ(event["VariableData"], variable) << event["VariableData"].toStyledString();
}

// The lists follow a fixed order of types, not that of `running`: {0, 4, 2} still gives storage,
// Fibre Channel, NVMe. Index 1 is the host.
const OwnEventCase kOwnEvents[] = {
    {"HostRunningOfHostAndStorage", "host-storage.conf", {1}, {"HostOSInfo", "StorageControllers"}, {"HostOSInfo"}},
    {"NoneRunningOfHostAndStorage", "host-storage.conf", {}, {"HostOSInfo", "StorageControllers"}, {}},
    {"AllRunning",
     "",
     {0, 1, 2, 3, 4},
     {"HostOSInfo", "StorageControllers", "EthernetDevices", "FibreChannelDevices", "NVMeControllers"},
     {"HostOSInfo", "StorageControllers", "EthernetDevices", "FibreChannelDevices", "NVMeControllers"}},
    {"SomeRunning",
     "",
     {0, 4, 2},
     {"HostOSInfo", "StorageControllers", "EthernetDevices", "FibreChannelDevices", "NVMeControllers"},
     {"StorageControllers", "FibreChannelDevices", "NVMeControllers"}},
};

INSTANTIATE_TEST_SUITE_P(Requests, OwnTestEvent, ::testing::ValuesIn(kyvtest::casesForThisConfiguration(kOwnEvents)),
                         [](const ::testing::TestParamInfo<OwnEventCase>& p) { return p.param.name; });
// The filter may leave no row under some configuration, which GoogleTest would otherwise report as
// a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OwnTestEvent);
} // namespace
