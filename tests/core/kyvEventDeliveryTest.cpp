/*
 * Checks which events reach the simulated RMC, what JSON they carry and how a refusal is reported
 * back. Before the first push attempt the filter behind generateEvent lets a fixed set of ids
 * through; afterwards the other tested ids pass as well. firstPush() makes that attempt on the
 * test thread, so no push thread or waiting is involved. The parameterised tests at the end send
 * test events through the real resource managers and take the same path to the RMC.
 */
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "core/kyvJsonAggregator.h"
#include "kyvRmcFixture.h"
#include "kyvScriptedManager.h"
#include "resources/fc/FCResourceManager.h"
#include "resources/host/HostResourceManager.h"
#include "resources/nic/NICResourceManager.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "resources/storage/SASResourceManager.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sstream>

namespace
{
class EventDelivery : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        // Canned output for the version command. The 7.0.3 in it is the OSVersion expected in the
        // event JSON below.
        kyvtest::setToolAnswer({"localcli", "system", "version", "get"},
                               "   Product: VMware ESXi\n   Version: 7.0.3\n   Build: Releasebuild-1\n");
    }

    static kyvEvent event(int id) { return kyvEvent(id, "0A1B2C3D4E5F6071", "KYV", false, "t", "", "KYV"); }

    // The ids of the events the RMC received.
    std::vector<int> receivedIds() const
    {
        std::vector<int> ids;
        for (const std::string& text : payloads("MPEventGen"))
        {
            Json::Value value;
            std::istringstream stream(text);
            Json::CharReaderBuilder reader;
            std::string errors;
            // Text that does not parse adds no id, so a broken payload shows up as a shorter list
            // in the comparisons.
            if (Json::parseFromStream(reader, stream, &value, &errors))
            {
                ids.push_back(value["ID"].asInt());
            }
        }
        return ids;
    }

    // The first push attempt, made on this thread: every list is empty, so
    // it sends nothing, and it counts all the same.
    void firstPush()
    {
        kyvJsonAggregator::getInstance()->createInventoryJsonString();
        ASSERT_TRUE(kyvJsonAggregator::getInstance()->isInventorySent());
    }

    kyvtest::ScriptedManagers managers;
};

const std::vector<int> kPrePush{356, 359, 360, 434, 435, 1337, 1338, 1441, 1442, 1443};
// Ids right beside the allowed ones, to catch a range drawn too wide: 433 and 436 enclose the pair
// 434 and 435, and 1440 and 1444 enclose 1441 to 1443.
const std::vector<int> kNearMisses{355, 357, 361, 433, 436, 1336, 1339, 1440, 1444};

TEST_F(EventDelivery, BeforeTheFirstPushOnlyTheTenIdsPass)
{
    for (int id : kNearMisses)
    {
        EXPECT_FALSE(kyvEventHandler().generateEvent(event(id))) << id;
    }
    EXPECT_TRUE(receivedIds().empty());
    for (int id : kPrePush)
    {
        EXPECT_TRUE(kyvEventHandler().generateEvent(event(id))) << id;
    }
    // Equality also proves that the near misses were discarded rather than queued, since none of
    // them arrives along with the allowed ids.
    EXPECT_EQ(receivedIds(), kPrePush);
}

TEST_F(EventDelivery, AfterTheFirstPushAttemptEveryIdPasses)
{
    firstPush();
    // The attempt sent nothing, yet it opens the filter: what counts is that a push was tried, not
    // that one was delivered.
    EXPECT_TRUE(kyvtest::logContains("No inventory information found!"));
    for (int id : kNearMisses)
    {
        kyvEventHandler().generateEvent(event(id));
    }
    EXPECT_EQ(receivedIds(), kNearMisses);
}

TEST_F(EventDelivery, TheRmcReceivesTheEventJsonWithTheHostFacts)
{
    Json::Value data(Json::objectValue);
    data["State"] = "Failed";
    kyvEvent failed(434, "0A1B2C3D4E5F6071", "SASHBA", true, "2026-03-04 05:06:07", "P1", data, "KYV");
    kyvEventHandler().generateEvent(failed);
    kyvUtils utils;
    int osType = 0;
    utils.getOSType(&osType);
    // The expected text comes from the same function that builds event JSON, fed with host facts
    // read here. The comparison therefore shows that the text arrives unchanged, and the literal
    // check on OSType and OSVersion guards against both sides being wrong together.
    std::string expected = kyvEventHandler::createEventJsonString(failed, utils.readHostName(), "7.0.3", osType,
                                                                  utils.getPrimaryIPAddress());
    ASSERT_EQ(payloads("MPEventGen"), std::vector<std::string>{expected});
    EXPECT_NE(expected.find("\"OSType\":104,\"OSVersion\":\"7.0.3\""), std::string::npos);
    EXPECT_TRUE(kyvtest::logContains(expected));
    EXPECT_TRUE(kyvtest::logContains("SUCCESS in delivering event to RMC"));
}

