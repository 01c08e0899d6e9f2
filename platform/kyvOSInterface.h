#pragma once

#include <map>
#include <string>
#include <vector>

// What the daemon asks of the host operating system that only its own tools
// answer. The one instance comes from kyvSystemInterfaceFactory, which owns
// it for the life of the process; nobody deletes it through this type.
class kyvOSInterface
{
public:
    // Writes the hardware PCI list file; 0, or -1 when the command could not
    // be started.
    virtual int populateHardwarePCIDetails() = 0;
    virtual void Initialize() = 0;
    // Removes the hardware PCI list file.
    virtual void UnInitialize() = 0;
    virtual std::map<std::string, std::string> getPciIdInfo(std::string pciAddress) = 0;
    virtual int isExecuteCommandSuccessful(int status) = 0;
    virtual int executeCommandAndFetchOutput(std::string command, std::vector<std::string>& output) = 0;

protected:
    kyvOSInterface() = default;
    kyvOSInterface(const kyvOSInterface&) = delete;
    kyvOSInterface& operator=(const kyvOSInterface&) = delete;
    ~kyvOSInterface() = default;
};
