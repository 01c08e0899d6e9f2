#pragma once

#include <string>

// The location code of a component that has none.
constexpr const char kyvPhysLocNotAvailable[] = "FFFFFFFFFFFFFFFF";

// Every location question about a PCI device: the slot that holds it, the
// location codes of the slot, of a network port, of drive bays, external
// drives and backplanes behind a storage controller, and where the device
// sits. Obtained from kyvPhysLocFactory::getPhysLocInterface(); callers never
// delete it. No operation throws for bad input: an invalid PCI address, an
// unusable GeoID or a refusal of the location library gives
// kyvPhysLocNotAvailable, the slot "0" or a negative result, with one debug
// line.
class kyvPhysLocInterface
{
public:
    // Loads the platform's location library; true at once when loaded.
    virtual bool Initialize() = 0;
    virtual void UnInitialize() = 0;
    // The two-digit slot element of the device's GeoID, "00" on the system
    // board; "0" when it cannot be told.
    virtual std::string getPCIeSlotForIOSlot(std::string pciAddress) = 0;
    virtual std::string getPhysLocForIOSlot(std::string pciAddress) = 0;
    virtual std::string getPhysLocForNetworkAdapter(std::string pciAddress) = 0;
    virtual std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) = 0;
    virtual std::string getPhysLocForExternalDrive(std::string pciAddress) = 0;
    virtual std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) = 0;
    // 2 in the same chassis, 1 not; -1 an invalid address, -2 an unusable
    // GeoID, -3 not known.
    virtual int checkPCIDevicesLocatedInSameChassis(std::string firstPciAddress, std::string secondPciAddress) = 0;
    // 2 on the system board, 3 an add-in card, -4 not known.
    virtual int checkIfPCICardIsOnBoard(std::string pciAddress) = 0;
    // 0 with the chassis ("r001u02", "r001i05") in `chassisLocation`, which
    // is written only then; -1 an invalid address, -2 an unusable GeoID, -4
    // not known.
    virtual int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassisLocation) = 0;
    virtual ~kyvPhysLocInterface();
    virtual std::string getPhysLocLibraryName() = 0;

protected:
    bool libLoaded = false;
    void* libHandle = nullptr;
};
