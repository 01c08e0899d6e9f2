#pragma once

// Helpers of the fuzz harnesses (fuzz/<name>.cpp) beside kyvFuzzQuiet.h.
// Header-only, so a harness is still one source file.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// Ends the run like a crash when an invariant of the code under test fails,
// so libFuzzer keeps the input that broke it.
#define KYVFUZZ_CHECK(condition)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace kyvfuzz
{

// For code that reads a file by its path: the input as an in-memory file,
// rewritten for every input, and the path under which it reads.
inline std::string inputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("kyvfuzz-input", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0)
    {
        std::perror("kyvfuzz input file");
        std::abort();
    }
    std::size_t written = 0;
    while (written < size)
    {
        ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            std::perror("kyvfuzz input file");
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// The input as a tool's output reaches its parsers: the runner's pieces,
// lines with their newline kept.
inline std::vector<std::string> outputPieces(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < input.size();)
    {
        std::size_t end = input.find('\n', start);
        end = (end == std::string::npos) ? input.size() : end + 1;
        lines.push_back(input.substr(start, end - start));
        start = end;
    }
    return lines;
}

} // namespace kyvfuzz
