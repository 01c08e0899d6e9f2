// The simulated RMC as a program, for the demo and end-to-end runs:
//   kyvsim-rmc --socket PATH --log FILE [--doorbell TEXT] [--doorbell-file PATH]
//              [--fault KIND@WHERE[:ARG...]]... [--answer NETFN:CMD:HEX]... [--max-length BYTES]
// Prints one "listening" line on standard output once the socket is ready,
// serves until SIGTERM or SIGINT, then removes the socket.
#include "kyvsimRmc.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

namespace
{
void usage()
{
    std::fprintf(stderr, "usage: kyvsim-rmc --socket PATH --log FILE [--doorbell TEXT] [--doorbell-file PATH]\n"
                         "                  [--fault KIND@WHERE[:ARG...]]... [--answer NETFN:CMD:HEX]...\n"
                         "                  [--max-length BYTES]\n"
                         "faults: status@K:STATUS:EXIT fail@K cc-only@K cc@K:CODE short@K:BYTES\n"
                         "        delay@K:SECONDS no-answer@K   (K: frame number, * or doorbell)\n");
}
} // namespace

int main(int argc, char** argv)
{
    kyvsimRmcOptions options;
    // It may serve a daemon for days: the log file is the record.
    options.keepRecords = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string option = argv[i];
        if (i + 1 >= argc)
        {
            usage();
            return 2;
        }
        std::string value = argv[++i];
        std::string error;
        if (option == "--socket")
        {
            options.socketPath = value;
        }
        else if (option == "--log")
        {
            options.logPath = value;
        }
        else if (option == "--doorbell")
        {
            options.doorBell = value;
        }
        else if (option == "--doorbell-file")
        {
            options.doorBellFile = value;
        }
        else if (option == "--fault")
        {
            kyvsimRmcFault fault;
            if (!kyvsimParseFault(value, fault, error))
            {
                std::fprintf(stderr, "kyvsim-rmc: %s\n", error.c_str());
                return 2;
            }
            options.faults.push_back(fault);
        }
        else if (option == "--answer")
        {
            std::uint8_t netfn = 0;
            std::uint8_t cmd = 0;
            std::vector<std::uint8_t> response;
            if (!kyvsimParseAnswer(value, netfn, cmd, response, error))
            {
                std::fprintf(stderr, "kyvsim-rmc: %s\n", error.c_str());
                return 2;
            }
            options.answers[{netfn, cmd}] = response;
        }
        else if (option == "--max-length")
        {
            char* end = nullptr;
            unsigned long long bytes = std::strtoull(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0')
            {
                usage();
                return 2;
            }
            options.maxLength = static_cast<std::size_t>(bytes);
        }
        else
        {
            usage();
            return 2;
        }
    }
    if (options.socketPath.empty() || options.logPath.empty())
    {
        usage();
        return 2;
    }

    // Blocked before the threads start, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kyvsimRmc rmc(options);
    std::string error;
    if (!rmc.start(error))
    {
        std::fprintf(stderr, "kyvsim-rmc: %s\n", error.c_str());
        return 1;
    }
    std::printf("kyvsim-rmc: listening on %s\n", options.socketPath.c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    rmc.stop();
    return 0;
}
