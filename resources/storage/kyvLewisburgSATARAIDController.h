#pragma once

#include "resources/storage/IkyvStorageControllerFactory.h"
#include "resources/storage/kyvStorageController.h"

#include <string>

// Log tag of the chipset SATA RAID controller.
constexpr const char* KYV_STOR_LB_TAG = "STOR_LB";

// The chipset's SATA controller in RAID mode: one PCI function with one SCSI
// host per SATA port. It is the generic SCSI-host controller with the
// chipset's own claim, firmware (from the RAID platform report), protocol,
// port order and count, event texts, drive bays by ATA port and drive
// synchronisation. The generic factory reaches it through the controller
// class registry, where the library's load puts it.
class kyvLewisburgSATARAIDController : public kyvStorageController
{
public:
    kyvLewisburgSATARAIDController() = default;
    ~kyvLewisburgSATARAIDController() override = default;

    // The class registry's routines: a claim only of the chipset SATA RAID
    // family's models, and no vendor-interface cache to refresh.
    static bool claimDevice(unsigned pciId, unsigned subsysId, std::string& pciLocation, bool firstDiscoveryPass,
                            kyvStorageController** out);
    static void refreshVendorInterfaceCache(ISubject* subject);

    // The generic discovery; the record handed out says "SATA", the
    // controller's own keeps "SAS/SATA".
    int discoverInventory(kyvStorageControllerInfo& record) override;
    char* discoverFirmwareVersion() override;
    int discoverPhysicalDiskSlotNumber(kyvDiskInfo& disk) override;
    // Puts the ports in host-number order and cuts them to the platform's
    // count, once per discovery, then the generic status computation.
    int computeControllerStatus() override;
    std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type) override;
    void synchronizePhysicalDrivesInventory() override;

    // The platform's number of chipset SATA ports, 0 when it is not known.
    // Not the base's: the generic status computation keeps counting the
    // port records.
    unsigned getMaxSupportedControllerPorts();
    // The drive's bay from its ATA port number, counted from the lowest
    // port's; -1 when it cannot be told.
    int getDiskSlotNumberFromATADeviceNumber(kyvDiskInfo& disk);

protected:
    // This discovery has ordered the port paths and records.
    bool portsOrdered = false;
};

// The order of port paths by the number after their first "/host": a
// strict weak ordering, entries without a number after all numbered ones,
// ordered by their text among themselves.
bool kyvHostNumberOrder(const std::string& left, const std::string& right);

// The class's record in the controller class registry.
extern _KYV_STORAGE_CONTROLLER_CLASS_METADATA __kyv_storage_controller_class_info;
