#include "executive/criticalErrorHandler.h"
#include "common/Logger.h"
#include "support/kyvTestSupport.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Outside the anonymous namespace, like the functions that take it, which
// are not inlined and are exported (the test exports its symbols) so that
// the frames show their names.
enum class Crash
{
    BadWrite,  // SIGSEGV at address 0x10
    Abort,     // SIGABRT
    DeepStack, // SIGSEGV below 80 frames of recursion
    Heap,      // SIGABRT from the allocator, which found its heap damaged
};

namespace
{
struct CrashCase
{
    const char* name;
    Crash crash;
    bool installed;
    bool onThread;
    bool loggerLockHeld;
    int signal;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

void crashNow(Crash crash);
void abortNow();
void segvNow();
int recurseThenCrash(int depth);

__attribute__((noinline)) void abortNow()
{
    std::abort();
}

__attribute__((noinline)) void segvNow()
{
    volatile std::uintptr_t bad = 0x10;
    *reinterpret_cast<volatile int*>(bad) = 1;
}

// Each through a pointer the compiler cannot see through, so every frame
// stays a frame of its own.
void (*volatile abortCall)() = abortNow;
void (*volatile segvCall)() = segvNow;
int (*volatile recurseCall)(int) = recurseThenCrash;

void* (*volatile mallocCall)(std::size_t) = std::malloc;

// The allocator aborts inside its own bookkeeping: a block's neighbour, the
// top of the heap, is overwritten, and the next request that takes from the
// top finds it damaged.
__attribute__((noinline)) void damageTheHeap()
{
    char* block = static_cast<char*>(mallocCall(4000));
    std::memset(block + 4000, 0xff, 16);
    mallocCall(60000);
}

__attribute__((noinline)) void crashNow(Crash crash)
{
    if (crash == Crash::Heap)
    {
        damageTheHeap();
    }
    if (crash == Crash::Abort)
    {
        abortCall();
    }
    segvCall();
}

__attribute__((noinline)) int recurseThenCrash(int depth)
{
    if (depth == 0)
    {
        crashNow(Crash::BadWrite);
        return 0;
    }
    return recurseCall(depth - 1) + 1;
}

namespace
{

void crashOnThread(Crash crash)
{
    if (crash == Crash::DeepStack)
    {
        recurseThenCrash(80);
    }
    crashNow(crash);
}

// The child's log: the captured syslog lines echoed to its standard error,
// which goes to this file.
std::string childLogPath()
{
    return kyvtest::hostPath("/child.log");
}

[[noreturn]] void runChild(const CrashCase& c)
{
    int fd = open(childLogPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    setenv("KYV_TEST_ECHO_LOG", "1", 1);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A hang in the handler ends the child by SIGALRM, which the parent
    // reports, instead of holding up the suite.
    alarm(20);
    if (c.installed && !(installCriticalErrorHandler(SIGSEGV) && installCriticalErrorHandler(SIGABRT)))
    {
        _exit(3);
    }
    if (!c.installed)
    {
        // The default actions, also under a sanitizer that took them over.
        signal(SIGSEGV, SIG_DFL);
        signal(SIGABRT, SIG_DFL);
    }
    if (c.loggerLockHeld)
    {
        CPlusPlusLogging::Logger::getInstance()->lock();
    }
    if (c.onThread)
    {
        std::thread thread(crashOnThread, c.crash);
        thread.join();
    }
    else
    {
        crashOnThread(c.crash);
    }
    _exit(4);
}

// The log records of the child: each begins with "syslog<priority> ".
std::vector<std::string> records(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);)
    {
        if (line.rfind("syslog<", 0) == 0)
        {
            out.push_back(line + "\n");
        }
        else if (!out.empty())
        {
            out.back() += line + "\n";
        }
    }
    return out;
}

class CrashHandler : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(CrashHandler, LogsTheCrashAndEndsByTheSignal)
{
    const CrashCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    if (c.crash == Crash::Heap)
    {
        GTEST_SKIP() << "The address sanitizer's allocator reports the corruption itself; "
                        "the C library's abort on a corrupted heap never comes.";
    }
#endif
    // The library writes its first lines while it loads; only the crash's count.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        runChild(c);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    std::string log = kyvtest::readFile(childLogPath());
    if (!c.installed)
    {
        EXPECT_EQ(log.find("Encountered unhandled exception."), std::string::npos) << log;
        EXPECT_EQ(log.find("[bt]"), std::string::npos) << log;
        return;
    }

