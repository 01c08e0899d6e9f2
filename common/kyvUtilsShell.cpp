#include "common/kyvClock.h"
#include "common/kyvLog.h"
#include "common/kyvStopRequest.h"
#include "common/kyvUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char kTag[] = "KYV_UTILS";

// A host tool that runs longer than this (scaled, but never below a second)
// is taken to hang.
constexpr double kToolLimitSeconds = 300.0;
// A stop request leaves a tool this long to finish on its own.
constexpr std::chrono::milliseconds kStopGrace(1000);
// How often a running tool's clock and the stop request are looked at.
constexpr int kCheckMilliseconds = 100;
// Pieces as a 2048-byte fgets buffer gives them.
constexpr std::size_t kPieceLength = 2047;

// The signals the daemon handles or blocks go back to their defaults and are
// unblocked in the tool, as after a plain exec from a thread that blocks none.
constexpr int kDefaultSignals[] = {SIGTERM, SIGINT, SIGPIPE, SIGHUP, SIGSEGV, SIGABRT};

using SteadyClock = std::chrono::steady_clock;

// Splits standard output into fgets' pieces: at most 2047 characters, a
// line's newline kept, each cut at its first NUL as C text is.
class PieceCollector
{
public:
    void add(const char* data, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i)
        {
            current.push_back(data[i]);
            if (data[i] == '\n' || current.size() == kPieceLength)
            {
                flush();
            }
        }
    }
    void flush()
    {
        if (!current.empty())
        {
            pieces.emplace_back(current.c_str());
            current.clear();
        }
    }
    std::vector<std::string> pieces;

private:
    std::string current;
};

struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    explicit SpawnSetup(int writeEnd)
    {
        if (posix_spawn_file_actions_init(&actions) != 0)
        {
            return;
        }
        if (posix_spawnattr_init(&attributes) != 0)
        {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signalNumber : kDefaultSignals)
        {
            sigaddset(&defaults, signalNumber);
        }
        sigset_t none;
        sigemptyset(&none);
        ready = posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO) == 0 &&
                posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                                         POSIX_SPAWN_SETSIGMASK)) == 0 &&
                posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                posix_spawnattr_setsigmask(&attributes, &none) == 0;
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void logStartFailure(int error)
{
    KYV_LOG_DEBUG(kTag, "popen() failed! : %s", kyvUtils::getErrorDescription(error).c_str());
}

enum class RunEnd
{
    Exited,
    TimedOut,
    TooMuchOutput,
    Stopped,
};

// Reaps the shell without waiting past the run's deadline or the stop.
bool reap(pid_t child, int& status)
{
    for (;;)
    {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            return true;
        }
        if (done < 0 && errno != EINTR)
        {
            status = -1;
            return true;
        }
        if (done == 0)
        {
            return false;
        }
    }
}

void killGroup(pid_t child)
{
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

// A host tool that writes more than this is taken to be broken: the daemon
// is a 32-bit process, and the largest host's hardware list is well below
// it.
const std::size_t kyvUtils::toolOutputLimitBytes = 8u << 20;

bool kyvUtils::isWithinToolOutputLimit(std::size_t bytes, std::size_t pieces)
{
    return bytes <= toolOutputLimitBytes && pieces <= (toolOutputLimitBytes - bytes) / sizeof(std::string);
}

int kyvUtils::readToolOutputFile(const std::string& path, std::string& text)
{
    text.clear();
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        return errno != 0 ? errno : ENOENT;
    }
    int result = readToolOutputFile(descriptor, path, text);
    close(descriptor);
    return result;
}

int kyvUtils::readToolOutputFile(int descriptor, const std::string& path, std::string& text)
{
    text.clear();
    struct stat status;
    bool sized = fstat(descriptor, &status) == 0 && status.st_size >= 0;
    // A file that is too large by its size alone is not read at all.
    bool tooLarge = sized && static_cast<unsigned long long>(status.st_size) > toolOutputLimitBytes;
    if (sized && !tooLarge)
    {
        text.reserve(static_cast<std::size_t>(status.st_size));
    }
    // The lines it is split into: its newlines and a last line without one.
    std::size_t lines = 1;
    char buffer[65536];
    while (!tooLarge)
    {
        ssize_t got = read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got < 0)
        {
            return errno != 0 ? errno : EIO;
        }
        if (got == 0)
        {
            return 0;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        lines += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
        tooLarge = !isWithinToolOutputLimit(text.size(), lines);
    }
    std::string().swap(text);
    KYV_LOG_ERROR(kTag, "The file %s that a tool wrote is past its limit of %zu bytes and was not read.", path.c_str(),
                  toolOutputLimitBytes);
    return EFBIG;
}

