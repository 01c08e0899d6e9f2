#include "executive/criticalErrorHandler.h"

#include "common/Logger.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <sstream>
#include <string>
#include <ucontext.h>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "KYV_EXEC";
constexpr int kMaxFrames = 50;
// The report may take this long. A crash inside the allocator leaves its
// lock held, and the report's own allocations then wait for it forever: the
// watchdog ends the process by the original signal instead.
constexpr int kReportSeconds = 3;

sem_t reportStarted;
std::atomic<int> crashSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the crash signal is stored in a signal handler");

void* watchReport(void*)
{
    // Only the crash signals reach this thread, so the one sent below is
    // taken here even while the crashing thread still blocks it.
    sigset_t mask;
    sigfillset(&mask);
    sigdelset(&mask, SIGSEGV);
    sigdelset(&mask, SIGABRT);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    while (sem_wait(&reportStarted) != 0)
    {
    }
    timespec left{kReportSeconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
    int signalNumber = crashSignal.load();
    struct sigaction byDefault
    {
    };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    kill(getpid(), signalNumber);
    return nullptr;
}

bool startWatchdog()
{
    static bool started = false;
    if (started)
    {
        return true;
    }
    if (sem_init(&reportStarted, 0, 0) != 0)
    {
        return false;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, watchReport, nullptr);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        errno = error;
        return false;
    }
    started = true;
    return true;
}

// The first back-trace loads the unwinder (a shared library) and the first
// signal description may load message catalogues: both happen here, at
// installation, rather than inside the handler.
void preloadBacktraceMachinery()
{
    static bool loaded = false;
    if (loaded)
    {
        return;
    }
    void* frames[2];
    int count = backtrace(frames, 2);
    char** symbols = backtrace_symbols(frames, count);
    std::free(symbols);
    (void)strsignal(SIGSEGV);
    (void)strsignal(SIGABRT);
    loaded = true;
}

void* interruptedInstruction(void* context)
{
    if (context == nullptr)
    {
        return nullptr;
    }
    const ucontext_t* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(machine->uc_mcontext.pc);
#else
    (void)machine;
    return nullptr;
#endif
}

// The logger's lock may be held by the code the signal interrupted: the
// entries never wait for it.
void logEntry(CPlusPlusLogging::LOG_LEVEL level, const std::string& text, int line)
{
    CPlusPlusLogging::Logger::getInstance()->logWithoutWaiting(level, text, kTag, line);
}
} // namespace

bool installCriticalErrorHandler(int signalNumber)
{
    preloadBacktraceMachinery();
    if (!startWatchdog())
    {
        return false;
    }
    struct sigaction action
    {
    };
    action.sa_sigaction = criticalErrorHandler;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr) == 0;
}

void criticalErrorHandler(int signalNumber, siginfo_t* info, void* context)
{
    int expected = 0;
    if (crashSignal.compare_exchange_strong(expected, signalNumber))
    {
        sem_post(&reportStarted);
    }
    logEntry(CPlusPlusLogging::LOG_LEVEL_ERROR, "Encountered unhandled exception.", __LINE__);

    void* callerAddress = interruptedInstruction(context);
    void* faultAddress = info != nullptr ? info->si_addr : nullptr;

    std::ostringstream report;
    report << "*** [PID " << getpid() << "] Signal " << signalNumber << " " << strsignal(signalNumber)
           << ", address is " << faultAddress << " from " << callerAddress << " ***\n";

    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    if (count <= 0)
    {
        logEntry(CPlusPlusLogging::LOG_LEVEL_DEBUG, "No addresses returned by backtrace(). Using caller's address.",
                 __LINE__);
        frames[0] = callerAddress;
        count = 1;
    }
    char** symbols = backtrace_symbols(frames, count);
    if (symbols != nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            report << "    [bt]: (" << i << ") " << symbols[i] << "\n";
        }
        std::free(symbols);
    }
    logEntry(CPlusPlusLogging::LOG_LEVEL_ERROR, report.str(), __LINE__);

    // The signal is blocked while its handler runs and its disposition is
    // the default one again: unblocked and raised, it ends the process.
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
    raise(signalNumber);
}
