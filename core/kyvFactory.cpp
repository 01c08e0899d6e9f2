#include "core/kyvFactory.h"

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

kyvResourceManager* singletonOf(int resourceType)
{
    switch (resourceType)
    {
    case 0:
        return FCResourceManager::getInstance();
    case 1:
        return HostResourceManager::getInstance();
    case 2:
        return SASResourceManager::getInstance();
    case 3:
        return NICResourceManager::getInstance();
    case 4:
        return NVMeResourceManager::getInstance();
    default:
        return nullptr;
    }
}

// Creates the singletons while the library loads, in this order: host,
// storage, Ethernet, Fibre Channel, NVMe.
struct kyvFactoryLoader
{
    kyvFactoryLoader()
    {
        for (int type : {1, 2, 3, 0, 4})
        {
            kByType[type]->store(singletonOf(type));
        }
    }
} const kyvFactoryLoad;
} // namespace

kyvResourceManager* kyvFactory::createInstance(int resourceType)
{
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
