#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs the built client the way an operator does, in the test's simulated
// root (the environment is passed on), and collects what it printed.
namespace kyvtest
{

struct CliRun
{
    int exitStatus = -1; // -1 when it did not end normally
    std::string output;  // standard output
    pid_t pid = -1;      // the client's process id, which names its reply pipe
};

// `args` follow the program name, which is "kyvCli" as an operator types it;
// `environment` entries ("NAME=VALUE") are put over this process's own.
CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// The same in two steps, for a test that acts while the client runs.
// `before`, when given, is a shell command run first in the client's own
// process: the shell then becomes the client, so "$$" there is its pid.
struct CliStarted
{
    pid_t pid = -1;
    int output = -1; // the read end of its standard output
};
CliStarted startCli(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                    const std::string& before = "");
// Waits for it to end and collects what it printed.
CliRun finishCli(const CliStarted& started);
// The wait status of its end (for a client ended by a signal).
int finishCliStatus(const CliStarted& started, CliRun& run);

// The client's configuration in the root: its mode ("CliMode", left out when
// empty) and every log line, debug lines included, to the log files below.
void writeCliConfig(const std::string& cliMode);
// The main and the debug log file that configuration names.
std::string cliLogText();

} // namespace kyvtest