std::vector<std::string> kyvUtils::runShellCommand(const std::string& command, int* exitStatus, int* startError)
{
    if (exitStatus != nullptr)
    {
        *exitStatus = -1;
    }
    int ignored = 0;
    int& failure = startError != nullptr ? *startError : ignored;
    failure = 0;
    KYV_LOG_DEBUG(kTag, "The command is %s", command.c_str());
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        failure = errno;
        logStartFailure(failure);
        return {};
    }
    pid_t child = -1;
    {
        SpawnSetup setup(ends[1]);
        if (!setup.ready)
        {
            close(ends[0]);
            close(ends[1]);
            failure = ENOMEM;
            logStartFailure(failure);
            return {};
        }
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        int error =
            posix_spawn(&child, "/bin/sh", &setup.actions, &setup.attributes, const_cast<char* const*>(argv), environ);
        close(ends[1]);
        if (error != 0)
        {
            close(ends[0]);
            failure = error;
            logStartFailure(failure);
            return {};
        }
    }

    const SteadyClock::time_point deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(kyvScaledTimeout(kToolLimitSeconds));
    SteadyClock::time_point stopDeadline = SteadyClock::time_point::max();
    PieceCollector output;
    std::size_t received = 0;
    bool open = true;
    bool reaped = false;
    int status = -1;
    int pause = 1;
    RunEnd end = RunEnd::Exited;
    while (!reaped)
    {
        SteadyClock::time_point now = SteadyClock::now();
        if (stopDeadline == SteadyClock::time_point::max() && kyvIsStopRequested())
        {
            stopDeadline = now + kStopGrace;
        }
        if (now >= deadline || now >= stopDeadline)
        {
            end = now >= deadline ? RunEnd::TimedOut : RunEnd::Stopped;
            break;
        }
        if (open)
        {
            pollfd wait{ends[0], POLLIN, 0};
            int ready = poll(&wait, 1, kCheckMilliseconds);
            if (ready <= 0)
            {
                continue;
            }
            char buffer[4096];
            ssize_t count = read(ends[0], buffer, sizeof(buffer));
            if (count > 0)
            {
                received += static_cast<std::size_t>(count);
                output.add(buffer, static_cast<std::size_t>(count));
                if (!kyvUtils::isWithinToolOutputLimit(received, output.pieces.size()))
                {
                    end = RunEnd::TooMuchOutput;
                    break;
                }
            }
            else if (count == 0 || errno != EINTR)
            {
                open = false;
            }
            continue;
        }
        // Output is over; the shell normally exits at once.
        reaped = reap(child, status);
        if (!reaped)
        {
            usleep(static_cast<useconds_t>(pause * 1000));
            pause = std::min(pause * 2, kCheckMilliseconds);
        }
    }
    close(ends[0]);
    if (!reaped)
    {
        killGroup(child);
        if (end == RunEnd::TimedOut)
        {
            KYV_LOG_ERROR(kTag, "The command %s ran past its limit of %.0f seconds and was ended.", command.c_str(),
                          kyvScaledTimeoutSeconds(kToolLimitSeconds));
        }
        else if (end == RunEnd::TooMuchOutput)
        {
            KYV_LOG_ERROR(kTag, "The command %s wrote more than its limit of %zu bytes and was ended.", command.c_str(),
                          kyvUtils::toolOutputLimitBytes);
        }
        else
        {
            KYV_LOG_WARNING(kTag, "The command %s was ended for the stop.", command.c_str());
        }
        return {};
    }
    output.flush();
    if (exitStatus != nullptr)
    {
        *exitStatus = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    }
    return output.pieces;
}

std::vector<std::string> kyvUtils::executeCliCommandAndFetchOutput(std::string command)
{
    return runShellCommand(command, nullptr);
}
