/*
 * Keeps a test's simulated world in two places: files under $KYV_ROOT, and process-wide state for
 * captured log lines and a made-up interface list. A static object hooks the log sink during
 * start-up, so lines are collected without a call from the test, while the interface list takes
 * effect only once installed. A tool's answer is a base file named after its words, with optional
 * neighbours such as .rc and .delay; its calls are found again by reading calls.log. Log state and
 * interface state each have their own mutex, because threads under test reach them while the test
 * looks on.
 */
#include "support/kyvTestSupport.h"

#include "common/kyvInterfaceAddresses.h"
#include "common/kyvSyslog.h"
#include "sim/bin/kyvsimToolName.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The sanitizer build's UndefinedBehaviorSanitizer reads its options from
// /proc when it first reports: in a test that has taken every descriptor
// it finds none but these, which still make its report end the process.
// The options of the environment (tests/support/run-in-root.sh) come after.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

namespace kyvtest
{
namespace
{
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: the library's singletons log while the process exits,
// after this program's own statics are gone.
std::vector<LogLine>& capturedLines()
{
    static std::vector<LogLine>* lines = new std::vector<LogLine>;
    return *lines;
}

// Left undestroyed like the lines, since captureSink consults it for each line, even during exit.
// Read and set it only under logMutex.
std::function<void(const LogLine&)>& lineObserver()
{
    static std::function<void(const LogLine&)>* observer = new std::function<void(const LogLine&)>;
    return *observer;
}

// The observer runs with logMutex held, so it must not call logLines, logCount or the other log
// helpers either: they would lock the same non-recursive mutex again. The line it receives is an
// element of the vector, so it must copy whatever it wants to keep.
void captureSink(int priority, const char* text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    capturedLines().push_back(LogLine{priority, text});
    if (lineObserver())
    {
        lineObserver()(capturedLines().back());
    }
    if (std::getenv("KYV_TEST_ECHO_LOG") != nullptr)
    {
        std::fprintf(stderr, "syslog<%d> %s", priority, text);
    }
}

struct InstallCapture
{
    InstallCapture() { kyvSetSyslogSink(captureSink); }
} installCapture;

// Creates each directory that ends before a slash, never the last component: "/r/etc/a.conf" makes
// "/r" and "/r/etc". The search starts at 1 to skip the leading slash, and directories that
// already exist just make mkdir fail harmlessly.
void makeParents(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

std::string envOrEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The mutex guards the other three members. Failed reads are counted too.
struct FakeInterfaceState
{
    std::mutex mutex;
    std::vector<FakeInterface> interfaces;
    bool fails = false;
    int reads = 0;
};

FakeInterfaceState& fakeInterfaces()
{
    static FakeInterfaceState state;
    return state;
}

// Entry, address and name share one allocation, so one delete frees them all. The entry points
// into its own node, which therefore must not be copied or moved.
struct FakeInterfaceNode
{
    ifaddrs entry; // first, so a list entry leads back to its node
    sockaddr_storage address;
    char name[IFNAMSIZ];
};

// Follows the getifaddrs contract: 0 with a list, or -1 with errno set and the list null.
int makeFakeInterfaceList(ifaddrs** list)
{
    FakeInterfaceState& state = fakeInterfaces();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.reads;
    *list = nullptr;
    if (state.fails)
    {
        errno = ENOMEM;
        return -1;
    }
    // Points at the pointer to fill next: first the caller's, then the last node's ifa_next. The
    // first entry needs no special case, and an empty list stays null.
    ifaddrs** next = list;
    for (const FakeInterface& i : state.interfaces)
    {
        // The braces zero the node, which ends the list after the last entry and leaves ifa_addr
        // null for an AF_UNSPEC one.
        FakeInterfaceNode* node = new FakeInterfaceNode{};
        std::snprintf(node->name, sizeof(node->name), "%s", i.name.c_str());
        node->entry.ifa_name = node->name;
        if (i.family == AF_INET)
        {
            auto* in = reinterpret_cast<sockaddr_in*>(&node->address);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, i.address.c_str(), &in->sin_addr);
            node->entry.ifa_addr = reinterpret_cast<sockaddr*>(in);
        }
        else if (i.family == AF_INET6)
        {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&node->address);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, i.address.c_str(), &in6->sin6_addr);
            node->entry.ifa_addr = reinterpret_cast<sockaddr*>(in6);
        }
        *next = &node->entry;
        next = &node->entry.ifa_next;
    }
    return 0;
}

