/*
 * Checks the sending of RMC commands and the door-bell queries against a simulated RMC that sits
 * at the device path. The fixture starts a simulator for each test, and faults set on it change
 * how chosen requests are answered. Results are then compared from three sides: return values, log
 * lines, and the requests and commands the simulator recorded. The frames of one transfer depend
 * on each other, since each later one carries index bytes from the reply before. Two tests at the
 * end do without the simulator, one with no device and one with a plain file in its place.
 */
#include "core/IPMIUtils.h"

#include "common/Logger.h"
#include "common/kyvClock.h"
#include "core/IPMIWire.h"
#include "kyvsimRmc.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Turns fault texts into the simulator's form. In status@2:4:0x10 the reply to frame 2 carries
// transfer status 4 and exit status 0x10, and @* stands for every frame. A text that does not
// parse fails the test, but its entry is still added to the list.
std::vector<kyvsimRmcFault> faults(const std::vector<std::string>& texts)
{
    std::vector<kyvsimRmcFault> list;
    for (const std::string& text : texts)
    {
        kyvsimRmcFault fault;
        std::string error;
        EXPECT_TRUE(kyvsimParseFault(text, fault, error)) << error;
        list.push_back(fault);
    }
    return list;
}

// Runs through 26 characters from first and then starts over. The wrap is relative to first, so
// beginning with 'B' the last character of a round is '[' and not a letter.
std::string lettersOf(std::size_t count, char first = 'a')
{
    std::string text(count, ' ');
    for (std::size_t i = 0; i < count; ++i)
    {
        text[i] = static_cast<char>(first + i % 26);
    }
    return text;
}

// Looks for exactly LOG_ERR, so warnings and information lines do not count, and neither would a
// more severe level.
bool errorLogged()
{
    for (const kyvtest::LogLine& line : kyvtest::logLines())
    {
        if (line.priority == LOG_ERR)
        {
            return true;
        }
    }
    return false;
}

// The simulated RMC on the device path of the root, for each test.
class RmcLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As in the daemon, the logger exists before any thread logs.
        CPlusPlusLogging::Logger::getInstance();
        // The socket is created in this directory, so it must be there first. The result is
        // ignored because a directory that already exists is just as good.
        mkdir(kyvtest::hostPath("/dev").c_str(), 0755);
        kyvsimRmcOptions options;
        options.socketPath = kyvtest::hostPath("/dev/ipmi0");
        options.logPath = kyvtest::hostPath("/sim/rmc.log");
        // Set before the assertion below, because gtest calls TearDown even after a fatal failure
        // in SetUp, and TearDown uses rmc.
        rmc = std::make_unique<kyvsimRmc>(options);
        std::string error;
        ASSERT_TRUE(rmc->start(error)) << error;
    }

    void TearDown() override { rmc->stop(); }

    // The data of every frame the RMC received, in order.
    std::vector<Bytes> frames() const
    {
        std::vector<Bytes> list;
        for (const kyvsimRmcRequest& request : rmc->requests())
        {
            // Door-bell and other queries have other command numbers and are left out. The list
            // goes back to the start of the simulator, so a test that sends several commands has
            // to remember how many frames came before.
            if (request.netfn == ipmi::kNetFnRmc && request.cmd == ipmi::kCmdRmcCli)
            {
                list.push_back(request.data);
            }
        }
        return list;
    }

    // Made anew for each test, so recorded requests and faults do not carry over to the next one.
    std::unique_ptr<kyvsimRmc> rmc;
};

