// kyvExecutive stopped as a host stops it: a stop signal sent to any one of
// its threads, a host tool that hangs or never stops writing, a storage
// library that holds a command past the stop's bound.
#include "common/kyvClock.h"
#include "common/kyvMsgInfra.h"
#include "kyvDaemonFixture.h"
#include "support/kyvTestClient.h"
#include "support/kyvTestJson.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
// The process's parent, from its stat line; 0 when it cannot be read.
pid_t parentOf(long pid)
{
    std::string stat = kyvtest::readFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
    {
        return 0;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    return static_cast<pid_t>(parent);
}

// Every process below `ancestor`: the shells it started and their tools.
std::vector<pid_t> descendantsOf(pid_t ancestor)
{
    std::vector<long> all = kyvtest::numberedEntries("/proc");
    std::vector<pid_t> found{ancestor};
    for (std::size_t next = 0; next < found.size(); ++next)
    {
        for (long pid : all)
        {
            if (parentOf(pid) == found[next])
            {
                found.push_back(static_cast<pid_t>(pid));
            }
        }
    }
    found.erase(found.begin());
    return found;
}

// The daemon's nine threads and the storage library's event thread.
constexpr std::size_t kLongLivedThreads = 10;

class DaemonStops : public kyvtest::DaemonFixture
{
protected:
    // Started, its stop signals handled and its first push over.
    void startServing(const std::vector<std::string>& environment = {})
    {
        start(environment);
        ASSERT_TRUE(eventually([this] { return debugHas("KYV ready. Waiting for a SIGTERM or SIGINT"); }));
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    }

    // It ended through its whole stop: status 0, the stop event last and
    // once, the request pipe and the hardware list removed.
    void expectWholeStop(int status)
    {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::vector<std::string> order = received();
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), "MPEventGen:435");
        EXPECT_EQ(std::count(order.begin(), order.end(), "MPEventGen:435"), 1);
        EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyv"));
        EXPECT_FALSE(kyvtest::hostFileExists("/opt/qel/kyv/data/kyv_hwlist.txt"));
    }

    // Sends SIGTERM and waits (boundedly) for the daemon's end; its status.
    int stopAndWait()
    {
        signal(SIGTERM);
        int status = -1;
        EXPECT_TRUE(endsWithin(30, status));
        return status;
    }

    // The daemon's long-lived threads in the order it made them, once the
    // storage library's event thread (the last one the start-up makes) runs,
    // taken at a moment when it runs exactly those and none of them blocks
    // a stop signal: a short-lived thread (the event handler makes one per
    // event) blocks every signal while it exits and takes a place in the
    // list, and a tool's start blocks them in its thread for a moment.
    // Empty when no such moment came, with what was seen last in `seen`.
    std::vector<pid_t> longLivedThreads(std::string& seen)
    {
        std::vector<pid_t> ids;
        seen = "no event registration";
        bool settled =
            eventually([this] { return debugHas("AEN Registration successful for [2] LSI MR controllers."); }) &&
            eventually([&] {
                ids = threads();
                std::ostringstream found;
                found << ids.size() << " threads;";
                bool blocked = false;
                for (pid_t id : ids)
                {
                    for (int signalNumber : {SIGTERM, SIGINT, SIGPIPE})
                    {
                        if (blocksSignal(signalNumber, id))
                        {
                            blocked = true;
                            found << " thread " << id << " blocks signal " << signalNumber << ";";
                        }
                    }
                }
                seen = found.str();
                return ids.size() == kLongLivedThreads && !blocked && threads() == ids;
            });
        return settled ? ids : std::vector<pid_t>();
    }
};

// What each descriptor of a process refers to ("/path", "pipe:[123]").
std::map<long, std::string> openFiles(pid_t process)
{
    std::map<long, std::string> files;
    std::string directory = "/proc/" + std::to_string(process) + "/fd";
    for (long descriptor : kyvtest::numberedEntries(directory))
    {
        char target[4096] = {};
        ssize_t length = readlink((directory + "/" + std::to_string(descriptor)).c_str(), target, sizeof target - 1);
        if (length > 0)
        {
            files[descriptor] = std::string(target, static_cast<std::size_t>(length));
        }
    }
    return files;
}