TEST_F(EventDelivery, SendEventToRmcReportsTheLinkResult)
{
    // Id 1 is not among the ids allowed early and no push has been made, yet the text is
    // delivered: this call does not apply the filter.
    EXPECT_EQ(kyvEventHandler::sendEventToRMC(R"({"ID":1})"), 0);
    kyvsimRmcFault fault;
    fault.kind = kyvsimRmcFault::Kind::Status;
    fault.frame = 1;
    fault.status = 5;
    rmc->setFaults({fault});
    // The result is 1 for a refusal, not the RMC's status 5, so callers learn that it failed but
    // not why.
    EXPECT_EQ(kyvEventHandler::sendEventToRMC(R"({"ID":2})"), 1);
    EXPECT_TRUE(kyvtest::logContains("FAILURE in logging event to RMC"));
    EXPECT_EQ(payloads("MPEventGen"), std::vector<std::string>{R"({"ID":1})"});
}

struct TestEventCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. It
    // gives the managers' differing signatures, some static and some not, one common form.
    bool (*raise)(int id, const std::string& location);
    int id; // an id the manager raises
    const char* location;
    // Tells whether the JSON must have a PhysicalLocation member at all, as opposed to one with an
    // empty value.
    bool locationWritten;
};

// Test names and failure messages show the case by its name.
void PrintTo(const TestEventCase& item, std::ostream* out)
{
    *out << item.name;
}

// The locations cover both outcomes: an empty one and "Not Available" leave the member out, while
// a row of F digits is written like any other. The ids 835 and 540 are outside the early set, so
// each event is held back until the first push attempt.
const TestEventCase kTestEvents[] = {
    {"Host", [](int id, const std::string&) { return HostResourceManager().generateTestEvent(id); }, 835, "", false},
    {"Ethernet", [](int id, const std::string& loc) { return NICResourceManager().generateTestEvent(id, loc); }, 835,
     "0A1B2C3D4E5F6071", true},
    {"FibreChannel", [](int id, const std::string& loc) { return FCResourceManager().generateTestEvent(id, loc); }, 835,
     "Not Available", false},
    {"Storage", [](int id, const std::string& loc) { return SASResourceManager::generateTestEvent(id, loc, false); },
     540, "0A1B2C3D4E5F6072", true},
    {"NVMe", [](int id, const std::string& loc) { return NVMeResourceManager::generateTestEvent(id, loc, false); }, 835,
     "FFFFFFFFFFFFFFFF", true},
};

class TestEvents : public EventDelivery, public ::testing::WithParamInterface<TestEventCase>
{
};

TEST_P(TestEvents, CarryTheIdTheLocationAndTheClientAsSource)
{
    EXPECT_FALSE(GetParam().raise(GetParam().id, GetParam().location)); // held back before the first push
    firstPush();
    EXPECT_TRUE(GetParam().raise(GetParam().id, GetParam().location));
    std::vector<std::string> texts = payloads("MPEventGen");
    // One payload after two raises: the event held back at the start is not delivered later.
    ASSERT_EQ(texts.size(), 1u);
    Json::Value value;
    std::istringstream stream(texts.front());
    Json::CharReaderBuilder reader;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(reader, stream, &value, &errors)) << errors;
    EXPECT_EQ(value["ID"], GetParam().id);
    EXPECT_EQ(value["Source"], "KYV-CLI");
    EXPECT_EQ(value.isMember("PhysicalLocation"), GetParam().locationWritten);
    if (GetParam().locationWritten)
    {
        EXPECT_EQ(value["PhysicalLocation"], GetParam().location);
    }
    EXPECT_FALSE(value["EventTime"].asString().empty());
}

TEST_P(TestEvents, RefusedByTheRmcReportNotDelivered)
{
    // Without this the filter would already return false, and the test would pass without ever
    // reaching the RMC fault.
    firstPush();
    kyvsimRmcFault fault;
    fault.kind = kyvsimRmcFault::Kind::Fail;
    rmc->setFaults({fault});
    EXPECT_FALSE(GetParam().raise(GetParam().id, GetParam().location));
    // The log line ties the false result to the failed transfer.
    EXPECT_TRUE(kyvtest::logContains("FAILURE in logging event to RMC"));
}

INSTANTIATE_TEST_SUITE_P(Managers, TestEvents, ::testing::ValuesIn(kTestEvents),
                         [](const ::testing::TestParamInfo<TestEventCase>& item) { return item.param.name; });
} // namespace
