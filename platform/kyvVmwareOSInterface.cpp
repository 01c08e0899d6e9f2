#include "platform/kyvVmwareOSInterface.h"

#include "common/kyvHostPath.h"
#include "common/kyvShellText.h"
#include "common/kyvUtils.h"

#include <cstdio>

kyvVmwareOSInterface* kyvVmwareOSInterface::objInstance = nullptr;
const char* const kyvVmwareOSInterface::hardwareListPath = "/opt/qel/kyv/data/kyv_hwlist.txt";

kyvVmwareOSInterface* kyvVmwareOSInterface::getInstance()
{
    if (objInstance == nullptr)
    {
        objInstance = new kyvVmwareOSInterface();
    }
    return objInstance;
}

int kyvVmwareOSInterface::populateHardwarePCIDetails()
{
    // The shell writes the file; nothing comes through the pipe, and closing
    // it waits for the tool. Its exit status is not looked at: an empty list
    // only means that the lookups find nothing.
    std::string command = "localcli hardware pci list > " + kyvShellQuote(kyvHostPath(hardwareListPath));
    int status = -1;
    kyvUtils::runShellCommand(command, &status);
    return status == -1 ? -1 : 0;
}

void kyvVmwareOSInterface::Initialize() {}

void kyvVmwareOSInterface::UnInitialize()
{
    std::string path = kyvHostPath(hardwareListPath);
    FILE* list = std::fopen(path.c_str(), "r");
    if (list == nullptr)
    {
        return;
    }
    std::remove(path.c_str());
    std::fclose(list);
}

std::map<std::string, std::string> kyvVmwareOSInterface::getPciIdInfo(std::string)
{
    return {};
}

int kyvVmwareOSInterface::isExecuteCommandSuccessful(int)
{
    return 0;
}

int kyvVmwareOSInterface::executeCommandAndFetchOutput(std::string, std::vector<std::string>&)
{
    return 0;
}
