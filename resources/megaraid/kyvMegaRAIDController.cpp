// One MegaRAID controller: its record from the storage library's cache, its
// part in the class-wide event registration, and its retirement.

#include "resources/megaraid/kyvMegaRAIDController.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "platform/PCIeManufacturerResolver.h"
#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvPhysLocInterface.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/storage/storage_utils.h"

std::atomic<std::uint32_t> kyvMegaRAIDController::totalLSICtrls{0};
std::atomic<bool> kyvMegaRAIDController::isAENRegistered{false};
std::atomic<bool> kyvMegaRAIDController::isAENAttemptDue{true};
std::atomic<bool> kyvMegaRAIDController::isLSILibLoaded{false};

kyvMegaRAIDController::kyvMegaRAIDController()
{
    familyFlags = kFamilyFlags;
}

kyvMegaRAIDController::~kyvMegaRAIDController() = default;

int kyvMegaRAIDController::discoverInventory(kyvStorageControllerInfo& out)
{
    kyvControllerLock lock(controllerMutex);
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    if (isLSILibLoaded)
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Refreshing LSI cache during claim processing.");
    }
    else if (!library->kyvStoreInit())
    {
        KYV_LOG_ERROR(KYV_STOR_MR_TAG, "Issue occurred in discovering LSI MR inventory.");
        isLSILibLoaded = false;
        return -1;
    }
    library->cacheBuild("All");
    isLSILibLoaded = true;

    kyvStoreLibInterface::CTRL_INFO entry = library->getControllerInventory(ctrlId);
    totalLSICtrls = static_cast<std::uint32_t>(library->getControllerCollection().size());
    if (entry.ctrlId == kyvStoreLibInterface::kNoCtrlId || entry.serialNumber.empty())
    {
        // Gone from the library's list since the factory's pass (which
        // retires it at the next one), or gone while the cache was read, so
        // that its commands failed: reported as last known, not nameless.
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG,
                      "Controller %u [SN %s] is not in the library's cache or gave no serial number: its record is "
                      "kept.",
                      ctrlId, controllerInventory.getSerialNumber().c_str());
    }
    else
    {
        updateRecord(entry);
    }
    if (controllerInventory.getState() == KYV_STATE_UNKNOWN)
    {
        controllerInventory.setState(KYV_STATE_RUNNING);
    }
    if (controllerInventory.getHealth() == KYV_HEALTH_UNKNOWN)
    {
        controllerInventory.setHealth(KYV_HEALTH_OK);
    }
    if (controllerInventory.getEventState() == KYV_STATE_UNKNOWN)
    {
        controllerInventory.setEventState(controllerInventory.getState());
    }
    if (controllerInventory.getEventHealth() == KYV_HEALTH_UNKNOWN)
    {
        controllerInventory.setEventHealth(controllerInventory.getHealth());
    }
    out = controllerInventory;
    return 0;
}

void kyvMegaRAIDController::updateRecord(const kyvStoreLibInterface::CTRL_INFO& entry)
{
    controllerInventory.setSerialNumber(entry.serialNumber);
    controllerInventory.setFirmwareVersion(entry.firmwareVersion);
    chipsetID = entry.chipsetId;
    boardID = entry.boardId;
    controllerInventory.setChipsetID(getChipsetID());
    controllerInventory.setBoardID(getBoardID());
    const char* model = getStorageControllerModel(chipsetID, boardID, 0xFF, nullptr);
    controllerInventory.setModel(model != nullptr ? model : "");
    controllerInventory.setProtocol(entry.protocol);
    controllerInventory.setPartNumber(getHBAPartNumber(chipsetID, boardID, nullptr));
    pciLocation = entry.pciAddress;

    std::string description = "PCI " + pciLocation;
    std::string geoId = kyvUtils().getGeoIDStr(pciLocation);
    if (!geoId.empty() && geoId != "NotAvailable")
    {
        description += " " + geoId;
    }
    controllerInventory.setDescription(description);
    controllerInventory.setPhysicalLocation(kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(pciLocation));
    std::string vendorId;
    getControllerVendorID(boardID, vendorId);
    std::string manufacturer = controllerInventory.getManufacturer();
    PCIeManufacturerResolver().fetchManufacturer(pciLocation, vendorId, manufacturer);
    controllerInventory.setManufacturer(manufacturer);
}

bool kyvMegaRAIDController::enableEvents()
{
    {
        kyvControllerLock lock(controllerMutex);
        eventFlags |= EVENT_FLAG_NO_PORT_WATCH | EVENT_FLAG_NO_DRIVE_WATCH | EVENT_FLAG_ENABLED;
    }
    // A registration that covers other controllers than the library lists
    // now (one hot-added, one skipped at registration) is made again, at
    // most once a build: a controller whose event log stays unreadable is
    // tried at the next build, not at each controller's call. Not under the
    // controller lock: the old one's withdrawal waits for callbacks at
    // work, which may want it.
    kyvSASLSIEvent* registration = kyvSASLSIEvent::getInstance();
    if (isLSILibLoaded && (!isAENRegistered || !registration->coversListedControllers()) &&
        isAENAttemptDue.exchange(false))
    {
        isAENRegistered = registration->RegisterForAEN(&kyvMegaRAIDController::handleEvent);
    }
    return true;
}

bool kyvMegaRAIDController::isEventsEnabled()
{
    return isAENRegistered;
}

bool kyvMegaRAIDController::disableEvents()
{
    return true;
}

void kyvMegaRAIDController::poll() {}

void kyvMegaRAIDController::processDeviceAddition(IkyvStorageController* /*previous*/) {}

int kyvMegaRAIDController::discoverPhysicalDiskStatus(kyvDiskInfo& /*disk*/)
{
    return 0;
}

void kyvMegaRAIDController::processDeviceRemoval()
{
    {
        // Lets an operation another thread runs on this controller (an
        // event analysis) finish first.
        kyvControllerLock wait(controllerMutex);
    }
    std::uint32_t count = totalLSICtrls.load();
    while (count > 0 && !totalLSICtrls.compare_exchange_weak(count, count - 1))
    {
    }
    {
        kyvControllerLock lock(controllerMutex);
        disableEvents();
        markRemoved();
    }
    dropReference();
}

void kyvMegaRAIDController::retireEventRegistration()
{
    if (isAENRegistered)
    {
        KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "Unregistering AEN for all LSI MegaRAID controllers.");
        kyvSASLSIEvent::getInstance()->UnregisterForAEN();
        isAENRegistered = false;
    }
    KYV_LOG_DEBUG(KYV_STOR_MR_TAG, "No more LSI MegaRAID controllers remaining.");
}

KYV_RESOURCE_HEALTH kyvMegaRAIDController::getHealthEnum(int code)
{
    switch (code)
    {
    case 1:
        return KYV_HEALTH_OK;
    case 2:
        return KYV_HEALTH_WARNING;
    case 4:
        return KYV_HEALTH_CRITICAL;
    default:
        return KYV_HEALTH_UNKNOWN;
    }
}

std::string kyvMegaRAIDController::getDeviceName() const
{
    return deviceName;
}

void kyvMegaRAIDController::setDeviceName(std::string name)
{
    deviceName = std::move(name);
}

bool kyvMegaRAIDController::getDeviceDetected() const
{
    return deviceDetected;
}

void kyvMegaRAIDController::setDeviceDetected(bool detected)
{
    deviceDetected = detected;
}
