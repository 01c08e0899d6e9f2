// The generic controller's inventory discovery: identity and model, the
// facts read from the SCSI host's attributes, the ports rebuilt from the
// port paths, status, location and description, then the status events and
// the push when the firmware changed.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "platform/PCIeManufacturerResolver.h"
#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvPhysLocInterface.h"
#include "platform/sysfs.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvScsiHostLink.h"
#include "resources/storage/kyvStorageControllerAttributes.h"
#include "resources/storage/storage_utils.h"

#include <cstdlib>

// One discovery pass goes through discoverInventory: it holds controllerMutex, keeps the present
// record as the comparison base, refills the record in place and then compares the two for events
// and the firmware push. Model facts come from virtual hooks, so a derived controller can replace
// one without touching the sequence. Ports have to be rebuilt before the controller status, which
// is computed from them. Attribute files are named by a port path plus a row of this table;
// firmware and serial number are read through port 0, the driver name through each port.
const char* const sysfs_attr[SYSFS_ATTR_COUNT] = {
    "/device/../device",
    "/device/../vendor",
    "/device/../subsystem_device",
    "/device/../subsystem_vendor",
    "/board_tracer",
    "/unique_id",
    "/version_fw",
    "/version_bios",
    "/model",
    "/state",
    "/proc_name",
    "/firmware_revision",
    "/device/../../subsystem_device",
    "/device/../../subsystem_vendor",
    "/device/../../vendor",
    "/device/../../device",
};

namespace
{
// A heap text of a fact hook into a record field, released here.
std::string takeText(char* text)
{
    // Null, a fact that could not be read, becomes an empty text, so callers need no check of
    // their own.
    if (text == nullptr)
    {
        return std::string();
    }
    // The copy has to be complete before the buffer is released; the text must come from malloc,
    // since it goes to free.
    std::string value(text);
    std::free(text);
    return value;
}

// One port record per port path; the previous records lend only their
// recovery time stamps, so the grace period survives a discovery.
void rebuildPorts(kyvStorageController& controller, kyvStorageControllerInfo& record)
{
    // Taken as a copy, because the next statement empties the record's own list.
    const std::vector<kyvStorageControllerPortInfo> previous = record.getControllerPortVector();
    record.clearControllerPortList();
    for (unsigned i = 0; i < controller.getPortListSize(); ++i)
    {
        kyvStorageControllerPortInfo port;
        // Placeholder values, so that no field is left unset if a hook or a lookup below has
        // nothing to say.
        port.setState(KYV_STATE_UNKNOWN);
        port.setHealth(KYV_HEALTH_UNKNOWN);
        port.setEventState(KYV_STATE_UNKNOWN);
        port.setEventHealth(KYV_HEALTH_UNKNOWN);
        port.setOSInstanceName(controller.getPort(i));
        port.setDriverName("");
        // Zero stands for a port with no earlier recovery; it stays when no previous record has
        // the same path.
        port.setLastRecoveryTimestamp(0);
        port.setATADeviceNumber(-1);
        char* driver =
            get_sysfs_str(kyvScsiHostAttrPath(port.getOSInstanceName(), sysfs_attr[SYSFS_ATTR_PROC_NAME]).c_str());
        if (driver != nullptr)
        {
            port.setDriverName(takeText(driver));
        }
        for (const kyvStorageControllerPortInfo& old : previous)
        {
            // Matched by path and not by index, since deleting a port shifts the ones behind it: a
            // port that moves from index 1 to index 0 still finds its time stamp.
            if (old.getOSInstanceName() == port.getOSInstanceName())
            {
                port.setLastRecoveryTimestamp(old.getLastRecoveryTimestamp());
            }
        }
        // Runs after the time stamp was carried over, because this hook works on
        // LastRecoveryTimestamp; called earlier, it would see 0 on every pass and a recovery would
        // seem to have just begun.
        controller.discoverControllerPortStatus(port);
        port.setATADeviceNumber(controller.getATADeviceNumberForControllerPort(i));
        record.addControllerPort(port);
    }
}
} // namespace

