// The chipset SATA RAID controller: its class registration and claim, the
// firmware version from the RAID platform report, the protocol of the record
// it hands out, the ports in host-number order cut to the platform's count,
// and its controller event texts.

#include "resources/storage/kyvLewisburgSATARAIDController.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvModelTable.h"
#include "common/kyvShellText.h"
#include "common/kyvStorageDeviceList.h"
#include "common/kyvUtils.h"
#include "resources/storage/kyvIMSMPlatformReport.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/kyvScsiHostLink.h"
#include "resources/storage/storage_utils.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

_KYV_STORAGE_CONTROLLER_CLASS_METADATA __kyv_storage_controller_class_info = {
    "kyvLewisburgSATARAIDController", &kyvLewisburgSATARAIDController::claimDevice,
    &kyvLewisburgSATARAIDController::refreshVendorInterfaceCache};
kyvRegistryManager<_KYV_STORAGE_CONTROLLER_CLASS_METADATA> __kyv_storage_controller_class_registration(
    __kyv_storage_controller_class_info);

namespace
{
// Where the host keeps the RAID administration tool, in the order tried.
const char* const kToolPaths[] = {"/usr/sbin/mdadm", "/sbin/mdadm"};
// The machine's own grep: the filter is no host tool.
const char kGrep[] = "/usr/bin/grep";

// The report's platforms, read once per process. No lock: every lookup runs
// on the storage manager's thread, one controller after the other.
struct FirmwareCache
{
    bool inited = false;
    std::vector<kyvIMSMPlatform> platforms;
};

FirmwareCache& firmwareCache()
{
    static FirmwareCache cache;
    return cache;
}

// Runs the tool once it is found: a missing tool is not looked for again, a
// failed start is tried again at the next call.
void readPlatformReport(FirmwareCache& cache)
{
    const char* tool = nullptr;
    for (const char* path : kToolPaths)
    {
        if (access(kyvHostPath(path).c_str(), R_OK | X_OK) == 0)
        {
            tool = path;
            break;
        }
    }
    if (tool == nullptr)
    {
        KYV_LOG_DEBUG(KYV_STOR_LB_TAG, "Unable to find mdadm at standard locations.");
        cache.inited = true;
        return;
    }
    // Built from constants and the quoted tool path only.
    const std::string command =
        kyvShellQuote(kyvHostPath(tool)) + " --detail-platform | " + kGrep + " -e \"Version : \" -e \"Controller : \"";
    int status = -1;
    int startError = 0;
    const std::vector<std::string> pieces = kyvUtils::runShellCommand(command, &status, &startError);
    if (startError != 0)
    {
        KYV_LOG_ERROR(KYV_STOR_LB_TAG, "popen(%s) failed: %d", command.c_str(), startError);
        return;
    }
    std::string output;
    for (const std::string& piece : pieces)
    {
        output += piece;
    }
    KYV_LOG_DEBUG(KYV_STOR_LB_TAG, "mdadm output:\n%s\n", output.c_str());
    cache.platforms = kyvIMSMPlatformsFromReport(output);
    cache.inited = true;
}

// The version of the platform whose controller line names the address, as
// a text inside the cache, or null.
const char* getIMSMFirmwareVersion(const std::string& pciLocation)
{
    FirmwareCache& cache = firmwareCache();
    if (!cache.inited)
    {
        readPlatformReport(cache);
    }
    const kyvIMSMPlatform* platform = kyvIMSMPlatformOf(cache.platforms, pciLocation);
    return platform != nullptr ? platform->version.c_str() : nullptr;
}
} // namespace

bool kyvHostNumberOrder(const std::string& left, const std::string& right)
{
    const int leftNumber = kyvHostNumberFromPath(left);
    const int rightNumber = kyvHostNumberFromPath(right);
    const bool leftNumbered = leftNumber != -1;
    const bool rightNumbered = rightNumber != -1;
    if (leftNumbered != rightNumbered)
    {
        return leftNumbered;
    }
    return leftNumbered ? leftNumber < rightNumber : left < right;
}