// A host tool that hangs holds none of the files the daemon opened (its
// logs, its lock, its pipes): only what it was given as standard input,
// output and error. What the daemon got from the test process that started
// it is not its own.
TEST_F(DaemonStops, AHungHostToolHoldsNoneOfTheDaemonsFiles)
{
    const std::vector<std::string> listing = {"localcli", "network", "nic", "list"};
    generate();
    kyvtest::setToolDelay(listing, 10000);
    // At this scale a tool's limit is a quarter of an hour: it hangs until the stop.
    start({"KYV_TIME_SCALE=3"});
    ASSERT_TRUE(eventually([] { return kyvtest::countToolCalls("localcli network nic list") > 0; }));
    // The held listing by its arguments: other managers run their own
    // localcli commands meanwhile.
    std::string held;
    for (const std::string& word : listing)
    {
        held += word + '\0';
    }
    std::vector<pid_t> tools;
    for (pid_t process : descendantsOf(daemon))
    {
        if (kyvtest::readFile("/proc/" + std::to_string(process) + "/cmdline") == held)
        {
            tools.push_back(process);
        }
    }
    ASSERT_EQ(tools.size(), 1u);
    std::set<std::string> given;
    for (const auto& file : openFiles(getpid()))
    {
        given.insert(file.second);
    }
    std::map<long, std::string> toolFiles = openFiles(tools[0]);
    for (long standard : {0L, 1L, 2L})
    {
        given.insert(toolFiles[standard]);
    }
    std::set<std::string> own;
    for (const auto& file : openFiles(daemon))
    {
        if (given.count(file.second) == 0)
        {
            own.insert(file.second);
        }
    }
    EXPECT_FALSE(own.empty());
    for (const auto& file : toolFiles)
    {
        EXPECT_EQ(own.count(file.second), 0u) << "the tool holds " << file.second << " as " << file.first;
    }
    ASSERT_TRUE(eventually([this] { return handlesSignal(SIGTERM); }));
    expectWholeStop(stopAndWait());
}

std::string me()
{
    return std::to_string(getpid());
}

// Every thread takes the stop signals once the handlers are in place, so
// whatever a thread starts (a vendor library's own thread) does too.
TEST_F(DaemonStops, NoThreadOfARunningDaemonBlocksTheStopSignals)
{
    generate();
    startServing();
    std::string seen;
    EXPECT_EQ(longLivedThreads(seen).size(), kLongLivedThreads) << seen;
    expectWholeStop(stopAndWait());
}

// A stop signal sent to one thread (a SIGPIPE goes to the thread whose write
// raised it) stops the daemon like one sent to the process: one daemon for
// each thread and signal, the thread taken by its place in the order the
// daemon made them.
class DaemonThreadStop : public DaemonStops, public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

TEST_P(DaemonThreadStop, AStopSignalToAnyOneThreadStopsTheDaemonWholly)
{
    const int place = std::get<0>(GetParam());
    const int signalNumber = std::get<1>(GetParam());
    generate();
    startServing();
    // Each place holds the same thread in every daemon.
    std::string seen;
    std::vector<pid_t> ids = longLivedThreads(seen);
    ASSERT_EQ(ids.size(), kLongLivedThreads) << seen;
    ASSERT_EQ(syscall(SYS_tgkill, daemon, ids[static_cast<std::size_t>(place)], signalNumber), 0)
        << std::strerror(errno);
    int status = -1;
    ASSERT_TRUE(endsWithin(30, status));
    expectWholeStop(status);
    EXPECT_TRUE(debugHas("Sending order to various modules to terminate. (Signal: " + std::to_string(signalNumber) +
                         "; Sender PID: " + me() + ")"));
}

std::string threadCaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info)
{
    return "Thread" + std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) == SIGPIPE ? "Pipe" : "Term");
}

