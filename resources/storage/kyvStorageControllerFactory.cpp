// The generic controller factory: SCSI hosts of sysfs become controllers,
// one per PCI card, with one port per host.

#include "resources/storage/kyvStorageControllerFactory.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "platform/sysfs.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/kyvScsiHostLink.h"
#include "resources/storage/kyvStorageController.h"
#include "resources/storage/kyvStorageControllerAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace
{
// The two directories whose times poll() watches for hosts or devices that come or go.
const char kScsiHostClass[] = "/sys/class/scsi_host";
const char kScsiDeviceClass[] = "/sys/class/scsi_device";

using ClassRegistry = kyvRegistryManager<_KYV_STORAGE_CONTROLLER_CLASS_METADATA>;

// The attribute rows of the host's PCI function: vendor, device,
// subsystem vendor, subsystem device.
struct PciLayout
{
    // Each field is a row number in sysfs_attr, which attribute16() turns into a path below the
    // host.
    SYSFS_ATTR_INDEX vendor;
    SYSFS_ATTR_INDEX device;
    SYSFS_ATTR_INDEX subsystemVendor;
    SYSFS_ATTR_INDEX subsystemDevice;
};
// Tried first; the far rows serve a host whose near vendor attribute cannot be read.
const PciLayout kNearLayout = {SYSFS_ATTR_VENDOR, SYSFS_ATTR_DEVICE, SYSFS_ATTR_SUBSYSTEM_VENDOR,
                               SYSFS_ATTR_SUBSYSTEM_DEVICE};
const PciLayout kFarLayout = {SYSFS_ATTR_FAR_VENDOR, SYSFS_ATTR_FAR_DEVICE, SYSFS_ATTR_FAR_SUBSYSTEM_VENDOR,
                              SYSFS_ATTR_FAR_SUBSYSTEM_DEVICE};

bool readable(const std::string& hostPath)
{
    return access(kyvHostPath(hostPath).c_str(), R_OK) == 0;
}

// The mask keeps the value within 16 bits, so that two of them can be packed into one 32-bit id.
// Without it, a result of -1 would spill over the other half.
unsigned attribute16(const std::string& hostPath, SYSFS_ATTR_INDEX row)
{
    return get_sysfs_shex(kyvScsiHostAttrPath(hostPath, sysfs_attr[row]).c_str()) & 0xFFFFu;
}

// The list's controllers into `out`, each with a reference of its own.
void handOut(const std::vector<IkyvStorageController*>& list, std::vector<IkyvStorageController*>& out)
{
    // Replaces whatever out held; references behind its former pointers are not dropped here. The
    // caller has to drop the ones taken below.
    out = list;
    for (IkyvStorageController* controller : out)
    {
        controller->takeReference();
    }
}

// Whether the directory's times differ from the stored ones in a way that
// counts as a change (a stored record without times is a first look); the
// new record replaces the stored one. False when it cannot be looked at.
bool directoryChanged(const char* path, const char* name, struct stat& stored)
{
    struct stat now
    {
    };
    const int result = lstat(kyvHostPath(path).c_str(), &now);
    if (result != 0)
    {
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "lstat(%s) completed with %d (%d).", name, result, errno);
        // The stored record stays as it was, so a change that happens meanwhile is still seen at
        // the next look that succeeds.
        return false;
    }
    if (now.st_mtime == stored.st_mtime && now.st_ctime == stored.st_ctime)
    {
        return false;
    }
    // Worked out before the record is overwritten. With stored times of 0, a first look at 100 is
    // stored and gives false; a later look at 105 gives true.
    const bool changed = stored.st_mtime != 0 || stored.st_ctime != 0;
    stored = now;
    return changed;
}
} // namespace

// An empty name falls back to the log tag, so the observer has a name in either case. It starts
// without a subject; initialize() attaches it.
kyvStorageControllerFactory::kyvStorageControllerFactory(std::string name)
    : shutdownObserver(name.empty() ? std::string(KYV_STOR_FACT_TAG) : name, nullptr)
{
}

kyvStorageControllerFactory::~kyvStorageControllerFactory() = default;

kyvStorageControllerFactory* kyvStorageControllerFactory::getInstance()
{
    // Built at the first call and kept until the program ends, so callers must not delete the
    // pointer.
    static kyvStorageControllerFactory factoryInstance("");
    return &factoryInstance;
}

