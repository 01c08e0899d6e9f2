#pragma once

#include <ctime>
#include <sys/stat.h>

// What a stat shows of a file's version: device, inode, size and
// modification time. A cache of a file's contents keeps them while the stamp
// stays the same. The modification time comes from a clock that advances by
// ticks (by whole seconds on some file systems): a rewrite within the tick
// of the one before, with the same size, leaves the whole stamp the same. So
// what was read is kept only when the file was older than a settling time
// by then; a file read sooner is read again at the next use.
struct kyvFileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {0, 0};

    kyvFileStamp() = default;
    explicit kyvFileStamp(const struct stat& status)
        : device(status.st_dev), inode(status.st_ino), size(status.st_size), modified(status.st_mtim)
    {
    }

    bool operator==(const kyvFileStamp& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
    bool operator!=(const kyvFileStamp& other) const { return !(*this == other); }

    // Whether what was read of the file at `readAt` (CLOCK_REALTIME, taken
    // before the read) may be kept for as long as the stamp stays the same.
    // A time without nanoseconds is taken for a file system that keeps
    // whole seconds.
    bool settledAt(const timespec& readAt) const
    {
        const long long margin = modified.tv_nsec == 0 ? 2000000000LL : 100000000LL;
        return nanoseconds(readAt) - nanoseconds(modified) > margin;
    }

    // The realtime clock, for settledAt.
    static timespec now()
    {
        timespec time = {0, 0};
        clock_gettime(CLOCK_REALTIME, &time);
        return time;
    }

private:
    static long long nanoseconds(const timespec& time)
    {
        return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
    }
};