// Each long-lived thread; their signal masks are checked above.
INSTANTIATE_TEST_SUITE_P(EveryThread, DaemonThreadStop,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(kLongLivedThreads)),
                                            ::testing::Values(SIGPIPE, SIGTERM)),
                         threadCaseName);

// A tool whose answer never ends is ended at the output limit, its run
// counts as failed, and the daemon serves and stops as ever.
TEST_F(DaemonStops, AToolAnswerOf200MegabytesIsEndedAtTheLimitAndTheDaemonRunsOn)
{
    const std::vector<std::string> smart = {"esxcli", "nvme", "device", "log", "smart", "get", "-A", "vmhba4"};
    generate();
    std::string answer = kyvtest::readFile(kyvtest::hostPath("/sim/cmd/" + kyvtest::toolFixtureName(smart)));
    ASSERT_FALSE(answer.empty());
    kyvtest::setToolRepeat(smart, 200000000 / static_cast<long long>(answer.size()) + 1);
    startServing();
    ASSERT_TRUE(eventually([this] {
        return logHas("KYV_UTILS: The command esxcli nvme device log smart get -A 'vmhba4' wrote more than its "
                      "limit of 8388608 bytes and was ended.");
    }));
    kyvtest::TestClient client(static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "356"), 0);
    std::vector<std::string> order = received();
    EXPECT_NE(std::find(order.begin(), order.end(), "MPEventGen:356"), order.end());
    expectWholeStop(stopAndWait());
}

// The storage library holds a command for 100 s when the stop comes: the
// daemon names the manager that did not stop and stops without it, long
// before the command would end. At the tests' time scale of 0.01 the stop's
// bound is its floor of one second.
struct HeldCase
{
    const char* name;
    const char* fault;     // the stand-in's fault, without its delay
    const char* testEvent; // sent before the stop, when not null
};

void PrintTo(const HeldCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonHeldLibrary : public DaemonStops, public ::testing::WithParamInterface<HeldCase>
{
};

TEST_P(DaemonHeldLibrary, TheStopEndsWithinItsBound)
{
    const HeldCase& c = GetParam();
    generate();
    Json::Value fault = kyvtest::parsedJson(c.fault);
    fault["delayMs"] = 100000.0 / kyvTimeScale(); // 100 s at the daemon's time scale
    changeFixture([&fault](Json::Value& fixture) { fixture["faults"].append(fault); });
    startServing();
    kyvtest::TestClient client(static_cast<std::uint32_t>(getpid()));
    if (c.testEvent != nullptr)
    {
        // The request server takes it and waits for the storage manager's
        // answer to whether it runs, behind the build that holds the cache.
        ASSERT_TRUE(client.makeReplyPipe());
        ASSERT_TRUE(client.send(KYV_MSG_TEST_EVENT, c.testEvent));
        ASSERT_TRUE(eventually([&] { return debugHas(std::string("msgFromClient->payload = ") + c.testEvent); }));
    }

    expectWholeStop(stopAndWait());
    EXPECT_TRUE(logHas("JOB_MGR: Resource manager StorageControllers [2] did not stop within 1 seconds; stopping "
                       "without it."));
    EXPECT_EQ(logHas("KYV_SERVER: KYV Server did not stop within 1 seconds; stopping without it."),
              c.testEvent != nullptr);
    client.removeReplyPipe();
}

const HeldCase kHeld[] = {
    // The withdrawal of the event registration, at the stop itself.
    {"EventWithdrawal", R"({"type": 0, "cmd": 2})", nullptr},
    // The first controller query: the first build is still under way.
    {"FirstBuild", R"({"type": 1, "cmd": 0})", nullptr},
    // The same, with the daemon's own test event waiting for that build in
    // the request server.
    {"FirstBuildAndATestEvent", R"({"type": 1, "cmd": 0})", "708"},
};

INSTANTIATE_TEST_SUITE_P(Held, DaemonHeldLibrary, ::testing::ValuesIn(kHeld), kyvtest::CaseName());
} // namespace
