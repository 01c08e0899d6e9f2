#include "support/kyvTestSupport.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
// The status is the exit code, or -1 when the command could not be started or a signal ended it.
struct RunResult
{
    std::string output;
    int status;
};

RunResult run(const std::string& command)
{
    RunResult result{"", -1};
    // The shell splits the words and resolves quotes, so an argument with a space needs quoting in
    // the command. Error text joins the output in the same pipe.
    FILE* stream = popen((command + " 2>&1").c_str(), "r");
    if (stream == nullptr)
    {
        return result;
    }
    std::array<char, 512> buffer{};
    size_t n;
    // Drains the pipe to its end before pclose, so a long answer cannot leave the tool blocked on
    // a full pipe.
    while ((n = fread(buffer.data(), 1, buffer.size(), stream)) > 0)
    {
        result.output.append(buffer.data(), n);
    }
    int status = pclose(stream);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
} // namespace

TEST(ToolStandIn, AnswersFromItsFixture)
{
    kyvtest::setToolAnswer({"localcli", "network", "nic", "list"}, "Name    PCI Device\nvmnic0  0000:3b:00.0\n");
    RunResult result = run("localcli network nic list");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Name    PCI Device\nvmnic0  0000:3b:00.0\n");
}

TEST(ToolStandIn, ArgumentsWithOtherCharactersAreEncoded)
{
    kyvtest::setToolAnswer({"esxtop", "-b", "-n", "1", "-c", "/opt/x y"}, "counters\n");
    // Arguments are joined with underscores; a slash becomes %2F and a space %20, while the hyphen
    // stays.
    EXPECT_EQ(kyvtest::toolFixtureName({"esxtop", "-c", "/opt/x y"}), "esxtop_-c_%2Fopt%2Fx%20y");
    RunResult result = run("esxtop -b -n 1 -c '/opt/x y'");
    EXPECT_EQ(result.output, "counters\n");
}

TEST(ToolStandIn, PathsInsideTheRootAreNamedByTheirHostPath)
{
    kyvtest::setToolAnswer({"esxtop", "-c", "/opt/qel/kyv/data/esxtopconf", "-b", "-n", "1"}, "sample\n");
    std::string inRoot = kyvtest::hostPath("/opt/qel/kyv/data/esxtopconf");
    EXPECT_EQ(run("esxtop -c '" + inRoot + "' -b -n 1").output, "sample\n");
    // Only a whole leading root directory is taken off.
    EXPECT_NE(run("esxtop -c '" + kyvtest::root() + "x/opt/qel/kyv/data/esxtopconf' -b -n 1").status, 0);
    // The log keeps the path as it was passed, root included. The text searched for stops before
    // "-b -n 1" and still finds the run, so part of a call is enough to match.
    EXPECT_EQ(kyvtest::countToolCalls("esxtop -c " + inRoot), 1);
}

TEST(ToolStandIn, FailsOnDemandWithStatusAndErrorText)
{
    // The last two arguments are the exit status and the error text. Both texts are searched for
    // separately, so their order in the merged output does not matter.
    kyvtest::setToolAnswer({"esxcli", "storage", "core", "device", "list"}, "partial\n", 3, "device busy\n");
    RunResult result = run("esxcli storage core device list");
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.output.find("partial"), std::string::npos);
    EXPECT_NE(result.output.find("device busy"), std::string::npos);
}

TEST(ToolStandIn, WritesItsAnswerAsManyTimesAsAsked)
{
    kyvtest::setToolAnswer({"esxcli", "nvme", "device", "list"}, "ab\n");
    kyvtest::setToolRepeat({"esxcli", "nvme", "device", "list"}, 3);
    EXPECT_EQ(run("esxcli nvme device list").output, "ab\nab\nab\n");
    // A repeat of 0 silences the tool although its answer is still registered.
    kyvtest::setToolRepeat({"esxcli", "nvme", "device", "list"}, 0);
    EXPECT_EQ(run("esxcli nvme device list").output, "");
}

TEST(ToolStandIn, UnknownCommandFailsLikeTheRealTool)
{
    RunResult result = run("localcli no such command");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("unknown command: localcli no such command"), std::string::npos);
}

TEST(ToolStandIn, EveryRunIsCounted)
{
    kyvtest::setToolAnswer({"localcli", "system", "version", "get"}, "   Product: VMware ESXi\n");
    run("localcli system version get");
    run("localcli system version get");
    // This command has no answer set in the test, yet its failed run must be counted too.
    run("localcli hardware pci list");
    EXPECT_EQ(kyvtest::countToolCalls("localcli system version get"), 2);
    EXPECT_EQ(kyvtest::countToolCalls("localcli hardware pci list"), 1);
}

TEST(ToolStandIn, ModprobeAndMknodOnlyLogTheirCall)
{
    EXPECT_EQ(run("modprobe ipmi_si").status, 0);
    EXPECT_EQ(run("mknod /dev/ipmi0 c 241 0").status, 0);
    std::vector<std::string> calls = kyvtest::toolCalls();
    // Stops the test before the indexing below if the count is off. Exactly two calls also means
    // that the log starts empty for this test.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "modprobe ipmi_si");
    EXPECT_EQ(calls[1], "mknod /dev/ipmi0 c 241 0");
    // The mknod call succeeded but must not have created a node.
    EXPECT_FALSE(kyvtest::hostFileExists("/dev/ipmi0"));
}

TEST(ToolStandIn, RemovedAnswerIsUnknownAgain)
{
    kyvtest::setToolAnswer({"localcli", "a"}, "x\n");
    EXPECT_EQ(run("localcli a").status, 0);
    // Removal must bring back the exit status 1 of a command that was never registered.
    kyvtest::removeToolAnswer({"localcli", "a"});
    EXPECT_EQ(run("localcli a").status, 1);
}
