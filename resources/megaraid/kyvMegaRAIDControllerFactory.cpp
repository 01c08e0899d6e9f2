// The MegaRAID controller factory: the storage library's controller list
// turned into long-lived controller objects, and its place in the storage
// controller factory registry.

#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"

#include "common/kyvLog.h"
#include "common/kyvMutexLocker.h"
#include "resources/megaraid/kyvIOLoadingHelper.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/storage/kyvRegistryManager.h"

#include <algorithm>

namespace
{
kyvMegaRAIDController* megaRAID(IkyvStorageController* controller)
{
    return static_cast<kyvMegaRAIDController*>(controller);
}

// A controller of the library's cache that gave no serial number (its
// commands failed: gone while the cache was read, or failing) can be neither
// named nor matched: no controller is made of it at this pass.
bool isNamed(const kyvStoreLibInterface::CTRL_INFO& entry)
{
    if (entry.serialNumber.empty())
    {
        KYV_LOG_WARNING(KYV_LSI_FACTORY_TAG,
                        "MegaRAID controller %u gave no serial number: it is left out of this discovery pass.",
                        entry.ctrlId);
        return false;
    }
    return true;
}

// A controller named after the library's entry, detected.
kyvMegaRAIDController* newController(const kyvStoreLibInterface::CTRL_INFO& entry)
{
    auto* controller = new kyvMegaRAIDController();
    controller->setCtrlId(entry.ctrlId);
    controller->setDeviceName(entry.serialNumber);
    controller->setDeviceDetected(true);
    return controller;
}

// Retires controllers already taken out of the list, with no lock held: the
// removal waits for a callback at work, which may want the factory lock.
// Then, when none remains, the class-wide registration goes.
void retire(const std::vector<IkyvStorageController*>& retired, bool noneRemains)
{
    for (IkyvStorageController* controller : retired)
    {
        controller->processDeviceRemoval(); // drops the list's reference
        controller->dropReference();        // and ours
    }
    if (!retired.empty() && noneRemains)
    {
        kyvMegaRAIDController::retireEventRegistration();
    }
}
} // namespace

bool kyvMegaRAIDControllerFactory::isLSILibLoaded = false;

// Puts the factory into the registry while the library loads.
static kyvRegistryManager<IkyvStorageControllerFactory*> __kyv_storage_controller_factory_registration(
    kyvMegaRAIDControllerFactory::getInstance());

kyvMegaRAIDControllerFactory::kyvMegaRAIDControllerFactory() : kyvStorageControllerFactory(KYV_LSI_FACTORY_TAG) {}

kyvMegaRAIDControllerFactory* kyvMegaRAIDControllerFactory::getInstance()
{
    static kyvMegaRAIDControllerFactory instance;
    return &instance;
}

void kyvMegaRAIDControllerFactory::resetControllerDetection()
{
    kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
    for (IkyvStorageController* controller : controllerList)
    {
        megaRAID(controller)->setDeviceDetected(false);
    }
}

int kyvMegaRAIDControllerFactory::discoverControllers(std::vector<IkyvStorageController*>& out)
{
    KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "kyvMegaRAIDControllerFactory::discoverControllers");
    // A new storage build: its controllers' enableEvents may attempt the
    // event registration once.
    kyvMegaRAIDController::isAENAttemptDue = true;
    resetControllerDetection();
    std::vector<IkyvStorageController*> retired;
    bool noneRemains = false;
    {
        kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
        KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "Discovering LSI MR controllers instances list");
        kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
        // Holding no controller, the pass rebuilds the library's cache itself:
        // nothing else does (the controllers' discoveries and their events
        // do), and controllers the library lists again are found.
        if (!isLSILibLoaded || controllerList.empty())
        {
            if (!library->kyvStoreInit())
            {
                KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "Issue occurred in discovering LSI MR inventory.");
                return -1;
            }
            library->cacheBuild("All");
            isLSILibLoaded = true;
        }
        std::vector<kyvStoreLibInterface::CTRL_INFO> entries = library->getControllerCollection();
        if (controllerList.empty())
        {
            KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "First inventory build");
            for (const kyvStoreLibInterface::CTRL_INFO& entry : entries)
            {
                KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "discoverControllers ID = %d SN = %s", entry.ctrlId,
                              entry.serialNumber.c_str());
                if (isNamed(entry))
                {
                    controllerList.push_back(newController(entry));
                }
            }
            kyvIOLoadingHelper::updateServerIOLoadingTable();
        }
        else
        {
            for (const kyvStoreLibInterface::CTRL_INFO& entry : entries)
            {
                KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "discoverControllers ID = %d SN = %s", entry.ctrlId,
                              entry.serialNumber.c_str());
                if (!isNamed(entry))
                {
                    continue;
                }
                auto known = std::find_if(controllerList.begin(), controllerList.end(),
                                          [&entry](IkyvStorageController* controller) {
                                              return megaRAID(controller)->getDeviceName() == entry.serialNumber;
                                          });
                if (known != controllerList.end())
                {
                    megaRAID(*known)->setDeviceDetected(true);
                    KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "Controller instance exists in inventory.");
                    continue;
                }
                controllerList.push_back(newController(entry));
                kyvIOLoadingHelper::updateServerIOLoadingTable();
            }
            // Out of the list under the lock; retired after it is released.
            auto gone = std::stable_partition(
                controllerList.begin(), controllerList.end(),
                [](IkyvStorageController* controller) { return megaRAID(controller)->getDeviceDetected(); });
            for (auto it = gone; it != controllerList.end(); ++it)
            {
                (*it)->takeReference();
                retired.push_back(*it);
            }
            controllerList.erase(gone, controllerList.end());
        }
        KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "size of _controllerList is %zu", controllerList.size());
        noneRemains = controllerList.empty();
        out = controllerList;
        for (IkyvStorageController* controller : out)
        {
            controller->takeReference();
        }
    }
    retire(retired, noneRemains);
    return 0;
}

void kyvMegaRAIDControllerFactory::getControllers(std::vector<IkyvStorageController*>& out)
{
    out.clear();
    kyvStorageControllerFactory::getControllers(kyvMegaRAIDController::kFamilyFlags, out);
}

void kyvMegaRAIDControllerFactory::shutdownFactory()
{
    KYV_LOG_DEBUG(KYV_LSI_FACTORY_TAG, "Shutting down MegaRAID controllers factory.");
    bool hadControllers = false;
    {
        kyvMutexLocker<std::recursive_mutex> lock(controllerListMutex);
        hadControllers = !controllerList.empty();
    }
    kyvStorageControllerFactory::shutdownFactory();
    if (hadControllers)
    {
        kyvMegaRAIDController::retireEventRegistration();
    }
}

void kyvMegaRAIDControllerFactory::poll() {}

std::vector<std::tuple<unsigned int, unsigned int>>& kyvMegaRAIDControllerFactory::getSupportedControllerModels()
{
    // Filled once, under the language's thread-safe initialisation.
    static std::vector<std::tuple<unsigned int, unsigned int>> models = {
        {0x005D1000u, 0x93631000u}, {0x005D1000u, 0x9A631000u}, {0x005D1000u, 0u},
        {0x10E21000u, 0x40101000u}, {0x10E21000u, 0x40001000u}, {0x10E21000u, 0u},
    };
    return models;
}
