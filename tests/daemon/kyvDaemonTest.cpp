#include "common/kyvMsgInfra.h"
#include "kyvDaemonFixture.h"
#include "support/kyvTestClient.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kyvtest::lineIndex;

namespace
{
const char kHardwareList[] = "/opt/qel/kyv/data/kyv_hwlist.txt";

std::string demoPciList()
{
    return kyvtest::readFile(kyvtest::hostPath("/sim/cmd/localcli_hardware_pci_list"));
}

std::string me()
{
    return std::to_string(getpid());
}

class Daemon : public kyvtest::DaemonFixture
{
protected:
    // Started, its services up and its signal handlers in place.
    void startReady(const std::vector<std::string>& environment = {})
    {
        start(environment);
        ASSERT_TRUE(eventually([this] { return debugHas("KYV ready. Waiting for a SIGTERM or SIGINT"); }));
    }

    // It serves (a host test event from the client reaches the RMC), then
    // SIGTERM stops it with status 0, its stop event and its list removed.
    void servesAndStopsCleanly()
    {
        kyvtest::TestClient client(static_cast<std::uint32_t>(getpid()));
        EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "356"), 0);
        std::vector<std::string> order = received();
        EXPECT_NE(std::find(order.begin(), order.end(), "MPEventGen:356"), order.end());
        signal(SIGTERM);
        int status = wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        expectStartAndStopAroundTheRest();
        EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));
    }

    // 434 first, 435 last and once, any inventory in between.
    void expectStartAndStopAroundTheRest()
    {
        std::vector<std::string> order = received();
        ASSERT_GE(order.size(), 2u);
        EXPECT_EQ(order.front(), "MPEventGen:434");
        EXPECT_EQ(order.back(), "MPEventGen:435");
        EXPECT_EQ(std::count(order.begin(), order.end(), "MPEventGen:435"), 1);
        EXPECT_EQ(std::count(order.begin(), order.end(), "MPEventGen:434"), 1);
    }
};