// The frames a payload must give, written out from the frame layout: the
// first with marker, name and length, every further one with the index the
// simulated RMC answered the frame before with (its running frame count).
std::vector<Bytes> expectedFrames(const std::string& name, const std::string& text)
{
    Bytes payload(text.begin(), text.end());
    // The closing NUL travels with the text and counts in the length, so 32 characters just fill
    // the 33 bytes of the first frame and 33 characters need a second one.
    payload.push_back(0);
    std::vector<Bytes> list;
    Bytes first(60, 0);
    first[2] = 0x14;
    // Nothing cuts the name here, so it must have at most 19 characters to leave the NUL at the
    // end of its field.
    std::copy(name.begin(), name.end(), first.begin() + 3);
    // Fills the low two of the four length bytes, which is enough below 65536 bytes. A payload of
    // 201 bytes gives 0xC9 and 0.
    first[23] = static_cast<std::uint8_t>(payload.size() & 0xFF);
    first[24] = static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF);
    std::size_t taken = std::min<std::size_t>(payload.size(), 33);
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(taken), first.begin() + 27);
    list.push_back(first);
    while (taken < payload.size())
    {
        Bytes next(60, 0);
        // The frames already in the list give the index, 1 for the second frame. It starts again
        // with each command, and the single byte is enough for 256 frames.
        next[0] = static_cast<std::uint8_t>(list.size());
        std::size_t chunk = std::min<std::size_t>(payload.size() - taken, 57);
        std::copy(payload.begin() + static_cast<std::ptrdiff_t>(taken),
                  payload.begin() + static_cast<std::ptrdiff_t>(taken + chunk), next.begin() + 3);
        taken += chunk;
        list.push_back(next);
    }
    return list;
}

TEST_F(RmcLinkTest, PayloadsGoOutInExactFrames)
{
    struct Case
    {
        std::size_t characters;
        std::size_t frames;
    };
    // With the NUL these are 33, 34 and 201 bytes: one full first frame, one byte more than that,
    // and a first frame followed by chunks of 57, 57 and 54.
    const Case cases[] = {{32, 1}, {33, 2}, {200, 4}};
    std::size_t sentBefore = 0;
    for (const Case& c : cases)
    {
        const std::string text = lettersOf(c.characters);
        ASSERT_EQ(ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("WriteInventory", text), 0) << c.characters;
        std::vector<Bytes> sent = frames();
        // Skips the frames of the earlier cases, since frames() returns everything sent so far.
        std::vector<Bytes> mine(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end());
        sentBefore = sent.size();
        EXPECT_EQ(mine.size(), c.frames) << c.characters;
        EXPECT_EQ(mine, expectedFrames("WriteInventory", text)) << c.characters;
    }
    std::vector<kyvsimRmcCommand> received = rmc->commands();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].command.name, "WriteInventory");
    // 200 characters and the NUL; the recorded payload below comes without the NUL.
    EXPECT_EQ(received[2].command.length, 201u);
    EXPECT_EQ(received[2].command.payload, lettersOf(200));
    EXPECT_FALSE(errorLogged());
}

TEST_F(RmcLinkTest, CommandReachesTheRmcLogAsOneJsonLine)
{
    ASSERT_EQ(ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("MPEventGen", "{\"EventId\":434}"), 0);
    // The length 16 is the 15 characters of the JSON text and its NUL. The text appears twice,
    // escaped as the payload and again as parsed JSON. Comparing the whole file also shows that
    // nothing else was logged.
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath("/sim/rmc.log")),
              "{\"command\":\"MPEventGen\",\"length\":16,\"frames\":1,\"payload\":\"{\\\"EventId\\\":434}\","
              "\"json\":{\"EventId\":434}}\n");
    EXPECT_TRUE(kyvtest::logContains("Command to be executed on RMC : MPEventGen {\"EventId\":434}"));
}

// One set of faults and all that must follow from it. The frame count tells how far the transfer
// got, because the sender stops at the frame whose reply or failure ended it.
struct StatusCase
{
    const char* label;
    std::vector<std::string> faults;
    int result;
    std::vector<std::string> lines; // error lines that must be logged
    std::size_t frames;             // frames the RMC saw
    bool received;                  // the RMC has the whole command
};

void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.label;
}

// WithParamInterface adds the parameter to a fixture that is already a gtest Test. TestWithParam
// would bring in a second Test base.
class TransferStatusTest : public RmcLinkTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(TransferStatusTest, DecidesTheResult)
{
    const StatusCase& c = GetParam();
    rmc->setFaults(faults(c.faults));
    // 200 characters and the NUL make 4 frames, so a fault at frame 4 hits the last one.
    EXPECT_EQ(ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("WriteInventory", lettersOf(200)), c.result);
    for (const std::string& line : c.lines)
    {
        EXPECT_TRUE(kyvtest::logContains(line)) << line;
    }
    // A case without lines also demands that no error is logged at all.
    if (c.lines.empty())
    {
        EXPECT_FALSE(errorLogged());
    }
    EXPECT_EQ(frames().size(), c.frames);
    // A fault on the last frame can go either way. With status 6 at frame 4 all four frames
    // arrived but no command is recorded, while a bare completion code there leaves the command
    // recorded.
    EXPECT_EQ(rmc->commands().size(), c.received ? 1u : 0u);
}

