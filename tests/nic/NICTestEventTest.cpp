// Ethernet test events through the daemon's request server, from a test
// client and from the built kyvCli, observed at the simulated RMC on the
// demo host (first platform family).
#include "cli/kyvCliRun.h"
#include "core/KYVServer.h"
#include "nicHostFixture.h"
#include "support/kyvTestClient.h"

#include <gtest/gtest.h>

namespace
{
const std::string kLocation = "0A1B2C3D4E5F6071";
// The location expected in the event when the payload holds an id and no location.
const std::string kNoLocation = "FFFFFFFFFFFFFFFF";

class NICTestEvents : public kyvtest::NICHostFixture
{
protected:
    void SetUp() override
    {
        NICHostFixture::SetUp();
        kyvJsonAggregator::firstInventoryPushComplete = true;
        KYVServer::initializeKYVServer();
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // the server is stopped in that case too.
        ASSERT_TRUE(kyvtest::waitForRequestServer());
    }
    void TearDown() override
    {
        // Reverse of SetUp: the server stops first, while the simulated host it works with is
        // still there.
        KYVServer::stopKYVServer();
        NICHostFixture::TearDown();
    }

    // The event the RMC received after `seen` others: the sample adapter,
    // whatever the id.
    void expectSampleEvent(std::size_t seen, int eventId, const std::string& location)
    {
        std::vector<Json::Value> received = events();
        // Guards back() against an empty list. The assertion leaves just this helper, so the
        // calling test goes on after a failure.
        ASSERT_EQ(received.size(), seen + 1);
        const Json::Value& event = received.back();
        EXPECT_EQ(event["ID"], eventId);
        EXPECT_EQ(event["Source"], "KYV-CLI");
        EXPECT_EQ(event["PhysicalLocation"], location);
        const Json::Value& data = event["VariableData"];
        EXPECT_EQ(data["EventInfo"], "Injected Event");
        EXPECT_EQ(data["Type"], "EthernetDevice");
        EXPECT_EQ(data["Data"]["Oem"]["Description"], "PCI 0000:c3:00.0 r001u01p0i00");
        EXPECT_EQ(data["Data"]["Oem"]["PhysicalLocation"], location);
        EXPECT_EQ(data["Data"]["Oem"]["DeviceName"], "/sys/class/net/eth0");
        EXPECT_EQ(data["Data"]["Manufacturer"], "Intel Corporation");
        EXPECT_EQ(data["Data"]["SpeedMbps"], 1000);
        // The sample adapter carries no Status, even for the ids that stand for a link or health
        // change.
        EXPECT_FALSE(data["Data"].isMember("Status"));
    }
};

TEST_F(NICTestEvents, EveryEthernetIdThroughTheRequestServer)
{
    struct Case
    {
        std::string payload;
        int eventId;
        std::string location;
    };
    // The payload is the id, optionally followed by a blank and a location. "678" alone must come
    // back with kNoLocation.
    const Case cases[] = {
        {"1384 " + kLocation, 1384, kLocation},
        {"678", 678, kNoLocation},
        {"680 " + kLocation, 680, kLocation},
        {"1390", 1390, kNoLocation},
    };
    std::size_t seen = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.payload);
        kyvtest::TestClient client(static_cast<std::uint32_t>(4000 + seen));
        ASSERT_EQ(client.exchange(KYV_MSG_TEST_EVENT, c.payload), 0);
        // seen++ passes the old value: the first case passes 0 and expects one event in total, the
        // fourth passes 3 and expects four. A lost or doubled event therefore fails at its own
        // case.
        expectSampleEvent(seen++, c.eventId, c.location);
    }
}

TEST_F(NICTestEvents, FromTheCommandLineClient)
{
    kyvtest::writeCliConfig("inject");
    kyvtest::CliRun run = kyvtest::runCli({"-t", "1384", "-l", kLocation});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // Zero earlier events, because GoogleTest builds a new fixture for each test and SetUp starts
    // the server again.
    expectSampleEvent(0, 1384, kLocation);
}
} // namespace
