/*
 * Keeps one atomic pointer per resource type and fills all five while the library loads, so that a
 * lookup is a bounds check and a load. The lookup builds nothing: callers asking for the same type
 * share one manager. A test can swap a pointer, and undoing the swap fetches the singleton again.
 */
#include "core/kyvFactory.h"

#include "common/kyvCommonDefs.h"
#include "resources/fc/FCResourceManager.h"
#include "resources/host/HostResourceManager.h"
#include "resources/nic/NICResourceManager.h"
#include "resources/nvme/NVMeResourceManager.h"
#include "resources/storage/SASResourceManager.h"

#include <atomic>

namespace
{
constexpr int kManagerCount = 5;

// Written at library load, before any thread exists; atomic so that the test
// seam cannot tear a read.
std::atomic<kyvResourceManager*> HostClassObj{nullptr};
std::atomic<kyvResourceManager*> SASClassObj{nullptr};
std::atomic<kyvResourceManager*> NICClassObj{nullptr};
std::atomic<kyvResourceManager*> FCClassObj{nullptr};
std::atomic<kyvResourceManager*> NVMeClassObj{nullptr};

// Indexed by resource type id.
std::atomic<kyvResourceManager*>* const kByType[kManagerCount] = {&FCClassObj, &HostClassObj, &SASClassObj,
                                                                  &NICClassObj, &NVMeClassObj};

// Used at load and again when a swap is undone; an id without a manager gives null.
kyvResourceManager* singletonOf(int resourceType)
{
    switch (resourceType)
    {
    case KYV_FIBRE_CHANNEL_DEVICES:
        return FCResourceManager::getInstance();
    case KYV_HOST_OS_INFO:
        return HostResourceManager::getInstance();
    case KYV_STORAGE_CONTROLLERS:
        return SASResourceManager::getInstance();
    case KYV_ETHERNET_DEVICES:
        return NICResourceManager::getInstance();
    case KYV_NVME_CONTROLLERS:
        return NVMeResourceManager::getInstance();
    default:
        return nullptr;
    }
}

// Creates the singletons while the library loads, in this order: host,
// storage, Ethernet, Fibre Channel, NVMe.
struct kyvFactoryLoader
{
    // The pointers and the table are constant-initialised, so they are in place before this
    // constructor runs. A lookup made by a static initialiser that runs earlier gets null.
    kyvFactoryLoader()
    {
        for (int type : {KYV_HOST_OS_INFO, KYV_STORAGE_CONTROLLERS, KYV_ETHERNET_DEVICES, KYV_FIBRE_CHANNEL_DEVICES,
                         KYV_NVME_CONTROLLERS})
        {
            kByType[type]->store(singletonOf(type));
        }
    }
} const kyvFactoryLoad;
} // namespace

kyvResourceManager* kyvFactory::createInstance(int resourceType)
{
    // Guards the array index: -1 and 5 give null, and 4 is the last id with a slot.
    if (resourceType < 0 || resourceType >= kManagerCount)
    {
        return nullptr;
    }
    return kByType[resourceType]->load();
}

void kyvFactory::setInstance(int resourceType, kyvResourceManager* manager)
{
    if (resourceType < 0 || resourceType >= kManagerCount)
    {
        return;
    }
    kByType[resourceType]->store(manager != nullptr ? manager : singletonOf(resourceType));
}
