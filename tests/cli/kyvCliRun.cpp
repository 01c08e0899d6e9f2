/*
 * Starts the client as a child process with its standard output on a pipe, reads that pipe to its
 * end and then reaps the child. startCli hands the pid and the read end to finishCliStatus, which
 * closes the descriptor and waits for the process, so a started client has to be finished exactly
 * once. The settings from writeCliConfig must be in place before the start; cliLogText reads back
 * the two log files they name.
 */
#include "kyvCliRun.h"

#include "support/kyvTestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kyvtest
{

namespace
{
// An inherited entry whose name is overridden is dropped, not left in front of the new one: with
// A=1 inherited and A=2 given, the child sees just A=2.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> entries;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        std::string text = *entry;
        bool replaced = false;
        for (const std::string& override : overrides)
        {
            replaced = replaced || nameOf(override) == nameOf(text);
        }
        if (!replaced)
        {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), overrides.begin(), overrides.end());
    return entries;
}

// The pointers lead into `texts`, which has to outlive them unchanged until the spawn is done; the
// closing null ends the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
    {
        pointers.push_back(&text[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}
} // namespace

CliStarted startCli(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                    const std::string& before)
{
    CliStarted started;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return started;
    }
    std::string program = buildDir() + "/kyvCli";
    std::vector<std::string> words{"kyvCli"};
    words.insert(words.end(), args.begin(), args.end());
    std::string runner = program;
    if (!before.empty())
    {
        // sh -c 'BEFORE && exec "$0" "$@"' PROGRAM ARGS...
        runner = "/bin/sh";
        // The shell gets the program as $0 and the arguments as $@, so it does not parse their
        // text, and exec keeps the pid that startCli returns.
        words.erase(words.begin());
        words.insert(words.begin(), {"sh", "-c", before + " && exec \"$0\" \"$@\"", program});
    }
    std::vector<char*> argv = pointersTo(words);
    std::vector<std::string> variables = environmentWith(environment);
    std::vector<char*> envp = pointersTo(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    int spawned = posix_spawn(&started.pid, runner.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end too, the read loop in finishCliStatus would never reach
    // end of file.
    close(output[1]);
    if (spawned != 0)
    {
        close(output[0]);
        // A negative pid tells finishCliStatus that there is nothing to read or to wait for.
        started.pid = -1;
        ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
        return started;
    }
    started.output = output[0];
    return started;
}

int finishCliStatus(const CliStarted& started, CliRun& run)
{
    run.pid = started.pid;
    if (started.pid < 0)
    {
        return -1;
    }
    char buffer[4096];
    // The output is drained before the wait: a client that prints more than the pipe holds would
    // otherwise block in its write and never end.
    for (;;)
    {
        ssize_t count = read(started.output, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(started.output);
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status;
}

CliRun finishCli(const CliStarted& started)
{
    CliRun run;
    finishCliStatus(started, run);
    return run;
}

CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    return finishCli(startCli(args, environment));
}

void writeCliConfig(const std::string& cliMode)
{
    std::string conf = "{\n  \"LoggingLevel\": \"Info\",\n  \"EnableDebugLog\": true,\n";
    if (!cliMode.empty())
    {
        conf += "  \"CliMode\": \"" + cliMode + "\",\n";
    }
    conf += "  \"KYVLogLocation\": \"" + hostPath("/var/log/qel/kyv.log") + "\",\n";
    conf += "  \"DebugLogLocation\": \"" + hostPath("/var/log/qel/kyv_debug.log") + "\"\n}\n";
    writeHostFile("/etc/config/qel/kyv/kyv.conf", conf);
}

std::string cliLogText()
{
    return readFile(hostPath("/var/log/qel/kyv.log")) + readFile(hostPath("/var/log/qel/kyv_debug.log"));
}

} // namespace kyvtest
