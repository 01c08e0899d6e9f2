#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// Helpers for tests that run in the simulated host root prepared by
// run-in-root.sh ($KYV_ROOT, tool stand-ins on PATH).
namespace kyvtest
{

// The simulated root, and a host path inside it.
std::string root();
std::string hostPath(const std::string& path);

// Writes a file at a host path (parents made as needed).
void writeHostFile(const std::string& path, const std::string& content, mode_t mode = 0644);
// The same in one step: a new file renamed over the old one, so a program
// reading it meanwhile finds the old text or the new, never a part.
void replaceHostFile(const std::string& path, const std::string& content);
// Reads a file by its real path; empty when it cannot be read.
std::string readFile(const std::string& realPath);
bool hostFileExists(const std::string& path);
// Makes a directory at a host path (parents made as needed).
void makeHostDirectory(const std::string& path);
// Makes a symbolic link at a host path whose target text is `target`
// (relative, or a host path that the system resolves as it stands).
void makeHostLink(const std::string& path, const std::string& target);

// The fixture name the tool stand-in looks for, from the command's words.
std::string toolFixtureName(const std::vector<std::string>& words);
// Makes the tool stand-in answer `words` (e.g. {"localcli", "network", "nic",
// "list"}) with this output, exit status and error text.
void setToolAnswer(const std::vector<std::string>& words, const std::string& output, int exitStatus = 0,
                   const std::string& errorText = "");
// Makes it wait before answering.
void setToolDelay(const std::vector<std::string>& words, double seconds);
// Makes it write its answer `times` times over.
void setToolRepeat(const std::vector<std::string>& words, long long times);
// Removes the answer, so the tool reports an unknown command.
void removeToolAnswer(const std::vector<std::string>& words);

// Whether this process's SIGINT handler stays in place while `run`, on a
// thread of its own, runs the tool command `words` (made to take 0.3 s;
// its answer is the caller's) and after `run` returned. A handler of the
// test's is installed for the while and the old one put back; false also
// when the tool was never run. For commands run through the shell, which
// must not ignore the daemon's stop signals meanwhile nor undo its handlers.
bool stopSignalStaysHandledWhile(const std::vector<std::string>& words, const std::function<void()>& run);

// Threads under test often report nothing to wait on but their effects:
// looks at `condition` every millisecond until it holds (true) or `seconds`
// have passed (false).
bool eventually(const std::function<bool()>& condition, double seconds = 10);

// Lines of $KYV_ROOT/sim/calls.log, and how many start with `prefix`.
std::vector<std::string> toolCalls();
int countToolCalls(const std::string& prefix);

// Every line that reached syslog (the logger with a syslog location, and
// the foundation's direct reports) is captured here instead.
struct LogLine
{
    int priority;
    std::string text;
};
std::vector<LogLine> logLines();
bool logContains(const std::string& text);
int logCount(const std::string& text);
// Whether a line of this syslog priority (LOG_DEBUG, LOG_WARNING, ...) holds `text`.
bool logContainsAt(int priority, const std::string& text);
void clearLog();
// Runs `observer` on every line as it is captured, on the thread that logs it
// and before that thread goes on (an empty one ends it). It must not log.
void observeLogLines(std::function<void(const LogLine&)> observer);

// While one of these lives, the process can open no further descriptor (the
// soft limit is lowered and what is left is taken), so popen, pipe and open
// fail with "Too many open files". Everything is given back at its end.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors();
    ~NoFreeDescriptors();
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> held_;
};

// A made-up interface address list behind the foundation's seam, so host
// facts can be shown with lists a test makes up. Install it before threads
// that read the list start; uninstall it at the end of the test.
struct FakeInterface
{
    std::string name;
    int family; // AF_INET, AF_INET6, or AF_UNSPEC for an entry without address
    std::string address;
};
void installFakeInterfaces(const std::vector<FakeInterface>& interfaces = {});
void uninstallFakeInterfaces();
void setFakeInterfaces(const std::vector<FakeInterface>& interfaces);
// While set, reading the list fails with ENOMEM.
void setFakeInterfacesFail(bool fails);
// How often the list was read since it was installed.
int fakeInterfaceReads();

// Names the instances of a case table after each case's `name` member:
// INSTANTIATE_TEST_SUITE_P(Files, ConfigFile, ValuesIn(kCases), kyvtest::CaseName());
struct CaseName
{
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& param) const
    {
        return param.param.name;
    }
};

// A host with one Fibre Channel adapter ("fc-0") behind the stand-in vendor
// library: hba.conf and the library's fixture. Tests that use it depend on
// the kyvsim-hba target.
void writeOneFibreChannelAdapter();

// Directory of the tool stand-ins and other simulated programs.
std::string simBinDir();
// Build directory, for stand-in libraries and programs.
std::string buildDir();
// Directory of the stand-in shared libraries (build/sim/lib).
std::string simLibDir();
std::string sourceDir();
// The text of a file of tests/fixtures/ in the source tree.
std::string fixtureText(const std::string& name);

} // namespace kyvtest
