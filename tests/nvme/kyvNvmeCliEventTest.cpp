// The client's NVMe test events through kyvExecutive on the demo host.
#include "cli/kyvCliRun.h"
#include "cli/kyvCliTexts.h"
#include "daemon/kyvDaemonFixture.h"

#include <gtest/gtest.h>

namespace
{
class DaemonNvmeTestEvent : public kyvtest::DaemonFixture
{
};

TEST_F(DaemonNvmeTestEvent, TheRmcReceivesTheSampleController)
{
    // The daemon's settings are prepared before start(), so that the process comes up with the
    // mode in which it accepts the client's request.
    generate({"CliMode=Inject"});
    start();
    // An event raised before the first inventory push is lost, so the client runs only after a
    // push has been attempted.
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    kyvtest::CliRun run = kyvtest::runCli({"-t", "836"}, {"KYV_TIME_SCALE=0.25"});
    EXPECT_EQ(run.output, kyvclitext::kSent);
    EXPECT_EQ(run.exitStatus, 0);
    std::vector<Json::Value> sent;
    // The daemon can raise events under its own source, so only those marked KYV-CLI are counted;
    // one request must give exactly one.
    for (const Json::Value& event : events())
    {
        if (event["Source"] == "KYV-CLI")
        {
            sent.push_back(event);
        }
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ID"], 836);
    // The client is given an id but no location, and the event then carries sixteen F digits.
    EXPECT_EQ(sent[0]["PhysicalLocation"], "FFFFFFFFFFFFFFFF");
    const Json::Value& data = sent[0]["VariableData"];
    EXPECT_EQ(data["Type"], "Controller");
    EXPECT_EQ(data["EventInfo"], "Injected Event");
    EXPECT_EQ(data["Data"]["Oem"]["Description"], "PCI 0000:00:17.0 r001i01s00");
    EXPECT_EQ(data["Data"]["Protocol"], "NVMe");
}
} // namespace
