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

CliRun runCli(const std::vector<std::string>& args)
{
    CliRun run;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    std::vector<std::string> words{"kyvCli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string program = buildDir() + "/kyvCli";
    int spawned = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0)
    {
        close(output[0]);
        ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
        return run;
    }
    char buffer[4096];
    for (;;)
    {
        ssize_t count = read(output[0], buffer, sizeof(buffer));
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
    close(output[0]);
    int status = 0;
    while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