int kyvStorageController::discoverInventory(kyvStorageControllerInfo& out)
{
    // Held for the whole pass, as computeControllerStatus requires; the mutex is recursive, so
    // hooks called from here may lock it again.
    kyvControllerLock lock(controllerMutex);
    const std::string location = getPciLocation();
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Gathering inventory for controller @ %s [0x%X, 0x%X] [%d].", location.c_str(),
                  getChipsetID(), getBoardID(), isRemoved() ? 1 : 0);
    if (isRemoved())
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Return last known inventory for removed controller.", location.c_str());
        // Leaves before anything is refilled or compared, so a removed controller raises no event
        // and sends no push from here.
        out = controllerInventory;
        return 0;
    }
    // Has to come before the first setter: both the status event and the firmware check below
    // compare against this copy.
    lastEventedControllerInventory = controllerInventory;

    controllerInventory.setChipsetID(getChipsetID());
    controllerInventory.setBoardID(getBoardID());
    // A controller made outside the factories may have no model row.
    const char* model = getStorageControllerModel(getChipsetID(), getBoardID(), 0xFF, nullptr);
    controllerInventory.setModel(model != nullptr ? model : "");
    controllerInventory.setFirmwareVersion(takeText(discoverFirmwareVersion()));
    controllerInventory.setSerialNumber(takeText(discoverSerialNumber()));
    std::string manufacturer;
    discoverManufacturer(manufacturer);
    controllerInventory.setManufacturer(manufacturer);
    controllerInventory.setPartNumber(getHBAPartNumber(getChipsetID(), getBoardID()));
    controllerInventory.setProtocol("SAS/SATA");

    // The port index used here is the index into the port path list, so record and list stay in
    // step.
    rebuildPorts(*this, controllerInventory);
    computeControllerStatus();

    controllerInventory.setPhysicalLocation(kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(location));
    std::string description = "PCI " + location;
    kyvUtils utils;
    const std::string geoId = utils.getGeoIDStr(location);
    // An empty id and the text "NotAvailable" both count as no id; the description is then just
    // "PCI " and the location.
    if (!geoId.empty() && geoId != "NotAvailable")
    {
        description += " " + geoId;
    }
    controllerInventory.setDescription(description);
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "pciloc=[%s] phyloc=[%s] Description=[%s]", location.c_str(),
                  controllerInventory.getPhysicalLocation().c_str(), description.c_str());

    // The test passes for flags 4 or 6, but not for 0 (never enabled) or 5 (enabled with the port
    // watch switched off).
    if (controllerEventsOn())
    {
        generateEventOnStatusChange();
    }
    // Does not depend on the event switches. An unreadable revision is an empty text, so going
    // from empty to a value, as on a first pass, or back to empty counts as a change too.
    if (controllerInventory.getFirmwareVersion() != lastEventedControllerInventory.getFirmwareVersion())
    {
        SASResourceManager::sendInventorytToRMCOnCacheBuild();
    }
    // Must follow both comparisons; made equal any earlier, the records would never differ and the
    // event and the push would be lost.
    lastEventedControllerInventory = controllerInventory;
    out = controllerInventory;
    return 0;
}

namespace
{
// Gives the heap text on to the caller, who must free it; null when the attribute cannot be read.
// Without ports getPort(0) is empty and the path is built from that empty text.
char* readPortZeroAttribute(kyvStorageController& controller, SYSFS_ATTR_INDEX row, const char* what)
{
    const std::string path = kyvScsiHostAttrPath(controller.getPort(0), sysfs_attr[row]);
    char* text = get_sysfs_str(path.c_str());
    if (text != nullptr)
    {
        KYV_LOG_INFO(KYV_STOR_CTLR_TAG, "%s: SCSI HOST HBA %s: %s", path.c_str(), what, text);
    }
    return text;
}
} // namespace

char* kyvStorageController::discoverFirmwareVersion()
{
    return readPortZeroAttribute(*this, SYSFS_ATTR_FIRMWARE_REVISION, "Firmware");
}

char* kyvStorageController::discoverSerialNumber()
{
    return readPortZeroAttribute(*this, SYSFS_ATTR_BOARD_TRACER, "Board Tracer");
}

// The resolver also delivers the subsystem vendor id, which is dropped here; only the manufacturer
// name reaches the caller.
void kyvStorageController::discoverManufacturer(std::string& manufacturer)
{
    PCIeManufacturerResolver resolver;
    std::string subsystemVendorId;
    resolver.fetchManufacturer(getPciLocation(), subsystemVendorId, manufacturer);
}