// Gives discovery and shutdown their link to the subject. A missing subject or a failed attach is
// only logged: the factory still counts as initialized, and a later call does not try again.
bool kyvStorageControllerFactory::initialize(ISubject* subject)
{
    if (initialized)
    {
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Factory[%p]: Already initialized.", static_cast<void*>(this));
        return true;
    }
    if (subject == nullptr)
    {
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Factory[%p]: No shutdown subject specified during initialization process.",
                      static_cast<void*>(this));
    }
    else
    {
        const int status = subject->attach(&shutdownObserver, KYV_OBSERVABLE_ASPECT_SHUTDOWN);
        if (status != 0)
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Factory[%p]: Registration with shutdown subject failed (status: %d).",
                          static_cast<void*>(this), status);
        }
        else
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG,
                          "Factory[%p]: Successfully registered to receive subject shutdown notification.",
                          static_cast<void*>(this));
        }
    }
    initialized = true;
    return true;
}

// Rebuilds the ports of the known controllers from the current hosts. Each host either joins the
// controller of its card or is offered to the classes to claim, and controllers left without a
// port are then removed. The result goes out with one extra reference per controller, which the
// caller must drop.
int kyvStorageControllerFactory::discoverControllers(std::vector<IkyvStorageController*>& out)
{
    // Static, hence shared by all instances of the factory. Claim functions are told of the first
    // pass, and both exits that follow a directory listing clear it.
    static bool firstDiscoveryPass = true;
    // Done before the lock is taken, so these hooks do not run under controllerListMutex, and
    // ahead of the claims further down.
    for (const _KYV_STORAGE_CONTROLLER_CLASS_METADATA& entry : ClassRegistry::_registryList())
    {
        if (entry.refreshVendorInterfaceCache != nullptr)
        {
            entry.refreshVendorInterfaceCache(shutdownObserver.getSubject());
        }
    }
    // Held to the end, because the list is searched, extended and swept below. The mutex is
    // recursive, so code called from here may lock it again on this thread.
    kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
    KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Searching for storage controllers.");
    dirent** entries = nullptr;
    // Sorted by name, so host10 comes before host2. The first host of a new card gets the
    // controller created, and the later ones are added to it.
    const int count = scandir(kyvHostPath("/sys/class/scsi_host/").c_str(), &entries, file_select, alphasort);
    if (count < 0)
    {
        // A listing that failed says nothing of the hosts: the controllers
        // keep their ports, and none is swept out for a read failure.
        const int error = errno;
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Unable to list /sys/class/scsi_host/: %s. Keeping the known controllers.",
                      std::strerror(error));
        handOut(controllerList, out);
        firstDiscoveryPass = false;
        return 0;
    }
    // Empties the port lists only once the listing has succeeded. Hosts found below fill them
    // again, and a list that is still empty afterwards marks a controller whose hosts are gone.
    for (IkyvStorageController* item : controllerList)
    {
        if (kyvStorageController* controller = dynamic_cast<kyvStorageController*>(item))
        {
            controller->clearPortList();
            controller->setNewDevice(false);
        }
    }

    bool listChanged = false;
    for (int n = 0; n < count; ++n)
    {
        std::string hostPath = ("/sys/class/scsi_host/" + std::string(entries[n]->d_name)).substr(0, kScsiHostPathMax);
        const char* name = entries[n]->d_name;
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Processing %s", hostPath.c_str());

        // The vendor attribute alone decides the layout; the other three ids are then read from
        // the same one. A host with neither is passed over.
        const PciLayout* layout = nullptr;
        if (readable(kyvScsiHostAttrPath(hostPath, sysfs_attr[SYSFS_ATTR_VENDOR])))
        {
            layout = &kNearLayout;
        }
        else if (readable(kyvScsiHostAttrPath(hostPath, sysfs_attr[SYSFS_ATTR_FAR_VENDOR])))
        {
            layout = &kFarLayout;
        }
        else
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Unable to access PCI card information for %s.", name);
            continue;
        }
        // The device goes into the upper half and the vendor into the lower: device 1234h and
        // vendor ABCDh give 1234ABCDh. The claim functions and the controller match expect the ids
        // packed this way.
        const unsigned subsysId =
            attribute16(hostPath, layout->subsystemDevice) << 16 | attribute16(hostPath, layout->subsystemVendor);
        const unsigned pciId = attribute16(hostPath, layout->device) << 16 | attribute16(hostPath, layout->vendor);
        if (SASResourceManager::isControllerModelSupported(pciId, subsysId))
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG,
                          "Skipping controller model [0x%08x 0x%08x], since it is handled by another factory instance.",
                          pciId, subsysId);
            continue;
        }

        std::string pciAddress;
        std::string target;
        if (kyvReadHostLink(hostPath, target))
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Scsi Link %s -- buffer %s", target.c_str(), hostPath.c_str());
            pciAddress = kyvPciAddressFromLinkTarget(target);
        }
        // The PCI address is part of what tells one card from another, so a host without it cannot
        // be grouped. The test also comes before &pciAddress[0] is taken below.
        if (pciAddress.empty())
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Skipping host port [%s 0x%x 0x%x] due to absence of PCI location.", name,
                          subsysId, pciId);
            continue;
        }

        IkyvStorageController* existing = FindExistingController(pciId, subsysId, &pciAddress[0], &hostPath[0]);
        kyvStorageController* found = dynamic_cast<kyvStorageController*>(existing);
        // A removed controller stays on the list and can still match, but takes no ports. The code
        // below then has a new object claimed and hands it the old one.
        if (found != nullptr && !found->isRemoved())
        {
            KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Found port %s on controller @ %s.", name, pciAddress.c_str());
            found->addPort(hostPath);
            continue;
        }

        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Claim processing for %s [0x%x 0x%x] @ %s", hostPath.c_str(), subsysId, pciId,
                      pciAddress.c_str());
        kyvStorageController* object = nullptr;
        bool claimed = false;
        // The registered classes come first and the first to claim wins; the generic class gets
        // only what they leave. A class without a claim function is skipped.
        for (const _KYV_STORAGE_CONTROLLER_CLASS_METADATA& entry : ClassRegistry::_registryList())
        {
            if (entry.claimDevice != nullptr &&
                entry.claimDevice(pciId, subsysId, pciAddress, firstDiscoveryPass, &object))
            {
                claimed = true;
                break;
            }
        }
        if (!claimed)
        {
            claimed = kyvStorageController::claimDevice(pciId, subsysId, pciAddress, firstDiscoveryPass, &object);
        }
        // A claim that gave no object is treated like no claim, since there is nothing to add to
        // the list.
        if (!claimed || object == nullptr)
        {
            KYV_LOG_DEBUG(
                KYV_STOR_FACT_TAG, "Skipping port %s [0x%X, 0x%X %s] - Claim status: [%d]; Device object: [%p]",
                hostPath.c_str(), pciId, subsysId, pciAddress.c_str(), claimed ? 1 : 0, static_cast<void*>(object));
            continue;
        }
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "%s [0x%X, 0x%X %s] managed by device object: [%p]", hostPath.c_str(), pciId,
                      subsysId, pciAddress.c_str(), static_cast<void*>(object));
        // Only a card without any earlier entry counts here. A new object that takes over from a
        // removed controller does not by itself cause the inventory message below.
        listChanged = listChanged || existing == nullptr;
        object->processDeviceAddition(existing);
        object->addPort(hostPath);
        // Put on the list within the loop, so that the next host of the same card finds this
        // object instead of claiming a second one.
        controllerList.push_back(object);
    }
    // Freed only after the loop, because name points into these entries.
    kyvFreeDirEntries(entries, count);

    for (auto it = controllerList.begin(); it != controllerList.end();)
    {
        kyvStorageController* controller = dynamic_cast<kyvStorageController*>(*it);
        // Kept are objects of another type, controllers that got a port in this pass, and those
        // already removed. The last must not go through processDeviceRemoval() a second time.
        if (controller == nullptr || controller->getPortListSize() != 0 || controller->isRemoved())
        {
            ++it;
            continue;
        }
        // The removal releases the list's reference; the temporary one keeps
        // the object alive until the pointer is off the list.
        controller->takeReference();
        controller->processDeviceRemoval();
        controller->dropReference();
        // erase() returns the following element, so the loop does not advance by itself in this
        // branch.
        it = controllerList.erase(it);
        listChanged = true;
    }
    // One message for the whole pass, sent after the sweep so that additions and removals are both
    // covered.
    if (listChanged)
    {
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
    }
    handOut(controllerList, out);
    firstDiscoveryPass = false;
    return 0;
}