const char kExecFailed[] = "Error occurred while executing RMC_CLI_Exec";

// Statuses 1 and 2 let the transfer go on. 3, 4, 5, 6 and 8 end it with a text of their own, and
// 7, 9 and 255 with a general one. In the case with status 4 at frame 2, frames 3 and 4 are not
// sent. The payload size logged for status 8 is 200, without the NUL.
INSTANTIATE_TEST_SUITE_P(
    RmcLink, TransferStatusTest,
    ::testing::Values(StatusCase{"complete", {}, 0, {}, 4, true},
                      StatusCase{"every frame incomplete", {"status@*:1:0"}, 0, {}, 4, true},
                      StatusCase{"every frame status 2", {"status@*:2:0x20"}, 0, {}, 4, true},
                      StatusCase{"entries full at frame 2",
                                 {"status@2:4:0x10"},
                                 1,
                                 {"Transfer Status is 0x4[Cli entries full] and Cmd Exit Status is 0x10"},
                                 2,
                                 false},
                      StatusCase{"index error",
                                 {"status@1:3:0"},
                                 1,
                                 {"Transfer Status is 0x3[Error in index] and Cmd Exit Status is 0x0"},
                                 1,
                                 false},
                      StatusCase{"not supported",
                                 {"status@3:5:0x1"},
                                 1,
                                 {"Transfer Status is 0x5[Provided command not supported] and Cmd Exit Status is 0x1"},
                                 3,
                                 false},
                      StatusCase{"no memory",
                                 {"status@4:6:0xab"},
                                 1,
                                 {"Transfer Status is 0x6[Memory could not be allocated] and Cmd Exit Status is 0xab"},
                                 4,
                                 false},
                      StatusCase{"too long",
                                 {"status@1:8:0x2"},
                                 1,
                                 {"Transfer Status is 0x8[Request command length exceeded] and Cmd Exit Status is 0x2. "
                                  "Payload size:200"},
                                 1,
                                 false},
                      StatusCase{"status 7", {"status@2:7:0"}, 1, {"RMC Cli Command Execution failed"}, 2, false},
                      StatusCase{"status 9", {"status@1:9:0"}, 1, {"RMC Cli Command Execution failed"}, 1, false},
                      StatusCase{"status 255", {"status@1:255:0"}, 1, {"RMC Cli Command Execution failed"}, 1, false},
                      StatusCase{"failed request at frame 2", {"status@1:1:0", "fail@2"}, 1, {kExecFailed}, 2, false},
                      StatusCase{"rejected frame 2",
                                 {"cc@2:0xc0"},
                                 1,
                                 {"IPMI request netfn 0x3a cmd 0x80 failed with completion code 0xc0", kExecFailed},
                                 2,
                                 false},
                      StatusCase{"no answer at frame 3",
                                 {"no-answer@3"},
                                 1,
                                 {"No answer to IPMI request netfn 0x3a cmd 0x80 within 60 seconds", kExecFailed},
                                 3,
                                 false},
                      StatusCase{"completion code alone on the last frame", {"cc-only@4"}, 0, {}, 4, true},
                      // The transfer goes on with the index bytes of the reply before,
                      // which the RMC refuses.
                      StatusCase{"completion code alone on frame 1",
                                 {"cc-only@1"},
                                 1,
                                 {"Transfer Status is 0x3[Error in index] and Cmd Exit Status is 0x0"},
                                 2,
                                 false}),
    [](const ::testing::TestParamInfo<StatusCase>& param) {
        std::string name = param.param.label;
        // Test names may hold letters, digits and underscores, while the labels contain spaces.
        // Two labels that become equal by this would be refused as duplicates. The cast is needed
        // because isalnum is undefined for negative char values.
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST_F(RmcLinkTest, ExecReportsTheStatusesOfTheReplyBefore)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> faults;
        int result;
        unsigned char transferStatus;
        unsigned char exitStatus;
    };
    // A result of 1 means here that the requests went through, even when the RMC ended the
    // transfer; 0 means that a request failed. RMC_CLI_Cmd_Execution, in contrast, returns 0 for
    // success. After a failed request the outputs show the last reply received, or 0 if there was
    // none.
    const Case cases[] = {
        // Untouched outputs show as 0xEE.
        {"complete transfer leaves the outputs", {}, 1, 0xEE, 0xEE},
        {"RMC ends the transfer", {"status@2:4:0x10"}, 1, 4, 0x10},
        {"failed request after a reply of status 1", {"status@1:1:0", "fail@2"}, 0, 1, 0},
        {"failed first request", {"fail@1"}, 0, 0, 0},
        // Reply 1 is 1,1,0,0x10; reply 2 carries only 1,2 and a NUL, so its
        // byte 3 is still 0x10 from reply 1.
        {"short reply keeps the earlier bytes", {"status@1:1:0x10", "short@2:2", "fail@3"}, 0, 1, 0x10},
    };
    for (const Case& c : cases)
    {
        rmc->setFaults(faults(c.faults));
        // The frames of this case start at this index, behind those of the earlier cases.
        std::size_t before = frames().size();
        ipmi::IPMIUtils device;
        unsigned char transferStatus = 0xEE;
        unsigned char exitStatus = 0xEE;
        EXPECT_EQ(device.RMC_CLI_Exec("MPEventGen", lettersOf(200), &transferStatus, &exitStatus), c.result) << c.label;
        EXPECT_EQ(transferStatus, c.transferStatus) << c.label;
        EXPECT_EQ(exitStatus, c.exitStatus) << c.label;
        if (std::string(c.label) == "short reply keeps the earlier bytes")
        {
            std::vector<Bytes> sent = frames();
            // A frame whose request fails is recorded too, so fail@3 still gives three frames. The
            // assertion protects the indexing below.
            ASSERT_EQ(sent.size(), before + 3);
            EXPECT_EQ(sent[before + 2][0], 2) << "index taken from the short reply";
            EXPECT_EQ(sent[before + 2][1], 0) << "the NUL after the short reply";
        }
    }
}

