// The client against the real daemon on the generated demo host: what the
// operator reads and what the simulated RMC receives.
#include "common/kyvMsgInfra.h"
#include "core/kyvJsonText.h"
#include "daemon/kyvDaemonFixture.h"
#include "kyvCliRun.h"
#include "kyvCliTexts.h"
#include "resources/storage/SASResourceManager.h"
#include "support/kyvTestClient.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <json/json.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace kyvclitext;

// The client waits for the daemon at a scale of its own: a loaded machine may
// take the daemon a while to raise a test event, while a daemon that is gone
// must still be noticed quickly.
const std::vector<std::string> kClientTime = {"KYV_TIME_SCALE=0.25"};

const std::string kPacket = event("1385");

// An event the RMC receives because of the client.
struct Delivered
{
    int id;
    std::string location; // "PhysicalLocation"; empty: none
    std::string sent;     // the JSON event as the client sent it; empty: a test event
};

struct EndToEndCase
{
    const char* name;
    std::string mode; // "CliMode"; empty: not set
    std::vector<std::string> args;
    std::string output;
    int exitStatus;
    std::vector<Delivered> delivered;
};

void PrintTo(const EndToEndCase& c, std::ostream* os)
{
    *os << c.name;
}

Json::Value parsed(const std::string& text)
{
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(kyvParseJsonEvent(text, value, errors)) << errors;
    return value;
}

class CliWithDaemon : public kyvtest::DaemonFixture
{
protected:
    // The demo host with the client's mode, its daemon running and its first
    // push over, after which every event is let through.
    void startDaemon(const std::string& mode)
    {
        std::vector<std::string> settings;
        if (!mode.empty())
        {
            settings.push_back("CliMode=" + mode);
        }
        generate(settings);
        kyvtest::writeHostFile("/tmp/event.json", kPacket);
        start();
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    }

    // The events that came from the client.
    std::vector<Json::Value> clientEvents() const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& event : events())
        {
            if (event["Source"].asString() == "KYV-CLI")
            {
                out.push_back(event);
            }
        }
        return out;
    }
};

class CliEndToEnd : public CliWithDaemon, public ::testing::WithParamInterface<EndToEndCase>
{
};

TEST_P(CliEndToEnd, TheOperatorReadsTheVerdictAndTheRmcTheEvents)
{
    const EndToEndCase& c = GetParam();
    startDaemon(c.mode);
    std::vector<std::string> args;
    for (std::string arg : c.args)
    {
        if (arg.rfind("{root}", 0) == 0)
        {
            arg = kyvtest::root() + arg.substr(6);
        }
        args.push_back(arg);
    }

    kyvtest::CliRun run = kyvtest::runCli(args, kClientTime);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // Each request is answered after the daemon has delivered its event.
    std::vector<Json::Value> delivered = clientEvents();
    ASSERT_EQ(delivered.size(), c.delivered.size());
    for (std::size_t i = 0; i < delivered.size(); ++i)
    {
        SCOPED_TRACE("event " + std::to_string(i));
        const Json::Value& event = delivered[i];
        const Delivered& expected = c.delivered[i];
        EXPECT_EQ(event["ID"].asInt(), expected.id);
        if (!expected.sent.empty())
        {
            // Forwarded as sent, with the daemon's source.
            Json::Value sent = parsed(expected.sent);
            sent["Source"] = "KYV-CLI";
            EXPECT_EQ(event, sent);
            continue;
        }
        EXPECT_EQ(event.isMember("PhysicalLocation"), !expected.location.empty());
        EXPECT_EQ(event["PhysicalLocation"].asString(), expected.location);
        if (expected.id == 540)
        {
            // The drive sample with the operator's location; as text, since
            // an unsigned zero parses back as a signed one.
            std::optional<kyvEvent> sample = SASResourceManager::buildTestEvent(540, expected.location, false, "");
            ASSERT_TRUE(sample.has_value());
            EXPECT_EQ(kyvCompactJsonText(event["VariableData"]), kyvCompactJsonText(sample->getVariableData()));
        }
        if (expected.id == 708)
        {
            EXPECT_EQ(event["VariableData"]["EventInfo"].asString(), "KYV Test Event");
            EXPECT_EQ(event["VariableData"]["Type"].asString(), "Test Event");
        }
    }
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyvcli" + std::to_string(run.pid)));
}

