#pragma once

#include "platform/kyvOSInterface.h"

// The operating-system interface of an ESXi host. Its working operation
// saves "localcli hardware pci list" as /opt/qel/kyv/data/kyv_hwlist.txt at
// start-up, where the PCI identifier lookups read it until shutdown.
class kyvVmwareOSInterface : public kyvOSInterface
{
public:
    // Made on first use without a lock: the first use is the library's
    // load-time initialisation, before any thread exists.
    static kyvVmwareOSInterface* getInstance();

    int populateHardwarePCIDetails() override;
    void Initialize() override;
    void UnInitialize() override;
    std::map<std::string, std::string> getPciIdInfo(std::string pciAddress) override;
    int isExecuteCommandSuccessful(int status) override;
    int executeCommandAndFetchOutput(std::string command, std::vector<std::string>& output) override;

    // The host path of the hardware PCI list.
    static const char* const hardwareListPath;

private:
    kyvVmwareOSInterface() = default;
    ~kyvVmwareOSInterface() = default;

    static kyvVmwareOSInterface* objInstance;
};