TEST_F(RmcLinkTest, NullStatusOutputSendsNothing)
{
    ipmi::IPMIUtils device;
    unsigned char exitStatus = 0;
    // 1 is also the result of a finished transfer, so it takes the log line and the empty frame
    // list to show that the call was refused.
    EXPECT_EQ(device.RMC_CLI_Exec("MPEventGen", "{}", nullptr, &exitStatus), 1);
    EXPECT_TRUE(kyvtest::logContains("Provided command / arguments is not valid"));
    EXPECT_TRUE(frames().empty());
}

TEST_F(RmcLinkTest, DoorBellAnswerDecidesTheInventoryRequest)
{
    struct Case
    {
        const char* label;
        std::string text;
        std::vector<std::string> faults;
        bool wanted;
        // With nullptr the case checks no log line.
        const char* line;
    };
    // A query that is rejected or loses its connection counts as nothing wanted, even though the
    // simulator holds WriteInventory at that moment.
    const Case cases[] = {
        {"asks for the inventory", "WriteInventory", {}, true, "Return buffer from door bell: WriteInventory"},
        {"word inside the answer", "please WriteInventory now", {}, true, nullptr},
        {"nothing wanted", "Idle", {}, false, "Return buffer from door bell: Idle"},
        {"word ends at byte 254", std::string(240, '-') + "WriteInventory", {}, true, nullptr},
        {"word beyond byte 254", std::string(241, '-') + "WriteInventory", {}, false, nullptr},
        {"rejected",
         "WriteInventory",
         {"cc@doorbell:0xd5"},
         false,
         "IPMI request netfn 0x3a cmd 0x81 failed with completion code 0xd5"},
        {"connection lost",
         "WriteInventory",
         {"fail@doorbell"},
         false,
         "An error occurred in checking RMC request via IPMI"},
    };
    for (const Case& c : cases)
    {
        rmc->setDoorBell(c.text);
        rmc->setFaults(faults(c.faults));
        ipmi::IPMIUtils device;
        EXPECT_EQ(device.checkIPMIDBRequest(), c.wanted) << c.label;
        if (c.line != nullptr)
        {
            EXPECT_TRUE(kyvtest::logContains(c.line)) << c.label;
        }
    }
}