// Hands out the controllers that share at least one bit with the mask: flags 02h match mask 03h,
// and mask 0 matches none. Each pointer carries a reference the caller must drop; it is taken
// under the lock, before another thread can sweep the controller out.
void kyvStorageControllerFactory::getControllers(unsigned char familyMask, std::vector<IkyvStorageController*>& out)
{
    out.clear();
    kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
    for (IkyvStorageController* item : controllerList)
    {
        kyvStorageController* controller = dynamic_cast<kyvStorageController*>(item);
        if (controller != nullptr && (controller->getFamilyFlags() & familyMask) != 0)
        {
            controller->takeReference();
            out.push_back(controller);
        }
    }
}

void kyvStorageControllerFactory::deleteControllers(unsigned char familyMask)
{
    std::vector<IkyvStorageController*> erased;
    kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
    // Moves the controllers to keep to the front in their old order and gathers the others at the
    // end. A plain std::remove_if would not do, as it leaves unspecified values there and the
    // references of the erased ones could not be dropped.
    auto keep =
        std::stable_partition(controllerList.begin(), controllerList.end(), [familyMask](IkyvStorageController* item) {
            kyvStorageController* controller = dynamic_cast<kyvStorageController*>(item);
            return controller == nullptr || (controller->getFamilyFlags() & familyMask) == 0;
        });
    erased.assign(keep, controllerList.end());
    controllerList.erase(keep, controllerList.end());
    // Only drops the list's references; unlike the sweep in discoverControllers(), it does not
    // call processDeviceRemoval(). A controller held elsewhere therefore lives on.
    kyvDropReferences(erased);
}

