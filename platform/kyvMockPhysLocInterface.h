#pragma once

#include "platform/kyvPhysLocInterface.h"

#include <mutex>
#include <string>

// The fallback when the platform family has no location library, or its
// library cannot be loaded: fixed answers, no log lines, arguments not looked
// at. Every code is kyvPhysLocNotAvailable, every slot "0".
class kyvMockPhysLocInterface : public kyvPhysLocInterface
{
public:
    static kyvMockPhysLocInterface* getInstance();

    bool Initialize() override;
    void UnInitialize() override;
    std::string getPCIeSlotForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForNetworkAdapter(std::string pciAddress) override;
    std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) override;
    std::string getPhysLocForExternalDrive(std::string pciAddress) override;
    std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) override;
    int checkPCIDevicesLocatedInSameChassis(std::string firstPciAddress, std::string secondPciAddress) override;
    int checkIfPCICardIsOnBoard(std::string pciAddress) override;
    int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassisLocation) override;
    std::string getPhysLocLibraryName() override;
    virtual std::string getPhysLocForDIMMSlot(std::string pciAddress);

private:
    kyvMockPhysLocInterface() = default;

    static kyvMockPhysLocInterface*& getSetObjInstance();
    static std::mutex& getInterfaceLock();
};

kyvPhysLocInterface* __kyvMockPhysLocInterface__getInstance();