void freeFakeInterfaceList(ifaddrs* list)
{
    while (list != nullptr)
    {
        // The link lives inside the node, so it has to be read before the delete.
        ifaddrs* following = list->ifa_next;
        delete reinterpret_cast<FakeInterfaceNode*>(list);
        list = following;
    }
}
} // namespace

// State is reset before the source is switched, so a reader coming through the new source finds
// the new list and a count from 0.
void installFakeInterfaces(const std::vector<FakeInterface>& interfaces)
{
    {
        FakeInterfaceState& state = fakeInterfaces();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.interfaces = interfaces;
        state.fails = false;
        state.reads = 0;
    }
    kyvSetInterfaceAddressSource(makeFakeInterfaceList, freeFakeInterfaceList);
}

void uninstallFakeInterfaces()
{
    kyvSetInterfaceAddressSource(nullptr, nullptr);
}

// Unlike installing, this keeps the read count and the failure setting, so a list can change in
// the middle of a test.
void setFakeInterfaces(const std::vector<FakeInterface>& interfaces)
{
    FakeInterfaceState& state = fakeInterfaces();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.interfaces = interfaces;
}

void setFakeInterfacesFail(bool fails)
{
    FakeInterfaceState& state = fakeInterfaces();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.fails = fails;
}

int fakeInterfaceReads()
{
    FakeInterfaceState& state = fakeInterfaces();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.reads;
}

std::string root()
{
    return envOrEmpty("KYV_ROOT");
}

std::string hostPath(const std::string& path)
{
    return root() + path;
}

void writeHostFile(const std::string& path, const std::string& content, mode_t mode)
{
    std::string real = hostPath(path);
    makeParents(real);
    {
        std::ofstream file(real, std::ios::binary | std::ios::trunc);
        file << content;
    }
    // Sets the exact mode, which creation alone would not: the umask trims it, and an existing
    // file keeps its old one.
    chmod(real.c_str(), mode);
}

void replaceHostFile(const std::string& path, const std::string& content)
{
    std::string real = hostPath(path);
    // Staged beside the target so that the rename stays within one file system, where it is
    // atomic. The inner block closes the stream first, so the full text is written out before the
    // new name appears.
    std::string staged = real + ".new";
    makeParents(real);
    {
        std::ofstream file(staged, std::ios::binary | std::ios::trunc);
        file << content;
    }
    ASSERT_EQ(std::rename(staged.c_str(), real.c_str()), 0) << real << ": " << std::strerror(errno);
}