    std::vector<std::string> entries = records(log);
    if (c.crash == Crash::Heap)
    {
        // The allocator's lock may hold the report up: whatever of it could
        // be written comes in order, and the signal ends the process in any
        // case (the child's alarm would end a hang by SIGALRM).
        ASSERT_LE(entries.size(), 2u) << log;
        if (!entries.empty())
        {
            EXPECT_NE(entries[0].find("KYV_EXEC: Encountered unhandled exception."), std::string::npos) << log;
        }
        return;
    }
    ASSERT_EQ(entries.size(), 2u) << log;
    EXPECT_TRUE(std::regex_match(entries[0], std::regex("syslog<3> \\[ERROR\\]   [0-9]{3,} KYV_EXEC: Encountered "
                                                        "unhandled exception\\.\n")))
        << entries[0];

    std::istringstream report(entries[1]);
    std::string first;
    std::getline(report, first);
    std::string address = c.crash == Crash::Abort ? "(0x[0-9a-f]+|0)" : "0x10";
    std::regex firstLine("syslog<3> \\[ERROR\\]   [0-9]{3,} KYV_EXEC: \\*\\*\\* \\[PID " + std::to_string(child) +
                         "\\] Signal " + std::to_string(c.signal) + " " + strsignal(c.signal) + ", address is " +
                         address + " from 0x[0-9a-f]+ \\*\\*\\*");
    EXPECT_TRUE(std::regex_match(first, firstLine)) << first;

    std::vector<std::string> frames;
    for (std::string line; std::getline(report, line) && !line.empty();)
    {
        frames.push_back(line);
    }
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        std::string prefix = "    [bt]: (" + std::to_string(i) + ") ";
        EXPECT_EQ(frames[i].rfind(prefix, 0), 0u) << frames[i];
    }
    std::string stack = entries[1];
    // A frame of the code that crashed (a tail call may leave out its caller).
    EXPECT_TRUE(std::regex_search(stack, std::regex("\\((_Z8crashNow5Crash|_Z7segvNowv)\\+"))) << stack;
    if (c.crash == Crash::DeepStack)
    {
        EXPECT_EQ(frames.size(), 50u);
    }
    else
    {
        EXPECT_LT(frames.size(), 50u);
        // The stack is the crashing thread's own.
        EXPECT_EQ(stack.find("(main+") == std::string::npos, c.onThread) << stack;
    }
}

const CrashCase kCrashes[] = {
    {"SegvOnMain", Crash::BadWrite, true, false, false, SIGSEGV},
    {"AbortOnMain", Crash::Abort, true, false, false, SIGABRT},
    {"SegvOnThread", Crash::BadWrite, true, true, false, SIGSEGV},
    {"AbortOnThread", Crash::Abort, true, true, false, SIGABRT},
    {"SegvDeepStackKeepsFifty", Crash::DeepStack, true, true, false, SIGSEGV},
    {"SegvWhileLoggerLockHeld", Crash::BadWrite, true, false, true, SIGSEGV},
    {"AbortInTheAllocator", Crash::Heap, true, true, false, SIGABRT},
    {"SegvNotInstalled", Crash::BadWrite, false, false, false, SIGSEGV},
    {"AbortNotInstalled", Crash::Abort, false, true, false, SIGABRT},
};

INSTANTIATE_TEST_SUITE_P(Crashes, CrashHandler, ::testing::ValuesIn(kCrashes), kyvtest::CaseName());

TEST(CrashHandlerInstallation, SetsResetHandAndSigInfo)
{
    ASSERT_TRUE(installCriticalErrorHandler(SIGSEGV));
    struct sigaction action
    {
    };
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &action), 0);
    EXPECT_EQ(action.sa_sigaction, &criticalErrorHandler);
    EXPECT_EQ(action.sa_flags & (SA_SIGINFO | SA_RESETHAND), SA_SIGINFO | SA_RESETHAND);
    EXPECT_EQ(action.sa_flags & SA_NODEFER, 0);
    errno = 0;
    EXPECT_FALSE(installCriticalErrorHandler(SIGKILL));
    EXPECT_EQ(errno, EINVAL);
    signal(SIGSEGV, SIG_DFL);
}
} // namespace