const EndToEndCase kCases[] = {
    {"TestEvent", "", {"-t", "708"}, kSent, 0, {{708, "", ""}}},
    {"TestModeRefusesOtherEvents", "test", {"-t", "1385"}, kInvalidEventId, 0, {}},
    {"TestModeHasNoJsonPacket", "", {"--json-packet", kPacket}, " option --json-packet is invalid: ignored\n", 0, {}},
    {"StorageEventWithLocation", "Inject", {"-t", "1385", "-l", kLocation}, kSent, 0, {{1385, kLocation, ""}}},
    {"StorageDriveEventWithItsSample", "Inject", {"-t", "540", "-l", kLocation}, kSent, 0, {{540, kLocation, ""}}},
    {"EthernetEventWithoutLocation", "Inject", {"-t", "1384"}, kSent, 0, {{1384, "FFFFFFFFFFFFFFFF", ""}}},
    {"LocationBeforeEvent", "Inject", {"-l", kLocation, "-t", "1385"}, kLocationFirst, 0, {}},
    {"UnknownEventSendsNothing", "Inject", {"-t", "99999"}, kUnknownEventId, 0, {}},
    {"PacketThenTestEvent",
     "Inject",
     {"-p", kPacket, "-t", "708"},
     kSent + kSent,
     0,
     {{1385, "", kPacket}, {708, "", ""}}},
    {"FileThenTestEvent",
     "Inject",
     {"-f", "{root}/tmp/event.json", "-t", "708"},
     kSent + kSent,
     0,
     {{1385, "", kPacket}, {708, "", ""}}},
    {"PacketOfTheLimit", "Inject", {"-p", eventOfLength(4078)}, kSent, 0, {{708, "", eventOfLength(4078)}}},
    {"PacketOverTheLimit", "Inject", {"-p", eventOfLength(4079)}, kPacketTooBig + kFailed, 1, {}},
    {"EthernetPacketWithoutLocation", "Inject", {"-p", event("678")}, kNoLocation, 1, {}},
    {"EthernetPacketWithLocation",
     "Inject",
     {"-p", event("678", R"(,"PhysicalLocation":"0123456789ABCDEF")")},
     kSent,
     0,
     {{678, "", event("678", R"(,"PhysicalLocation":"0123456789ABCDEF")")}}},
    {"IncompletePacket", "Inject", {"-p", event("1385", "", false)}, kIncomplete, 1, {}},
};
INSTANTIATE_TEST_SUITE_P(Daemon, CliEndToEnd, ::testing::ValuesIn(kCases), kyvtest::CaseName());

TEST_F(CliWithDaemon, AnRmcThatFailsTheEventIsTheDaemonsVerdictNotAFailure)
{
    startDaemon("Inject");
    kyvsimRmcFault fault;
    std::string error;
    // "Memory could not be allocated" at the first frame of every command.
    ASSERT_TRUE(kyvsimParseFault("status@1:6:0", fault, error)) << error;
    rmc->setFaults({fault});

    kyvtest::CliRun run = kyvtest::runCli({"-p", kPacket}, kClientTime);
    EXPECT_EQ(run.output, kNotSent);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(clientEvents().empty());
}

// The daemon's own test event, as the operator reads its verdict: sent only
// when the RMC took it.
struct VerdictCase
{
    const char* name;
    bool beforeFirstPush; // the first inventory is hours away
    bool rmcFails;        // every transfer is refused from now on
    std::string output;
};

void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliVerdict : public CliWithDaemon, public ::testing::WithParamInterface<VerdictCase>
{
};

TEST_P(CliVerdict, SaysSentOnlyWhenTheEventReachedTheRmc)
{
    const VerdictCase& c = GetParam();
    std::vector<std::string> settings;
    if (c.beforeFirstPush)
    {
        settings.push_back("InventoryQueryIntervalInSeconds=1000000");
    }
    generate(settings);
    start();
    ASSERT_TRUE(eventually([this] { return debugHas("KYV ready. Waiting for a SIGTERM or SIGINT"); }));
    // The request server makes its pipe on its own thread, which a loaded
    // machine may start after the line above.
    ASSERT_TRUE(kyvtest::waitForRequestServer(30));
    if (!c.beforeFirstPush)
    {
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    }
    if (c.rmcFails)
    {
        kyvsimRmcFault fault;
        std::string error;
        ASSERT_TRUE(kyvsimParseFault("status@1:6:0", fault, error)) << error;
        rmc->setFaults({fault});
    }
    kyvtest::CliRun run = kyvtest::runCli({"-t", "708"}, kClientTime);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(clientEvents().size(), c.output == kSent ? 1u : 0u);
}

const VerdictCase kVerdicts[] = {
    {"BeforeTheFirstPush", true, false, kNotSent},
    {"RmcFailsEveryTransfer", false, true, kNotSent},
    {"AfterTheFirstPush", false, false, kSent},
};
INSTANTIATE_TEST_SUITE_P(Daemon, CliVerdict, ::testing::ValuesIn(kVerdicts), kyvtest::CaseName());

// What may stand where the configuration or the log file belongs instead of
// a regular file: the daemon and the client start at once with the default
// settings (or syslog) all the same, and the daemon stops cleanly.
struct WrongFileCase
{
    const char* name;
    const char* path; // in the root: kyv.conf or the demo's log file
    void (*make)(const std::string& realPath);
};