std::string readFile(const std::string& realPath)
{
    std::ifstream file(realPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool hostFileExists(const std::string& path)
{
    struct stat info
    {
    };
    // lstat looks at the link itself, so a dangling symbolic link counts as existing.
    return lstat(hostPath(path).c_str(), &info) == 0;
}

void makeHostDirectory(const std::string& path)
{
    std::string real = hostPath(path);
    // The added slash makes the last name count as a parent too, so it is created with the rest.
    makeParents(real + "/");
}

void makeHostLink(const std::string& path, const std::string& target)
{
    std::string real = hostPath(path);
    makeParents(real);
    // symlink fails when the name is taken, so an earlier file or link goes first.
    std::remove(real.c_str());
    if (symlink(target.c_str(), real.c_str()) != 0)
    {
        std::fprintf(stderr, "cannot make the link %s -> %s\n", real.c_str(), target.c_str());
    }
}

std::string toolFixtureName(const std::vector<std::string>& words)
{
    return kyvsimFixtureName(words);
}

void setToolAnswer(const std::vector<std::string>& words, const std::string& output, int exitStatus,
                   const std::string& errorText)
{
    std::string base = "/sim/cmd/" + toolFixtureName(words);
    writeHostFile(base, output);
    // Status 0 and empty error text are expressed by having no file, so those of an earlier answer
    // must go. A delay or repeat set before stays in force.
    std::remove(hostPath(base + ".rc").c_str());
    std::remove(hostPath(base + ".err").c_str());
    if (exitStatus != 0)
    {
        writeHostFile(base + ".rc", std::to_string(exitStatus));
    }
    if (!errorText.empty())
    {
        writeHostFile(base + ".err", errorText);
    }
}

namespace
{
void onTestInterrupt(int) {}
} // namespace

bool eventually(const std::function<bool()>& condition, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(seconds));
    // The condition is looked at before the clock, so even 0 seconds gives it one chance.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Samples the SIGINT handler twice, once while the tool is held up by its delay and once after the
// thread has ended, and expects the test's own handler both times. The delay file remains
// afterwards; removeToolAnswer deletes it.
bool stopSignalStaysHandledWhile(const std::vector<std::string>& words, const std::function<void()>& run)
{
    struct sigaction mine = {};
    mine.sa_handler = onTestInterrupt;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved = {};
    if (sigaction(SIGINT, &mine, &saved) != 0)
    {
        return false;
    }
    setToolDelay(words, 0.3);
    // Joins the words with spaces to match the start of a line in calls.log: {"localcli",
    // "network"} becomes "localcli network". Earlier calls starting the same way count as well, so
    // the log should hold none when this begins.
    std::string call = words.empty() ? std::string() : words[0];
    for (std::size_t i = 1; i < words.size(); ++i)
    {
        call += " " + words[i];
    }
    std::thread running(run);
    // The stand-in writes its call down before it waits.
    eventually([&call] { return countToolCalls(call) != 0; });
    struct sigaction during = {};
    // A null new action only reads the handler in place.
    sigaction(SIGINT, nullptr, &during);
    running.join();
    struct sigaction after = {};
    // Restores the old handler and, in the same call, fetches the one that run left behind. It
    // comes after the join so that run can no longer change it.
    sigaction(SIGINT, &saved, &after);
    return countToolCalls(call) > 0 && during.sa_handler == &onTestInterrupt && after.sa_handler == &onTestInterrupt;
}

void setToolDelay(const std::vector<std::string>& words, double seconds)
{
    writeHostFile("/sim/cmd/" + toolFixtureName(words) + ".delay", std::to_string(seconds));
}

void setToolRepeat(const std::vector<std::string>& words, long long times)
{
    writeHostFile("/sim/cmd/" + toolFixtureName(words) + ".repeat", std::to_string(times));
}

void removeToolAnswer(const std::vector<std::string>& words)
{
    std::string base = hostPath("/sim/cmd/" + toolFixtureName(words));
    // The empty suffix stands for the base file, the answer's output.
    for (const char* suffix : {"", ".rc", ".err", ".delay", ".repeat"})
    {
        std::remove((base + suffix).c_str());
    }
}

std::vector<std::string> toolCalls()
{
    std::vector<std::string> lines;
    std::ifstream file(hostPath("/sim/calls.log"));
    for (std::string line; std::getline(file, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

int countToolCalls(const std::string& prefix)
{
    int count = 0;
    for (const std::string& line : toolCalls())
    {
        // A plain text prefix, not whole words: "localcli net" also counts "localcli network nic
        // list", and an empty prefix counts every line.
        if (line.compare(0, prefix.size(), prefix) == 0)
        {
            ++count;
        }
    }
    return count;
}

std::vector<LogLine> logLines()
{
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // logging.
    std::lock_guard<std::mutex> lock(logMutex());
    return capturedLines();
}

bool logContains(const std::string& text)
{
    // logCount takes logMutex itself, so it must not be held here.
    return logCount(text) > 0;
}

int logCount(const std::string& text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    int count = 0;
    for (const LogLine& line : capturedLines())
    {
        if (line.text.find(text) != std::string::npos)
        {
            ++count;
        }
    }
    return count;
}

bool logContainsAt(int priority, const std::string& text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    for (const LogLine& line : capturedLines())
    {
        if (line.priority == priority && line.text.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    capturedLines().clear();
}

void observeLogLines(std::function<void(const LogLine&)> observer)
{
    std::lock_guard<std::mutex> lock(logMutex());
    lineObserver() = std::move(observer);
}

// Lowering the soft limit to 64 keeps the number of opens small. Descriptors already open at
// higher numbers keep working; the loop takes each free one below the limit until open fails.
NoFreeDescriptors::NoFreeDescriptors()
{
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit tight = saved_;
    tight.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &tight);
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
    {
        held_.push_back(fd);
    }
}

NoFreeDescriptors::~NoFreeDescriptors()
{
    for (int fd : held_)
    {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved_);
}

std::string simBinDir()
{
    return envOrEmpty("KYV_SIM_BIN");
}

std::string buildDir()
{
    return envOrEmpty("KYV_BUILD_DIR");
}

std::string simLibDir()
{
    return buildDir() + "/sim/lib";
}

std::string sourceDir()
{
    return envOrEmpty("KYV_SOURCE_DIR");
}

std::string fixtureText(const std::string& name)
{
    return readFile(sourceDir() + "/tests/fixtures/" + name);
}

void writeOneFibreChannelAdapter()
{
    // The library is named by its real path in the build directory, while both files are written
    // inside the simulated root.
    writeHostFile("/etc/config/qel/kyv/hba.conf", "fc\t" + simLibDir() + "/libkyvsim-hba.so\n");
    writeHostFile("/sim/hba/libkyvsim-hba.json", R"({"adapters": [{"name": "fc-0"}]})");
}

} // namespace kyvtest
