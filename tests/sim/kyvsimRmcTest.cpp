/*
 * Tests the simulated RMC at three levels: the parser of fault texts, the frame assembler fed with
 * hand-built 60-byte frames, and the kyvsim-rmc program run as a child process. The program tests
 * share a fixture: start() forks the program and waits for its first output line, stop() ends it
 * with SIGTERM, and TearDown() kills what is left. These steps meet in one pid field, where -1
 * means that no child is waiting to be reaped, so a test that reaps the child itself must reset
 * it. Commands go from the client call over the socket into a log file, which is compared byte for
 * byte.
 */
#include "kyvsimRmc.h"
#include "core/IPMIUtils.h"
#include "core/IPMIWire.h"
#include "kyvsimFrameAssembler.h"
#include "support/kyvTestSupport.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Kind = kyvsimRmcFault::Kind;

TEST(SimulatedRmc, FaultTextsParse)
{
    struct Good
    {
        const char* text;
        Kind kind;
        bool doorBell;
        unsigned frame;
        unsigned value; // status, code, length or seconds*100, by kind
    };
    // The star parses to frame 0. A literal 0 is refused in the list of bad texts below, so 0 can
    // stand for the star without ambiguity.
    const Good goods[] = {
        {"status@2:4:0x10", Kind::Status, false, 2, 4},      {"status@*:1:0", Kind::Status, false, 0, 1},
        {"fail@doorbell", Kind::Fail, true, 0, 0},           {"cc-only@1", Kind::CompletionCodeOnly, false, 1, 0},
        {"cc@3:0xc1", Kind::CompletionCode, false, 3, 0xC1}, {"short@2:2", Kind::Short, false, 2, 2},
        {"delay@doorbell:0.25", Kind::Delay, true, 0, 25},   {"no-answer@7", Kind::NoAnswer, false, 7, 0},
    };
    for (const Good& g : goods)
    {
        kyvsimRmcFault fault;
        std::string error;
        ASSERT_TRUE(kyvsimParseFault(g.text, fault, error)) << g.text << ": " << error;
        EXPECT_EQ(fault.kind, g.kind) << g.text;
        EXPECT_EQ(fault.doorBell, g.doorBell) << g.text;
        EXPECT_EQ(fault.frame, g.frame) << g.text;
        // Picks the one field that the kind uses. Seconds become whole hundredths, with 0.5 added
        // before the cast cuts the fraction: 0.25 gives 25.5 and then 25.
        unsigned value = g.kind == Kind::Status           ? fault.status
                         : g.kind == Kind::CompletionCode ? fault.code
                         : g.kind == Kind::Short          ? fault.length
                         : g.kind == Kind::Delay          ? static_cast<unsigned>(fault.seconds * 100 + 0.5)
                                                          : 0;
        EXPECT_EQ(value, g.value) << g.text;
    }
    kyvsimRmcFault status;
    std::string error;
    ASSERT_TRUE(kyvsimParseFault("status@2:4:0x10", status, error));
    // The third part of a status fault has no column in the table, so it is checked here, with a
    // hexadecimal text.
    EXPECT_EQ(status.exitStatus, 0x10);

    // Covers missing and surplus parts, an unknown kind, frames that are zero, negative or not
    // numbers, a completion code of 0, values just past one byte (256 and 0x100), and delays that
    // are negative or not numeric. Each refusal must also leave a message.
    const char* bads[] = {"status",    "status@2:4", "status@2:4:1:1", "status@0:1:1", "status@2:256:0",
                          "bogus@1",   "cc@1:0",     "cc@1:0x100",     "delay@1:-1",   "delay@1:x",
                          "short@x:1", "fail@",      "fail@-1"};
    for (const char* bad : bads)
    {
        kyvsimRmcFault fault;
        std::string message;
        EXPECT_FALSE(kyvsimParseFault(bad, fault, message)) << bad;
        EXPECT_FALSE(message.empty()) << bad;
    }
}

// Builds a first frame: marker in byte 2, name from byte 3, total length in bytes 23 to 26, data
// from byte 27. That leaves 20 bytes for the name and 33 for the chunk; the caller keeps to both,
// as the copies check nothing. The length is that of the whole payload, so it may exceed the
// chunk.
Bytes firstFrame(const std::string& name, std::uint32_t length, const std::string& chunk)
{
    Bytes frame(60, 0);
    frame[2] = ipmi::kFirstFrameMarker;
    std::copy(name.begin(), name.end(), frame.begin() + 3);
    ipmi::putLittleEndian32(&frame[23], length);
    std::copy(chunk.begin(), chunk.end(), frame.begin() + 27);
    return frame;
}