// Takes the whole list away under the lock and works on it afterwards, so the removal calls run
// without the mutex and other threads find an empty list.
void kyvStorageControllerFactory::shutdownFactory()
{
    KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Initiating shutdown sequence.");
    std::vector<IkyvStorageController*> controllers;
    {
        kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
        controllers.swap(controllerList);
    }
    for (IkyvStorageController* controller : controllers)
    {
        // An already removed controller only has the list's reference left to give back. For the
        // others, processDeviceRemoval() releases it, so a further drop there would be one too
        // many.
        if (controller->isRemoved())
        {
            controller->dropReference();
        }
        else
        {
            // Events are turned off first, so they are already disabled when the removal runs.
            controller->disableEvents();
            controller->processDeviceRemoval();
        }
    }
}

// Compares the times of both directories with those of the previous call and only marks the
// inventory cache as stale; it starts no discovery itself. The first call merely records the
// times.
void kyvStorageControllerFactory::poll()
{
    static bool stat_inited = false;
    if (!stat_inited)
    {
        scsiHostStatus = {};
        scsiDeviceStatus = {};
        stat_inited = true;
    }
    bool change = directoryChanged(kScsiHostClass, "scsi_host", scsiHostStatus);
    // Kept as a call of its own rather than joined with ||, which would skip it after a host
    // change. The device times would then stay old and report a second change at the next poll.
    if (directoryChanged(kScsiDeviceClass, "scsi_device", scsiDeviceStatus))
    {
        change = true;
    }
    if (change)
    {
        KYV_LOG_DEBUG(KYV_STOR_FACT_TAG, "Detected change in SCSI hosts/devices.");
        SASResourceManager::invalidateInventoryCache();
    }
}

std::vector<std::tuple<unsigned int, unsigned int>>& kyvStorageControllerFactory::getSupportedControllerModels()
{
    // Nothing is added here, so the list is empty unless a caller fills it through the reference.
    // It is static because that reference must outlive the call.
    static std::vector<std::tuple<unsigned int, unsigned int>> cList;
    return cList;
}

// Asks the controllers in list order and returns the first match without taking a reference. A
// match may be a removed controller, so the caller has to check isRemoved().
IkyvStorageController* kyvStorageControllerFactory::FindExistingController(unsigned int chipsetId, unsigned int boardId,
                                                                           char* pciAddress, char* hostPath)
{
    for (IkyvStorageController* controller : controllerList)
    {
        if (controller->isMatchingController(chipsetId, boardId, pciAddress, hostPath))
        {
            return controller;
        }
    }
    return nullptr;
}