// An RMC that refuses the door bell is reported once when the queries start
// failing and once when they are answered again, not at every poll.
TEST_F(RmcLinkTest, DoorBellFailuresAreReportedWhenTheyStartAndEnd)
{
    const std::string failing = "An error occurred in checking RMC request via IPMI";
    const std::string again = "The RMC answers the door-bell query again.";
    rmc->setDoorBell("Idle");
    // The line counts are totals since the start of the test, not lines added by this poll.
    struct Poll
    {
        std::vector<std::string> faults;
        int failingLines;
        int againLines;
    };
    // Polls 2 to 4 fail in a row, with two kinds of fault, and leave a single line. Poll 5 adds
    // the line about the recovery and poll 6 adds nothing. Poll 7 starts a new failure and brings
    // the count to 2.
    const Poll polls[] = {
        {{}, 0, 0}, {{"cc@doorbell:0xd5"}, 1, 0}, {{"cc@doorbell:0xd5"}, 1, 0}, {{"fail@doorbell"}, 1, 0}, {{}, 1, 1},
        {{}, 1, 1}, {{"cc@doorbell:0xc0"}, 2, 1},
    };
    int number = 0;
    for (const Poll& poll : polls)
    {
        SCOPED_TRACE("poll " + std::to_string(++number));
        rmc->setFaults(faults(poll.faults));
        // A new object for each poll, so what was already reported has to be remembered outside
        // the object.
        ipmi::IPMIUtils device;
        // The result is false throughout, for the answer Idle as well as for a failure; the log is
        // what tells the polls apart.
        EXPECT_FALSE(device.checkIPMIDBRequest());
        EXPECT_EQ(kyvtest::logCount(failing), poll.failingLines);
        EXPECT_EQ(kyvtest::logCount(again), poll.againLines);
    }
    // The first report says why, once.
    EXPECT_EQ(kyvtest::logCount("IPMI request netfn 0x3a cmd 0x81 failed with completion code 0xd5"), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, failing + " (IPMI request netfn 0x3a cmd 0x81 failed with completion "
                                                          "code 0xd5)"));
}

TEST_F(RmcLinkTest, LateAnswerIsNotTakenForTheNextRequest)
{
    // The answer to the first query comes after the wait has given up on it
    // (60 s scaled, but never below a second); it says WriteInventory, the second says Idle.
    rmc->setDoorBell("WriteInventory");
    rmc->setFaults(faults({"delay@doorbell:1.3"}));
    ipmi::IPMIUtils device;
    EXPECT_FALSE(device.checkIPMIDBRequest());
    EXPECT_TRUE(kyvtest::logContains("No answer to IPMI request netfn 0x3a cmd 0x81 within 60 seconds"));
    rmc->setFaults({});
    rmc->setDoorBell("Idle");
    // If the late answer were taken for this query, the result would be true. The log line about
    // the discarded message id shows that it arrived and was dropped.
    EXPECT_FALSE(device.checkIPMIDBRequest());
    EXPECT_TRUE(kyvtest::logContains("Return buffer from door bell: Idle"));
    EXPECT_TRUE(kyvtest::logContains("Discarding IPMI message id"));
}

