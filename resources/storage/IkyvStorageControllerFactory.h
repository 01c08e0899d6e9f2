#pragma once

#include "core/ISubject.h"
#include "resources/storage/IkyvStorageController.h"

#include <string>
#include <tuple>
#include <vector>

class kyvStorageController;

// A source of storage controllers of one kind. The storage resource manager
// drives every registered factory (kyvRegistryManager<IkyvStorageControllerFactory*>)
// through this interface and never names a factory class. Every controller
// pointer a factory hands out carries one reference for the receiver to drop.
class IkyvStorageControllerFactory
{
public:
    // Attaches the factory's shutdown observer to `subject`; false when the
    // factory cannot be used.
    virtual bool initialize(ISubject* subject) = 0;
    // Brings the factory's list up to date with the system and copies it
    // into `out`; negative when nothing usable was returned.
    virtual int discoverControllers(std::vector<IkyvStorageController*>& out) = 0;
    // The current controllers whose family bits share one with `familyMask`
    // (0xFF: all), in list order, without a discovery.
    virtual void getControllers(unsigned char familyMask, std::vector<IkyvStorageController*>& out) = 0;
    // Empties the list: events off, each controller told it was removed.
    virtual void shutdownFactory() = 0;
    // A cheap check between builds; a change asks for a cache rebuild.
    virtual void poll() = 0;
    // Drops the controllers of those families from the list, untold.
    virtual void deleteControllers(unsigned char familyMask) = 0;
    // The (chipset id, board id) pairs handled here; board id 0 is any board.
    virtual std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() = 0;

protected:
    // Factories are static singletons, never deleted through the interface.
    ~IkyvStorageControllerFactory() = default;
};

// One controller class in the controller-class registry
// (kyvRegistryManager<_KYV_STORAGE_CONTROLLER_CLASS_METADATA>), which the
// generic factory asks to claim the SCSI hosts it finds. A plain value; its
// identity in the registry is its class name.
struct _KYV_STORAGE_CONTROLLER_CLASS_METADATA
{
    std::string className;
    // true when the class handles the card, with `*out` a new controller
    // (one reference) or null when none was made; false leaves `*out` null.
    bool (*claimDevice)(unsigned int pciId, unsigned int subsysId, std::string& pciLocation, bool firstDiscoveryPass,
                        kyvStorageController** out);
    // Once at the start of every discovery pass, with the factory's shutdown
    // subject (null when it has none).
    void (*refreshVendorInterfaceCache)(ISubject* subject);
};

inline bool operator==(const _KYV_STORAGE_CONTROLLER_CLASS_METADATA& left,
                       const _KYV_STORAGE_CONTROLLER_CLASS_METADATA& right)
{
    return left.className == right.className;
}
