// Stand-in for the host's syslog daemon, for a daemon started as a program
// of its own: preloaded (LD_PRELOAD), it takes the C library's openlog,
// syslog and closelog and appends every message to
// $KYV_ROOT/sim/syslog.log as one record:
//   <monotonic nanoseconds> <priority> <length of the text>\n<text>\n
// The time is CLOCK_MONOTONIC, which the whole machine shares, so a test can
// put the lines in order with what other processes saw.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
void appendRecord(int priority, const char* format, va_list args)
{
    const char* root = std::getenv("KYV_ROOT");
    if (root == nullptr || *root == '\0')
    {
        return;
    }
    char text[8192];
    int length = std::vsnprintf(text, sizeof(text), format, args);
    if (length < 0)
    {
        return;
    }
    std::size_t size =
        static_cast<std::size_t>(length) < sizeof(text) ? static_cast<std::size_t>(length) : sizeof(text) - 1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char head[96];
    int headLength =
        std::snprintf(head, sizeof(head), "%lld %d %zu\n",
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, priority & 0x07, size);
    std::string record(head, static_cast<std::size_t>(headLength));
    record.append(text, size);
    record += "\n";
    std::string path = std::string(root) + "/sim/syslog.log";
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        return;
    }
    // One write per record, so records of several threads never mix.
    ssize_t written = write(fd, record.data(), record.size());
    (void)written;
    close(fd);
}
} // namespace

extern "C"
{
    __attribute__((visibility("default"))) void openlog(const char*, int, int) {}
    __attribute__((visibility("default"))) void closelog() {}

    __attribute__((visibility("default"))) void vsyslog(int priority, const char* format, va_list args)
    {
        appendRecord(priority, format, args);
    }

    __attribute__((visibility("default"))) void syslog(int priority, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        appendRecord(priority, format, args);
        va_end(args);
    }

    // The fortified forms the compiler may call instead.
    __attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        appendRecord(priority, format, args);
        va_end(args);
    }

    __attribute__((visibility("default"))) void __vsyslog_chk(int priority, int, const char* format, va_list args)
    {
        appendRecord(priority, format, args);
    }
}