bool kyvLewisburgSATARAIDController::claimDevice(unsigned pciId, unsigned subsysId, std::string& location,
                                                 bool firstDiscoveryPass, kyvStorageController** out)
{
    *out = nullptr;
    if (getStorageControllerModel(pciId, subsysId, KYV_STORAGE_FAMILY_CHIPSET_SATA_RAID, nullptr) == nullptr)
    {
        return false;
    }
    kyvLewisburgSATARAIDController* controller = new (std::nothrow) kyvLewisburgSATARAIDController();
    if (controller == nullptr)
    {
        KYV_LOG_ERROR(KYV_STOR_LB_TAG, "Out of memory!");
        return true;
    }
    controller->portsOrdered = false;
    controller->chipsetID = pciId;
    controller->boardID = subsysId;
    controller->familyFlags = KYV_STORAGE_FAMILY_CHIPSET_SATA_RAID;
    controller->pciLocation = location;
    controller->foundOnFirstDiscoveryPass = firstDiscoveryPass;
    KYV_LOG_DEBUG(KYV_STOR_LB_TAG, "Claimed device [%s 0x%x 0x%x].", location.c_str(), pciId, subsysId);
    *out = controller;
    return true;
}

void kyvLewisburgSATARAIDController::refreshVendorInterfaceCache(ISubject*) {}

char* kyvLewisburgSATARAIDController::discoverFirmwareVersion()
{
    const char* version = getIMSMFirmwareVersion(getPciLocation());
    if (version == nullptr || *version == '\0')
    {
        return nullptr;
    }
    return strdup(version);
}

int kyvLewisburgSATARAIDController::discoverInventory(kyvStorageControllerInfo& record)
{
    kyvControllerLock lock(controllerMutex);
    portsOrdered = false;
    const int result = kyvStorageController::discoverInventory(record);
    record.setProtocol("SATA");
    return result;
}

int kyvLewisburgSATARAIDController::computeControllerStatus()
{
    kyvControllerLock lock(controllerMutex);
    if (!portsOrdered)
    {
        std::vector<std::string> paths = getPortVector();
        std::sort(paths.begin(), paths.end(), kyvHostNumberOrder);
        std::vector<kyvStorageControllerPortInfo> ports = controllerInventory.getControllerPortVector();
        std::sort(ports.begin(), ports.end(),
                  [](const kyvStorageControllerPortInfo& left, const kyvStorageControllerPortInfo& right) {
                      return kyvHostNumberOrder(left.getOSInstanceName(), right.getOSInstanceName());
                  });
        clearPortList();
        controllerInventory.clearControllerPortList();
        std::size_t count = std::min(paths.size(), ports.size());
        const unsigned supported = getMaxSupportedControllerPorts();
        if (supported != 0)
        {
            count = std::min<std::size_t>(count, supported);
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            addPort(paths[i]);
            controllerInventory.addControllerPort(ports[i]);
        }
        portsOrdered = true;
    }
    return kyvStorageController::computeControllerStatus();
}

std::string kyvLewisburgSATARAIDController::formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type)
{
    if (type == STORAGE_EVENT_INFO_ONLINE)
    {
        return "All ports of the Intel SATA RAID controller are now online.";
    }
    if (type != STORAGE_EVENT_INFO_PORTS_LOST)
    {
        return std::string();
    }
    const unsigned supported = getMaxSupportedControllerPorts();
    const std::size_t ports = supported != 0 ? supported : getInventory().getControllerPortListSize();
    // Without ports there is no "N - 1 of N" to tell.
    if (ports == 0)
    {
        return std::string();
    }
    return kyvPortsLostText("the Intel SATA RAID controller", ports);
}

unsigned kyvLewisburgSATARAIDController::getMaxSupportedControllerPorts()
{
    switch (kyvPartNumberColumnFor(kyvUtils::getPlatformFamily()))
    {
    case kyvPartNumberColumn::QZ:
        return 8;
    case kyvPartNumberColumn::ZELM:
        return 4;
    case kyvPartNumberColumn::None:
        break;
    }
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
    {
        KYV_LOG_DEBUG(KYV_STOR_LB_TAG,
                      "Unable to determine max # supported controller ports due to unrecognized server model.");
    }
    return 0;
}
