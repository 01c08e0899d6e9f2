// CPU time of every process a daemon starts, for the benchmarks. Preloaded
// (LD_PRELOAD) into the daemon, it is inherited by the shells and tools the
// daemon runs; each process that loaded it appends, as it exits normally,
// one line to the file named by $KYV_SIM_CPU_LOG (at exit, or at _exit,
// which the shell ends with):
//   <pid> <parent pid> <CPU microseconds, user and system> <program name>
// A process that replaced itself by exec reports once, under its last
// program, with the time of both; a process ended by a signal reports
// nothing. The daemon itself reports too, at its own exit.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

extern char* program_invocation_short_name;

namespace
{
bool reported = false;

void reportCpuTime()
{
    const char* path = std::getenv("KYV_SIM_CPU_LOG");
    if (reported || path == nullptr || *path == '\0')
    {
        return;
    }
    reported = true;
    int saved = errno;
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
    {
        long long micros = (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000LL +
                           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        char line[512];
        int length = std::snprintf(line, sizeof(line), "%ld %ld %lld %s\n", static_cast<long>(getpid()),
                                   static_cast<long>(getppid()), micros, program_invocation_short_name);
        int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0 && length > 0)
        {
            // One write, so lines of processes ending at once do not mix.
            ssize_t written = write(file, line, static_cast<std::size_t>(std::min(length, 511)));
            (void)written;
        }
        if (file >= 0)
        {
            close(file);
        }
    }
    errno = saved;
}

__attribute__((destructor)) void reportAtExit()
{
    reportCpuTime();
}
} // namespace

extern "C" __attribute__((visibility("default"), noreturn)) void _exit(int status)
{
    reportCpuTime();
    using Exit = void (*)(int);
    auto next = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "_exit"));
    if (next != nullptr)
    {
        next(status);
    }
    _Exit(status);
}