// Builds a later frame: index in bytes 0 and 1, byte 2 left zero, data from byte 3, so a chunk has
// room for 57 bytes.
Bytes nextFrame(std::uint16_t index, const std::string& chunk)
{
    Bytes frame(60, 0);
    ipmi::putLittleEndian16(frame.data(), index);
    std::copy(chunk.begin(), chunk.end(), frame.begin() + 3);
    return frame;
}

// What the simulated RMC answers a sequence of frames with: the rules the
// daemon's frames are checked against.
TEST(SimulatedRmc, AssemblerKeepsTheFrameRules)
{
    // Exactly fills the data part of a first frame, 27 + 33 = 60.
    const std::string first33(33, 'a');
    struct Step
    {
        Bytes frame;
        std::uint8_t completionCode;
        std::uint8_t status;
        std::uint16_t index;
        bool completed;
    };
    struct Case
    {
        const char* label;
        std::vector<Step> steps;
        std::string payload; // of the last completed command
    };
    // Lengths count the closing NUL, which the finished payload drops: 35 is 33 + "b" + NUL. Such
    // strings are built with an explicit size, because a plain literal would end at the NUL.
    // Expected status is 0 when the command is complete, 1 while more must follow, 3 for a frame
    // out of sequence and 8 for a length over the limit. The index counts the frames taken so far
    // and is 0 on a refusal.
    const Case cases[] = {
        {"one frame", {{firstFrame("MPEventGen", 3, std::string("{}\0", 3)), 0, 0, 1, true}}, "{}"},
        {"two frames",
         {{firstFrame("MPEventGen", 35, first33), 0, 1, 1, false},
          {nextFrame(1, std::string("b\0", 2)), 0, 0, 2, true}},
         first33 + "b"},
        {"later frame without a first", {{nextFrame(0, "x"), 0, 3, 0, false}}, ""},
        {"wrong index", {{firstFrame("X", 35, first33), 0, 1, 1, false}, {nextFrame(7, "b"), 0, 3, 0, false}}, ""},
        {"a first frame starts over",
         {{firstFrame("X", 100, first33), 0, 1, 1, false}, {firstFrame("Y", 2, std::string("z\0", 2)), 0, 0, 1, true}},
         "z"},
        {"too long", {{firstFrame("X", 1001, first33), 0, 8, 0, false}}, ""},
        {"short frame", {{Bytes(59, 0), 0xC7, 0, 0, false}}, ""},
    };
    for (const Case& c : cases)
    {
        // A new assembler for each case keeps half-received commands from leaking into the next
        // one. The limit of 1000 makes the announced length of 1001 the smallest that is too long.
        kyvsimFrameAssembler assembler(1000);
        std::string payload;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& step = c.steps[i];
            kyvsimFrameResult result = assembler.accept(step.frame.data(), step.frame.size());
            EXPECT_EQ(result.completionCode, step.completionCode) << c.label << " step " << i;
            EXPECT_EQ(result.status, step.status) << c.label << " step " << i;
            EXPECT_EQ(result.index, step.index) << c.label << " step " << i;
            EXPECT_EQ(result.completed, step.completed) << c.label << " step " << i;
            if (result.completed)
            {
                payload = result.command.payload;
            }
        }
        EXPECT_EQ(payload, c.payload) << c.label;
    }
}

// The program as the demo runs it, with its door bell in a control file.
class RmcProgramTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The guard matters: kill() with a pid of -1 would signal every process the user may
        // signal.
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts kyvsim-rmc and waits for its "listening" line; false with what
    // it printed when it does not get there.
    bool start(const std::vector<std::string>& arguments, std::string& output)
    {
        int out[2];
        if (pipe(out) != 0)
        {
            return false;
        }
        // Built before the fork, so the child only needs its own copy for the exec.
        std::string program = kyvtest::simBinDir() + "/kyvsim-rmc";
        pid = fork();
        if (pid == 0)
        {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments)
            {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream flushing
            // inherited from the test process.
            _exit(127);
        }
        // The parent must drop its write end, or the read below would never see end of file when
        // the child dies without printing a line.
        close(out[1]);
        char c;
        // Reads byte by byte up to the first newline or end of file, so output holds one line at
        // most, and the texts the tests look for must be on it.
        while (read(out[0], &c, 1) == 1 && c != '\n')
        {
            output += c;
        }
        close(out[0]);
        return output.find("listening on") != std::string::npos;
    }

    // Needs a running child. Returns its exit code, or -1 when a signal ended it, which tells a
    // clean shutdown from a death by SIGTERM.
    int stop()
    {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
};