// Four senders and a door-bell poller run at once. The simulator's records are then checked for
// whole payloads, for foreign requests within a command and for the pause between commands.
TEST_F(RmcLinkTest, ConcurrentSendersNeverInterleaveAndKeepTheirDistance)
{
    constexpr int kSenders = 4;
    std::vector<std::string> payloads;
    for (int i = 0; i < kSenders; ++i)
    {
        // With the NUL this is 151 bytes in 4 frames (33 + 57 + 57 + 4), which leaves gaps where
        // another request could slip in. The first letters differ and ascend, so the payloads are
        // already in the sorted order that the comparison below needs.
        payloads.push_back(lettersOf(150, static_cast<char>('A' + i)));
    }
    // A result still at -1 would show a sender that never stored one. Each thread writes its own
    // element, so no lock is needed.
    std::vector<int> results(kSenders, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSenders; ++i)
    {
        threads.emplace_back(
            [&, i] { results[i] = ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("MPEventGen", payloads[i]); });
    }
    // The answers to these queries are ignored. They are there to compete with the frames for the
    // device.
    std::thread doorBell([] {
        for (int i = 0; i < 10; ++i)
        {
            ipmi::IPMIUtils device;
            device.checkIPMIDBRequest();
        }
    });
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    doorBell.join();
    EXPECT_EQ(results, std::vector<int>(kSenders, 0));

    std::vector<kyvsimRmcCommand> received = rmc->commands();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kSenders));
    std::vector<std::string> got;
    for (const kyvsimRmcCommand& command : received)
    {
        got.push_back(command.command.payload);
    }
    // Which sender gets its turn first is open, so the received payloads are sorted before they
    // are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, payloads);

    // No other request arrived between the first and the last frame of a
    // command, and the next command began at least the pause later.
    std::vector<kyvsimRmcRequest> requests = rmc->requests();
    for (const kyvsimRmcCommand& command : received)
    {
        for (const kyvsimRmcRequest& request : requests)
        {
            // Both ends are included, so the first and last frame of the command itself pass
            // through the checks as well. A door-bell query in this span would fail on its command
            // number, and a sender on another connection on that connection.
            if (request.time >= command.firstFrame && request.time <= command.lastFrame)
            {
                EXPECT_EQ(request.connection, command.connection);
                EXPECT_EQ(request.cmd, ipmi::kCmdRmcCli);
            }
        }
    }
    // The half second goes through kyvScaledDuration, so the bound follows the time scale of the
    // test run.
    const auto pause = kyvScaledDuration(0.5);
    // Starts at 1 because each command is measured against the one before. This relies on
    // commands() listing them in the order of their arrival.
    for (std::size_t i = 1; i < received.size(); ++i)
    {
        EXPECT_GE(received[i].firstFrame - received[i - 1].lastFrame, pause) << "command " << i;
    }
}

TEST_F(RmcLinkTest, QueriesNothingCallsReadTheirAnswers)
{
    ipmi::_GET_DEVICE_ID deviceId{};
    ASSERT_TRUE(ipmi::GetDeviceIdInfo(deviceId));
    EXPECT_EQ(deviceId.deviceId, 0x20);
    EXPECT_EQ(deviceId.ipmiVersion, 0x02);
    EXPECT_EQ(deviceId.manufacturerId[0], 0x57);
    EXPECT_EQ(deviceId.auxiliaryFirmwareRevision[3], 0x01);

    // The leading 0 is the completion code and the fields follow it: 0x01 becomes
    // outstandingRequests, 0x41 outputBufferSize and the final 0x03 retries.
    rmc->setAnswer(0x06, 0x36, {0x00, 0x01, 0x40, 0x41, 0x05, 0x03});
    ipmi::_GET_BMC_CAPABILITIES capabilities{};
    ASSERT_TRUE(ipmi::GetCapabilities(capabilities));
    EXPECT_EQ(capabilities.outstandingRequests, 1);
    EXPECT_EQ(capabilities.outputBufferSize, 0x41);
    EXPECT_EQ(capabilities.retries, 3);

    struct PartitionCase
    {
        Bytes answer;
        bool result;
    };
    // A first data byte of 1 gives true and 2 gives false. The bare completion code 0xC1 gives
    // false as well, so a refusal cannot be told from another value.
    const PartitionCase partitions[] = {{{0x00, 0x01, 0, 0, 0}, true}, {{0x00, 0x02, 0, 0, 0}, false}, {{0xC1}, false}};
    for (const PartitionCase& c : partitions)
    {
        rmc->setAnswer(0x34, 0x08, c.answer);
        EXPECT_EQ(ipmi::GetPartitionId(0), c.result);
    }
}