// Whatever stops the daemon: the same order and exit status 0.
struct StopCase
{
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonStop : public Daemon, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(DaemonStop, StartsReportsAndStopsInOrder)
{
    const StopCase& c = GetParam();
    generate();
    startReady();
    pid_t pid = daemon;
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));

    // While it runs, the hardware list is the tool's output.
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(kHardwareList)), demoPciList());
    EXPECT_TRUE(kyvtest::hostFileExists("/var/run/qelkyv"));

    signal(c.signal);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    expectStartAndStopAroundTheRest();
    EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));

    // The demo host has something of every kind it reports, so its first
    // push is a document, between the start and the stop.
    std::vector<std::string> commandNames = received();
    EXPECT_NE(std::find(commandNames.begin(), commandNames.end(), "WriteInventory"), commandNames.end());
    Json::Value collection = firstInventory()["HostDataCollection"];
    for (const char* member : {"EthernetDevices", "FibreChannelDevices", "Oem"})
    {
        EXPECT_TRUE(collection.isMember(member)) << member;
    }

    std::vector<Json::Value> sent = events();
    const Json::Value& started = sent.front();
    EXPECT_EQ(started["Source"].asString(), "KYV");
    EXPECT_EQ(started["OSVersion"].asString(), "7.0.3");
    EXPECT_FALSE(started.isMember("PhysicalLocation"));
    EXPECT_FALSE(started.isMember("VariableData"));
    EXPECT_TRUE(std::regex_match(started["EventTime"].asString(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(sent.back()["Source"].asString(), "KYV");

    std::vector<std::string> log = logLines();
    int banner = lineIndex(log, "[INFO] ");
    ASSERT_GE(banner, 0);
    EXPECT_NE(log[static_cast<std::size_t>(banner)].find("KYV_EXEC: [" + std::to_string(pid) +
                                                         "] *** Started Kyvern (KYV) - Version-3.5.1.2 ***"),
              std::string::npos)
        << log[static_cast<std::size_t>(banner)];
    int managers = lineIndex(log, "KYV_EXEC: initializing resourcemanager", banner);
    int stopping = lineIndex(log, "JOB_MGR: stopping all the RM", managers);
    int joined = lineIndex(log, "JOB_MGR: KYV Exiting Gracefully!", stopping);
    int server = lineIndex(log, "Stopping KYV Server.", joined);
    int stopped = lineIndex(log, "KYV_EXEC: KYVExecutive received shutdown notification. Stopping...", server);
    EXPECT_GT(managers, banner);
    EXPECT_GT(stopping, managers);
    EXPECT_GT(joined, stopping);
    EXPECT_GT(server, joined);
    EXPECT_GT(stopped, server);

    std::vector<std::string> debug = debugLines();
    int ready = lineIndex(debug, "KYV_EXEC: KYV ready. Waiting for a SIGTERM or SIGINT");
    int order =
        lineIndex(debug,
                  "KYV_EXEC: Sending order to various modules to terminate. (Signal: " + std::to_string(c.signal) +
                      "; Sender PID: " + me() + ")",
                  ready);
    int seen = lineIndex(debug, "KYV_EXEC: Received signal to stop KYV", order);
    int terminate = lineIndex(debug, "KYV_EXEC: Sending order to various modules to terminate.", seen + 1);
    EXPECT_GE(ready, 0);
    EXPECT_GT(order, ready);
    EXPECT_GT(seen, order);
    EXPECT_GT(terminate, seen);
}

const StopCase kStops[] = {
    {"Term", SIGTERM},
    {"Int", SIGINT},
    {"Pipe", SIGPIPE},
};

INSTANTIATE_TEST_SUITE_P(Signals, DaemonStop, ::testing::ValuesIn(kStops), kyvtest::CaseName());

TEST_F(Daemon, HangUpIsLoggedAndIgnoredAndASecondStopChangesNothing)
{
    generate();
    startReady();
    signal(SIGHUP);
    ASSERT_TRUE(
        eventually([this] { return debugHas("KYV_EXEC: Ignoring signal [1] received from PID [" + me() + "]."); }));
    EXPECT_TRUE(running());
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    EXPECT_TRUE(running());

    signal(SIGTERM);
    ASSERT_TRUE(eventually([this] { return debugHas("Received signal to stop KYV"); }));
    // During the shutdown: neither another stop nor a hang-up changes anything.
    kill(daemon, SIGTERM);
    kill(daemon, SIGHUP);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectStartAndStopAroundTheRest();
    std::vector<std::string> debug = debugLines();
    int order = lineIndex(debug, "Sending order to various modules to terminate. (Signal: 15; Sender PID: " + me());
    EXPECT_GE(order, 0);
    EXPECT_LT(lineIndex(debug, "Sending order to various modules to terminate. (Signal:", order + 1), 0);
}

struct CrashCase
{
    const char* name;
    bool capture;
    int simulate;
    int signal;
    const char* warning;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonCrash : public Daemon, public ::testing::WithParamInterface<CrashCase>
{
};

TEST_P(DaemonCrash, EndsByTheSignalWithTheBackTraceWhenCaptured)
{
    const CrashCase& c = GetParam();
    generate({std::string("CaptureUnhandledExceptionStack=") + (c.capture ? "true" : "false"),
              "SimulateUnhandledException=" + std::to_string(c.simulate)});
    // A sanitizer's run-time would take the crash for itself.
    start({kyvtest::sanitizerOptions("handle_segv=0:handle_abort=0")});
    pid_t pid = daemon;
    int status = wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    // The start event goes out before the managers start.
    EXPECT_EQ(received().front(), "MPEventGen:434");
    std::vector<std::string> log = logLines();
    int simulated = lineIndex(log, c.warning);
    EXPECT_GE(simulated, 0);
    if (!c.capture)
    {
        EXPECT_LT(lineIndex(log, "Encountered unhandled exception."), 0);
        EXPECT_LT(lineIndex(log, "[bt]"), 0);
        return;
    }
    int announced = lineIndex(log, "KYV_EXEC: Encountered unhandled exception.", simulated);
    ASSERT_GT(announced, simulated);
    std::string report = "KYV_EXEC: *** [PID " + std::to_string(pid) + "] Signal " + std::to_string(c.signal) + " " +
                         strsignal(c.signal) + ", address is ";
    int first = lineIndex(log, report, announced);
    ASSERT_GT(first, announced);
    EXPECT_EQ(log[static_cast<std::size_t>(first)].rfind("[ERROR]   ", 0), 0u);
    // The frame lines follow the report's first line, numbered from 0.
    // (Lines of the log file are cut at the blanks of the time stamp, so a
    // frame line is taken from the raw file.)
    std::istringstream raw(kyvtest::readFile(paths.logFile));
    std::vector<std::string> frames;
    bool inReport = false;
    for (std::string line; std::getline(raw, line);)
    {
        if (line.find(report) != std::string::npos)
        {
            inReport = true;
            continue;
        }
        if (inReport && line.rfind("    [bt]: (", 0) == 0)
        {
            frames.push_back(line);
        }
        else if (inReport)
        {
            break;
        }
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(frames.size(), 50u);
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        EXPECT_EQ(frames[i].rfind("    [bt]: (" + std::to_string(i) + ") ", 0), 0u) << frames[i];
    }
}

const CrashCase kCrashes[] = {
    {"SegvCaptured", true, 11, SIGSEGV, "JOB_MGR: Simulating unhandled exception SIGSEGV. (11)"},
    {"SegvNotCaptured", false, 11, SIGSEGV, "JOB_MGR: Simulating unhandled exception SIGSEGV. (11)"},
    {"AbortCaptured", true, 6, SIGABRT, "JOB_MGR: Simulating unhandled exception SIGABRT. (6)"},
    {"AbortNotCaptured", false, 6, SIGABRT, "JOB_MGR: Simulating unhandled exception SIGABRT. (6)"},
};

INSTANTIATE_TEST_SUITE_P(Crashes, DaemonCrash, ::testing::ValuesIn(kCrashes), kyvtest::CaseName());

// What the preloaded syslog stand-in received: time, priority and text.
struct SyslogRecord
{
    long long nanoseconds;
    int priority;
    std::string text;
};

std::vector<SyslogRecord> syslogRecords()
{
    std::vector<SyslogRecord> records;
    std::istringstream text(kyvtest::readFile(kyvtest::hostPath("/sim/syslog.log")));
    SyslogRecord record{};
    std::size_t length = 0;
    while (text >> record.nanoseconds >> record.priority >> length)
    {
        text.get();
        record.text.assign(length, '\0');
        text.read(&record.text[0], static_cast<std::streamsize>(length));
        text.get();
        records.push_back(record);
    }
    return records;
}

int recordIndex(const std::vector<SyslogRecord>& records, const std::string& text)
{
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        if (records[i].text.find(text) != std::string::npos)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

long long monotonicNanoseconds(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// With a configuration file it cannot use, the daemon logs to syslog with
// the default settings: the banner, then the start event, then the warning.
TEST_F(Daemon, UnusableConfigurationWarnsAfterTheBannerAndTheStartEvent)
{
    generate();
    kyvtest::writeHostFile("/etc/config/qel/kyv/kyv.conf", "{ \"LoggingLevel\": \"Info\", no JSON");
    start({"LD_PRELOAD=" + kyvtest::simLibDir() + "/libkyvsim-syslog.so",
           // The stand-in comes first, before a sanitizer's run-time.
           kyvtest::sanitizerOptions("verify_asan_link_order=0")});
    ASSERT_TRUE(eventually([this] { return handlesSignal(SIGTERM); }));
    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectStartAndStopAroundTheRest();

    std::vector<SyslogRecord> records = syslogRecords();
    int banner = recordIndex(records, "KYV_EXEC: [");
    int warning = recordIndex(records, "[WARNING] ");
    ASSERT_GE(banner, 0);
    ASSERT_GE(warning, 0);
    EXPECT_NE(records[static_cast<std::size_t>(banner)].text.find("*** Started Kyvern (KYV) - Version-3.5.1.2 ***"),
              std::string::npos);
    EXPECT_EQ(records[static_cast<std::size_t>(banner)].text.rfind("[INFO] ", 0), 0u);
    EXPECT_TRUE(std::regex_match(records[static_cast<std::size_t>(warning)].text,
                                 std::regex("\\[WARNING\\] [0-9]{3,} KYV_EXEC: An error occurred in reading the "
                                            "configuration file /etc/config/qel/kyv/kyv\\.conf\\. Resorting to "
                                            "default settings\\.\n")))
        << records[static_cast<std::size_t>(warning)].text;
    ASSERT_FALSE(commands().empty());
    const kyvsimRmcCommand started = commands().front();
    EXPECT_LT(records[static_cast<std::size_t>(banner)].nanoseconds, monotonicNanoseconds(started.firstFrame));
    EXPECT_GT(records[static_cast<std::size_t>(warning)].nanoseconds, monotonicNanoseconds(started.lastFrame));
}

// A second daemon on the same host leaves at once and takes nothing of the
// first one's with it.
TEST_F(Daemon, ASecondInstanceExitsAndTheFirstKeepsServing)
{
    generate();
    startReady();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));

    pid_t second = spawnDaemon({}, "/sim/second.out");
    ASSERT_GT(second, 0);
    int secondStatus = 0;
    ASSERT_EQ(waitpid(second, &secondStatus, 0), second);
    ASSERT_TRUE(WIFEXITED(secondStatus)) << secondStatus;
    EXPECT_NE(WEXITSTATUS(secondStatus), 0);
    std::vector<std::string> log = logLines();
    int refused = lineIndex(log, "[ERROR] ");
    ASSERT_GE(refused, 0);
    EXPECT_NE(log[static_cast<std::size_t>(refused)].find("KYV_EXEC: Another kyvExecutive is already running on this "
                                                          "host (" +
                                                          kyvtest::hostPath("/var/run/qelkyv.lock") +
                                                          " is locked). Exiting."),
              std::string::npos)
        << log[static_cast<std::size_t>(refused)];
    EXPECT_LT(lineIndex(log, "[ERROR] ", refused + 1), 0);

    EXPECT_TRUE(running());
    EXPECT_TRUE(kyvtest::hostFileExists("/var/run/qelkyv"));
    EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(kHardwareList)), demoPciList());
    servesAndStopsCleanly(); // one start, one stop: the second sent neither
}

// A host tool that never answers, or the host manager's boot wait, holds
// neither the manager for good nor the daemon's stop.
struct WaitCase
{
    const char* name;
    const char* timeScale;
    double listingDelay; // seconds the Ethernet listing takes; 0: none
    bool stopAtOnce;     // SIGTERM as soon as the waiting has begun
    const char* line;    // logged by the daemon
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonWaits : public Daemon, public ::testing::WithParamInterface<WaitCase>
{
protected:
    // Waits (boundedly) for the daemon to end; its wait status.
    int ended()
    {
        int status = -1;
        EXPECT_TRUE(eventually([this, &status] { return waitpid(daemon, &status, WNOHANG) == daemon; }));
        daemon = -1;
        return status;
    }
};

TEST_P(DaemonWaits, EndWithTheirLimitOrTheStop)
{
    const WaitCase& c = GetParam();
    generate({}, [&c](kyvsim::HostRoot& host) {
        for (kyvsim::HostToolAnswer& answer : host.tools)
        {
            if (answer.command == std::vector<std::string>{"localcli", "network", "nic", "list"})
            {
                answer.delay = c.listingDelay;
            }
        }
    });
    start({std::string("KYV_TIME_SCALE=") + c.timeScale});
    ASSERT_TRUE(eventually([this] { return handlesSignal(SIGTERM); }));
    if (!c.stopAtOnce)
    {
        // Killed at its limit, and the manager goes on to the first push.
        ASSERT_TRUE(eventually([this, &c] { return logHas(c.line); }));
        EXPECT_TRUE(logHas("KYV_UTILS: The command localcli network nic list"));
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
        servesAndStopsCleanly();
        return;
    }
    if (c.listingDelay > 0)
    {
        ASSERT_TRUE(eventually([] { return kyvtest::countToolCalls("localcli network nic list") > 0; }));
    }
    signal(SIGTERM);
    int status = ended();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectStartAndStopAroundTheRest();
    EXPECT_TRUE(logHas(c.line));
    // The boot logic and the stop still brought the start-up record up to date.
    std::string text = kyvtest::readFile(kyvtest::hostPath("/var/tmp/qelKYVStartup.txt"));
    EXPECT_NE(text.find("current_start 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("last_stop 0\n"), std::string::npos) << text;
}

// At a time scale of 3 the host's boot wait is a minute and a tool's limit a
// quarter of an hour: only the stop can end them within the bounded wait.
const WaitCase kWaits[] = {
    {"ToolPastItsLimit", "0.01", 10, false, "ran past its limit of 3 seconds and was ended."},
    {"StopWhileAToolHangs", "3", 10000, true, "was ended for the stop."},
    {"StopDuringTheBootWait", "3", 0, true, "KYVExecutive received shutdown notification. Stopping..."},
};

INSTANTIATE_TEST_SUITE_P(Waits, DaemonWaits, ::testing::ValuesIn(kWaits), kyvtest::CaseName());

// Whatever the host's tool does, the daemon starts, serves and stops.
struct ToolCase
{
    const char* name;
    bool toolFails;
    bool noTools;
    bool noDataDirectory;
    bool listExpected;
};

void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonWithoutPciList : public Daemon, public ::testing::WithParamInterface<ToolCase>
{
};

TEST_P(DaemonWithoutPciList, StillStartsAndServes)
{
    const ToolCase& c = GetParam();
    generate({}, [&c](kyvsim::HostRoot& host) {
        if (c.toolFails)
        {
            kyvsim::HostToolAnswer failing;
            failing.command = {"localcli", "hardware", "pci", "list"};
            failing.exitStatus = 1;
            failing.errorText = "Error: Unable to get the device list\n";
            host.tools.push_back(failing);
        }
    });
    if (c.noDataDirectory)
    {
        ASSERT_EQ(rmdir(kyvtest::hostPath("/opt/qel/kyv/data").c_str()), 0);
    }
    std::vector<std::string> environment;
    if (c.noTools)
    {
        environment.push_back("PATH=/usr/bin:/bin");
    }
    startReady(environment);
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    EXPECT_EQ(kyvtest::hostFileExists(kHardwareList), c.listExpected);
    if (c.listExpected)
    {
        EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(kHardwareList)), "");
    }

    servesAndStopsCleanly();
}

const ToolCase kTools[] = {
    {"ToolFails", true, false, false, true},
    {"NoTools", false, true, false, true},
    {"NoDataDirectory", false, false, true, false},
};

INSTANTIATE_TEST_SUITE_P(Tools, DaemonWithoutPciList, ::testing::ValuesIn(kTools), kyvtest::CaseName());

} // namespace

namespace
{
// A stop signal before the handlers are in place waits for them: the daemon
// still runs its whole stop sequence.
struct EarlyStopCase
{
    const char* name;
    int afterExecMillis; // when the signal goes; -1: while the PCI list tool runs
};

void PrintTo(const EarlyStopCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonEarlyStop : public Daemon, public ::testing::WithParamInterface<EarlyStopCase>
{
};

TEST_P(DaemonEarlyStop, RunsTheWholeStopSequence)
{
    const EarlyStopCase& c = GetParam();
    std::vector<std::string> settings;
    if (c.afterExecMillis < 0)
    {
        // Without Fibre Channel the slow tool runs once, by the start-up only.
        settings.push_back(
            R"(EnableResources=["HostOSInfo", "StorageControllers", "EthernetDevices", "NVMeControllers"])");
    }
    generate(settings, [&c](kyvsim::HostRoot& host) {
        if (c.afterExecMillis < 0)
        {
            kyvsim::HostToolAnswer slow;
            slow.command = {"localcli", "hardware", "pci", "list"};
            slow.output = "";
            slow.delay = 30;
            host.tools.push_back(slow);
        }
    });
    auto spawned = std::chrono::steady_clock::now();
    start();
    // However slowly the program loads, the signal comes once main holds it.
    ASSERT_TRUE(eventually([this] { return blocksSignal(SIGTERM) || handlesSignal(SIGTERM); }));
    if (c.afterExecMillis >= 0)
    {
        std::this_thread::sleep_until(spawned + std::chrono::milliseconds(c.afterExecMillis));
    }
    else
    {
        ASSERT_TRUE(eventually([] { return kyvtest::countToolCalls("localcli hardware pci list") == 1; }));
    }
    signal(SIGTERM);
    int status = 0;
    // A start-up tool that hangs is ended by the stop, well before its 30 s.
    ASSERT_TRUE(endsWithin(10, status));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectStartAndStopAroundTheRest();
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyv"));
    EXPECT_FALSE(kyvtest::hostFileExists(kHardwareList));
    EXPECT_TRUE(debugHas("Sending order to various modules to terminate. (Signal: 15; Sender PID: " + me() + ")"));
}

const EarlyStopCase kEarlyStops[] = {
    {"After20ms", 20},
    {"After100ms", 100},
    {"After300ms", 300},
    {"DuringAStartUpTool", -1},
};

INSTANTIATE_TEST_SUITE_P(StartUp, DaemonEarlyStop, ::testing::ValuesIn(kEarlyStops), kyvtest::CaseName());

// Every text of a JSON document, members and elements, in document order.
void collectTexts(const Json::Value& value, std::vector<std::string>& texts)
{
    if (value.isString())
    {
        texts.push_back(value.asString());
    }
    for (const Json::Value& member : value)
    {
        collectTexts(member, texts);
    }
}

// A tool that prints megabytes makes no megabyte events: host facts and
// interface names are cut to 255 characters, with one warning each.
TEST_F(Daemon, HostTextsFromToolsAreCutTo255Characters)
{
    const std::string version(1 << 20, '7');
    const std::string name = "vmnic" + std::string(100000 - 5, 'x');
    generate({}, [&](kyvsim::HostRoot& host) {
        kyvsim::HostToolAnswer answer;
        answer.command = {"localcli", "system", "version", "get"};
        answer.output = "   Product: VMware ESXi\n   Version: " + version + "\n   Build: Releasebuild-1\n";
        host.tools.push_back(answer);
        for (kyvsim::HostToolAnswer& tool : host.tools)
        {
            if (tool.command == std::vector<std::string>{"localcli", "network", "nic", "list"})
            {
                std::size_t at = tool.output.find("vmnic0");
                ASSERT_NE(at, std::string::npos);
                tool.output.replace(at, 6, name);
            }
        }
    });
    startReady();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    expectStartAndStopAroundTheRest();

    for (const Json::Value& event : events())
    {
        EXPECT_EQ(event["OSVersion"].asString(), version.substr(0, 255)) << event["ID"];
    }
    std::vector<std::string> texts;
    collectTexts(firstInventory(), texts);
    ASSERT_FALSE(texts.empty());
    for (const std::string& text : texts)
    {
        EXPECT_LE(text.size(), 255u) << text.substr(0, 40);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), name.substr(0, 255)), texts.end());

    EXPECT_EQ(warningCount("OS version of 1048576 characters cut to 255."), 1);
    EXPECT_EQ(warningCount("Interface name of 100000 characters cut to 255."), 1);
}

// A text the managers take from a tool's answer: `value`, after `before`
// in the answer to `command`, becomes 100,000 characters long (starting
// with the old value).
struct ToolTextCase
{
    const char* name;
    std::vector<std::string> command;
    const char* before;
    const char* value;
    const char* field;
};

void PrintTo(const ToolTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaemonToolText : public Daemon, public ::testing::WithParamInterface<ToolTextCase>
{
};

// The inventory the RMC receives holds the text's first 255 characters and
// no more of it; the log has one warning naming the field, however often
// the text was read.
TEST_P(DaemonToolText, IsCutTo255CharactersWithOneWarning)
{
    const ToolTextCase& c = GetParam();
    const std::string value = c.value;
    const std::string text = value + std::string(100000 - value.size(), 'z');
    generate();
    const std::string answerPath = "/sim/cmd/" + kyvtest::toolFixtureName(c.command);
    std::string answer = kyvtest::readFile(kyvtest::hostPath(answerPath));
    const std::string marked = std::string(c.before) + value;
    std::size_t at = answer.find(marked);
    ASSERT_NE(at, std::string::npos) << answerPath;
    ASSERT_EQ(answer.find(marked, at + 1), std::string::npos) << answerPath;
    answer.replace(at + marked.size() - value.size(), value.size(), text);
    kyvtest::writeHostFile(answerPath, answer);
    startReady();
    ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
    signal(SIGTERM);
    int status = wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;

    std::vector<std::string> texts;
    collectTexts(firstInventory(), texts);
    auto holding = [&texts](const std::string& part) {
        return std::count_if(texts.begin(), texts.end(),
                             [&part](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_GE(holding(text.substr(0, 255)), 1);
    EXPECT_EQ(holding(text.substr(0, 256)), 0);
    // The tool runner may hand the line on in pieces: the text cut is the
    // first of them.
    EXPECT_EQ(warningCount(std::string(c.field) + " of "), 1);
}

const std::vector<std::string> kNicList = {"localcli", "network", "nic", "list"};
const std::vector<std::string> kNvmeGet = {"esxcli", "nvme", "device", "get", "-A", "vmhba4"};

const ToolTextCase kToolTexts[] = {
    {"EthernetMacAddress", kNicList, "", "02:00:5e:10:00:01", "MAC address"},
    {"EthernetPciAddress", kNicList, "", "0000:3b:00.0", "Interface PCI address"},
    {"NvmeSerialNumber", kNvmeGet, "Serial Number: ", "EXS4NV0A0001", "NVMe serial number"},
    {"NvmeModelNumber", kNvmeGet, "Model Number: ", "EXNV1600MU", "NVMe model number"},
    {"NvmeFirmwareRevision", kNvmeGet, "Firmware Revision: ", "1.2.0", "NVMe firmware revision"},
    {"NvmePciAddress", {"esxcli", "hardware", "pci", "list"}, "Address: ", "0001:3b:00.0", "NVMe PCI address"},
    {"FibreChannelPciAddress",
     {"localcli", "hardware", "pci", "list"},
     "Address: ",
     "0000:5e:00.0",
     "Fibre Channel PCI address"},
};

INSTANTIATE_TEST_SUITE_P(Tools, DaemonToolText, ::testing::ValuesIn(kToolTexts), kyvtest::CaseName());
} // namespace