TEST_F(RmcProgramTest, ServesCommandsAndTheDoorBellUntilStopped)
{
    mkdir(kyvtest::hostPath("/dev").c_str(), 0755);
    const std::string socket = kyvtest::hostPath("/dev/ipmi0");
    const std::string log = kyvtest::hostPath("/sim/rmc.log");
    kyvtest::writeHostFile("/sim/doorbell", "WriteInventory");
    std::string output;
    ASSERT_TRUE(start({"--socket", socket, "--log", log, "--doorbell-file", kyvtest::hostPath("/sim/doorbell"),
                       "--fault", "status@2:2:0"},
                      output))
        << output;

    // The text is 80 bytes, 81 with the NUL: 33 go in the first frame and 48 in the second. The
    // spaces show that the log keeps the payload as sent, while its json member is parsed and
    // written compactly.
    const std::string payload = "{\"HostDataCollection\":{\"HostOSInfo\":[" + std::string(40, ' ') + "]}}";
    // The fault gives the second frame status 2 with exit status 0, and the call must still report
    // success.
    EXPECT_EQ(ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("WriteInventory", payload), 0);
    EXPECT_EQ(kyvtest::readFile(log),
              "{\"command\":\"WriteInventory\",\"length\":" + std::to_string(payload.size() + 1) +
                  ",\"frames\":2,\"payload\":\"{\\\"HostDataCollection\\\":{\\\"HostOSInfo\\\":[" +
                  std::string(40, ' ') + "]}}\",\"json\":{\"HostDataCollection\":{\"HostOSInfo\":[]}}}\n");
    {
        ipmi::IPMIUtils device;
        EXPECT_TRUE(device.checkIPMIDBRequest());
    }
    // Rewritten while the program runs, so the new door bell has to take effect without a restart.
    kyvtest::writeHostFile("/sim/doorbell", "Idle");
    {
        ipmi::IPMIUtils device;
        EXPECT_FALSE(device.checkIPMIDBRequest());
    }
    EXPECT_EQ(stop(), 0);
    // A stopped program must also have removed its socket.
    EXPECT_FALSE(kyvtest::hostFileExists("/dev/ipmi0"));
}

TEST_F(RmcProgramTest, RefusesBadOptions)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::string socket = kyvtest::hostPath("/rmc.sock");
    // The first case lacks --log and the last has an unknown option; both get the usage line. The
    // other two name the faulty value.
    const Case cases[] = {
        {{"--socket", socket}, "usage: kyvsim-rmc"},
        {{"--socket", socket, "--log", "x", "--fault", "bogus@1"}, "unknown kind 'bogus'"},
        {{"--socket", socket, "--log", "x", "--answer", "6:1"}, "is not NETFN:CMD:HEX"},
        {{"--socket", socket, "--log", "x", "--colour"}, "usage: kyvsim-rmc"},
    };
    for (const Case& c : cases)
    {
        std::string output;
        EXPECT_FALSE(start(c.arguments, output));
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        int status = 0;
        // The program ends by itself here, so it is reaped without a signal. Clearing pid keeps
        // TearDown from signalling a number the system may have reused.
        waitpid(pid, &status, 0);
        pid = -1;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << c.message;
    }
    // A file that is no socket is never replaced.
    kyvtest::writeHostFile("/rmc.sock", "keep");
    std::string output;
    // This child is not reaped in the test; pid stays set and TearDown does it.
    EXPECT_FALSE(start({"--socket", socket, "--log", "x"}, output));
    EXPECT_NE(output.find("exists and is not a socket"), std::string::npos) << output;
    EXPECT_EQ(kyvtest::readFile(socket), "keep");
}

} // namespace