TEST_F(RmcLinkTest, GenericDoorBellKindsReadTheirAnswers)
{
    struct Case
    {
        int kind;
        std::uint8_t cmd;
        Bytes answer;
        int result;
    };
    // Kind 1 tells whether the answer holds WriteInventory. For kind 2 the last byte decides
    // between 1 and 2. Kind 3 returns the first data byte, here 7, and 0 when the query is
    // rejected.
    const Case cases[] = {
        {1, 0x81, Bytes{0x00, 'W', 'r', 'i', 't', 'e', 'I', 'n', 'v', 'e', 'n', 't', 'o', 'r', 'y'}, 1},
        {1, 0x81, Bytes{0x00, 'I', 'd', 'l', 'e'}, 0},
        {2, 0x82, Bytes{0x00, 0x01, 0x00, 0x00, 0x00}, 1},
        {2, 0x82, Bytes{0x00, 0x01, 0x00, 0x00, 0x01}, 2},
        {3, 0x83, Bytes{0x00, 0x07, 0x09}, 7},
        {3, 0x83, Bytes{0xC0}, 0},
    };
    for (const Case& c : cases)
    {
        rmc->setAnswer(ipmi::kNetFnRmc, c.cmd, c.answer);
        ipmi::IPMIUtils device;
        EXPECT_EQ(device.checkIPMIDBGenericRequest(c.kind), c.result) << "kind " << c.kind;
    }
    EXPECT_TRUE(kyvtest::logContains("IOFWU doorbell string (7) (9) "));

    // Kind 4 is not among those above. The unchanged request count shows that it is turned down
    // without asking the RMC.
    std::size_t before = rmc->requests().size();
    ipmi::IPMIUtils device;
    EXPECT_EQ(device.checkIPMIDBGenericRequest(4), 0);
    EXPECT_EQ(rmc->requests().size(), before);
    EXPECT_TRUE(kyvtest::logContains("An error occurred in checking RMC request via IPMI"));
}

// Without a device the driver modules are loaded and the node is made, twice,
// and nothing is sent.
TEST(RmcLinkWithoutDevice, LoadsTheDriverTwiceThenFails)
{
    // The major number for the device node is looked up in this text: 241 in the ipmidev line
    // becomes "c 241 0" in the mknod call.
    kyvtest::writeHostFile("/proc/devices", "Character devices:\n  1 mem\n241 ipmidev\n");
    EXPECT_EQ(ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("MPEventGen", "{}"), 1);
    EXPECT_TRUE(kyvtest::logContains("Error occurred while executing RMC_CLI_Exec"));

    // The modules come before the node. The whole list is compared in order, so a missing, extra
    // or swapped call fails the test; two passes of six calls make twelve.
    const std::vector<std::string> pass = {
        "modprobe ipmi_msghandler", "modprobe ipmi_si",
        "modprobe ipmi_devintf",    "modprobe ipmi_watchdog",
        "modprobe ipmi_ssif",       "mknod -m 0600 " + kyvtest::hostPath("/dev/ipmi0") + " c 241 0"};
    std::vector<std::string> expected = pass;
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(kyvtest::toolCalls(), expected);

    // Comes after the comparison of the tool calls, because another attempt to reach the device
    // could add to them.
    ipmi::IPMIUtils device;
    EXPECT_FALSE(device.checkIPMIDBRequest());
    EXPECT_TRUE(kyvtest::logContains("An error occurred in checking RMC request via IPMI"));
}

// A file that is no socket goes to the real driver code, which opens it and
// fails at the first ioctl.
TEST(RmcLinkOverTheDriver, OpensTheDeviceAndFailsAtTheRequest)
{
    kyvtest::writeHostFile("/dev/ipmi0", "", 0600);
    EXPECT_EQ(ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("MPEventGen", "{}"), 1);
    // On Linux 25 is ENOTTY, the error for an ioctl that the opened file does not support.
    EXPECT_TRUE(kyvtest::logContains("Request ioctl failure with error code : 25"));
    EXPECT_TRUE(kyvtest::logContains("Error occurred while executing RMC_CLI_Exec"));
    // The file could be opened, so there was no reason to load the driver modules.
    EXPECT_EQ(kyvtest::countToolCalls("modprobe"), 0);
}

} // namespace
