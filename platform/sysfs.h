#pragma once

#include "common/kyvAbi.h"

#include <cstdint>
#include <dirent.h>
#include <sys/time.h>

// Readers of small kernel attribute files (sysfs and the like) as text, raw
// bytes or numbers, directory-entry filters for scandir, whole-file and line
// readers, elapsed-time helpers and the port number of a network interface.
//
// Every path argument is the host's own path ("/sys/class/..."); the root
// prefix is put in front here, so callers never add it. No function keeps
// state, takes a lock or logs; failure shows only in the result. Every block
// returned is the caller's, released with free().

// Most a text or byte reader takes from one attribute (one read).
constexpr unsigned int kSysfsReadLimit = 4096;

// A whole file as ReadFile returns it: the data length, the data, then two
// NUL bytes.
struct KYV_FILE_BLOCK
{
    std::uint32_t length;
    char data[];
};
KYV_ASSERT_OFFSET(KYV_FILE_BLOCK, data, 4);

// The lines of a file as ReadFileLines returns it. Each line points into
// `file` (its line feed replaced by NUL); the caller frees `file` and the
// table.
struct KYV_FILE_LINES
{
    std::uint32_t count;
    KYV_FILE_BLOCK* file;
    char* line[];
};
KYV_ASSERT_OFFSETS(KYV_FILE_LINES, file, 4, 8);
KYV_ASSERT_OFFSETS(KYV_FILE_LINES, line, 8, 16);

// Elapsed-time record: the reading of the last call and the reference for
// the next difference, as gettimeofday gives them.
struct etime
{
    struct timeval current;
    struct timeval previous;
};

// Releases what scandir returned (nothing when count is negative).
void kyvFreeDirEntries(dirent** entries, int count);

extern "C"
{
    // The attribute's text up to its first line feed, NUL-terminated; null
    // when the file cannot be opened, nothing is read, the first byte is NUL
    // or memory runs out. At most kSysfsReadLimit bytes are read.
    char* get_sysfs_str(const char* path);

    // Exactly the bytes read (at most kSysfsReadLimit, NULs kept, no
    // terminator) and their number in *count; null, *count untouched, when
    // nothing is read.
    unsigned char* get_sysfs_buf(const char* path, unsigned* count);

    // Converts the attribute's text with one of the scan formats the readers
    // below use ("%llx", "%lx", "%x", "%hx", "%hhx", "%u", "%llu", "%d",
    // "%lld") into *value, whose type is the format's. 0 when a number was
    // converted, -1 otherwise. The number is read in 64 bits and reduced to
    // the format's width, so the result is the same in the 32-bit and the
    // 64-bit build.
    int _get_sysfs_numeric(const char* path, const char* format, void* value);

    // The attribute as a number, or the reader's error value (all ones of
    // its width; -1 for the signed ones) when there is none. "long" is kept
    // to 32 bits in both widths, as on the target.
    unsigned long long get_sysfs_llhex(const char* path);
    unsigned long get_sysfs_lhex(const char* path);
    unsigned int get_sysfs_ihex(const char* path);
    std::uint16_t get_sysfs_shex(const char* path);
    std::uint8_t get_sysfs_chex(const char* path);
    unsigned int get_sysfs_uint(const char* path);
    unsigned long long get_sysfs_ullong(const char* path);
    int get_sysfs_int(const char* path);
    long long get_sysfs_llong(const char* path);

    // scandir filters: non-zero keeps the entry.
    int file_select(const struct dirent* entry); // all but "." and ".."
    int pci_select(const struct dirent* entry);  // a PCI address, e.g. 0000:3b:00.0
    int proc_select(const struct dirent* entry); // a process directory (1-9 first)
    int enet_select(const struct dirent* entry); // an interface with a 6-byte address

    // The whole file; null for a null path, a file that cannot be opened, a
    // file too large for the length field or no memory.
    KYV_FILE_BLOCK* ReadFile(const char* path);
    // The lines of the file (text after the last line feed is not a line).
    KYV_FILE_LINES* ReadFileLines(const char* path);

    // System uptime in hundredths of a second, or 0.
    unsigned long long uptime(void);

    // Starts a measurement; the result of gettimeofday.
    int init_etime(struct etime* record);
    // Time since the previous call (or init_etime), in milliseconds or
    // microseconds; the reading becomes the reference for the next call.
    std::int32_t get_etime(struct etime* record);
    std::int32_t get_uetime(struct etime* record);

    // The interface's port number on its PCI device (1-based), or -1.
    int get_nic_port(const char* name);
}