void PrintTo(const WrongFileCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char kConfig[] = "/etc/config/qel/kyv/kyv.conf";
constexpr const char kLogFile[] = "/var/log/qel/kyv.log";

void makeFifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

const WrongFileCase kWrongFiles[] = {
    {"ConfigurationIsAFifo", kConfig, makeFifo},
    {"ConfigurationLinksToTheZeroDevice", kConfig,
     [](const std::string& path) {
         // The zero device's node of this root, not the machine's.
         ASSERT_EQ(mknod((path + ".zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
         ASSERT_EQ(symlink((path + ".zero").c_str(), path.c_str()), 0);
     }},
    {"ConfigurationOfTwoMebibytes", kConfig,
     [](const std::string& path) {
         kyvtest::writeHostFile(kConfig, "{\"LoggingLevel\": \"Info\"}" + std::string(2 * 1024 * 1024, '\n'));
         (void)path;
     }},
    {"ConfigurationIsADirectory", kConfig, [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
    {"LogFileIsAFifo", kLogFile, makeFifo},
};

class CliWrongFile : public CliWithDaemon, public ::testing::WithParamInterface<WrongFileCase>
{
};

TEST_P(CliWrongFile, NeitherTheDaemonNorTheClientWaitsForIt)
{
    const WrongFileCase& c = GetParam();
    generate();
    std::string path = kyvtest::hostPath(c.path);
    unlink(path.c_str());
    c.make(path);
    // What goes to syslog is caught in the root.
    std::vector<std::string> environment = {"LD_PRELOAD=" + kyvtest::simLibDir() + "/libkyvsim-syslog.so",
                                            kyvtest::sanitizerOptions("verify_asan_link_order=0")};
    start(environment);
    ASSERT_TRUE(eventually([this] { return handlesSignal(SIGTERM); }));
    ASSERT_TRUE(eventually([this] {
        std::vector<std::string> order = received();
        return std::find(order.begin(), order.end(), "WriteInventory") != order.end();
    }));

    std::vector<std::string> clientEnvironment = environment;
    clientEnvironment.insert(clientEnvironment.end(), kClientTime.begin(), kClientTime.end());
    kyvtest::CliRun run = kyvtest::runCli({"-t", "708"}, clientEnvironment);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.output == kSent || run.output == kNotSent) << run.output;

    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> order = received();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "MPEventGen:434");
    EXPECT_EQ(order.back(), "MPEventGen:435");
}

INSTANTIATE_TEST_SUITE_P(Files, CliWrongFile, ::testing::ValuesIn(kWrongFiles), kyvtest::CaseName());

// After the daemon has gone, whether it could remove its request pipe or not.
struct GoneCase
{
    const char* name;
    int signal;
    bool pipeLeft;
};

void PrintTo(const GoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliWithoutDaemon : public CliWithDaemon, public ::testing::WithParamInterface<GoneCase>
{
};

TEST_P(CliWithoutDaemon, FailsWithoutWaitingForIt)
{
    const GoneCase& c = GetParam();
    startDaemon("");
    signal(c.signal);
    wait();
    ASSERT_EQ(kyvtest::hostFileExists("/var/run/qelkyv"), c.pipeLeft);

    kyvtest::CliRun run = kyvtest::runCli({"-t", "708"}, kClientTime);
    EXPECT_EQ(run.output, kFailed);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(clientEvents().empty());
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyvcli" + std::to_string(run.pid)));
}

const GoneCase kGone[] = {
    {"Stopped", SIGTERM, false},
    {"Killed", SIGKILL, true},
};
INSTANTIATE_TEST_SUITE_P(Daemon, CliWithoutDaemon, ::testing::ValuesIn(kGone), kyvtest::CaseName());

} // namespace

namespace
{
// Replies nobody reads cost the server a moment each, not a stall: a client
// behind sixteen of them is answered within its own short wait.
TEST_F(CliWithDaemon, RepliesNobodyReadsDoNotHoldTheNextClient)
{
    startDaemon("");
    for (std::uint32_t pid = 8001; pid <= 8016; ++pid)
    {
        ASSERT_TRUE(kyvCreatePipe(kyvReplyPipePath(static_cast<int>(pid)).c_str()));
        _KYV_MESSAGE_PACKET request;
        ASSERT_TRUE(kyvBuildRequestPacket(&request, KYV_MSG_TEST_EVENT, pid, "12345"));
        ASSERT_TRUE(kyvtest::sendRawRequest(&request, sizeof(request)));
    }
    // The client waits 9 s for its answer; sixteen replies that waited 1 s
    // each for a reader would take longer.
    kyvtest::CliRun run = kyvtest::runCli({"-t", "708"}, {"KYV_TIME_SCALE=0.075"});
    EXPECT_EQ(run.output, kSent);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(logHas("Reply 1 to client 8016 dropped"));
}
} // namespace
