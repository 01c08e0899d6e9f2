#include "common/kyvLog.h"
#include "common/kyvUtils.h"

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";
}

std::vector<std::string> kyvUtils::runShellCommand(const std::string& command, int* exitStatus)
{
    std::vector<std::string> pieces;
    if (exitStatus != nullptr)
    {
        *exitStatus = -1;
    }
    KYV_LOG_DEBUG(kTag, "The command is %s", command.c_str());
    FILE* stream = popen(command.c_str(), "r");
    if (stream == nullptr)
    {
        int error = errno;
        KYV_LOG_DEBUG(kTag, "popen() failed! : %s", getErrorDescription(error).c_str());
        return pieces;
    }
    char buffer[2048];
    while (fgets(buffer, sizeof(buffer), stream) != nullptr)
    {
        pieces.emplace_back(buffer);
    }
    int status = pclose(stream);
    if (exitStatus != nullptr)
    {
        *exitStatus = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    }
    return pieces;
}

std::vector<std::string> kyvUtils::executeCliCommandAndFetchOutput(std::string command)
{
    return runShellCommand(command, nullptr);
}
